// The designer's create-parameter, string-table and child pages opened from their templates in the
// designer skin: rows, buttons clicked by the pointer and the entry dialogs those clicks open,
// answered inside the dialogs' modal runs, with the removals' confirmations answered by script.
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace QvPropertyPanelTests {
namespace {

using Qv::RCPtr;
using Panel = Qv::LControlEditStringPropertyPanel;
using String = Qv::StringT<WCHAR, char>;
using ParamTable = Qv::LCreateParamTable;
using Rows = std::vector<std::pair<std::string, std::string>>;
namespace Win32 = Platform::Win32;

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// Fixture shared by the three page fixtures. It opens one page, counts that page's change
// notifications in changes_, and offers helpers to read list rows, answer dialogs and confirm
// removals.
class PropertyPanelTest : public Qv::Testing::EditPanelFixture {
 protected:
  void SetUp() override {
    EditPanelFixture::SetUp();
    // Taking the recorded message boxes here throws away any left from before, so a test's own
    // later take sees only the confirmations its clicks raised.
    Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    // The page is released and the scripted answers cleared before the base teardown, so an unused
    // Yes or No cannot answer a confirmation in the next test.
    panel_ = nullptr;
    Win32::ScriptMessageBoxAnswers({});
    EditPanelFixture::TearDown();
  }
  // The page of the template in a shown window, its "NID_VALUE_CHANGE"s counted.
  void OpenPage(const char16_t* name) {
    panel_ = OpenPanel<Panel>(name);
    ASSERT_TRUE(panel_);
    // The counter is attached only after the page is built, so notifications sent while opening it
    // are not counted; each OpenPage replaces it, starting again from zero.
    changes_ = Count(RCPtr<Qv::LControl>(panel_));
  }
  // Looks up a direct child of the page by the name it has in the template.
  RCPtr<Qv::LControl> Child(const char16_t* name) const { return panel_->GetChild(name); }
  Qv::LMultiColumnListBox& List(const char16_t* name) const {
    // The dynamic_cast on a reference throws std::bad_cast when the named child is not a
    // multi-column list box, so a wrong template ends the test with an exception.
    return dynamic_cast<Qv::LMultiColumnListBox&>(*Child(name));
  }
  // The dialog the innermost modal run shows: the top control of the latest window.
  template <class T>
  RCPtr<T> ShownDialog() {
    // The most recently opened root window is taken as the one holding the dialog of the innermost
    // modal run.
    const auto& windows = app_->GetRootWindows();
    if (windows.GetCount() == 0) return nullptr;
    const RCPtr<Qv::LRootWindow> window = Qv::LRootWindow::From(windows.GetAt(windows.GetCount() - 1));
    // The result is null when no window exists or when that window's root control is not a T;
    // AnswerDialog asserts on this.
    return RCPtr<T>(dynamic_cast<T*>(window->GetRootControl().Get()));
  }
  // A step: the shown dialog (which must be a T) filled by the callback, then OK (1) or Cancel (2).
  template <class T>
  void AnswerDialog(std::function<void(T&)> fill, bool ok = true) {
    // The step is queued before the click rather than run at once, because the dialog only exists
    // during the modal run that the click starts; filling it and ending it must happen from inside
    // that run.
    app_->steps.Add([this, fill, ok] {
      const RCPtr<T> dialog = ShownDialog<T>();
      ASSERT_TRUE(dialog);
      // A null callback leaves the dialog as it opened, for example still holding an edit's
      // prefilled fields.
      if (fill) fill(*dialog);
      // Ending with 1 commits the entry and ending with 2 cancels it; the Cancel tests then expect
      // the page to store nothing and send nothing.
      dialog->EndDialog(ok ? 1 : 2);
    });
  }
  // Returns the text of columns 0 and 1 of each row in display order; GetItemText takes the column
  // first and the row second.
  static Rows RowsOf(const Qv::LMultiColumnListBox& list) {
    Rows rows;
    for (ULONG row = 0; row < list.GetItemCount(); ++row) {
      rows.emplace_back(Narrow(list.GetItemText(0, row)), Narrow(list.GetItemText(1, row)));
    }
    return rows;
  }
  // The remove button clicked twice: No keeps everything (checked by keptAfterNo) and sends nothing,
  // then Yes; both confirmations ask Yes or No with the text and caption.
  void RemoveAfterNoThenYes(const char16_t* button, const std::u16string& text, const std::u16string& caption,
                            const std::function<void()>& keptAfterNo) {
    // Scripted answers are used in order, so the first confirmation gets No and the second gets
    // Yes.
    Win32::ScriptMessageBoxAnswers({IDNO, IDYES});
    Click(Child(button));
    // keptAfterNo runs between the two clicks, while the declined removal should have left the
    // data untouched.
    keptAfterNo();
    EXPECT_EQ(changes_->count, 0);
    Click(Child(button));
    // The take returns every box recorded since the last take and clears them; exactly two are
    // expected, one for each click.
    const auto boxes = Win32::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.text, text);
      EXPECT_EQ(box.caption, caption);
      EXPECT_EQ(box.type, MB_YESNO);
    }
  }
  bool RowButtonsEnabled(const char16_t* edit, const char16_t* remove) const {
    // The edit and remove buttons are checked to agree, so the edit button's state stands for both
    // in the return value.
    EXPECT_EQ(Child(edit)->IsEnabled(), Child(remove)->IsEnabled());
    return Child(edit)->IsEnabled();
  }

  RCPtr<Panel> panel_;
  // Reset by every OpenPage, so a test that opens several pages counts only from the latest.
  RCPtr<Qv::Testing::NotificationCounter> changes_;
};

// --- Mode and the Set contract ---

TEST_F(PropertyPanelTest, EachTemplateChoosesItsModeByItsAddButton) {
  // Each template name is paired with the mode the page must choose for it.
  const std::pair<const char16_t*, LONG> cases[] = {{u"panelCreateParams", Panel::CreateParamMode},
                                                    {u"panelStringTable", Panel::StringTableMode},
                                                    {u"panelChildView", Panel::ChildrenMode}};
  for (const auto& [name, mode] : cases) {
    // The trace names the failing template, as one test body runs through all three pages and
    // OpenPage replaces panel_ on each pass.
    SCOPED_TRACE(Narrow(name));
    OpenPage(name);
    EXPECT_EQ(panel_->GetMode(), mode);
  }
}

TEST_F(PropertyPanelTest, APageWithoutItsChildrenFailsAndStillKeepsWhatItIsGiven) {
  const struct {
    const char* name;
    std::vector<const char16_t*> children;
  } cases[] = {
      {"none", {}},
      {"create parameters without table", {u"buttonAddCreateParam", u"buttonEditCreateParam", u"buttonRemoveCreateParam"}},
      {"strings without combo",
       {u"buttonAddStringTableEntry", u"buttonEditStringTableEntry", u"buttonRemoveStringTableEntry",
        u"listBox2ColumnSortableStringTable"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // A hand-built page with no parent, so its children are exactly the ones the case lists and
    // never the full set a template would supply.
    const RCPtr<Panel> bare(new Panel(nullptr, u"bare"));
    for (const char16_t* child : each.children) {
      // A name that begins with "list" becomes a multi-column list box; every other name becomes a
      // button. find returning 0 is the prefix test.
      const bool list = std::u16string(child).find(u"list") == 0;
      if (list) {
        RCPtr<Qv::LControl>(new Qv::LMultiColumnListBox(RCPtr<Qv::LControl>(bare), child));
      } else {
        RCPtr<Qv::LControl>(new Qv::LButton(RCPtr<Qv::LControl>(bare), child));
      }
    }
    // None of the cases holds every child a mode needs, so Initialize returns E_FAIL for each of
    // them.
    EXPECT_EQ(bare->Initialize(), E_FAIL);
    // SetControlDescriptor returns 0 when the bare page ended up in children mode and E_FAIL for
    // any other mode.
    EXPECT_EQ(bare->SetControlDescriptor(Qv::ConstRCPtr<Qv::LControlDescriptor>(
                  new Qv::LControlDescriptor(u"Testing.A", u"a", u"Testing.Owner", u"Default"))),
              bare->GetMode() == Panel::ChildrenMode ? 0 : E_FAIL);
    // Destroy takes each bare page down before the next case builds a new one.
    bare->Destroy();
  }
}

TEST_F(PropertyPanelTest, AnApplicationWithoutTheNamedSkinIsRefusedAndNothingChanges) {
  OpenPage(u"panelStringTable");
  // The same empty table serves as the edited table and as the skin's table, so the pointer
  // comparison below shows whether the refused call replaced it.
  const Qv::ConstRCPtr<Qv::LStringTable> table = Qv::LStringTable::Create({});
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  // The application's only skin is named "Main", so asking for "Other" finds no skin.
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, table, Qv::LAppSkin::Roots()));
  const RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
  EXPECT_EQ(panel_->SetStringTable(table), 0);
  // E_INVALIDARG, and the three checks after it show the earlier table kept and neither an
  // application nor a skin stored.
  EXPECT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Other")), E_INVALIDARG);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), table.Get());
  EXPECT_FALSE(panel_->GetApplicationDescriptor());
  EXPECT_FALSE(panel_->GetAppSkin());
}

// --- Create parameters ---

class CreateParamPageTest : public PropertyPanelTest {
 protected:
  void SetUp() override {
    PropertyPanelTest::SetUp();
    // Every test of this fixture starts on the create-parameter page.
    OpenPage(u"panelCreateParams");
  }
  // A table with the parameters in this order of insertion.
  static RCPtr<ParamTable> Table(std::initializer_list<std::pair<const char16_t*, const char16_t*>> ids) {
    const RCPtr<ParamTable> table = ParamTable::Create({});
    // Parameters are set in the listed order, all of string type; the listing test shows the rows
    // are sorted regardless of that order.
    for (const auto& [id, value] : ids) table->SetParam(id, ParamTable::TypeString, value);
    return table;
  }
  Qv::LMultiColumnListBox& Params() const { return List(u"listBox2ColumnSortableCreateParams"); }
  bool RowButtons() const { return RowButtonsEnabled(u"buttonEditCreateParam", u"buttonRemoveCreateParam"); }
  void ClickButton(const char16_t* name) { Click(Child(name)); }
  std::string ValueOf(const RCPtr<ParamTable>& table, const char16_t* id) {
    String value;
    // Contains fills value only when the id exists; "(none)" tells a missing id apart from one
    // holding an empty value.
    return table->Contains(id, value) ? Narrow(value) : "(none)";
  }
};

TEST_F(CreateParamPageTest, RowsAreListedByIdWithTheValuesAndTheFirstIsSelected) {
  const RCPtr<ParamTable> table = Table({{u"B", u"two"}, {u"A", u"one"}, {u"C", u"three"}});
  EXPECT_EQ(panel_->SetCreateParamTable(table), 0);
  // Inserted as B, A, C and listed as A, B, C: the rows are sorted by id.
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "one"}, {"B", "two"}, {"C", "three"}}));
  EXPECT_EQ(Params().GetSelectedIndex(), 0);
  EXPECT_TRUE(RowButtons());
  EXPECT_EQ(changes_->count, 0) << "a refill is no change";
}

TEST_F(CreateParamPageTest, WithoutRowsEditAndRemoveAreDisabled) {
  // Before any table is set the list has no rows, so both row buttons start disabled.
  EXPECT_FALSE(RowButtons()) << "before any table";
  EXPECT_EQ(panel_->SetCreateParamTable(Table({})), 0);
  EXPECT_FALSE(RowButtons());
}

TEST_F(CreateParamPageTest, SetOperationsOfOtherModesStoreTheirValueAndFail) {
  const RCPtr<ParamTable> table = Table({{u"A", u"one"}});
  EXPECT_EQ(panel_->SetCreateParamTable(table), 0);
  const Qv::ConstRCPtr<Qv::LStringTable> strings = Qv::LStringTable::Create({});
  // On the create-parameter page the string-table setter returns E_FAIL yet still stores its
  // table, and the next check shows the create-parameter table it held is dropped.
  EXPECT_EQ(panel_->SetStringTable(strings), E_FAIL);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), strings.Get());
  EXPECT_FALSE(panel_->GetCreateParamTable());
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "one"}})) << "the rows stay";
  // A null table is refused with E_INVALIDARG, and the string table stored just before stays in
  // place.
  EXPECT_EQ(panel_->SetCreateParamTable(nullptr), E_INVALIDARG);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), strings.Get());
}

TEST_F(CreateParamPageTest, RemovingTheLastOfThreeAfterYesSelectsTheNewLastRow) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}});
  panel_->SetCreateParamTable(table);
  // Selects row 2 alone, the row of C, as the confirmation text checked below shows.
  Params().SelectRange(2, -1, true);
  // One scripted Yes answers the single confirmation this removal raises.
  Win32::ScriptMessageBoxAnswers({IDYES});
  ClickButton(u"buttonRemoveCreateParam");
  const auto boxes = Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to remove Create Param ID: C");
  EXPECT_EQ(boxes[0].caption, u"Remove Create Param Entry");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "2"}}));
  // With the last row gone, the selection moves to the new last row, index 1 (B), instead of
  // staying past the end.
  EXPECT_EQ(Params().GetSelectedIndex(), 1);
  EXPECT_EQ(ValueOf(table, u"C"), "(none)");
  // The confirmed removal sends exactly one change notification.
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, OnlyYesRemovesAndTheIdEntersTheConfirmationAsItIs) {
  // An id made only of printf directives shows that the confirmation text carries the id as
  // literal text.
  const RCPtr<ParamTable> table = Table({{u"%s%n%d", u"1"}});
  panel_->SetCreateParamTable(table);
  // No declines, so the parameter keeps its value and no change is sent.
  Win32::ScriptMessageBoxAnswers({IDNO});
  ClickButton(u"buttonRemoveCreateParam");
  const auto boxes = Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to remove Create Param ID: %s%n%d");
  EXPECT_EQ(ValueOf(table, u"%s%n%d"), "1");
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(CreateParamPageTest, AddingAnExistingIdReplacesItsValueAndType) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}});
  panel_->SetCreateParamTable(table);
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"B", u"True", Qv::LAddEditCreateParamEntryDlg::BooleanType); });
  ClickButton(u"buttonAddCreateParam");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "True"}}));
  // B's value is replaced and its stored type reads back as "Boolean"; the rows check above shows
  // no second B appears.
  EXPECT_EQ(table->GetParams().at(u"B").second, u"Boolean");
  EXPECT_EQ(Params().GetSelectedIndex(), 1) << "the added id selected";
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, AddingWithoutATableMakesOneOfTheDialogsParameter) {
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"WIDTH", u"12", Qv::LAddEditCreateParamEntryDlg::IntegerType); });
  ClickButton(u"buttonAddCreateParam");
  // No table was set, so the add creates one, holding only the dialog's parameter.
  ASSERT_TRUE(panel_->GetCreateParamTable());
  EXPECT_EQ(RowsOf(Params()), (Rows{{"WIDTH", "12"}}));
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, EditPrefillsTheDialogAndAChangedIdMovesTheParameter) {
  const RCPtr<ParamTable> table = ParamTable::Create({});
  // X is stored as an integer; the edit dialog's prefill reports it through GetParam as type 1.
  table->SetParam(u"X", ParamTable::TypeInteger, u"5");
  table->SetParam(u"Z", ParamTable::TypeString, u"z");
  panel_->SetCreateParamTable(table);
  std::string prefilled;
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>([&prefilled](auto& dialog) {
    String id, value;
    // type starts at -1, so a GetParam that leaves it untouched shows up as "/-1" in the prefill
    // string.
    int type = -1;
    dialog.GetParam(id, value, type);
    prefilled = Narrow(id) + "=" + Narrow(value) + "/" + std::to_string(type);
    // The id changes from X to Y, keeping the integer type.
    dialog.SetParam(u"Y", u"7", Qv::LAddEditCreateParamEntryDlg::IntegerType);
  });
  ClickButton(u"buttonEditCreateParam");
  EXPECT_EQ(prefilled, "X=5/1");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"Y", "7"}, {"Z", "z"}})) << "the old id is gone";
  // Y sorts before Z, so the edited parameter lands in row 0 and is the one selected.
  EXPECT_EQ(Params().GetSelectedIndex(), 0);
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, CancelChangesNothingAndSendsNothing) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}});
  panel_->SetCreateParamTable(table);
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"B", u"2", Qv::LAddEditCreateParamEntryDlg::StringType); }, false);
  ClickButton(u"buttonAddCreateParam");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}}));
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(CreateParamPageTest, EditWithTwoRowsSelectedOpensNothing) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}});
  panel_->SetCreateParamTable(table);
  // Selects rows 0 and 1 together, as the next assertion confirms.
  Params().SelectRange(0, 1, true);
  ASSERT_EQ(Params().GetSelectedIndices().GetCount(), 2u);
  // The count of root windows before the click; an opened dialog would raise it.
  const ULONG windows = app_->GetRootWindows().GetCount();
  // Calls the page's click handler directly, with the edit button as the sender and no
  // notification object.
  panel_->OnButtonClick(Qv::NotificationDistributorRCPtr(Child(u"buttonEditCreateParam").Get()), nullptr);
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windows) << "the dialog is taken down unshown";
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(changes_->count, 0);
}

// --- String tables ---

class StringTablePageTest : public PropertyPanelTest {
 protected:
  using Entry = Qv::LStringTable::Entry;
  void SetUp() override {
    PropertyPanelTest::SetUp();
    OpenPage(u"panelStringTable");
    // running_ is the running designer's application; its locales decide which languages a control
    // skin's page lists.
    running_ = factory_->GetApplicationDescriptor();
    ASSERT_TRUE(running_);
    // Kept so TearDown can restore them, because tests change them through SetRunningLocales.
    runningLocales_ = running_->GetLocales();
  }
  void TearDown() override {
    // Restores the running application's locales before the base teardown so later tests see them
    // unchanged.
    running_->GetLocales() = runningLocales_;
    PropertyPanelTest::TearDown();
  }
  // A table of (id, language, text) triples; help texts "help of <id>".
  static RCPtr<Qv::LStringTable> Table(std::initializer_list<std::tuple<const char16_t*, LONG, const char16_t*>> texts) {
    Qv::LStringTable::EntryMap entries;
    for (const auto& [id, language, text] : texts) {
      // Every id gets the help text "help of <id>"; a repeated id adds another language's text to
      // the same entry.
      entries[id].text = String(u"help of ") + String(id);
      entries[id].texts[language] = text;
    }
    // The created table is cloned into the modifiable RCPtr that the tests edit and inspect.
    return Qv::LStringTable::Create(entries)->Clone();
  }
  // An application of one skin "Main" holding the table, with these locales.
  static RCPtr<Qv::LApplicationDescriptor> Application(const RCPtr<Qv::LStringTable>& table,
                                                       std::initializer_list<ULONG> locales) {
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    // The table goes into the single skin "Main", so edits made through the page show in the
    // caller's table.
    skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, Qv::ConstRCPtr<Qv::LStringTable>(table),
                                       Qv::LAppSkin::Roots()));
    const RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
    // The locales are cleared first, so the application holds exactly the given list in the given
    // order.
    application->GetLocales().SetCount(0);
    for (ULONG locale : locales) application->GetLocales().AddItem(locale);
    return application;
  }
  static std::vector<ULONG> Locales(const Qv::LApplicationDescriptor& application) {
    std::vector<ULONG> locales;
    // Locales are copied in stored order, which the check-click test compares against.
    for (ULONG index = 0; index < application.GetLocales().GetCount(); ++index) {
      locales.push_back(application.GetLocales().GetAt(index));
    }
    return locales;
  }
  void SetRunningLocales(std::initializer_list<ULONG> locales) {
    // Replaces the running application's locales with the given list.
    running_->GetLocales().SetCount(0);
    for (ULONG locale : locales) running_->GetLocales().AddItem(locale);
  }
  Qv::LMultiColumnListBox& Strings() const { return List(u"listBox2ColumnSortableStringTable"); }
  Qv::LCheckedComboBox& Languages() const {
    return dynamic_cast<Qv::LCheckedComboBox&>(*Child(u"checkedComboBoxLanguage"));
  }
  // The combo's list holds the check boxes, so check state is read there while names come from the
  // combo's items.
  Qv::LCheckedListBox& LanguageList() const { return *Languages().GetCheckedList(); }
  // The names of the combo's entries, each with "+" when checked.
  std::vector<std::string> Marks() const {
    std::vector<std::string> marks;
    for (ULONG index = 0; index < LanguageList().GetItemCount(); ++index) {
      // For example {"English+", "French"} when only the first entry is checked.
      marks.push_back(Narrow(Languages().GetItemAt(index)->ToString()) + (LanguageList().IsItemChecked(index) ? "+" : ""));
    }
    return marks;
  }
  std::string SelectedLanguage() const {
    const LONG index = Languages().GetSelectedIndex();
    // A negative selected index means no language is selected, shown as "(none)".
    return index < 0 ? "(none)" : Narrow(Languages().GetItemAt(static_cast<ULONG>(index))->ToString());
  }
  LONG IndexOfLanguage(const char* name) const {
    for (ULONG index = 0; index < LanguageList().GetItemCount(); ++index) {
      // A linear search by shown name, returning -1 when absent; ClickCheckOf asserts the name was
      // found.
      if (Narrow(Languages().GetItemAt(index)->ToString()) == name) return static_cast<LONG>(index);
    }
    return -1;
  }
  bool RowButtons() const { return RowButtonsEnabled(u"buttonEditStringTableEntry", u"buttonRemoveStringTableEntry"); }
  // The user's click on the check box of the language's entry in the opened list.
  void ClickCheckOf(const char* name) {
    const LONG index = IndexOfLanguage(name);
    ASSERT_GE(index, 0);
    // The drop-down is opened only if it is not showing yet, and pending work is run so the opened
    // list has built its rows before GetRow.
    if (!Languages().IsShowingDropDown()) ASSERT_EQ(Languages().ShowDropDown(true), 0);
    Platform::Win32::Testing::RunUntilIdle();
    const RCPtr<Qv::LListBoxItem> row = LanguageList().GetRow(static_cast<ULONG>(index));
    ASSERT_TRUE(row);
    // The click goes to the row's "checkBox" child, the same control the user's pointer would hit.
    Click(row->GetChild(u"checkBox"));
  }
  static std::map<LONG, std::string> TextsOf(const Qv::LStringTable& table, const char16_t* id) {
    std::map<LONG, std::string> texts;
    Entry entry;
    // An absent id gives an empty map; otherwise every language of the entry maps to its narrowed
    // text.
    if (!table.GetEntry(id, &entry)) return texts;
    for (const auto& [language, text] : entry.texts) texts[language] = Narrow(text);
    return texts;
  }

  RCPtr<Qv::LApplicationDescriptor> running_;
  Qv::Array<ULONG> runningLocales_;
};

TEST_F(StringTablePageTest, AFreshApplicationChecksAndShowsEnglishAndKeepsEveryLanguageToChoose) {
  // Two ids with texts in locale 9 only, inserted as B then A; the rows come out as A then B.
  const RCPtr<Qv::LStringTable> table = Table({{u"B", 9, u"bee"}, {u"A", 9, u"ay"}});
  const RCPtr<Qv::LApplicationDescriptor> application = Application(table, {9});
  EXPECT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  // Fifteen languages in this fixed order are listed regardless of the application's locales; only
  // English, the application's locale 9, is checked.
  const std::vector<std::string> expected = {"English+", "French", "Italian", "German", "Spanish",
                                             "Simplified Chinese", "Traditional Chinese", "Japanese", "Korean",
                                             "Portugese", "Brazilian Portugese", "Russian", "Turkish", "Polish",
                                             "Swedish"};
  EXPECT_EQ(Marks(), expected);
  EXPECT_EQ(SelectedLanguage(), "English");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "ay"}, {"B", "bee"}}));
  EXPECT_TRUE(RowButtons());
  // The combo's own box only displays check marks, while the list's boxes stay clickable on an
  // application's page.
  EXPECT_TRUE(Languages().IsCheckBoxDisplayOnly());
  EXPECT_FALSE(LanguageList().GetCheckBoxesDisplayOnly()) << "the application's languages are chosen here";
  EXPECT_EQ(Locales(*application), std::vector<ULONG>{9}) << "a refresh's marks are no choice";
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(StringTablePageTest, TheApplicationsLocalesAreCheckedAndEnglishSelected) {
  // With locales 9 and 7, the English and German entries are checked and French is not; the empty
  // table leaves no rows.
  const RCPtr<Qv::LApplicationDescriptor> application = Application(Table({}), {9, 7});
  ASSERT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  EXPECT_EQ(Marks()[0], "English+");
  EXPECT_EQ(Marks()[3], "German+");
  EXPECT_EQ(Marks()[1], "French");
  EXPECT_EQ(SelectedLanguage(), "English");
  EXPECT_FALSE(RowButtons()) << "no rows";
}

TEST_F(StringTablePageTest, AControlSkinsPageKeepsOnlyTheRunningLanguagesForGoodAndShowsTheirMarks) {
  // The running application has locales 9 and 12, shown below as English and French.
  SetRunningLocales({9, 12});
  // A control skin's page is set through SetStringTable, without an application, and lists only
  // the running application's languages.
  ASSERT_EQ(panel_->SetStringTable(Table({{u"A", 12, u"un"}, {u"A", 9, u"one"}})), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"English+", "French+"}));
  EXPECT_EQ(SelectedLanguage(), "English");
  // A has texts in 9 and 12, but only the English text shows because English is selected.
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
  EXPECT_TRUE(LanguageList().GetCheckBoxesDisplayOnly());
  EXPECT_TRUE(Languages().IsCheckBoxDisplayOnly());
  // A third running locale is added, yet setting a table again leaves the two entries from the
  // first set.
  SetRunningLocales({9, 12, 7});
  ASSERT_EQ(panel_->SetStringTable(Table({})), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"English+", "French+"})) << "gone for good";
}

TEST_F(StringTablePageTest, WithoutEnglishNoLanguageIsSelectedAndTheRowsStay) {
  const RCPtr<Qv::LApplicationDescriptor> shown = Application(Table({{u"A", 9, u"one"}}), {9});
  ASSERT_EQ(panel_->SetApplicationStringTable(shown, Qv::AppSkinName(u"Main")), 0);
  // The second application has only locale 12 (French), so there is no English entry to select.
  const RCPtr<Qv::LApplicationDescriptor> french = Application(Table({{u"Z", 12, u"zed"}}), {12});
  ASSERT_EQ(panel_->SetApplicationStringTable(french, Qv::AppSkinName(u"Main")), 0);
  EXPECT_EQ(SelectedLanguage(), "(none)");
  EXPECT_EQ(Marks()[1], "French+");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}})) << "until a language is chosen";
  // Choosing French through the combo refills the rows from the second table.
  Languages().SetSelectedIndex(IndexOfLanguage("French"));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"Z", "zed"}}));
}

TEST_F(StringTablePageTest, ALanguageWithoutTheTextShowsTheEnglishOne) {
  // A has only a locale 9 text, while B has texts in both 7 and 9.
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}, {u"B", 7, u"zwei"}, {u"B", 9, u"two"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 7}), Qv::AppSkinName(u"Main")), 0);
  Languages().SetSelectedIndex(IndexOfLanguage("German"));
  // Under German, B shows "zwei", while A, which lacks a locale 7 text, shows its English "one".
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}, {"B", "zwei"}}));
  // The page leaves the chosen language on the table and sets its fallback to 9, which is where
  // A's English text comes from.
  EXPECT_EQ(table->language, 7) << "the shown language stays set on the table";
  EXPECT_EQ(table->fallbackLanguage, 9);
}

TEST_F(StringTablePageTest, TheUsersChecksBecomeTheLocalesAndNoneGivesEnglish) {
  const RCPtr<Qv::LApplicationDescriptor> application = Application(Table({}), {9});
  ASSERT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  // Each click on a check box writes the checked entries into the application's locales at once.
  ClickCheckOf("French");
  EXPECT_EQ(Locales(*application), (std::vector<ULONG>{12, 9})) << "in reverse entry order";
  ClickCheckOf("French");
  // With French unchecked again and English unchecked too, nothing is checked, and the locales
  // become 9 alone while the English box stays unchecked.
  ClickCheckOf("English");
  EXPECT_EQ(Locales(*application), std::vector<ULONG>{9});
  EXPECT_FALSE(LanguageList().IsItemChecked(0)) << "the marks are the user's";
}

TEST_F(StringTablePageTest, AnAddUnderFrenchKeepsTheEnglishTextAndTellsOnce) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 12}), Qv::AppSkinName(u"Main")), 0);
  // French is selected before the add, so the dialog's text is stored as the locale 12 text.
  Languages().SetSelectedIndex(IndexOfLanguage("French"));
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) { dialog.SetEntry(u"A", u"un", u"new help"); });
  Click(Child(u"buttonAddStringTableEntry"));
  // The existing locale 9 text "one" stays beside the new locale 12 text "un", and the help text
  // is replaced by the dialog's.
  EXPECT_EQ(TextsOf(*table, u"A"), (std::map<LONG, std::string>{{9, "one"}, {12, "un"}}));
  String help;
  ASSERT_TRUE(table->GetText(u"A", &help));
  EXPECT_EQ(Narrow(help), "new help");
  EXPECT_EQ(changes_->count, 1);
  // After the add the page is refreshed as an application's page, which selects English again, so
  // the row shows "one".
  EXPECT_EQ(SelectedLanguage(), "English") << "refreshed as the application's page";
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
}

TEST_F(StringTablePageTest, ABackslashNTypedIntoTheValueIsStoredAsALineFeed) {
  const RCPtr<Qv::LStringTable> table = Table({});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) {
    dialog.SetEntry(u"GREETING", u"", u"");
    // The value box is typed into directly with a backslash followed by n, which the C++ literal
    // "\\n" spells as two characters.
    dialog.GetChild(u"textBoxStringTableEntryValue")->SetText(u"one\\ntwo");
  });
  Click(Child(u"buttonAddStringTableEntry"));
  // Stored as a real line feed under locale 9, the only locale of the application.
  EXPECT_EQ(TextsOf(*table, u"GREETING"), (std::map<LONG, std::string>{{9, "one\ntwo"}}));
}

TEST_F(StringTablePageTest, EditPrefillsTheShownTextAndAChangedIdMovesTheEntryWithItsLanguages) {
  const RCPtr<Qv::LStringTable> table = Table({{u"OLD", 9, u"one"}, {u"OLD", 12, u"un"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 12}), Qv::AppSkinName(u"Main")), 0);
  std::string prefilled;
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([&prefilled](auto& dialog) {
    String id, value, help;
    // English is selected, so the prefill carries the English text "one" together with the entry's
    // help text.
    dialog.GetEntry(id, value, help);
    prefilled = Narrow(id) + "=" + Narrow(value) + "/" + Narrow(help);
    // The help text is passed back unchanged while the id and the English text change.
    dialog.SetEntry(u"NEW", u"first", help);
  });
  Click(Child(u"buttonEditStringTableEntry"));
  EXPECT_EQ(prefilled, "OLD=one/help of OLD");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"NEW", "first"}})) << "the old id is gone";
  // The rename moves the whole entry: the English text becomes "first" and the locale 12 text "un"
  // moves with it.
  EXPECT_EQ(TextsOf(*table, u"NEW"), (std::map<LONG, std::string>{{9, "first"}, {12, "un"}}));
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(StringTablePageTest, IdsAndTextsOfAnyContentAreKeptAsGiven) {
  const RCPtr<Qv::LStringTable> table = Table({});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  // The id holds a lone UTF-16 high surrogate, which is not valid on its own, followed by "%s".
  const std::u16string id = {u'X', static_cast<char16_t>(0xD800), u'%', u's'};
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>(
      [&id](auto& dialog) { dialog.SetEntry(String(id.c_str()), u"%n%s \\x", u"%d"); });
  Click(Child(u"buttonAddStringTableEntry"));
  ASSERT_EQ(table->GetEntries().size(), 1u);
  const auto& [storedId, entry] = *table->GetEntries().begin();
  // Compared code unit by code unit with the stored length instead of through Narrow, so the
  // surrogate is checked exactly.
  EXPECT_EQ(std::u16string(storedId.GetCString(), storedId.GetLength()), id);
  EXPECT_EQ(Narrow(entry.texts.at(9)), "%n%s \\x");
  EXPECT_EQ(Narrow(entry.text), "%d");
  // The list cell shows the same id.
  EXPECT_EQ(std::u16string(Strings().GetItemText(0, 0).GetCString()), id);
}

TEST_F(StringTablePageTest, CancelChangesNothingAndTellsNothing) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  // The dialog is filled with B and then cancelled, so the table keeps its single entry.
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) { dialog.SetEntry(u"B", u"two", u""); }, false);
  Click(Child(u"buttonAddStringTableEntry"));
  EXPECT_EQ(table->GetEntries().size(), 1u);
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(StringTablePageTest, RemovingTheOnlyRowAfterYesLeavesNoRowsAndTheRowButtonsDisabled) {
  // An id made of directives again enters the confirmation text as it is.
  const RCPtr<Qv::LStringTable> table = Table({{u"%s%n", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  RemoveAfterNoThenYes(u"buttonRemoveStringTableEntry", u"Are you sure you want to remove String ID: %s%n",
                       u"Remove String Table Entry", [&] { EXPECT_EQ(table->GetEntries().size(), 1u); });
  EXPECT_TRUE(table->GetEntries().empty());
  EXPECT_EQ(Strings().GetItemCount(), 0u);
  EXPECT_FALSE(RowButtons());
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(StringTablePageTest, ARemovalOnAnApplicationsPageKeepsEveryLanguageToChoose) {
  // The running application knows only English, yet an application's page keeps all fifteen
  // languages after the removal.
  SetRunningLocales({9});
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}, {u"B", 9, u"two"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  // Selects row 1 (B), the last row, for the removal.
  Strings().SelectRange(1, -1, true);
  Win32::ScriptMessageBoxAnswers({IDYES});
  Click(Child(u"buttonRemoveStringTableEntry"));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
  EXPECT_EQ(Strings().GetSelectedIndex(), 0) << "the row before the removed last one";
  EXPECT_EQ(Marks().size(), 15u);
  EXPECT_FALSE(LanguageList().GetCheckBoxesDisplayOnly());
}

TEST_F(StringTablePageTest, ACellEditStoresNothingAndTellsNothing) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  // Row 0's cells are replaced with "A" and "typed", as if the value cell had been typed into.
  Strings().SetRow(0, [] {
    const RCPtr<Qv::LListBox::Items> items(new Qv::LListBox::Items());
    items->AddItem(RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(u"A")));
    items->AddItem(RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(u"typed")));
    return Qv::ConstRCPtr<Qv::LListBox::Items>(items);
  }());
  // The notification carries no cell; the page refills the rows from the table, so the typed text
  // is dropped and nothing is stored.
  panel_->OnItemEdited(Qv::NotificationDistributorRCPtr(&Strings()), Qv::LNotification::Create(Qv::NID_ITEM_EDITED));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}})) << "the rows show the table again";
  EXPECT_EQ(changes_->count, 0);
}

// --- Children ---

class ChildPageTest : public PropertyPanelTest {
 protected:
  using Descriptor = Qv::LControlDescriptor;
  // (class, name, l-order, tab stop, z-order) of a row or a child.
  using ChildRow = std::tuple<std::string, std::string, LONG, LONG, LONG>;
  using ChildRows = std::vector<ChildRow>;

  void SetUp() override {
    PropertyPanelTest::SetUp();
    OpenPage(u"panelChildView");
    // Every test starts on the child page with a fresh descriptor that has no children.
    NewEdited();
  }
  // A new edited descriptor without children.
  void NewEdited() {
    edited_ = RCPtr<Descriptor>(new Descriptor(u"Testing.Parent", u"edited", u"Testing.Owner", u"Default"));
    // The helpers read the children back through the descriptor's skin, so it gets the skin
    // "Default" of class Testing.Parent.
    ASSERT_EQ(edited_->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Parent", u"", u"", u"")), S_OK);
  }
  void TearDown() override {
    edited_ = nullptr;
    PropertyPanelTest::TearDown();
  }
  void AddChild(const char16_t* className, const char16_t* name, LONG layoutOrder, LONG tabStop, LONG zOrder) {
    const RCPtr<Descriptor> child(new Descriptor(className, name, u"Testing.Parent", u"Default"));
    const RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
    layout->LayoutOrder = layoutOrder;
    layout->TabStop = tabStop;
    layout->ZOrder = zOrder;
    child->SetLayoutDescriptor(layout);
    // InsertChild returns a negative value on failure, which the assertion catches.
    ASSERT_GE(edited_->InsertChild(child), 0);
  }
  Qv::LMultiColumnListBox& Table() const { return List(u"childViewMultiColumnListBox"); }
  ChildRows RowsOfTable() const {
    ChildRows rows;
    for (ULONG row = 0; row < Table().GetItemCount(); ++row) {
      // Columns 2 to 4 are parsed with std::stol, which throws on text that is not a number.
      rows.emplace_back(Narrow(Table().GetItemText(0, row)), Narrow(Table().GetItemText(1, row)),
                        std::stol(Narrow(Table().GetItemText(2, row))), std::stol(Narrow(Table().GetItemText(3, row))),
                        std::stol(Narrow(Table().GetItemText(4, row))));
    }
    return rows;
  }
  ChildRows ChildrenOf(const Descriptor& descriptor) const {
    ChildRows children;
    // Children in the skin's sub-control order, which is the descriptor's child order, for
    // comparing with the table.
    const auto& subControls = *descriptor.GetSkin()->GetSubControls();
    for (ULONG index = 0; index < subControls.GetCount(); ++index) {
      const Qv::ConstRCPtr<Descriptor>& child = subControls.GetAt(index);
      const Qv::ConstRCPtr<Qv::LLayoutDescriptor>& layout = child->GetLayoutDescriptor();
      children.emplace_back(Narrow(child->GetClassName()), Narrow(child->GetName()), layout->LayoutOrder,
                            layout->TabStop, layout->ZOrder);
    }
    return children;
  }
  RCPtr<Descriptor> ChildNamed(const char16_t* name) const {
    const LONG index = edited_->GetSkin()->FindChildIndex(name);
    // FindChildIndex gives a negative index for an unknown name, which yields null; otherwise the
    // stored child is wrapped for the checks.
    return index < 0 ? nullptr : RCPtr<Descriptor>(const_cast<Descriptor*>(edited_->GetSkin()->GetSubControls()->GetAt(static_cast<ULONG>(index)).Get()));
  }
  std::string SelectedName() const {
    const LONG row = Table().GetSelectedIndex();
    // The name column, 1, of the selected row.
    return row < 0 ? "(none)" : Narrow(Table().GetItemText(1, static_cast<ULONG>(row)));
  }
  // FindItemByText finds the row by its name column, and SelectRange with -1 then selects that row
  // alone.
  void SelectName(const char16_t* name) { Table().SelectRange(Table().FindItemByText(name, 1, true), -1, true); }
  // The order cell typed into and committed, as the table reports it.
  void EditCell(ULONG row, ULONG column, const char16_t* text) {
    const RCPtr<Qv::LListBox::Items> items(new Qv::LListBox::Items());
    for (ULONG each = 0; each < Table().GetColumnCount(); ++each) {
      items->AddItem(RCPtr<Qv::LTaggableObject>(
          new Qv::LStringWrapper(each == column ? String(text) : Table().GetItemText(each, row))));
    }
    Table().SetRow(row, Qv::ConstRCPtr<Qv::LListBox::Items>(items));
    // The cell is described as an ItemPair of column first, then row, carried in the edited
    // notification.
    const Qv::ConstRCPtr<Qv::LRefCountedObject> cell(new Qv::LMultiColumnListBox::ItemPair(static_cast<int>(column), static_cast<int>(row)));
    panel_->OnItemEdited(Qv::NotificationDistributorRCPtr(&Table()), Qv::LNotification::Create(Qv::NID_ITEM_EDITED, cell));
  }
  // The dialog answered with the class, the name and the skin (none: the first listed stays).
  void AnswerChildDialog(const char16_t* className, const char16_t* name, const char16_t* skin = nullptr) {
    AnswerDialog<Qv::LAddEditControlDlg>([className, name, skin](auto& dialog) {
      dialog.SetClassAndName(className, name);
      // Without a skin name the dialog's own preselected skin is used.
      if (skin != nullptr) dialog.SelectSkinName(skin);
    });
  }

  RCPtr<Descriptor> edited_;
};

TEST_F(ChildPageTest, ChildrenAreListedByLayoutOrderThenNameWithTheirOrdersAndTheFirstSelected) {
  // Inserted as b, d, a: a and d share layout order 1 and sort by name, then b follows with 2; the
  // negative tab stop -3 is shown as it is.
  AddChild(u"Testing.B", u"b", 2, 5, 6);
  AddChild(u"Testing.D", u"d", 1, -3, 0);
  AddChild(u"Testing.A", u"a", 1, 0, 2);
  EXPECT_EQ(panel_->SetControlDescriptor(edited_), 0);
  EXPECT_EQ(RowsOfTable(), (ChildRows{{"Testing.A", "a", 1, 0, 2}, {"Testing.D", "d", 1, -3, 0}, {"Testing.B", "b", 2, 5, 6}}));
  EXPECT_EQ(Table().GetSelectedIndex(), 0);
  EXPECT_TRUE(RowButtonsEnabled(u"buttonEditChild", u"buttonRemoveChild"));
  EXPECT_EQ(changes_->count, 0);
  // Five columns: class, name, layout order, tab stop and z-order.
  EXPECT_EQ(Table().GetColumnCount(), 5u);
}

TEST_F(ChildPageTest, TheOrderEditorsStayWithinTheirRanges) {
  AddChild(u"Testing.A", u"a", 1, 0, 2);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  // The layout column's editors run from 0 to 999; the tab stop and z-order editors run from -999
  // to 999.
  const std::tuple<ULONG, double, double> ranges[] = {{2, 0, 999}, {3, -999, 999}, {4, -999, 999}};
  for (const auto& [column, minimum, maximum] : ranges) {
    SCOPED_TRACE(column);
    // Every row of the column has its own editor control, and each one's minimum and maximum are
    // checked.
    const RCPtr<Qv::LListBox> cells = Table().GetColumnListBox(column);
    ASSERT_TRUE(cells);
    ASSERT_GT(cells->GetRowCount(), 0u);
    for (ULONG row = 0; row < cells->GetRowCount(); ++row) {
      const RCPtr<Qv::LListBoxItem> control = cells->GetRow(row);
      ASSERT_TRUE(control);
      const RCPtr<Qv::LControl>& editor = control->GetEditorControl();
      ASSERT_TRUE(editor);
      EXPECT_EQ(editor->GetMinimum(), minimum);
      EXPECT_EQ(editor->GetMaximum(), maximum);
    }
  }
}

TEST_F(ChildPageTest, AddingGivesOrdersOneAboveTheLargestAndAPrivateSkinOfOneLook) {
  struct Case {
    const char* name;
    std::vector<std::tuple<LONG, LONG, LONG>> existing;
    std::tuple<LONG, LONG, LONG> added;
  };
  // Each order of the added child is one above the largest existing one, counted from 0, so a lone
  // tab stop of -5 still gives 1, and INT_MAX stays INT_MAX rather than wrapping.
  const Case cases[] = {
      {"first child", {}, {1, 1, 1}},
      {"after l 3, tab -5, z 7", {{3, -5, 7}}, {4, 1, 8}},
      {"the largest saturates", {{INT_MAX, INT_MAX, INT_MAX}}, {INT_MAX, INT_MAX, INT_MAX}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // A fresh descriptor for every case; changes are counted from changesBefore because changes_
    // spans all the cases.
    NewEdited();
    const int changesBefore = changes_->count;
    int number = 0;
    for (const auto& [layoutOrder, tabStop, zOrder] : each.existing) {
      // Existing children are named old0, old1 and so on.
      AddChild(u"Testing.Old", (String(u"old") + String::Format(u"%d", number++)).GetCString(), layoutOrder, tabStop, zOrder);
    }
    ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
    // The class Testing.NoSkins is given without a skin name.
    AnswerChildDialog(u"Testing.NoSkins", u"added");
    Click(Child(u"buttonAddChild"));
    const RCPtr<Descriptor> added = ChildNamed(u"added");
    ASSERT_TRUE(added);
    const auto& layout = *added->GetLayoutDescriptor();
    EXPECT_EQ(std::make_tuple(layout.LayoutOrder, layout.TabStop, layout.ZOrder), each.added);
    EXPECT_EQ(Narrow(added->GetClassName()), "Testing.NoSkins");
    // With no skin chosen, the child gets a skin named "<class>:<name>" that holds exactly one
    // look.
    EXPECT_EQ(Narrow(added->GetSkin()->GetSkinName()), "Testing.NoSkins:added");
    ASSERT_TRUE(added->GetSkin()->GetLookList());
    EXPECT_EQ(added->GetSkin()->GetLookList()->GetCount(), 1u);
    // The add does not move the selection, so old0, which was selected, stays selected.
    EXPECT_EQ(SelectedName(), each.existing.empty() ? "added" : "old0") << "the selected child stays selected";
    EXPECT_EQ(changes_->count, changesBefore + 1);
  }
}

TEST_F(ChildPageTest, ANamedSkinIsUsedAndShownSelectedWhenTheChildIsEdited) {
  const RCPtr<Qv::LSkinDescriptor> blue = Qv::LSkinDescriptor::Create(u"Blue", u"Testing.Skinned", u"", u"", u"");
  // The skins Blue and Red of class Testing.Skinned exist before the dialog opens, and the
  // dialog's choice of Red is what the child gets.
  const RCPtr<Qv::LSkinDescriptor> red = Qv::LSkinDescriptor::Create(u"Red", u"Testing.Skinned", u"", u"", u"");
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  AnswerChildDialog(u"Testing.Skinned", u"knob", u"Red");
  Click(Child(u"buttonAddChild"));
  const RCPtr<Descriptor> knob = ChildNamed(u"knob");
  ASSERT_TRUE(knob);
  EXPECT_EQ(Narrow(knob->GetSkin()->GetSkinName()), "Red");
  std::string shown;
  AnswerDialog<Qv::LAddEditControlDlg>([&shown](auto& dialog) {
    String skin;
    dialog.GetSkinName(skin);
    shown = Narrow(skin);
  }, false);
  Click(Child(u"buttonEditChild"));
  EXPECT_EQ(shown, "Red");
}

TEST_F(ChildPageTest, AChildIsEditedWithoutARenameAndOkStaysAvailable) {
  AddChild(u"Testing.A", u"a", 1, 2, 3);
  AddChild(u"Testing.B", u"b", 2, 2, 2);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  bool okEnabled = false;
  // A hand-written step instead of AnswerDialog types into the name box and clicks OK through the
  // dialog, so the dialog's own check of the name runs.
  app_->steps.Add([this, &okEnabled] {
    // The name typed again as it was.
    const RCPtr<Qv::LControl> name = Qv::Testing::FindControlByPath(LatestWindowControl(), {u"textBoxControlName"});
    ASSERT_TRUE(name);
    name->SetText(u"");
    // Clearing and then retyping "a" makes the dialog check the same name again.
    name->SetText(u"a");
    const RCPtr<Qv::LControl> ok = Qv::Testing::FindControlByPath(LatestWindowControl(), {u"buttonOK"});
    okEnabled = ok && ok->IsEnabled();
    if (okEnabled) {
      Qv::Testing::ClickControlByPath(LatestWindowControl(), {u"buttonOK"});
    } else {
      // When OK is disabled the dialog is cancelled, so the modal run still returns and the
      // expectation below can report it.
      ShownDialog<Qv::LAddEditControlDlg>()->EndDialog(2);
    }
  });
  Click(Child(u"buttonEditChild"));
  EXPECT_TRUE(okEnabled) << "its own name is no other child's";
  // The children are unchanged, yet the committed edit still sends one change notification.
  EXPECT_EQ(ChildrenOf(*edited_), (ChildRows{{"Testing.A", "a", 1, 2, 3}, {"Testing.B", "b", 2, 2, 2}}));
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(ChildPageTest, ARenameKeepsTheLayoutAndOrdersAndMovesAmongEqualOrders) {
  AddChild(u"Testing.A", u"a", 1, 4, 5);
  AddChild(u"Testing.Z", u"z", 1, 6, 7);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  SelectName(u"z");
  AnswerChildDialog(u"Testing.Z", u"A0");
  Click(Child(u"buttonEditChild"));
  // z is renamed A0 and keeps its orders 6 and 7; with equal layout orders the children sort by
  // name, and A0 now comes before a.
  EXPECT_EQ(ChildrenOf(*edited_), (ChildRows{{"Testing.Z", "A0", 1, 6, 7}, {"Testing.A", "a", 1, 4, 5}}));
  EXPECT_EQ(RowsOfTable(), ChildrenOf(*edited_));
  EXPECT_EQ(SelectedName(), "a") << "the row index kept: the old name is gone";
}

TEST_F(ChildPageTest, ARefreshRepeatsTheSortAndSelectsTheChildByNameElseByIndex) {
  AddChild(u"Testing.A", u"a", 1, 0, 0);
  AddChild(u"Testing.B", u"b", 2, 0, 0);
  AddChild(u"Testing.C", u"c", 3, 0, 0);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  // Sorting by the name column in descending order gives c, b, a.
  ASSERT_EQ(Table().SortByColumn(1, false), 0);
  SelectName(u"b");
  // Setting the same descriptor again repeats the user's sort and selects b by its name.
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  EXPECT_EQ(RowsOfTable()[0], (ChildRow{"Testing.C", "c", 3, 0, 0})) << "sorted by name again, descending";
  EXPECT_EQ(SelectedName(), "b");
  SelectName(u"a");
  RCPtr<Descriptor> removed;
  // RemoveChild takes a's index and hands the removed descriptor back through removed.
  edited_->RemoveChild(static_cast<ULONG>(edited_->GetSkin()->FindChildIndex(u"a")), removed);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  EXPECT_EQ(SelectedName(), "b") << "the last row, as the index is past the end";
}

TEST_F(ChildPageTest, AnOrderCellWrittenBackReSortsTheChildrenAtOnceAndTellsOnce) {
  AddChild(u"Testing.A", u"a", 1, 0, 0);
  AddChild(u"Testing.B", u"b", 2, 0, 0);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  // Row 1 is b, with layout order 2; writing 0 into its layout column puts b ahead of a in the
  // descriptor's child order at once.
  EditCell(1, 2, u"0");
  EXPECT_EQ(ChildrenOf(*edited_), (ChildRows{{"Testing.B", "b", 0, 0, 0}, {"Testing.A", "a", 1, 0, 0}}));
  EXPECT_EQ(std::get<1>(RowsOfTable()[0]), "a") << "the rows follow at the next refresh";
  EXPECT_EQ(changes_->count, 1);
  // The rows are not refreshed, so row 0 is still a; its tab stop is given a value beyond a 32-bit
  // int, and a is now child 1.
  EditCell(0, 3, u"99999999999");
  EXPECT_EQ(std::get<3>(ChildrenOf(*edited_)[1]), INT_MAX) << "a cell read saturated";
}

TEST_F(ChildPageTest, OnlyYesRemovesAndTheNameEntersTheConfirmationAsItIs) {
  AddChild(u"Testing.A", u"a", 1, 0, 0);
  AddChild(u"Testing.B", u"b", 2, 0, 0);
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  // b is selected, so the confirmation names it.
  SelectName(u"b");
  RemoveAfterNoThenYes(u"buttonRemoveChild", u"Are you sure you want to remove Control: b", u"Remove Control",
                       [&] { EXPECT_EQ(ChildrenOf(*edited_).size(), 2u); });
  EXPECT_EQ(ChildrenOf(*edited_), (ChildRows{{"Testing.A", "a", 1, 0, 0}}));
  // After the confirmed removal the remaining child, a, is selected.
  EXPECT_EQ(SelectedName(), "a");
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(ChildPageTest, CancelAddsNothingAndTellsNothing) {
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  AnswerDialog<Qv::LAddEditControlDlg>([](auto& dialog) { dialog.SetClassAndName(u"Testing.A", u"a"); }, false);
  Click(Child(u"buttonAddChild"));
  EXPECT_TRUE(ChildrenOf(*edited_).empty());
  EXPECT_EQ(changes_->count, 0);
  // With no children the edit and remove buttons stay disabled.
  EXPECT_FALSE(RowButtonsEnabled(u"buttonEditChild", u"buttonRemoveChild"));
}

// Random adds, edits (renames among them), order edits and removals through the page, against a
// plain model of the children: the children stay in child order, their names unique, one row each.
TEST_F(ChildPageTest, RandomEditsKeepChildOrderUniqueNamesAndOneRowEach) {
  // A fixed seed makes every run take the same 40 steps.
  std::mt19937 random(20261214);
  // The model maps each name to its three orders, kept in name order by std::map.
  std::map<std::string, std::tuple<LONG, LONG, LONG>> model;
  ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // With an empty model the only operation is an add.
    const int operation = model.empty() ? 0 : static_cast<int>(random() % 4);
    // Names are drawn from n0 to n11, so adds and renames often hit a name that is already in use.
    const std::string name = "n" + std::to_string(random() % 12);
    String wide;
    wide.AssignNarrow(name.c_str(), static_cast<ULONG>(name.size()));
    if (operation == 0 || operation == 1) {
      const bool edit = operation == 1;
      std::string oldName;
      if (edit) {
        oldName = SelectedName();
        ASSERT_NE(oldName, "(none)");
      }
      // A name held by another child is answered with Cancel, so the model stays unchanged for
      // that step.
      const bool taken = model.count(name) > 0 && name != oldName;
      AnswerDialog<Qv::LAddEditControlDlg>([wide](auto& dialog) { dialog.SetClassAndName(u"Testing.Random", wide); }, !taken);
      Click(Child(edit ? u"buttonEditChild" : u"buttonAddChild"));
      if (!taken) {
        std::tuple<LONG, LONG, LONG> orders;
        if (edit) {
          // An edit keeps the child's orders and moves them to the new name.
          orders = model[oldName];
          model.erase(oldName);
        } else {
          LONG l = 0, t = 0, z = 0;
          for (const auto& [each, o] : model) {
            l = std::max(l, std::get<0>(o));
            t = std::max(t, std::get<1>(o));
            z = std::max(z, std::get<2>(o));
          }
          // An add mirrors the page's rule: one above the largest of each order, counted from 0.
          orders = {l + 1, t + 1, z + 1};
        }
        model[name] = orders;
      }
    } else if (operation == 2) {
      const ULONG row = random() % Table().GetItemCount();
      const std::string target = Narrow(Table().GetItemText(1, row));
      const LONG value = static_cast<LONG>(random() % 5);
      // A random row gets a layout order from 0 to 4 through the cell editor, and the model
      // follows.
      EditCell(row, 2, String::Format(u"%d", static_cast<int>(value)).GetCString());
      std::get<0>(model[target]) = value;
      // The descriptor is set again so the rows pick up the new order before the next step reads
      // them.
      ASSERT_EQ(panel_->SetControlDescriptor(edited_), 0);
    } else {
      const std::string target = SelectedName();
      Win32::ScriptMessageBoxAnswers({IDYES});
      // The selected child is removed with a scripted Yes.
      Click(Child(u"buttonRemoveChild"));
      model.erase(target);
    }
    ChildRows expected;
    for (const auto& [each, o] : model) {
      expected.emplace_back("Testing.Random", each, std::get<0>(o), std::get<1>(o), std::get<2>(o));
    }
    // Expected child order is by layout order, kept stable over the map's name order, the same
    // layout-then-name order the page sorts by.
    std::stable_sort(expected.begin(), expected.end(), [](const ChildRow& a, const ChildRow& b) {
      return std::get<2>(a) < std::get<2>(b);
    });
    ASSERT_EQ(ChildrenOf(*edited_), expected);
    ChildRows rows = RowsOfTable();
    // The table's row order can differ from child order, so both lists are sorted before
    // comparing.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(rows, expected) << "one row per child";
  }
  // Drains the confirmations of the removals so none are left for the teardown.
  Win32::TakeMessageBoxes();
}

// --- Go to child ---

// The child page inside the control editor of the loaded Panel's main control.
class GoToChildTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    // Each test starts with the fixture's designer application loaded.
    Load(true);
  }
  void TearDown() override {
    // Closes every control editor and window, then runs three idle passes so work queued by the
    // closing runs before the base teardown.
    Qv::LControlEditDlg::CloseAll();
    CloseWindows();
    for (int pass = 0; pass < 3; ++pass) app_->OnIdle(false);
    DesignerFixture::TearDown();
  }
  // An item of the menu chosen, as a popup hands it to the page: its notification with the menu
  // and the item's index.
  static void Choose(Panel& page, const Qv::ConstRCPtr<Qv::LMenuDescriptor>& menu, LONG index, const WCHAR* name) {
    // The activation carries the menu and the item's index; the notification reaches the page with
    // no sender.
    const Qv::ConstRCPtr<Qv::LRefCountedObject> activation(new Qv::LMenuActivationParam(menu, index));
    page.ReceiveNotification(nullptr, Qv::LNotification::Create(name, activation));
  }
};

TEST_F(GoToChildTest, OnlyTheGoToChildItemOfThePagesOwnMenuOpensTheSelectedChildsEditor) {
  const auto& skin = factory_->GetApplicationDescriptor()->GetSkins().GetAt(0);
  // The first skin's root control named "mainControl" is the descriptor the editor opens.
  const RCPtr<Qv::LControlDescriptor> main = skin->GetRoots().GetAt(static_cast<ULONG>(skin->FindRootControlIndex(u"mainControl")));
  Qv::LControlEditDlg::Path path;
  path.Add(skin->GetName().ToString());
  // The path starts with the skin's name; this editor is the one open editor the later counts
  // start from.
  const RCPtr<Qv::LControlEditDlg> editor = Qv::LControlEditDlg::OpenForDescriptor(main, path);
  ASSERT_TRUE(editor);
  auto* tabs = dynamic_cast<Qv::LTabControl*>(editor->GetChild(u"tabControl").Get());
  ASSERT_TRUE(tabs);
  // The child page is "panelViewChildren" on the editor's "class" tab page.
  const RCPtr<Panel> page(dynamic_cast<Panel*>(tabs->GetPage(u"class")->GetChild(u"panelViewChildren").Get()));
  ASSERT_TRUE(page);
  const Qv::ConstRCPtr<Qv::LMenuDescriptor> menu = page->GetContextMenuDescriptor();
  ASSERT_TRUE(menu) << "the page's CONTEXT_MENU strings";
  // Item 0 of the page's own menu sends NID_MENU_GOTO_CHILD, so index 0 is the accepted
  // activation.
  ASSERT_EQ(Narrow(menu->GetItems().GetAt(0)->GetNotification()), "NID_MENU_GOTO_CHILD");
  auto& rows = dynamic_cast<Qv::LMultiColumnListBox&>(*page->GetChild(u"childViewMultiColumnListBox"));
  ASSERT_GE(rows.GetItemCount(), 1u);
  rows.SelectRange(0, -1, true);
  // Row 0 is selected and its name remembered to compare with the editor that opens.
  const String child = rows.GetItemText(1, 0);

  const Qv::ConstRCPtr<Qv::LMenuDescriptor> stranger =
      Qv::LMenuDescriptor::CreateFromStringPairs([] {
        Qv::LStringTable::StringPairs pairs;
        // A menu whose single item is equal to the page's item but is a different menu object.
        pairs.AddItem({u"0.NID_MENU_GOTO_CHILD", u"Go To Child"});
        return pairs;
      }());
  const struct {
    const char* name;
    Qv::ConstRCPtr<Qv::LMenuDescriptor> menu;
    LONG index;
    const WCHAR* notification;
  } refused[] = {
      {"another menu's equal item", stranger, 0, Qv::NID_MENU_GOTO_CHILD},
      {"an index past the items", menu, 1, Qv::NID_MENU_GOTO_CHILD},
      {"a negative index", menu, -1, Qv::NID_MENU_GOTO_CHILD},
      {"no menu", nullptr, 0, Qv::NID_MENU_GOTO_CHILD},
  };
  for (const auto& each : refused) {
    SCOPED_TRACE(each.name);
    Choose(*page, each.menu, each.index, each.notification);
    // Each refused activation leaves only the editor opened above.
    EXPECT_EQ(Qv::LControlEditDlg::GetOpenEditors().GetCount(), 1u);
  }
  // A plain notification carrying no activation parameter.
  page->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_MENU_GOTO_CHILD));
  EXPECT_EQ(Qv::LControlEditDlg::GetOpenEditors().GetCount(), 1u) << "no activation";

  // A popup shows a copy of the menu, which keeps its tag.
  Choose(*page, menu->Clone(), 0, Qv::NID_MENU_GOTO_CHILD);
  ASSERT_EQ(Qv::LControlEditDlg::GetOpenEditors().GetCount(), 2u);
  const RCPtr<Qv::LControlEditDlg>& opened = Qv::LControlEditDlg::GetOpenEditors().GetAt(1);
  // The second editor edits the child whose row was selected.
  EXPECT_EQ(Narrow(opened->GetEditedDescriptor()->GetName()), Narrow(child));

  // With every row removed nothing is selected, so the same activation opens no editor.
  rows.RemoveAllItems();
  Choose(*page, menu, 0, Qv::NID_MENU_GOTO_CHILD);
  EXPECT_EQ(Qv::LControlEditDlg::GetOpenEditors().GetCount(), 2u) << "no row selected";
}

}  // namespace
}  // namespace QvPropertyPanelTests
