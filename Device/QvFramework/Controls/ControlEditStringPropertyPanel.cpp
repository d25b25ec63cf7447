/*
 * Edits one of three kinds of data in a two-column list with add, edit and remove buttons: a
 * control's create-parameter table, a string table belonging to a control skin or an application
 * skin, or the child controls of a control descriptor. Initialize picks the mode from the add
 * button the template holds, binds the children and registers member-method handlers through
 * m_handlers. The owner then passes the data in through one of the four Set* methods. Each of
 * these clears the other sources and rebuilds the display with m_updating raised. Button clicks
 * open a modal designer dialog and write the result straight into the passed-in object through a
 * const_cast; most changes then emit NID_VALUE_CHANGE and rebuild the list from that object.
 */
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/ListBoxItem.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <algorithm>
#include <climits>
#include <tuple>
#include <utility>
#include <vector>

namespace Qv {

namespace {

// Passed as the text function of both LPair types below; it returns its argument unchanged.
LControl::String SecondText(const LControl::String& text) { return text; }
// A create-parameter cell: (value text, type name), shown as the value.
using ValueAndType = LPair<LControl::String, LControl::String, &SecondText>;
// A language entry of the combo: (name, language id), shown by its name.
using LanguageEntry = LPair<LControl::String, ULONG, &SecondText>;

// The languages a string table may carry, in the combo's order: primary language ids, full locale
// ids for Traditional Chinese and Brazilian Portuguese.
constexpr std::pair<const WCHAR*, ULONG> Languages[] = {
    {u"English", 9},    {u"French", 12},   {u"Italian", 16},
    {u"German", 7},     {u"Spanish", 10},  {u"Simplified Chinese", 4},
    {u"Traditional Chinese", 0x7C04},      {u"Japanese", 17},
    {u"Korean", 18},    {u"Portugese", 22}, {u"Brazilian Portugese", 0x0416},
    {u"Russian", 25},   {u"Turkish", 31},  {u"Polish", 21},
    {u"Swedish", 29},
};

// True when the id is in the array; a Find result equal to 0xFFFFFFFF is taken to mean the id is
// absent.
bool Lists(const Array<ULONG>& locales, ULONG language) { return locales.Find(language) != 0xFFFFFFFF; }

// One above the largest order, kept within the range of an order.
LONG OneAbove(LONG largest) { return largest == INT_MAX ? INT_MAX : largest + 1; }

// The look entries of a private skin: the first of the application's named looks ("*" looks are
// the skin reader's own), or the empty entry when it has none.
RCPtr<LookList> FirstLookEntry() {
  // Names that are empty or start with '*' are skipped, and so is any name Find cannot resolve.
  StringArrayT<WCHAR, char> names;
  LLookDescriptorBase::GetLookNames(names, false);
  RCPtr<LLookDescriptor> entry;
  // The loop ends at the first name whose look resolves, so later names are never looked up.
  for (ULONG index = 0; index < names.GetCount() && !entry; ++index) {
    const LControl::String& name = names.GetAt(index);
    if (name.IsEmpty() || name.GetCString()[0] == u'*') continue;
    if (const RCPtr<LLookDescriptorBase> look = LLookDescriptorBase::Find(name, true)) entry = LLookDescriptor::Create(look);
  }
  const RCPtr<LookList> entries(new LookList());
  // AddItem is called once whether or not a look was found, so the list holds exactly one item.
  entries->AddItem(entry);
  return entries;
}

// Returns null when the combo item is not a LanguageEntry; every caller checks for that before
// reading the id.
const LanguageEntry* LanguageOf(const ConstRCPtr<LTaggableObject>& item) {
  return dynamic_cast<const LanguageEntry*>(item.Get());
}

// The designer dialog of the template, opened for one click; its window is taken down when the
// click has been handled.
template <class T>
struct ModalDialog {
  // The window is opened at construction and destroyed in the destructor, so every early return in
  // a click handler takes it down. If the open fails, dialog stays null, and callers test for that
  // before using it.
  explicit ModalDialog(const WCHAR* name) : dialog(OpenDesignerWindow<T>(name, DialogWindowFlags)) {}
  ~ModalDialog() {
    if (dialog) DestroyDesignerWindow(RCPtr<LControl>(dialog));
  }
  // Copying is deleted so that only one object owns the window and it is destroyed only once.
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;
  // Only a DoModal result of 1 counts as accepted; any other result leaves the data unchanged.
  bool Run() { return dialog->DoModal() == 1; }
  RCPtr<T> dialog;
};

}  // namespace

// DetachOwner cuts the handler table's link to this panel before the panel goes away.
LControlEditStringPropertyPanel::~LControlEditStringPropertyPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LControlEditStringPropertyPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                          const ConstNotificationRCPtr& notification) {
  // Incoming notifications are sent on to the member methods registered in m_handlers.
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LControlEditStringPropertyPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                    const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LControlEditStringPropertyPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // If the base panel fails, nothing is bound and no handler is registered.
  if (result < 0) return result;
  // The handler table has to exist before any RegisterForNotification call below and before
  // BuildChildMenu.
  m_handlers = RCPtr<PropertyHandlers>(new PropertyHandlers(this));
  // The buttons are checked in this order: a template with both add buttons is a create-parameter
  // page, and a template with neither is a children page.
  m_mode = GetChild(u"buttonAddCreateParam")        ? CreateParamMode
           : GetChild(u"buttonAddStringTableEntry") ? StringTableMode
                                                    : ChildrenMode;
  if (m_mode == CreateParamMode) {
    BindModeChildren(u"buttonAddCreateParam", u"buttonEditCreateParam", u"buttonRemoveCreateParam",
                     u"listBox2ColumnSortableCreateParams", u"CREATE PARAM ID");
  } else if (m_mode == StringTableMode) {
    BindModeChildren(u"buttonAddStringTableEntry", u"buttonEditStringTableEntry", u"buttonRemoveStringTableEntry",
                     u"listBox2ColumnSortableStringTable", u"STRING ID");
    // Only string-table mode binds the language combo. In the other modes m_languages stays null,
    // so its two registrations below are skipped.
    m_languages = RCPtr<LCheckedComboBox>(dynamic_cast<LCheckedComboBox*>(GetChild(u"checkedComboBoxLanguage").Get()));
    AddLanguages();
  } else {
    BindModeChildren(u"buttonAddChild", u"buttonEditChild", u"buttonRemoveChild", u"childViewMultiColumnListBox",
                     u"CHILD CLASS");
    // BuildChildMenu runs after m_mode and m_handlers are set, because it registers menu handlers
    // through m_handlers.
    if (BuildChildMenu() < 0) return E_FAIL;
  }
  // Each row is a handler, its source child and a notification name. A row whose source is null is
  // skipped, so a missing child fails only the completeness check at the end.
  const std::tuple<PropertyHandlers::HandlerMethod, LControl*, const WCHAR*> registrations[] = {
      {&LControlEditStringPropertyPanel::OnButtonClick, m_addButton.Get(), NID_LEFT_CLICK},
      {&LControlEditStringPropertyPanel::OnButtonClick, m_editButton.Get(), NID_LEFT_CLICK},
      {&LControlEditStringPropertyPanel::OnButtonClick, m_removeButton.Get(), NID_LEFT_CLICK},
      {&LControlEditStringPropertyPanel::OnItemEdited, m_list.Get(), NID_ITEM_EDITED},
      {&LControlEditStringPropertyPanel::OnSelectionChange, m_list.Get(), NID_SELECTION_CHANGE},
      {&LControlEditStringPropertyPanel::OnLanguageNotification, m_languages.Get(), NID_SELECTION_CHANGE},
      {&LControlEditStringPropertyPanel::OnLanguageNotification, m_languages.Get(), NID_ITEM_CHECK_CHANGE},
  };
  // The right-click menu and the order-column ranges are used only on a children page.
  if (m_mode == ChildrenMode && m_list) {
    for (const WCHAR* name : {NID_ITEM_RIGHT_CLICK, NID_RIGHT_CLICK}) {
      if (m_handlers->RegisterForNotification(&LControlEditStringPropertyPanel::OnListRightClick,
                                              NotificationDistributorRCPtr(m_list.Get()), name) < 0) {
        return E_FAIL;
      }
    }
    // Rows made before this point get their ranges here, later ones as they are made.
    for (const ULONG order : {LayoutOrderColumn, TabStopColumn, ZOrderColumn}) {
      // Columns the list does not have are skipped, with no error.
      const RCPtr<LListBox> column = m_list->GetColumnListBox(order);
      if (!column) continue;
      for (ULONG row = 0; row < column->GetRowCount(); ++row) {
        if (const RCPtr<LListBoxItem> control = column->GetRow(row)) PrepareOrderEditor(*column, *control);
      }
      if (m_handlers->RegisterForNotification(&LControlEditStringPropertyPanel::OnItemControlCreated,
                                              NotificationDistributorRCPtr(column.Get()), NID_ITEM_CONTROL_CREATED) < 0) {
        return E_FAIL;
      }
    }
  }
  for (const auto& [method, source, name] : registrations) {
    if (source != nullptr &&
        m_handlers->RegisterForNotification(method, NotificationDistributorRCPtr(source), name) < 0) {
      return E_FAIL;
    }
  }
  // Edit and remove start disabled unless the list already has a selected row.
  EnableRowButtons();
  // A template without one of its page's children makes a page that cannot work: what it lacks
  // is never used.
  const bool complete = m_addButton && m_editButton && m_removeButton && m_list &&
                        (m_mode != StringTableMode || m_languages);
  // Handlers for the children that do exist are already registered when E_FAIL is returned here.
  return complete ? 0 : E_FAIL;
}

void LControlEditStringPropertyPanel::BindModeChildren(const WCHAR* add, const WCHAR* edit, const WCHAR* remove,
                                                       const WCHAR* list, const WCHAR* leftDefault) {
  // Each child goes through dynamic_cast, so a child of the wrong class leaves its member null,
  // just as a missing child does.
  m_addButton = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(add).Get()));
  m_editButton = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(edit).Get()));
  m_removeButton = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(remove).Get()));
  m_list = RCPtr<LMultiColumnListBox>(dynamic_cast<LMultiColumnListBox*>(GetChild(list).Get()));
  if (!m_list) return;
  // A localized header overrides the default. For example, a string-table page with no
  // COLUMN_LEFT_HEADER text gets "STRING ID" on the left and, with no right header, "VALUE" on the
  // right.
  const String left = GetLocalizedString(u"COLUMN_LEFT_HEADER");
  const String right = GetLocalizedString(u"COLUMN_RIGHT_HEADER");
  m_list->SetColumnTitle(0, left.IsEmpty() ? String(leftDefault) : left);
  // m_mode is already set by Initialize when this runs, so a children page gets "CHILD NAME" here.
  m_list->SetColumnTitle(1, right.IsEmpty() ? String(m_mode == ChildrenMode ? u"CHILD NAME" : u"VALUE") : right);
}

QVRESULT LControlEditStringPropertyPanel::SetCreateParamTable(const ConstRCPtr<LCreateParamTable>& table) {
  // A null table is refused before any member changes.
  if (!table) return E_INVALIDARG;
  m_createParams = table;
  m_stringTable = nullptr;
  m_descriptor = nullptr;
  // If InMode reports failure, the sources above have already been replaced when E_FAIL is
  // returned.
  if (InMode(CreateParamMode) < 0) return E_FAIL;
  // While m_updating is set, OnItemEdited ignores the edit notifications that the refill raises.
  m_updating = true;
  RefillCreateParams();
  m_updating = false;
  return 0;
}

QVRESULT LControlEditStringPropertyPanel::SetStringTable(const ConstRCPtr<LStringTable>& table) {
  if (!table) return E_INVALIDARG;
  m_stringTable = table;
  m_descriptor = nullptr;
  m_createParams = nullptr;
  if (InMode(StringTableMode) < 0) return E_FAIL;
  // The languages allowed come from the running application's descriptor. Without a factory or
  // descriptor, only BaseLanguage is allowed.
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LApplicationDescriptor> running = factory ? factory->GetApplicationDescriptor() : nullptr;
  Array<ULONG> locales;
  if (running) {
    locales = running->GetLocales();
  } else {
    locales.AddItem(BaseLanguage);
  }
  m_updating = true;
  // true: combo entries whose language is not in locales are removed, not just unchecked.
  RefreshLanguages(locales, true);
  m_updating = false;
  return 0;
}

QVRESULT LControlEditStringPropertyPanel::SetApplicationStringTable(const RCPtr<LApplicationDescriptor>& application,
                                                                    const AppSkinName& name) {
  if (!application) return E_INVALIDARG;
  // Without that skin there is no table to show: refused, nothing changed.
  const RCPtr<LAppSkin> skin = application->FindAppSkin(name);
  if (!skin) return E_INVALIDARG;
  m_application = application;
  m_appSkin = skin;
  // The skin may have no table. WritableStringTable then creates one on the first write and
  // attaches it to m_appSkin.
  m_stringTable = skin->GetStringTable();
  m_descriptor = nullptr;
  m_createParams = nullptr;
  if (InMode(StringTableMode) < 0) return E_FAIL;
  m_updating = true;
  // false: all entries stay, and their checks show the application's locales, which
  // OnLanguageNotification writes back.
  RefreshLanguages(application->GetLocales(), false);
  m_updating = false;
  return 0;
}

QVRESULT LControlEditStringPropertyPanel::SetControlDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_INVALIDARG;
  // The descriptor is kept as const and is written to only through WritableDescriptor.
  m_descriptor = descriptor;
  m_stringTable = nullptr;
  m_createParams = nullptr;
  if (InMode(ChildrenMode) < 0) return E_FAIL;
  m_updating = true;
  RefillChildren();
  m_updating = false;
  return 0;
}

NHRESULT LControlEditStringPropertyPanel::OnButtonClick(const NotificationDistributorRCPtr& distributor,
                                                        const ConstNotificationRCPtr&) {
  // Remove is tested first. Any source other than the remove or edit button, in practice the add
  // button, takes the add path with edit false.
  const bool remove = m_removeButton && distributor.Get() == m_removeButton.Get();
  const bool edit = !remove && m_editButton && distributor.Get() == m_editButton.Get();
  // Holds a reference to the panel while the dialog and the refill run, so it cannot be destroyed
  // in the middle of the handler.
  const RCPtr<LControl> keepAlive(this);
  if (m_mode == CreateParamMode) {
    if (remove) {
      RemoveCreateParam();
    } else {
      AddOrEditCreateParam(edit);
    }
  } else if (m_mode == StringTableMode) {
    if (remove) {
      RemoveString();
    } else {
      AddOrEditString(edit);
    }
  } else if (remove) {
    RemoveChild();
  } else {
    AddOrEditChild(edit);
  }
  return 1;
}

NHRESULT LControlEditStringPropertyPanel::OnSelectionChange(const NotificationDistributorRCPtr&,
                                                            const ConstNotificationRCPtr&) {
  EnableRowButtons();
  return 0;
}

NHRESULT LControlEditStringPropertyPanel::OnItemEdited(const NotificationDistributorRCPtr&,
                                                       const ConstNotificationRCPtr& notification) {
  // Edits raised while a Set* method refills the list are ignored, so a refill cannot write back
  // into the data.
  if (m_updating) return 0;
  const RCPtr<LControl> keepAlive(this);
  if (m_mode == ChildrenMode) {
    // The parameter's second member is the edited row's index, which WriteOrders checks against
    // the row count.
    const auto* cell = notification ? notification->GetParameterAs<LMultiColumnListBox::ItemPair>() : nullptr;
    if (cell != nullptr) WriteOrders(cell->second);
    ReportChange();
    return 0;
  }
  // A cell edit is not stored in a table: the rows go back to what the table holds.
  if (m_mode == CreateParamMode && m_createParams) SetCreateParamTable(m_createParams);
  // FillStrings reloads the rows of the selected language from the table, dropping the cell edit.
  if (m_mode == StringTableMode) FillStrings();
  return 0;
}

void LControlEditStringPropertyPanel::EnableRowButtons() {
  // A negative index means no row is selected, and both row buttons are disabled.
  const bool selected = m_list && m_list->GetSelectedIndex() >= 0;
  if (m_editButton) m_editButton->SetEnabled(selected);
  if (m_removeButton) m_removeButton->SetEnabled(selected);
}

void LControlEditStringPropertyPanel::SelectRowOrLast(LONG row) {
  if (!m_list) return;
  // After a removal the same index selects the row that moved up into it. For example, with 5
  // rows, removing row 4 leaves 4 rows, and row is clamped to 3.
  const LONG count = static_cast<LONG>(m_list->GetItemCount());
  if (row >= count) row = count - 1;
  m_list->SelectRange(row, -1, true);
}

bool LControlEditStringPropertyPanel::ConfirmRemoval(const WCHAR* text, const String& argument, const WCHAR* title) {
  LFrameworkApp* app = GetFrameworkApp();
  // With no framework app there is no prompt, and the removal does not happen.
  if (app == nullptr) return false;
  String message(text);
  // The message is the fixed text followed directly by the id or name of the row being removed.
  message += argument;
  // Only a Yes answer confirms; No or closing the box keeps the row.
  return app->ShowMessageBox(message, String(title), MB_YESNO) == IDYES;
}

// Tells listeners of the panel that the data it edits has changed.
void LControlEditStringPropertyPanel::ReportChange() { Emit(NID_VALUE_CHANGE); }

// --- String tables ---

void LControlEditStringPropertyPanel::AddLanguages() {
  // Each language is inserted at the current count, so the combo keeps the order of Languages.
  if (!m_languages) return;
  for (const auto& [name, id] : Languages) {
    m_languages->InsertItem(LanguageCount(),
                            ConstRCPtr<LTaggableObject>(new LanguageEntry(String(name), id)));
  }
}

void LControlEditStringPropertyPanel::RefreshLanguages(const Array<ULONG>& locales, bool controlSkin) {
  if (!m_languages) return;
  // The checked list is separate from the combo. It is where entries are removed and where check
  // boxes are made display-only.
  const RCPtr<LCheckedListBox>& entries = m_languages->GetCheckedList();
  // The loop walks from the last entry to the first, so removing an entry does not shift the
  // indices still to be visited.
  for (LONG index = static_cast<LONG>(LanguageCount()) - 1; index >= 0; --index) {
    const ULONG entry = static_cast<ULONG>(index);
    const LanguageEntry* language = LanguageOf(m_languages->GetItemAt(entry));
    const bool listed = language != nullptr && Lists(locales, language->second);
    // Entries that are not LanguageEntry objects are unchecked, and on a control skin they are
    // removed.
    m_languages->SetItemChecked(entry, listed);
    if (listed || !controlSkin || !entries) continue;
    // A control skin can carry only the running application's languages: the others go for good.
    if (m_languages->GetSelectedIndex() == index) m_languages->SetSelectedIndex(-1);
    entries->RemoveItem(entry);
  }
  // The combo's check boxes become display-only in both modes; the checked list's become
  // display-only only on a control skin.
  m_languages->SetCheckBoxDisplayOnly(true);
  if (controlSkin && entries) entries->SetCheckBoxesDisplayOnly(true);
  // The selection is cleared first. If the base language is not listed, nothing stays selected,
  // and FillStrings then leaves the rows as they are.
  m_languages->SetSelectedIndex(-1);
  if (!Lists(locales, BaseLanguage)) return;
  // Selects the entry for the base language, which triggers the selection-change handler that
  // fills the rows.
  for (ULONG entry = 0; entry < LanguageCount(); ++entry) {
    const LanguageEntry* language = LanguageOf(m_languages->GetItemAt(entry));
    if (language != nullptr && language->second == BaseLanguage) {
      m_languages->SetSelectedIndex(static_cast<LONG>(entry));
      return;
    }
  }
}

ULONG LControlEditStringPropertyPanel::LanguageCount() const {
  // Returns 0 when the combo or its list box is missing, so the loops that use this count run no
  // times.
  return m_languages && m_languages->GetListBox() ? m_languages->GetListBox()->GetItemCount() : 0;
}

ULONG LControlEditStringPropertyPanel::SelectedLanguage() const {
  // With nothing selected, new texts are stored under BaseLanguage.
  if (!m_languages || m_languages->GetSelectedIndex() < 0) return BaseLanguage;
  const LanguageEntry* language = LanguageOf(m_languages->GetItemAt(static_cast<ULONG>(m_languages->GetSelectedIndex())));
  return language != nullptr ? language->second : BaseLanguage;
}

void LControlEditStringPropertyPanel::FillStrings() {
  // With no language selected, the list keeps whatever rows it had.
  if (!m_languages || m_languages->GetSelectedIndex() < 0) return;
  const LanguageEntry* language = LanguageOf(m_languages->GetItemAt(static_cast<ULONG>(m_languages->GetSelectedIndex())));
  if (language != nullptr && m_list) {
    m_list->RemoveAllItems();
    if (m_stringTable) {
      // The shown language stays set on the table the owner handed over.
      const RCPtr<LStringTable> table(const_cast<LStringTable*>(m_stringTable.Get()));
      // The table's language and fallbackLanguage are set before GetAllStrings reads the pairs,
      // and they stay set afterward.
      table->language = static_cast<LONG>(language->second);
      table->fallbackLanguage = static_cast<LONG>(BaseLanguage);
      LStringTable::StringPairs strings;
      table->GetAllStrings(strings);
      for (ULONG index = 0; index < strings.GetCount(); ++index) {
        const RCPtr<LListBox::Items> items(new LListBox::Items());
        items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(strings.GetAt(index).first)));
        items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(strings.GetAt(index).second)));
        // Each row holds the string id in column 0 and its text in column 1. RemoveString and
        // AddOrEditString read both back by those column numbers.
        m_list->InsertRow(m_list->GetItemCount(), ConstRCPtr<LListBox::Items>(items));
      }
      // The first row is selected only when no row is selected, so edit and remove have a target.
      if (m_list->GetItemCount() > 0 && m_list->GetSelectedIndex() < 0) m_list->SelectRange(0, -1, true);
    }
  }
  EnableRowButtons();
}

NHRESULT LControlEditStringPropertyPanel::OnLanguageNotification(const NotificationDistributorRCPtr&,
                                                                 const ConstNotificationRCPtr& notification) {
  if (!notification) return 1;
  const RCPtr<LControl> keepAlive(this);
  const WCHAR* name = notification->GetInternedName();
  // Notification names are compared by their interned pointers, not by their text.
  if (name == LNotification::InternName(NID_SELECTION_CHANGE)) {
    FillStrings();
  } else if (name == LNotification::InternName(NID_ITEM_CHECK_CHANGE) && m_application && m_languages) {
    // Walked from the last entry: the locales list the checked languages in reverse entry order.
    Array<ULONG> locales;
    for (LONG index = static_cast<LONG>(LanguageCount()) - 1; index >= 0; --index) {
      const ULONG entry = static_cast<ULONG>(index);
      const LanguageEntry* language = LanguageOf(m_languages->GetItemAt(entry));
      if (language != nullptr && m_languages->GetCheckedList()->IsItemChecked(entry)) locales.AddItem(language->second);
    }
    // If every check is cleared, locales holds BaseLanguage alone, so the application never has an
    // empty list.
    if (locales.GetCount() == 0) locales.AddItem(BaseLanguage);
    // The new list replaces the application's locales array in place, through the reference
    // GetLocales returns.
    m_application->GetLocales() = locales;
  }
  return 1;
}

RCPtr<LStringTable> LControlEditStringPropertyPanel::WritableStringTable() {
  if (!m_stringTable) {
    // A table created here is attached to the application skin, if there is one, so the new
    // strings are kept with it.
    m_stringTable = LStringTable::Create({});
    if (m_appSkin) m_appSkin->SetStringTable(m_stringTable);
  }
  // The owner handed over the table it edits: the panel writes into it.
  return RCPtr<LStringTable>(const_cast<LStringTable*>(m_stringTable.Get()));
}

void LControlEditStringPropertyPanel::RefreshStrings() {
  // An application-skin page is rebuilt through SetApplicationStringTable, which keeps every
  // language entry. Any other page goes through SetStringTable, which removes unlisted languages.
  if (m_application && m_appSkin) {
    SetApplicationStringTable(m_application, m_appSkin->GetName());
  } else if (m_stringTable) {
    SetStringTable(m_stringTable);
  }
}

void LControlEditStringPropertyPanel::RemoveString() {
  if (!m_list || !m_stringTable) return;
  const LONG row = m_list->GetSelectedIndex();
  if (row < 0) return;
  // The id is read from column 0 of the selected row and used as the table key.
  const String id = m_list->GetItemText(0, static_cast<ULONG>(row));
  if (!ConfirmRemoval(RemoveStringText, id, RemoveStringTitle)) return;
  LStringTable::Entry removed;
  // The entry that is removed is written into removed and then dropped.
  WritableStringTable()->RemoveString(id.GetCString(), &removed);
  // An application skin's page keeps its fifteen languages and clickable checks: it refreshes as
  // such a page only.
  RefreshStrings();
  // The list is rebuilt before the selection is moved back to the same index, or to the last row.
  SelectRowOrLast(row);
  EnableRowButtons();
  ReportChange();
}

void LControlEditStringPropertyPanel::AddOrEditString(bool edit) {
  ModalDialog<LAddEditStringTableEntryDlg> dialog(u"dialogAddEditStringTableEntry");
  // Nothing happens if the dialog cannot be opened.
  if (!dialog.dialog) return;
  String oldId;
  if (edit) {
    if (!m_list || m_list->GetSelectedIndex() < 0) return;
    const ULONG row = static_cast<ULONG>(m_list->GetSelectedIndex());
    oldId = m_list->GetItemText(0, row);
    String help;
    if (m_stringTable) m_stringTable->GetText(oldId.GetCString(), &help);
    dialog.dialog->SetEntry(oldId, m_list->GetItemText(1, row), help);
  }
  if (!dialog.Run()) return;
  String id, text, help;
  if (dialog.dialog->GetEntry(id, text, help) != 0) return;
  const ULONG language = SelectedLanguage();
  const RCPtr<LStringTable> table = WritableStringTable();
  // An edit that keeps the id only changes its entry; a new id makes it a move.
  const bool moved = edit && oldId != id;
  LStringTable::Entry entry;
  LStringTable::Entry old;
  // Example: editing id "A" to "B" when "B" does not exist copies all of A's languages to B. The
  // selected language then gets the new text, and "A" is removed.
  const bool hadOld = moved && table->GetEntry(oldId.GetCString(), &old);
  // When the new id already exists, its entry is the base, and only the languages it lacks come
  // from the old entry.
  if (!table->GetEntry(id.GetCString(), &entry) && hadOld) entry = old;
  // A moved entry keeps its other languages (those the new id lacks).
  if (hadOld) entry.texts.insert(old.texts.begin(), old.texts.end());
  entry.text = help;
  // Only the selected language's text is replaced; every other language is kept.
  entry.texts[static_cast<LONG>(language)] = text;
  // If the store fails, the old id is left in place and nothing is reported.
  if (table->SetEntry(id.GetCString(), entry) < 0) return;
  // An edit that changed the id moves the entry: the old id goes once the new one is stored.
  if (hadOld) table->RemoveString(oldId.GetCString(), &old);
  ReportChange();
  RefreshStrings();
}

// --- Children ---

QVRESULT LControlEditStringPropertyPanel::BuildChildMenu() {
  RCPtrArray<LMenuDescriptor, 1, 0> menus;
  // The context menu is set up only when the string table builds exactly one menu. Otherwise the
  // page gets no menu and still initializes.
  BuildMenusFromStringTable(menus);
  if (menus.GetCount() != 1) return 0;
  const RCPtr<LMenuDescriptor>& menu = menus.GetAt(0);
  // The token set as the menu's tag marks this menu, so IsOwnMenuActivation can reject activations
  // that come from other menus with the same notification names.
  m_menuToken = ConstRCPtr<LRefCountedObject>(new LTaggableObject());
  menu->SetTag(m_menuToken);
  SetContextMenuDescriptor(menu);
  for (ULONG index = 0; index < menu->GetItemCount(); ++index) {
    const ConstRCPtr<LMenuItemDescriptor>& item = menu->GetItems().GetAt(index);
    // An item with sub-items registers only its sub-items' names, one level deep. A plain item
    // registers its own name, and items with no name are skipped.
    const bool opener = item->GetItemCount() > 0;
    for (ULONG sub = 0; sub < (opener ? item->GetItemCount() : 1); ++sub) {
      const String& name = opener ? item->GetItems().GetAt(sub)->GetNotification() : item->GetNotification();
      if (name.IsEmpty()) continue;
      if (m_handlers->RegisterForNotificationByName(&LControlEditStringPropertyPanel::OnMenuItemActivated,
                                                    name.GetCString()) < 0) {
        return E_FAIL;
      }
    }
  }
  return 0;
}

bool LControlEditStringPropertyPanel::IsOwnMenuActivation(const LNotification& notification) const {
  const auto* activation = notification.GetParameterAs<LMenuActivationParam>();
  // A missing parameter, a missing menu or token, or a negative index means the activation does
  // not belong to this panel.
  if (activation == nullptr || !activation->Menu || !m_menuToken || activation->Index < 0) return false;
  const LMenuDescriptor& level = *activation->Menu;
  const LMenuDescriptor* root = &level;
  // The walk up to the root stops after MaxStringNesting steps even if parents continue.
  for (ULONG depth = 0; root->GetParent() && depth < LMenuDescriptor::MaxStringNesting; ++depth) {
    root = root->GetParent().Get();
  }
  if (root->GetTag().Get() != m_menuToken.Get()) return false;
  const ULONG index = static_cast<ULONG>(activation->Index);
  // The index is checked against the level that was activated, not against the root.
  if (index >= level.GetItemCount()) return false;
  const ConstRCPtr<LMenuItemDescriptor>& item = level.GetItems().GetAt(index);
  // The item at the index must carry the same interned notification name as the activation.
  return LNotification::InternName(item->GetNotification().GetCString()) == notification.GetInternedName();
}

NHRESULT LControlEditStringPropertyPanel::OnMenuItemActivated(const NotificationDistributorRCPtr&,
                                                              const ConstNotificationRCPtr& notification) {
  if (!notification || !m_list || !IsOwnMenuActivation(*notification)) return 1;
  // Of the registered names, only NID_MENU_GOTO_CHILD is acted on here.
  if (notification->GetInternedName() != LNotification::InternName(NID_MENU_GOTO_CHILD)) return 1;
  const LONG row = m_list->GetSelectedIndex();
  if (row < 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  const String name = m_list->GetItemText(NameColumn, static_cast<ULONG>(row));
  const RCPtr<LControl> top = GetTopLevelControl();
  // The child is opened by the name in its row, and only when the top-level control is an
  // LControlEditDlg; otherwise nothing happens.
  if (auto* editor = dynamic_cast<LControlEditDlg*>(top.Get())) editor->OpenChild(name);
  return 1;
}

void LControlEditStringPropertyPanel::PrepareOrderEditor(const LListBox& column, LListBoxItem& row) const {
  auto* editor = dynamic_cast<LNumericUpDown*>(row.GetEditorControl().Get());
  if (editor == nullptr || !m_list) return;
  // The column is identified by comparing its pointer with the list's column list boxes. Layout
  // order gets 0 to 999; tab stop and z-order get -999 to 999.
  if (m_list->GetColumnListBox(LayoutOrderColumn).Get() == &column) {
    editor->SetValueRange(0, 999, 0);
  } else if (m_list->GetColumnListBox(TabStopColumn).Get() == &column ||
             m_list->GetColumnListBox(ZOrderColumn).Get() == &column) {
    editor->SetValueRange(-999, 999, 0);
  }
}

NHRESULT LControlEditStringPropertyPanel::OnItemControlCreated(const NotificationDistributorRCPtr& distributor,
                                                               const ConstNotificationRCPtr& notification) {
  const auto* column = dynamic_cast<const LListBox*>(distributor.Get());
  // The new row comes in as the notification's parameter. Rows made before Initialize registered
  // this handler were ranged there.
  auto* row = notification ? const_cast<LListBoxItem*>(notification->GetParameterAs<LListBoxItem>()) : nullptr;
  if (column != nullptr && row != nullptr) PrepareOrderEditor(*column, *row);
  return 0;
}

NHRESULT LControlEditStringPropertyPanel::OnListRightClick(const NotificationDistributorRCPtr&,
                                                       const ConstNotificationRCPtr& notification) {
  const RCPtr<LControl> keepAlive(this);
  const auto* cell = notification ? notification->GetParameterAs<LMultiColumnListBox::ItemPair>() : nullptr;
  // A click on a row selects it before the menu opens, so "go to child" acts on that row. A
  // negative row keeps the current selection.
  if (cell != nullptr && m_list && cell->second >= 0) m_list->SelectRange(cell->second, -1, true);
  ShowContextMenu(GetContextMenuDescriptor());
  return 1;
}

RCPtr<LControlDescriptor> LControlEditStringPropertyPanel::WritableDescriptor() const {
  // The owner handed over the descriptor it edits: the panel writes into it.
  return RCPtr<LControlDescriptor>(const_cast<LControlDescriptor*>(m_descriptor.Get()));
}

void LControlEditStringPropertyPanel::RefillChildren() {
  if (!m_list) return;
  // The selected name and the sort are saved before the rows are cleared, so a refill after an
  // edit can bring them back.
  const LONG selected = m_list->GetSelectedIndex();
  String selectedName;
  LONG sortColumn = -1;
  bool ascending = true;
  if (selected >= 0) {
    selectedName = m_list->GetItemText(NameColumn, static_cast<ULONG>(selected));
    sortColumn = m_list->GetLastSortedColumn();
    // The column's flag holds the next direction: the last sort went the other way.
    if (sortColumn >= 0) ascending = !m_list->GetSortAscending(static_cast<ULONG>(sortColumn));
  }
  m_list->RemoveAllItems();
  const RCPtr<LSkinDescriptor>& skin = m_descriptor->GetSkin();
  // Without a skin, the list is left empty.
  const ULONG count = skin ? skin->GetSubControls()->GetCount() : 0;
  for (ULONG index = 0; index < count; ++index) {
    const ConstRCPtr<LControlDescriptor>& child = skin->GetSubControls()->GetAt(index);
    const ConstRCPtr<LLayoutDescriptor>& layout = child->GetLayoutDescriptor();
    const RCPtr<LListBox::Items> items(new LListBox::Items());
    items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(child->GetClassName())));
    items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(child->GetName())));
    // A child with no layout descriptor shows 0 in all three order columns. The order is layout
    // order, tab stop, z-order, matching the columns read by WriteOrders.
    for (const LONG order : {layout ? layout->LayoutOrder : 0, layout ? layout->TabStop : 0, layout ? layout->ZOrder : 0}) {
      items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(String::Format(u"%d", static_cast<int>(order)))));
    }
    m_list->InsertRow(m_list->GetItemCount(), ConstRCPtr<LListBox::Items>(items));
  }
  if (m_list->GetItemCount() > 0) {
    // If nothing was selected before, the first row is selected. Otherwise the last sort is
    // applied again and the same child is selected by name.
    if (selected < 0) {
      m_list->SelectRange(0, -1, true);
    } else {
      if (sortColumn >= 0) m_list->SortByColumn(static_cast<ULONG>(sortColumn), ascending);
      if (!selectedName.IsEmpty()) {
        const LONG row = m_list->FindItemByText(selectedName, NameColumn, true);
        // If the name is no longer found, as after a removal, the old index is selected instead,
        // clamped to the last row.
        SelectRowOrLast(row >= 0 ? row : selected);
      }
    }
  }
  EnableRowButtons();
}

void LControlEditStringPropertyPanel::WriteOrders(LONG row) {
  // A row outside the list, or a page without a descriptor, writes nothing.
  if (!m_list || !m_descriptor || row < 0 || row >= static_cast<LONG>(m_list->GetItemCount())) return;
  const ULONG at = static_cast<ULONG>(row);
  // _wtoi gives 0 for text that is not a number. For example, cells "3", "-1" and "7" pass 3, -1
  // and 7 to SetChildOrder.
  const auto order = [this, at](ULONG column) { return static_cast<LONG>(_wtoi(m_list->GetItemText(column, at).GetCString())); };
  // The child is found by the name in its row, so a sort order that differs from the skin's order
  // does not matter.
  WritableDescriptor()->SetChildOrder(m_list->GetItemText(NameColumn, at), order(LayoutOrderColumn),
                                      order(TabStopColumn), order(ZOrderColumn));
}

void LControlEditStringPropertyPanel::RemoveChild() {
  if (!m_list || !m_descriptor || !m_descriptor->GetSkin()) return;
  const LONG row = m_list->GetSelectedIndex();
  if (row < 0) return;
  const String name = m_list->GetItemText(NameColumn, static_cast<ULONG>(row));
  if (!ConfirmRemoval(RemoveChildText, name, RemoveChildTitle)) return;
  // The child's index is looked up in the skin by name, because the list may be sorted in a
  // different order from the skin's children.
  const LONG index = m_descriptor->GetSkin()->FindChildIndex(name);
  if (index < 0) return;
  RCPtr<LControlDescriptor> removed;
  WritableDescriptor()->RemoveChild(static_cast<ULONG>(index), removed);
  ReportChange();
  // The refill restores the sort. With the removed name gone, it selects the same index or the
  // last row.
  SetControlDescriptor(m_descriptor);
}

void LControlEditStringPropertyPanel::AddOrEditChild(bool edit) {
  if (!m_descriptor || !m_descriptor->GetSkin()) return;
  ModalDialog<LAddEditControlDlg> dialog(u"dialogAddEditChildControl");
  if (!dialog.dialog) return;
  String oldClass;
  String oldName;
  if (edit) {
    if (!m_list || m_list->GetSelectedIndex() < 0) return;
    const ULONG row = static_cast<ULONG>(m_list->GetSelectedIndex());
    oldClass = m_list->GetItemText(ClassColumn, row);
    oldName = m_list->GetItemText(NameColumn, row);
    dialog.dialog->SetClassAndName(oldClass, oldName);
  }
  const RCPtr<LSkinDescriptor>& parentSkin = m_descriptor->GetSkin();
  StringArrayT<WCHAR, char> names;
  String skinName;
  // Every sibling's name is passed to the dialog, except the edited child's own.
  for (ULONG index = 0; index < parentSkin->GetSubControls()->GetCount(); ++index) {
    const ConstRCPtr<LControlDescriptor>& child = parentSkin->GetSubControls()->GetAt(index);
    // The edited child may keep its own name.
    if (edit && child->GetName() == oldName) {
      // The current skin name is preselected only when the class is unchanged and the child has a
      // skin.
      if (child->GetClassName() == oldClass && child->GetSkin()) skinName = child->GetSkin()->GetSkinName();
      continue;
    }
    names.AddItem(child->GetName());
  }
  dialog.dialog->SelectSkinName(skinName);
  dialog.dialog->SetExistingNames(names);
  if (!dialog.Run()) return;
  String className;
  String name;
  if (dialog.dialog->GetClassAndName(className, name) != 0) return;
  String chosenSkin;
  dialog.dialog->GetSkinName(chosenSkin);
  RCPtr<LSkinDescriptor> skin;
  // A named skin is looked up for the chosen class. If none is named or none is found, a private
  // skin is built below.
  if (!chosenSkin.IsEmpty()) skin = LSkinDescriptor::Find(LSkinIdentifier::GetOrCreate(className, chosenSkin));
  if (!skin) {
    // A skin of the child's own, named after it.
    String privateName(className);
    privateName += u":";
    privateName += name;
    skin = LSkinDescriptor::Create(privateName, className, String(), String(), String());
    skin->SetLookList(FirstLookEntry());
  }
  const RCPtr<LControlDescriptor> descriptor = WritableDescriptor();
  if (edit) {
    // The old name is used to find the child, since the dialog may have renamed it.
    const LONG index = parentSkin->FindChildIndex(oldName);
    if (index >= 0) {
      // Taken out and put back, so that a rename finds its place among equal orders; its layout
      // and orders stay.
      RCPtr<LControlDescriptor> child;
      descriptor->RemoveChild(static_cast<ULONG>(index), child);
      child->SetClassName(className);
      child->SetName(name);
      child->SetSkin(skin);
      descriptor->InsertChild(child);
    }
  } else {
    const RCPtr<LControlDescriptor> child(
        new LControlDescriptor(className, name, m_descriptor->GetClassName(), parentSkin->GetSkinName()));
    LONG layoutOrder = 0;
    LONG tabStop = 0;
    LONG zOrder = 0;
    // Each order of a new child is one above the current largest. For example, maxima of 4, 2 and
    // 7 give 5, 3 and 8, and an INT_MAX maximum stays at INT_MAX.
    parentSkin->GetMaxOrders(layoutOrder, tabStop, zOrder);
    const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
    layout->LayoutOrder = OneAbove(layoutOrder);
    layout->TabStop = OneAbove(tabStop);
    layout->ZOrder = OneAbove(zOrder);
    child->SetLayoutDescriptor(layout);
    child->SetSkin(skin);
    descriptor->InsertChild(child);
  }
  ReportChange();
  // Refilling through SetControlDescriptor keeps the sort and selects the edited row by its old
  // name, falling back to its old index.
  SetControlDescriptor(m_descriptor);
}

// --- Create parameters ---

void LControlEditStringPropertyPanel::RefillCreateParams() {
  if (!m_list) return;
  // Rows are sorted by id, then by value text, and are not kept in the order the table returns
  // them.
  m_list->RemoveAllItems();
  std::vector<std::pair<String, String>> rows;
  for (const auto& [id, valueAndType] : m_createParams->GetParams()) rows.emplace_back(id, valueAndType.first);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first.Less(b.first) || (a.first == b.first && a.second.Less(b.second));
  });
  for (const auto& [id, value] : rows) {
    // Each row's type is looked up again by id, so the value cell can carry both the value and its
    // type name.
    const auto& valueAndType = m_createParams->GetParams().at(id);
    const RCPtr<LListBox::Items> items(new LListBox::Items());
    items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(id)));
    items->AddItem(RCPtr<LTaggableObject>(new ValueAndType(valueAndType.first, valueAndType.second)));
    m_list->InsertRow(m_list->GetItemCount(), ConstRCPtr<LListBox::Items>(items));
  }
  if (m_list->GetItemCount() > 0 && m_list->GetSelectedIndex() < 0) m_list->SelectRange(0, -1, true);
  EnableRowButtons();
}

void LControlEditStringPropertyPanel::RemoveCreateParam() {
  if (!m_list || !m_createParams) return;
  const LONG row = m_list->GetSelectedIndex();
  if (row < 0) return;
  const String id = m_list->GetItemText(0, static_cast<ULONG>(row));
  if (!ConfirmRemoval(RemoveCreateParamText, id, RemoveCreateParamTitle)) return;
  // The table is the one the owner passed in; removing a parameter changes it in place.
  const RCPtr<LCreateParamTable> table(const_cast<LCreateParamTable*>(m_createParams.Get()));
  String value;
  int type = 0;
  table->RemoveParam(id, value, type);
  // The rebuild clears the selection state, so the old index is selected again afterward, clamped
  // to the last row.
  SetCreateParamTable(m_createParams);
  SelectRowOrLast(row);
  ReportChange();
}

void LControlEditStringPropertyPanel::AddOrEditCreateParam(bool edit) {
  ModalDialog<LAddEditCreateParamEntryDlg> dialog(u"dialogAddEditCreateParam");
  if (!dialog.dialog) return;
  if (edit) {
    // Editing needs exactly one selected row; otherwise nothing happens.
    if (!m_list || m_list->GetSelectedIndices().GetCount() != 1) return;
    const ULONG row = m_list->GetSelectedIndices().GetAt(0);
    const auto* cell = dynamic_cast<const ValueAndType*>(m_list->GetItemAt(1, row).Get());
    int type = 0;
    // The dialog is prefilled only when the row's type name parses. If it does not, the dialog
    // opens without the row's values.
    if (cell && LCreateParamTable::ParseType(cell->second, type) == 0) {
      dialog.dialog->SetParam(m_list->GetItemText(0, row), cell->first, type);
    }
  }
  if (!dialog.Run()) return;
  String id, value;
  int type = 0;
  if (dialog.dialog->GetParam(id, value, type) != 0) return;
  // If there is no table yet, an empty one is created to hold the first parameter.
  if (!m_createParams) m_createParams = LCreateParamTable::Create({});
  // The owner handed over the table it edits: the panel writes into it.
  const RCPtr<LCreateParamTable> table(const_cast<LCreateParamTable*>(m_createParams.Get()));
  const String oldId = edit ? m_list->GetItemText(0, m_list->GetSelectedIndices().GetAt(0)) : String();
  // If storing fails, the old id stays and nothing is reported.
  if (table->SetParam(id, type, value) < 0) return;
  // An edit that changed the id moves the parameter: the old id goes once the new one is stored.
  if (edit && oldId != id) {
    String oldValue;
    int oldType = 0;
    table->RemoveParam(oldId, oldValue, oldType);
  }
  SetCreateParamTable(m_createParams);
  // After the rebuild, the row with the stored id is found in column 0 and selected.
  if (const LONG row = m_list->FindItemByText(id, 0, true); row >= 0) m_list->SelectRange(row, -1, true);
  ReportChange();
}

}  // namespace Qv
