/*
 * Implements the application editor. Open clones the factory's descriptor into a working copy,
 * fills the name box and skins panel from it, selects the running skin and takes a baseline. Edits
 * reach the handlers registered in Initialize, change the working descriptor and hand it back to
 * the factory; the title marks any difference from the baseline. Menu commands are registered only
 * once the root window exists, and they reach OnGotoChild, OnExport and the string-table handlers.
 * ExportSkins saves through the factory and resets the baseline, and CheckUnique lets the
 * process-wide reference go so the dialog can be destroyed.
 */
#include "Device/QvFramework/Controls/AppEditDlg.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/ControlClassList.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/LocalizationSpreadsheet.h"
#include "Device/QvFramework/Controls/SkeletonSources.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

// The menu-bar entry whose sub-entries are the go-to-child entries: the second entry of the
// second menu.
constexpr LONG ChildrenMenu = 1;
constexpr ULONG ChildrenEntry = 1;

// The open editor; its reference counts as the dialog's own. Never destroyed: it may still be set
// when the statics of the program go.
RCPtr<LAppEditDlg>& OpenEditor() {
  static RCPtr<LAppEditDlg>* const editor = new RCPtr<LAppEditDlg>();
  return *editor;
}

// Shows the window of the control normally and brings it to the top.
void ShowOnTop(const LControl& control) {
  const RCPtr<LRootWindow>& rootWindow = control.GetRootWindow();
  IWindowOSServices* osWindow = rootWindow ? rootWindow->GetOSWindow() : nullptr;
  // Before the window has a root window or an OS window there is nothing to show, and the call
  // does nothing.
  if (osWindow == nullptr) return;
  osWindow->ShowWindow(SW_SHOWNORMAL);
  osWindow->BringToTop();
}

// The entry a menu command chose when the activation names one in its menu; null otherwise.
const LMenuItemDescriptor* ChosenEntry(const ConstNotificationRCPtr& notification) {
  // Each link is checked in turn: a missing notification, parameter or menu, or an index outside
  // the menu's items, answers null instead of reading an item that is not there.
  const auto* activation = notification ? notification->GetParameterAs<LMenuActivationParam>() : nullptr;
  if (activation == nullptr || !activation->Menu || activation->Index < 0 ||
      static_cast<ULONG>(activation->Index) >= activation->Menu->GetItemCount()) {
    return nullptr;
  }
  return activation->Menu->GetItems().GetAt(static_cast<ULONG>(activation->Index)).Get();
}

// Whether the command's chosen entry sends exactly that notification.
bool ChoseEntryOf(const ConstNotificationRCPtr& notification, const WCHAR* name) {
  const LMenuItemDescriptor* entry = ChosenEntry(notification);
  // No chosen entry answers false, and so does an entry whose notification text differs, even when
  // the command arrived under the expected name.
  return entry != nullptr && entry->GetNotification() == String(name);
}

}  // namespace

RCPtr<LApplicationDescriptor> CloneApplicationDescriptor(const RCPtr<LApplicationDescriptor>& source) {
  if (!source) return nullptr;
  LApplicationDescriptor::Skins skins;
  for (ULONG index = 0; index < source->GetSkins().GetCount(); ++index) {
    // Each skin starts empty and is then filled by CopyFrom, so a null slot in the source still
    // gives an empty skin at the same position and the copy's skin indexes match the source's.
    const RCPtr<LAppSkin> skin = LAppSkin::Create(AppSkinName(), nullptr, nullptr, LAppSkin::Roots());
    if (const LAppSkin* original = source->GetSkins().GetAt(index).Get()) skin->CopyFrom(*original);
    skins.AddItem(skin);
  }
  const RCPtr<LApplicationDescriptor> copy = LApplicationDescriptor::Create(source->GetName(), skins);
  // The name and skins go in at creation; the locales are copied afterwards from the source.
  copy->CopyLocalesFrom(*source);
  // The font is saved with the descriptor: a copy without it would lose it at the next export.
  if (source->GetFont()) copy->SetFont(new LFontDescriptor(*source->GetFont()));
  return copy;
}

LAppEditDlg::~LAppEditDlg() {
  // The handler table is reference counted and can be held elsewhere, so its tie to this dialog is
  // cut before the dialog goes.
  if (m_handlers) m_handlers->DetachOwner();
}

RCPtr<LAppEditDlg> LAppEditDlg::Open() {
  // The busy message stays up for the whole of Open, including the clone and the filling.
  LBusyMessage busy(u"Loading App Edit Dialog...");
  // A second Open does not make a second editor: it returns the existing one, shown on top,
  // without refilling it.
  if (const RCPtr<LAppEditDlg> open = OpenEditor()) {
    ShowOnTop(*open);
    return open;
  }
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // Without a factory or a factory descriptor there is nothing to edit, so no window is made.
  if (!factory || !factory->GetApplicationDescriptor()) return nullptr;
  const RCPtr<LAppEditDlg> editor = OpenDesignerWindow<LAppEditDlg>(u"dialogAppSkinEditor", EditorWindowFlags);
  if (!editor) return nullptr;
  ShowOnTop(*editor);
  // The menu commands are registered only here because RegisterMenuCommands needs the root window,
  // which exists once the window is open. AddInternalRefs below pairs with RemoveInternalRefs in
  // CheckUnique.
  editor->RegisterMenuCommands();
  OpenEditor() = editor;
  editor->AddInternalRefs(1);

  editor->m_working = CloneApplicationDescriptor(factory->GetApplicationDescriptor());
  if (editor->m_nameBox) {
    // The flag makes OnAppNameValidating ignore the validation that SetText may raise, so filling
    // the box does not count as a rename.
    editor->m_updating = true;
    editor->m_nameBox->SetText(editor->m_working->GetName());
    editor->m_updating = false;
  }
  if (editor->m_skinsPanel) editor->m_skinsPanel->SetApplicationDescriptor(editor->m_working);
  // Only a current skin index that names a working skin selects that skin and marks it as the
  // running one; otherwise no skin is shown and m_activeSkin stays false.
  const LONG current = editor->GetValidCurrentSkinIndex();
  if (current >= 0) {
    editor->m_activeSkin = true;
    editor->SelectSkin(editor->m_working->GetSkins().GetAt(static_cast<ULONG>(current)));
  }
  // The baseline is taken last, after the filling, so a freshly opened editor compares equal to it
  // and its title carries no "(*)".
  editor->TakeBaseline();
  return editor;
}

RCPtr<LAppEditDlg> LAppEditDlg::GetOpen() { return OpenEditor(); }

QVRESULT LAppEditDlg::ExportActive() {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  if (!editor) return E_FAIL;
  return editor->ExportSkins();
}

void LAppEditDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LAppEditDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

void LAppEditDlg::RegisterMenuCommands() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  // Without the handler table, which Initialize makes, or without a root window, no command is
  // registered.
  if (!m_handlers || !rootWindow) return;
  // The menu bar's commands come through its root window's queue.
  m_handlers->RegisterForNotification(&LAppEditDlg::OnGotoChild, rootWindow, NID_MENU_GOTO_CHILD);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnExport, rootWindow, NID_MENU_FILE_EXPORT);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnExportStringTables, rootWindow, NID_MENU_GOTO_STRING_TABLE_EDITOR);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnImportStringTables, rootWindow, NID_MENU_IMPORT_STRING_TABLES);
}

QVRESULT LAppEditDlg::HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>&, LONG, const String& name,
                                             MenuItemState& state) {
  // Names other than these two leave the state as the caller set it.
  if (name == String(u"NID_MENU_GOTO_STRING_TABLE_EDITOR")) state.enabled = true;
  // Go-to-child is enabled only when SelectSkin listed at least one root for the selected skin.
  if (name == String(u"NID_MENU_GOTO_CHILD")) state.enabled = m_childNames.GetCount() > 0;
  return 0;
}

QVRESULT LAppEditDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  // The handler table is made before any registration below, since each one goes through it.
  m_handlers = RCPtr<AppEditHandlers>(new AppEditHandlers(this));
  // Each dynamic_cast leaves its member null when the child is missing or of another kind, and the
  // code that uses these members checks for null.
  m_mainMenu = dynamic_cast<LMainMenu*>(GetChild(u"mainMenu").Get());
  if (m_mainMenu) m_mainMenu->SetMenuItemUpdater(GetMenuItemUpdater());
  if (const RCPtr<LControl> skinAndFont = GetChild(u"panelSkinAndFont")) {
    m_fontPanel = dynamic_cast<LFontSelectionPanel*>(skinAndFont->GetChild(u"panelFont").Get());
    m_skinsPanel = dynamic_cast<LAppSkinsPanel*>(skinAndFont->GetChild(u"panelSkins").Get());
  }
  m_stringTablePanel = dynamic_cast<LControlEditStringPropertyPanel*>(GetChild(u"panelStringTable").Get());
  m_childrenPanel = dynamic_cast<LAppChildrenPanel*>(GetChild(u"panelAppChildren").Get());
  if (const RCPtr<LPanel> namePanel = dynamic_cast<LPanel*>(GetChild(u"panelAppName").Get())) {
    m_nameBox = dynamic_cast<LTextBox*>(namePanel->GetChild(u"textBox").Get());
  }
  // A missing source is refused and leaves its handler out.
  m_handlers->RegisterForNotification(&LAppEditDlg::OnAppNameValidating, m_nameBox, NID_TEXTBOX_VALIDATING);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnPanelValueChange, m_skinsPanel, NID_VALUE_CHANGE);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnSkinSelectionChange, m_skinsPanel, NID_SELECTION_CHANGE);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnFontChange, m_fontPanel, NID_VALUE_CHANGE);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnPanelValueChange, m_childrenPanel, NID_VALUE_CHANGE);
  m_handlers->RegisterForNotification(&LAppEditDlg::OnPanelValueChange, m_stringTablePanel, NID_VALUE_CHANGE);
  // The dialog listens to its own closing notification, so OnDialogClosing can cancel the close.
  m_handlers->RegisterForNotification(&LAppEditDlg::OnDialogClosing, this, NID_DIALOG_CLOSING);
  return result;
}

QVRESULT LAppEditDlg::CheckUnique() {
  // Only the editor that is the open one releases the process-wide reference; the comparison keeps
  // another instance from clearing it.
  if (OpenEditor().Get() == this) {
    RemoveInternalRefs(1);
    OpenEditor() = nullptr;
  }
  return LDialog::CheckUnique();
}

bool LAppEditDlg::Close() {
  // The local reference keeps this object alive while ending the dialog releases other references.
  const RCPtr<LAppEditDlg> keepAlive(this);
  if (!EndDialog(0)) return false;
  if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) rootWindow->OnIdle(false);
  return true;
}

void LAppEditDlg::SelectSkin(const RCPtr<LAppSkin>& appSkin) {
  if (!appSkin) return;
  const RCPtr<LAppEditDlg> keepAlive(this);
  // While the flag is set, the panel notifications raised by the filling below are ignored by
  // OnPanelValueChange and OnFontChange instead of being handed to the factory.
  m_updating = true;
  LFrameworkApp* application = GetFrameworkApp();
  // The font panel is filled only when the skin has a font. The application's system font is
  // copied into a fresh descriptor and passed beside the skin's font.
  if (appSkin->GetFont() && m_fontPanel && application != nullptr) {
    const LFrameworkApp::SystemFont system = application->GetSystemFont();
    const RCPtr<LFontDescriptor> systemFont(new LFontDescriptor());
    systemFont->Family = system.faceName;
    systemFont->Size = system.pointSize;
    systemFont->Style = system.style;
    m_fontPanel->SetFontDescriptor(appSkin->GetFont(), systemFont, nullptr, false);
  }
  if (m_childrenPanel) m_childrenPanel->SetAppSkin(appSkin);
  m_mainMenu = dynamic_cast<LMainMenu*>(GetChild(u"mainMenu").Get());
  const RCPtr<LMenuDescriptor> childrenMenu =
      m_mainMenu && m_mainMenu->GetTopMenuCount() > ChildrenMenu ? m_mainMenu->GetTopMenu(ChildrenMenu) : nullptr;
  // A menu bar too small for the go-to-child entries gets none: the names are still kept.
  const RCPtr<LMenuDescriptor> menu = childrenMenu ? childrenMenu->Clone() : nullptr;
  const RCPtr<LMenuItemDescriptor> entry =
      menu && menu->GetItemCount() > ChildrenEntry ? menu->GetItems().GetAt(ChildrenEntry) : nullptr;
  if (entry) {
    // The entry's old sub-entries and its own notification are cleared, so only the sub-entries
    // added below send NID_MENU_GOTO_CHILD.
    entry->Clear();
    entry->SetNotification(String());
  }
  m_childNames.RemoveAll();
  const LAppSkin::Roots& roots = appSkin->GetRoots();
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    // A null root still takes a slot with an empty name, so name i, sub-entry i and root i stay
    // aligned for OnGotoChild. For roots A, null and B the names are "A", "" and "B", and the
    // third sub-entry (Index 2) opens "B".
    const String name = roots.GetAt(index) ? roots.GetAt(index)->GetName() : String();
    m_childNames.Add(name);
    if (entry) entry->InsertItem(entry->GetItemCount(), name, u"NID_MENU_GOTO_CHILD", true, false);
  }
  // The string-table panel receives the whole working descriptor together with the selected skin's
  // name.
  if (m_stringTablePanel) m_stringTablePanel->SetApplicationStringTable(m_working, appSkin->GetName());
  if (entry) m_mainMenu->SetTopMenu(ChildrenMenu, menu);
  m_updating = false;
}

bool LAppEditDlg::HasUnsavedEdits() const {
  // Without a working descriptor, only imported strings count as unsaved.
  if (!m_working) return m_imported;
  // A missing baseline counts as unsaved edits.
  return m_imported || !m_baseline || !m_baseline->Equals(m_working.Get());
}

void LAppEditDlg::UpdateTitle() {
  if (!m_working) return;
  String title = String(u"Edit Application: ") + m_working->GetName();
  // For a working descriptor named Demo with edits, the title reads "Edit Application: Demo(*)",
  // with no space before the mark.
  if (HasUnsavedEdits()) title += String(u"(*)");
  SetText(title);
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  // The OS window's caption is set as well as the control text.
  if (rootWindow && rootWindow->GetOSWindow() != nullptr) rootWindow->GetOSWindow()->SetWindowText(title);
}

void LAppEditDlg::TakeBaseline() {
  // The baseline is a separate deep copy, so later edits of the working descriptor leave it
  // unchanged.
  m_baseline = CloneApplicationDescriptor(m_working);
  UpdateTitle();
}

LONG LAppEditDlg::GetValidCurrentSkinIndex() const {
  LFrameworkApp* application = GetFrameworkApp();
  if (application == nullptr || !m_working) return -1;
  // The index comes from the user's settings file: any value may stand there.
  const LONG index = application->GetCurrentSkinIndex();
  // With three working skins, a stored index of 5 or -2 answers -1, and 2 answers 2.
  return index >= 0 && static_cast<ULONG>(index) < m_working->GetSkins().GetCount() ? index : -1;
}

void LAppEditDlg::ApplyWorkingDescriptor() {
  const RCPtr<LAppEditDlg> keepAlive(this);
  if (const RCPtr<LControlFactory> factory = GetControlFactory()) {
    // Handing the descriptor over keeps the running skin: the factory would start from skin 0.
    const LONG current = factory->GetCurrentSkinIndex();
    factory->SetApplicationDescriptor(m_working);
    factory->SetCurrentSkinIndex(current);
  }
  LFrameworkApp* application = GetFrameworkApp();
  // The selected row index is used as the skin index. This holds because the skins panel lists the
  // skins in descriptor order.
  const LONG selected = m_skinsPanel ? m_skinsPanel->GetSelectedIndex() : -1;
  // The skin is re-applied only while the selected skin is the running one and a row is selected.
  if (m_activeSkin && application != nullptr && selected >= 0) application->SetSkin(selected);
  UpdateTitle();
}

NHRESULT LAppEditDlg::OnAppNameValidating(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  // The box's own SetText under m_updating, or a notification arriving before the working
  // descriptor exists, is ignored.
  if (m_updating || !m_working) return 0;
  auto* validation = const_cast<LTextValidationParams*>(notification->GetParameterAs<LTextValidationParams>());
  if (validation == nullptr) return 0;
  // An emptied name is refused by putting the committed text back as the proposal and accepting
  // it, so the old name stays.
  if (validation->ProposedText.IsEmpty()) {
    validation->ProposedText = validation->CommittedText;
    validation->Accept = true;
    return 0;
  }
  m_working->SetName(validation->ProposedText);
  // The factory receives the renamed descriptor and keeps its current skin index, as in
  // ApplyWorkingDescriptor, but no skin is re-applied.
  if (const RCPtr<LControlFactory> factory = GetControlFactory()) {
    const LONG current = factory->GetCurrentSkinIndex();
    factory->SetApplicationDescriptor(m_working);
    factory->SetCurrentSkinIndex(current);
  }
  if (m_nameBox) {
    m_updating = true;
    // The box is rewritten under m_updating so the validation this raises is ignored.
    m_nameBox->SetText(validation->ProposedText);
    m_updating = false;
  }
  UpdateTitle();
  return 0;
}

NHRESULT LAppEditDlg::OnPanelValueChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  if (m_updating) return 0;
  ApplyWorkingDescriptor();
  return 0;
}

NHRESULT LAppEditDlg::OnSkinSelectionChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  if (!m_skinsPanel || !m_working) return 0;
  const AppSkinName name = m_skinsPanel->GetSelectedAppSkinName();
  // The skin is found by its name in the working descriptor, not by its row index.
  const RCPtr<LAppSkin> skin = m_working->FindAppSkin(name);
  if (!skin) return 0;
  SelectSkin(skin);
  const LONG current = GetValidCurrentSkinIndex();
  // A case-only difference still counts as the running skin: with skin 0 named "Main" running,
  // selecting "main" sets the flag.
  m_activeSkin = current >= 0 && m_working->GetSkins().GetAt(static_cast<ULONG>(current))->GetName().MatchesIgnoringCase(name);
  return 0;
}

NHRESULT LAppEditDlg::OnFontChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // Every path answers 1.
  if (m_updating || !m_fontPanel || !m_skinsPanel) return 1;
  RCPtr<LFontDescriptor> chosen;
  bool inheritsFromParent = false;
  m_fontPanel->GetFontDescriptor(chosen, inheritsFromParent);
  if (const RCPtr<LAppSkin> skin = m_skinsPanel->GetSelectedAppSkin()) {
    // Without a chosen font the skin gets an empty descriptor; a chosen one is copied, so the
    // panel's object is not shared with the skin.
    skin->SetFont(chosen ? new LFontDescriptor(*chosen) : new LFontDescriptor());
  }
  ApplyWorkingDescriptor();
  return 1;
}

NHRESULT LAppEditDlg::OnDialogClosing(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  auto* closing = const_cast<LCancelArgs*>(notification->GetParameterAs<LCancelArgs>());
  if (closing == nullptr) return 0;
  const RCPtr<LAppEditDlg> keepAlive(this);
  // The control editors save through this one: they close first, and one that stays keeps it open.
  if (LControlEditDlg::IsAnyOpen() && !LControlEditDlg::CloseAll()) {
    closing->Cancel = true;
    return 0;
  }
  // Without unsaved edits or without an application, refused stays false and the dialog closes
  // without asking.
  bool refused = false;
  LFrameworkApp* application = GetFrameworkApp();
  if (HasUnsavedEdits() && application != nullptr) {
    const LONG answer = application->ShowMessageBox(
        u"The Appplication Descriptor has unsaved changes. Would you like to save ?", u"Save Changes", MB_YESNOCANCEL);
    // A save that failed keeps the dialog open: closing would lose the edits.
    if (answer == IDYES) refused = FAILED(ExportSkins());
    // On IDNO refused stays false, so the dialog closes and the edits are dropped.
    if (answer == IDCANCEL) refused = true;
  }
  // Cancel is overwritten on every path that reaches here, whatever value it held before.
  closing->Cancel = refused;
  return 0;
}

NHRESULT LAppEditDlg::OnGotoChild(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* activation = notification->GetParameterAs<LMenuActivationParam>();
  // The parameter is read only after ChoseEntryOf succeeded, which has already shown it to be
  // non-null with a non-negative index inside its menu. Its index is then checked against the
  // child names as well.
  if (!ChoseEntryOf(notification, u"NID_MENU_GOTO_CHILD") ||
      static_cast<ULONG>(activation->Index) >= m_childNames.GetCount()) {
    return 0;
  }
  // Opens a descriptor editor instead of a live window, unless the root is running in the selected
  // skin.
  OpenControlEditor(m_childNames.GetAt(static_cast<ULONG>(activation->Index)), false);
  return 0;
}

NHRESULT LAppEditDlg::OnExport(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // The result is dropped: a failure has already been shown in ExportSkins' message box.
  ExportSkins();
  return 0;
}

NHRESULT LAppEditDlg::OnExportStringTables(const NotificationDistributorRCPtr&,
                                           const ConstNotificationRCPtr& notification) {
  // Both paths answer 1.
  if (!m_working || !ChoseEntryOf(notification, u"NID_MENU_GOTO_STRING_TABLE_EDITOR")) return 1;
  const RCPtr<LAppEditDlg> keepAlive(this);
  LLocalizationSpreadsheet::ExportToFile(*m_working);
  return 1;
}

NHRESULT LAppEditDlg::OnImportStringTables(const NotificationDistributorRCPtr&,
                                           const ConstNotificationRCPtr& notification) {
  if (!m_working || !ChoseEntryOf(notification, u"NID_MENU_IMPORT_STRING_TABLES")) return 0;
  const RCPtr<LAppEditDlg> keepAlive(this);
  // Only a positive count marks the edits unsaved; an import that applies no rows leaves the flag
  // and the title as they were.
  if (LLocalizationSpreadsheet::ImportFromFile(*m_working) > 0) {
    m_imported = true;
    UpdateTitle();
  }
  return 0;
}

RCPtr<LControlEditDlg> LAppEditDlg::OpenControlEditor(const String& name, bool live) {
  // The target and path are reset first, so a failed lookup leaves nothing from an earlier call.
  m_editorTarget = nullptr;
  m_editorPath.RemoveAll();
  if (m_activeSkin) {
    // A running root is taken only while the selected skin is the running one; the target and path
    // then stay empty.
    if (const RCPtr<LControl> running = FindRunningRoot(name)) return LControlEditDlg::OpenForControl(running);
  }
  const RCPtr<LAppSkin> skin = m_skinsPanel ? m_skinsPanel->GetSelectedAppSkin() : nullptr;
  if (!skin) return nullptr;
  const LONG index = skin->FindRootControlIndex(name);
  if (index < 0) return nullptr;
  // The path holds a single element, the skin's text form.
  m_editorPath.Add(skin->ToString());
  m_editorTarget = skin->GetRoots().GetAt(static_cast<ULONG>(index));
  LFrameworkApp* application = GetFrameworkApp();
  RCPtr<IApplicationWindow> window;
  if (live && application != nullptr &&
      SUCCEEDED(application->CreateRootWindow(m_editorTarget, EditorWindowFlags, &window)) && window) {
    LRootWindow* made = LRootWindow::From(window.Get());
    if (IWindowOSServices* services = made->GetOSWindow()) {
      services->ShowWindow(SW_SHOWNORMAL);
      services->BringToTop();
    }
    if (const RCPtr<LControl> shown = made->GetRootControl()) return LControlEditDlg::OpenForControl(shown);
  }
  return LControlEditDlg::OpenForDescriptor(m_editorTarget, m_editorPath);
}

RCPtr<LControl> LAppEditDlg::FindRunningRoot(const String& name) const {
  const LFrameworkApp* application = GetFrameworkApp();
  if (application == nullptr) return nullptr;
  const Array<IApplicationWindow*>& windows = application->GetRootWindows();
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    // A window that yields no root window, control, descriptor or owning skin is skipped.
    const LRootWindow* window = LRootWindow::From(windows.GetAt(index));
    const RCPtr<LControl> control = window ? window->GetRootControl() : nullptr;
    const ConstRCPtr<LControlDescriptor> descriptor = control ? control->GetDescriptor() : nullptr;
    const RCPtr<LAppSkin> shown = descriptor ? descriptor->FindOwnerAppSkin() : nullptr;
    // A match needs the same control name and a skin whose text form equals that of the selected
    // skin.
    if (shown && control->GetName() == name && shown->ToString() == m_skinsPanel->GetSelectedAppSkin()->ToString()) {
      return control;
    }
  }
  return nullptr;
}

QVRESULT LAppEditDlg::ExportSkins() {
  LBusyMessage busy(u"Writing Skin Files...");
  const RCPtr<LAppEditDlg> keepAlive(this);
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // The factory's descriptor is saved; every applied edit has already handed it the working
  // descriptor, and before any edit the two are equal copies.
  const QVRESULT saved = factory ? factory->SaveApplication(factory->GetApplicationDescriptor()) : E_FAIL;
  if (FAILED(saved)) {
    // The edits are not on disk: they stay marked unsaved and nobody is told of an export.
    if (LFrameworkApp* application = GetFrameworkApp()) {
      application->ShowMessageBox(String::Format(u"The application could not be saved (0x%08X).",
                                                 static_cast<unsigned>(saved)),
                                  u"Export", MB_OK | MB_ICONERROR);
    }
    return saved;
  }
  // The generated files are written, and the export announced, only after the save succeeded.
  m_imported = false;
  SkinUtils::WriteClassList();
  SkinUtils::WriteControlClassRegistrations();
  SkinUtils::WriteSkeletonSources();
  if (const RCPtr<LNotificationCenter> centre = GetApplicationNotificationCenter()) {
    centre->PostNotification(LNotification::Create(NID_APP_EDITS_EXPORTED));
  }
  // The baseline is taken last, after m_imported is cleared, so the title loses its "(*)".
  TakeBaseline();
  return saved;
}

}  // namespace Qv
