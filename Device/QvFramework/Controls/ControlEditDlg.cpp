/*
 * A dialog that edits one control descriptor, opened either for a live control or for a descriptor
 * reached by a path of names. It works on a private copy (m_descriptor) and compares it against a
 * snapshot to mark edits. Panel changes go through OnPropertyChanged to RequestUpdate and
 * OnEditRequest. That path writes the pages into the copy, reskins the live control, pushes the
 * copy to every instance and posts DESCRIPTOR_UPDATED so other editors reload. Open editors sit in
 * a static list under a class|skin|name key, each holding an internal reference until it closes.
 * m_refreshing silences change handlers while the dialog fills its own controls.
 */
#include "Device/QvFramework/Controls/ControlEditDlg.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/EditLookListDlg.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Process/CppRuntime.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace Qv {

namespace {

using String = LControl::String;

// Yields an empty pointer when the parent is null, has no child of that name, or the child is not
// a T.
template <class T>
RCPtr<T> ChildAs(const LControl* parent, const WCHAR* name) {
  return parent ? RCPtr<T>(dynamic_cast<T*>(parent->GetChild(name).Get())) : RCPtr<T>();
}

template <class T>
RCPtr<T> PageAs(const RCPtr<LTabControl>& tabs, const WCHAR* name) {
  return tabs ? RCPtr<T>(dynamic_cast<T*>(tabs->GetPage(name).Get())) : RCPtr<T>();
}

// Does nothing for a control that has no root window or no OS window.
void ShowAndBringForward(const LControl& control) {
  const RCPtr<LRootWindow>& window = control.GetRootWindow();
  IWindowOSServices* services = window ? window->GetOSWindow() : nullptr;
  if (services == nullptr) return;
  services->ShowWindow(SW_SHOWNORMAL);
  services->BringToTop();
}

// The descriptor's child of that name; null when it has none.
RCPtr<LControlDescriptor> ChildDescriptor(const LControlDescriptor* parent, const String& name) {
  const RCPtr<LSkinDescriptor>& skin = parent ? parent->GetSkin() : RCPtr<LSkinDescriptor>();
  const LONG index = skin ? skin->FindChildIndex(name) : -1;
  // The index from FindChildIndex is used directly as an index into the skin's sub-controls.
  return index < 0 ? nullptr : skin->GetSubControls()->GetAt(static_cast<ULONG>(index));
}

// Mirrors the descriptor tree as nested menu items that all send NID_MENU_GOTO_CHILD and are
// labelled by child name. A null child gets an item with an empty label and no submenu. way holds
// the descriptors from the top down to this one.
void FillChildMenu(LMenuDescriptor& menu, const LControlDescriptor& descriptor,
                   std::vector<const LControlDescriptor*>& way) {
  const RCPtr<LSkinDescriptor>& skin = descriptor.GetSkin();
  if (!skin || !skin->GetSubControls()) return;
  way.push_back(&descriptor);
  const LSkinDescriptor::SubControls& children = *skin->GetSubControls();
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    const RCPtr<LControlDescriptor>& child = children.GetAt(index);
    const RCPtr<LMenuItemDescriptor> item(
        new LMenuItemDescriptor(child ? child->GetName() : String(), u"NID_MENU_GOTO_CHILD", true, false, false));
    menu.InsertItemDescriptor(menu.GetItemCount(), item);
    // Recursion stops once the chain reaches MaxChildMenuDepth descriptors, or when the child is
    // already among its own ancestors. The second check keeps a descriptor that contains itself
    // from recursing without end.
    if (child && way.size() < LControlEditDlg::MaxChildMenuDepth &&
        std::find(way.begin(), way.end(), child.Get()) == way.end()) {
      FillChildMenu(*item, *child, way);
    }
  }
  // Popping here means each sibling sees only its own ancestors in way.
  way.pop_back();
}

template <class T>
RCPtr<T> ChildOf(const RCPtr<LControl>& parent, const WCHAR* name) {
  return ChildAs<T>(parent.Get(), name);
}

// A button's value as a layout byte: set from 0.5 on; an absent button keeps the byte.
void ReadButton(const RCPtr<LButton>& button, bool& byte) {
  if (button) byte = button->GetNormalizedValue() >= 0.5;
}

// Shows true as 1.0 and false as 0.0, the values ReadButton maps back across its 0.5 threshold.
void ShowButton(const RCPtr<LButton>& button, bool byte) {
  if (button) button->SetNormalizedValue(byte ? 1.0 : 0.0);
}

// The system font as a font descriptor.
RCPtr<LFontDescriptor> SystemFontDescriptor() {
  const RCPtr<LFontDescriptor> font(new LFontDescriptor());
  // Without a framework application, the descriptor stays blank.
  if (const LFrameworkApp* application = GetFrameworkApp()) {
    const LFrameworkApp::SystemFont system = application->GetSystemFont();
    font->Family = system.faceName;
    font->Size = system.pointSize;
    font->Style = system.style;
  }
  return font;
}

// The font's set fields over base (a copy of base without font).
RCPtr<LFontDescriptor> Over(const LFontDescriptor* font, const LFontDescriptor& base) {
  return font ? font->ApplyOverrides(base) : RCPtr<LFontDescriptor>(new LFontDescriptor(base));
}

// No control hovered; a top control holding the focus takes it again.
void ResetHover(LRootWindow& window) {
  window.SetHoverControl(nullptr);
  const RCPtr<LControl>& top = window.GetRootControl();
  // The focus is retaken only when the top control already holds it.
  if (top && window.GetFocusedControl().Get() == top.Get()) top->TakeFocus(true);
}

// Hands the keyboard focus back after an update: to the nearest "viewDevice" above the focused
// control, else to the window's top control.
void RefocusAfterUpdate(const LRootWindow& window) {
  for (RCPtr<LControl> control = window.GetFocusedControl(); control; control = control->GetParent()) {
    if (control->GetName() == String(u"viewDevice")) {
      control->TakeFocus(true);
      return;
    }
  }
  // A focused control with no "viewDevice" above it keeps the focus. Only a window with no focus
  // at all hands it to the top control.
  if (window.GetFocusedControl()) return;
  if (const RCPtr<LControl>& top = window.GetRootControl()) top->TakeFocus(true);
}

// The live control's class as the info label shows it.
String RuntimeClassName(const LControl* control) {
  if (control == nullptr) return u"<No Runtime Control Being Edited>";
  // typeid on the dereferenced control gives the most-derived class, not LControl.
  return String(Platform::ToUtf16(Platform::ReadableTypeName(typeid(*control))).c_str());
}

}  // namespace

// m_handlers is reference counted and may be held elsewhere, so it is detached from this dialog
// before the dialog goes away.
LControlEditDlg::~LControlEditDlg() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LControlEditDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LControlEditDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                    const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

// The base dialog is initialized first; its failure is returned before any child lookup. If the
// handler table cannot be made, the dialog keeps the base result and runs with no children found
// and no handlers. FindChildren must run before RegisterHandlers, because registration names the
// controls it finds.
QVRESULT LControlEditDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<EditHandlers>(new EditHandlers(this));
  if (!m_handlers) return result;
  FindChildren();
  RegisterHandlers();
  return result;
}

void LControlEditDlg::FindChildren() {
  m_mainMenu = ChildAs<LMainMenu>(this, u"mainMenu");
  if (m_mainMenu) m_mainMenu->SetMenuItemUpdater(GetMenuItemUpdater());
  m_controlInfoLabel = ChildAs<LLabel>(this, u"controlInfoLabel");
  m_tabControl = ChildAs<LTabControl>(this, u"tabControl");
  m_classPage = PageAs<LScrollView>(m_tabControl, u"class");
  m_layoutPage = PageAs<LScrollView>(m_tabControl, u"layout");
  m_lookListPage = PageAs<LScrollView>(m_tabControl, u"looklist");
  SetAutoClientExtent(2, 0, 5);

  // The appearance buttons live inside a panel on the layout page. ChildOf yields empty pointers
  // when that panel is missing.
  const RCPtr<LControl> appearance = ChildAs<LControl>(m_layoutPage.Get(), u"appearance");
  m_clipButton = ChildOf<LButton>(appearance, u"buttonClipToParent");
  m_visibleButton = ChildOf<LButton>(appearance, u"buttonIsVisible");
  m_enabledButton = ChildOf<LButton>(appearance, u"buttonIsEnabled");
  m_scaledButton = ChildOf<LButton>(appearance, u"buttonIsScaled");
  m_fontPanel = ChildAs<LFontSelectionPanel>(m_layoutPage.Get(), u"font");
  m_xMinimum = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"xMinSizeToControl");
  m_xMaximum = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"xMaxSizeToControl");
  m_xPosition = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"xPosition");
  m_yMinimum = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"yMinSizeToControl");
  m_yMaximum = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"yMaxSizeToControl");
  m_yPosition = ChildAs<LSizeOrPositionPanel>(m_layoutPage.Get(), u"yPosition");
  const RCPtr<LControl> sizeToControls = ChildAs<LControl>(m_layoutPage.Get(), u"sizeToControls");
  m_xSize = ChildOf<LSizeOrPositionPanel>(sizeToControls, u"xSizeToControl");
  m_ySize = ChildOf<LSizeOrPositionPanel>(sizeToControls, u"ySizeToControl");

  m_classNameBox = ChildAs<LTextBox>(m_classPage.Get(), u"textBoxClassName");
  // The class name is shown read-only here; RenameClass changes it through its own dialog.
  if (m_classNameBox) m_classNameBox->SetReadOnly(true);
  m_renameClassButton = ChildAs<LButton>(m_classPage.Get(), u"renameClassButton");
  m_createParamsPanel = ChildAs<LControlEditStringPropertyPanel>(m_classPage.Get(), u"createParamsEditPanel");
  m_stringsPanel = ChildAs<LControlEditStringPropertyPanel>(m_classPage.Get(), u"strings");
  m_childrenPanel = ChildAs<LControlEditStringPropertyPanel>(m_classPage.Get(), u"panelViewChildren");

  m_skinCombo = ChildAs<LComboBox>(m_lookListPage.Get(), u"comboTextBoxSkin");
  if (m_skinCombo) m_skinCombo->SetTextBoxReadOnly(true);
  m_suffixCombo = ChildAs<LComboBox>(m_lookListPage.Get(), u"comboBoxShowActiveSuffixes");
  m_externalFileButton = ChildAs<LButton>(m_lookListPage.Get(), u"buttonIsExternalFile");
  m_lookSelectionPanel = ChildAs<LControl>(m_lookListPage.Get(), u"panelAddRemoveSelectLook");
  m_lookCountLabel = ChildOf<LLabel>(m_lookSelectionPanel, u"labelNumLooks");
  m_selectedLookCombo = ChildOf<LComboBox>(m_lookSelectionPanel, u"comboBoxSelectedLook");
  m_lookNameCombo = ChildOf<LComboBox>(m_lookSelectionPanel, u"comboBoxLookName");
  m_editLookListButton = ChildOf<LButton>(m_lookSelectionPanel, u"buttonEditLookList");
  m_renameSkinButton = ChildAs<LButton>(m_lookListPage.Get(), u"buttonRenameSkin");
  m_lookTabs = ChildAs<LTabControl>(m_lookListPage.Get(), u"tabControl");
  m_skinLookPanel = PageAs<LLookEditPanel>(m_lookTabs, u"originalLook");
  m_overrideLookPanel = PageAs<LLookEditPanel>(m_lookTabs, u"overrideLook");
}

// Every value panel, layout button, font panel and look panel reports to OnPropertyChanged. The
// look-list page's combos and buttons, and the class rename button, go to OnLookListCommand.
void LControlEditDlg::RegisterHandlers() {
  // A missing sender is refused by the table and leaves its handler out.
  for (const RCPtr<LSizeOrPositionPanel>* panel :
       {&m_xMinimum, &m_xMaximum, &m_xSize, &m_xPosition, &m_yMinimum, &m_yMaximum, &m_ySize, &m_yPosition}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, *panel, NID_VALUE_CHANGE);
  }
  for (const RCPtr<LButton>* button : {&m_clipButton, &m_visibleButton, &m_enabledButton, &m_scaledButton}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, *button, NID_VALUE_CHANGE);
  }
  m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, m_fontPanel, NID_VALUE_CHANGE);
  for (const RCPtr<LControlEditStringPropertyPanel>* panel : {&m_createParamsPanel, &m_stringsPanel, &m_childrenPanel}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, *panel, NID_VALUE_CHANGE);
  }
  m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, m_lookNameCombo, NID_SELECTION_CHANGE);
  for (const RCPtr<LLookEditPanel>* panel : {&m_skinLookPanel, &m_overrideLookPanel}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnPropertyChanged, *panel, NID_VALUE_CHANGE);
  }
  // The skin combo reports both a validated text and a selection change. OnLookListCommand returns
  // early when the text already names the current skin, so a double report for the same name does
  // nothing.
  m_handlers->RegisterForNotification(&LControlEditDlg::OnLookListCommand, m_skinCombo, NID_TEXTBOX_VALIDATED);
  m_handlers->RegisterForNotification(&LControlEditDlg::OnLookListCommand, m_skinCombo, NID_SELECTION_CHANGE);
  for (const RCPtr<LButton>* button : {&m_externalFileButton, &m_editLookListButton, &m_renameSkinButton}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnLookListCommand, *button, NID_LEFT_CLICK);
  }
  m_handlers->RegisterForNotification(&LControlEditDlg::OnLookListCommand, m_selectedLookCombo, NID_SELECTION_CHANGE);
  for (const RCPtr<LLookEditPanel>* panel : {&m_skinLookPanel, &m_overrideLookPanel}) {
    m_handlers->RegisterForNotification(&LControlEditDlg::OnCopyTextDescriptor, *panel, NID_COPY_TEXT_DESCRIPTOR_REQ);
  }
  m_handlers->RegisterForNotification(&LControlEditDlg::OnLookListCommand, m_renameClassButton, NID_LEFT_CLICK);
  // Every editor listens to all three requests from the application centre. OnEditRequest uses the
  // notification's parameter to tell its own requests from others'.
  if (const RCPtr<LNotificationCenter> centre = GetApplicationNotificationCenter()) {
    for (const WCHAR* name : {NID_CONTROL_EDIT_DLG_UPDATE_AND_RESKIN_REQ, NID_CONTROL_EDIT_DLG_UPDATE_RESKIN_AND_RELOAD_REQ,
                              NID_CONTROL_EDIT_DLG_DESCRIPTOR_UPDATED}) {
      m_handlers->RegisterForNotification(&LControlEditDlg::OnEditRequest, centre, name);
    }
  }
  m_handlers->RegisterForNotification(&LControlEditDlg::OnLookTabSelected, m_lookTabs, NID_TAB_SELECTED);
  // The rename entry's notification comes from no sender: the handler checks it is its own menu's.
  m_lookRenameMenu.Attach(RCPtr<LControl>(m_lookNameCombo.Get()), *this, u"Rename Look...");
  m_handlers->RegisterForNotificationByName(&LControlEditDlg::OnRenameLookMenu, NID_RENAME_COMPONENT);
  // An editor that never hears of exports would keep asking about saved edits.
  QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LControlEditDlg::OnAppEditsExported,
                                                         GetApplicationNotificationCenter(), NID_APP_EDITS_EXPORTED),
                     "Qv::LControlEditDlg::Initialize");
  // The dialog listens to its own closing notification so it can offer to save before it goes.
  m_handlers->RegisterForNotification(&LControlEditDlg::OnDialogClosing, this, NID_DIALOG_CLOSING);
}

// LeaveList drops the dialog from the open list and releases the reference Enlist took.
void LControlEditDlg::OnDialogClosed() { LeaveList(); }

QVRESULT LControlEditDlg::CheckUnique() {
  m_lookRenameMenu.Detach(*this);
  // LeaveList acts only once thanks to m_listed, so the later call from OnDialogClosed does
  // nothing.
  LeaveList();
  return LDialog::CheckUnique();
}

// --- The open editors ---

const LControlEditDlg::OpenEditors& LControlEditDlg::GetOpenEditors() { return OpenEditorList(); }

// A function-local static is built on first use and holds a strong reference to each open editor.
LControlEditDlg::OpenEditors& LControlEditDlg::OpenEditorList() {
  static OpenEditors editors;
  return editors;
}

// Example: class "Panel", skin "Dark", name "ok" gives "Panel|Dark|ok", and a descriptor without
// an owner class gives "ROOT|Dark|ok". A descriptor without an identifier gets an empty key. The
// key becomes the dialog's name, and lookups compare names with it.
String LControlEditDlg::MakeEditorKey(const LControlDescriptor* descriptor) {
  if (descriptor == nullptr || !descriptor->GetIdentifier()) return String();
  const String& className = descriptor->GetOwnerClassName();
  // The "|" after the class keeps class "A" with skin "Bc" apart from class "AB" with skin "c".
  String key = className.IsEmpty() ? String(u"ROOT|") : className + String(u"|");
  return key + descriptor->GetOwnerSkinName() + String(u"|") + descriptor->GetName();
}

RCPtr<LControlEditDlg> LControlEditDlg::OpenForDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor,
                                                          const Path& path) {
  if (!descriptor) return nullptr;
  const String key = MakeEditorKey(descriptor.Get());
  const OpenEditors& editors = OpenEditorList();
  for (ULONG index = 0; index < editors.GetCount(); ++index) {
    const RCPtr<LControlEditDlg>& each = editors.GetAt(index);
    // An editor already open for the same key is brought forward and reused instead of opening a
    // second one.
    if (each->GetName() == key) {
      ShowAndBringForward(*each);
      return each;
    }
  }
  const RCPtr<LControlEditDlg> dialog = OpenDesignerWindow<LControlEditDlg>(u"dialogControlEditor", EditorWindowFlags);
  if (!dialog) return nullptr;
  // The busy message lives until the function returns, covering loading and the snapshot.
  LBusyMessage busy(u"Loading Control Edit Dialog...");
  dialog->Enlist(key);
  // The path is set before LoadDescriptor, because ShowLayout resolves inherited fonts from
  // m_controlPath when there is no live control.
  dialog->m_controlPath = path;
  dialog->LoadDescriptor(descriptor);
  // The snapshot is taken after loading, so a freshly opened editor shows no edit marker.
  dialog->TakeSnapshot();
  return dialog;
}

RCPtr<LControlEditDlg> LControlEditDlg::OpenForControl(const RCPtr<LControl>& control) {
  LBusyMessage busy(u"Loading Control Edit Dialog...");
  // FindOpenForControl yields null for a null control, so the null check below is still reached in
  // that case.
  if (const RCPtr<LControlEditDlg> open = FindOpenForControl(control.Get())) {
    ShowAndBringForward(*open);
    return open;
  }
  if (!control) return nullptr;
  const RCPtr<LControlEditDlg> dialog = OpenDesignerWindow<LControlEditDlg>(u"dialogControlEditor", EditorWindowFlags);
  if (!dialog) return nullptr;
  dialog->Enlist(MakeEditorKey(control->GetDescriptor().Get()));
  // The live control is set before loading, so the info label and fonts come from it rather than
  // from the path.
  dialog->SetEditedControl(control);
  dialog->LoadDescriptor(control->GetDescriptor());
  dialog->TakeSnapshot();
  return dialog;
}

RCPtr<LControlEditDlg> LControlEditDlg::FindOpenForControl(const LControl* control) {
  if (control == nullptr) return nullptr;
  const String key = MakeEditorKey(control->GetDescriptor().Get());
  const OpenEditors& editors = OpenEditorList();
  for (ULONG index = 0; index < editors.GetCount(); ++index) {
    if (editors.GetAt(index)->GetName() == key) return editors.GetAt(index);
  }
  return nullptr;
}

// Collects the ancestors' names from the top down, with the application skin's name first and the
// control's own name excluded. Example: control C inside B inside top control A of skin "Main"
// gives ["Main", "A", "B"]. A top control without an application skin gives an empty first name.
void LControlEditDlg::BuildControlPath(const LControl* control, Path& path) {
  path.SetCount(0);
  if (control == nullptr) return;
  const LControl* top = control;
  while (top->GetParent()) {
    top = top->GetParent().Get();
    path.InsertItem(0, top->GetName());
  }
  const ConstRCPtr<LControlDescriptor>& descriptor = top->GetDescriptor();
  const RCPtr<LAppSkin> appSkin = descriptor ? descriptor->FindOwnerAppSkin() : nullptr;
  path.InsertItem(0, appSkin ? appSkin->GetName().ToString() : String());
}

bool LControlEditDlg::IsAnyOpen() { return OpenEditorList().GetCount() > 0; }

// Walks from the end because closing an editor removes it from the list. The bounds check skips
// indexes left behind when a close removed more than one entry.
bool LControlEditDlg::CloseAll() {
  const ULONG count = OpenEditorList().GetCount();
  for (ULONG index = count; index-- > 0;) {
    if (index >= OpenEditorList().GetCount()) continue;
    const RCPtr<LControlEditDlg> dialog = OpenEditorList().GetAt(index);
    const RCPtr<LRootWindow> window = dialog->GetRootWindow();
    // An editor showing a modal child is not closed: the child is brought to the top and the whole
    // close stops with false.
    if (window && window->GetModalChild()) {
      if (IWindowOSServices* services = window->GetModalChild()->GetOSWindow()) services->BringToTop();
      return false;
    }
    // An editor that refuses to end, for example after its save prompt is cancelled, stops the
    // loop and keeps the rest open.
    if (!dialog->EndDialog(0)) return false;
    if (window) window->OnIdle(true);
  }
  return true;
}

// --- Children ---

void LControlEditDlg::FillGotoChildMenu(LMenuDescriptor& menu, const LControlDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  std::vector<const LControlDescriptor*> way;
  FillChildMenu(menu, *descriptor, way);
}

// A live child is preferred. When the live control has no such child, the path is rebuilt from the
// live control and the child descriptor is opened instead. Its path is this editor's path plus
// this descriptor's name.
RCPtr<LControlEditDlg> LControlEditDlg::OpenChild(const String& name) {
  if (m_editedControl) {
    if (const RCPtr<LControl>& child = m_editedControl->GetChild(name)) return OpenForControl(child);
    BuildControlPath(m_editedControl.Get(), m_controlPath);
  }
  if (!m_descriptor) return nullptr;
  Path path(m_controlPath);
  path.Add(m_descriptor->GetName());
  return OpenForDescriptor(ChildDescriptor(m_descriptor.Get(), name), path);
}

// Example: item X under item A under the heading gives labels [X, A, heading] before the heading
// is dropped. The walks below then descend first to A, then to X.
RCPtr<LControlEditDlg> LControlEditDlg::OpenChildFromMenuItem(const LMenuItemDescriptor* item) {
  if (item == nullptr) return nullptr;
  // Deepest first; the heading item (the last collected) names no child.
  Path labels;
  // At most MaxChildMenuDepth + 1 labels are collected. The walk stops at the first parent that is
  // not a menu item, which is the top menu.
  for (const LMenuDescriptor* each = item; each && labels.GetCount() <= MaxChildMenuDepth;) {
    const auto* asItem = dynamic_cast<const LMenuItemDescriptor*>(each);
    if (asItem == nullptr) break;
    labels.Add(asItem->GetLabel());
    each = asItem->GetParent().Get();
  }
  // A single label is the heading itself, which names no child.
  if (labels.GetCount() < 2) return nullptr;
  labels.SetCount(labels.GetCount() - 1);

  if (m_editedControl) {
    RCPtr<LControl> control = m_editedControl;
    for (ULONG index = labels.GetCount(); control && index-- > 0;) control = control->GetChild(labels.GetAt(index));
    if (control) return OpenForControl(control);
    BuildControlPath(m_editedControl.Get(), m_controlPath);
  }
  if (!m_descriptor) return nullptr;
  Path path(m_controlPath);
  path.Add(m_descriptor->GetName());
  RCPtr<LControlDescriptor> target = m_descriptor;
  for (ULONG index = labels.GetCount(); index-- > 0;) {
    target = ChildDescriptor(target.Get(), labels.GetAt(index));
    if (!target) return nullptr;
    path.Add(labels.GetAt(index));
  }
  // path now ends with the target's own name. Dropping it leaves the path of the target's parent,
  // as OpenForDescriptor expects; for the example above that is this path plus [this name, A].
  path.SetCount(path.GetCount() - 1);
  return OpenForDescriptor(target, path);
}

// --- Loading ---

QVRESULT LControlEditDlg::SetEditedControl(const RCPtr<LControl>& control) {
  if (!control) return E_FAIL;
  m_editedControl = control;
  if (control->GetDescriptor()) ShowControlInfo(*control->GetDescriptor(), control.Get());
  return 0;
}

// Loads the application's current version of the descriptor, found through FindInOwner, rather
// than the one passed in. That is how a reload picks up other editors' edits, and it drops page
// values not yet written.
QVRESULT LControlEditDlg::LoadDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_FAIL;
  // m_refreshing stays set while the pages are filled, so their change notifications do not come
  // back as edits.
  m_refreshing = true;
  const RCPtr<LControlDescriptor> current = descriptor->FindInOwner();
  if (!current) {
    m_refreshing = false;
    return E_FAIL;
  }
  m_descriptor = MakePrivateCopy(*current);
  ShowControlInfo(*m_descriptor, m_editedControl.Get());
  RefreshChildren();
  ShowLayout();
  ShowClassPage();
  RefreshLookListPage();
  m_refreshing = false;
  return 0;
}

// The snapshot is a separate copy, so later edits to m_descriptor show up in HasEdits. The title
// is reset without an edit count.
void LControlEditDlg::TakeSnapshot() {
  m_snapshot = m_descriptor ? MakePrivateCopy(*m_descriptor) : nullptr;
  UpdateTitle(0);
}

bool LControlEditDlg::HasEdits() const { return m_descriptor && !m_descriptor->Equals(m_snapshot.Get()); }

// Example: a descriptor "ok" of class "Button" with edits and count 2 gives "(*2) <skin id> :
// Button : ok". An unnamed descriptor starts with "ROOT".
void LControlEditDlg::UpdateTitle(ULONG count) {
  if (!m_descriptor) return;
  const RCPtr<LSkinDescriptor>& skin = m_descriptor->GetSkin();
  String title = m_descriptor->GetName().IsEmpty() ? String(u"ROOT")
                 : skin && skin->GetIdentifier()  ? skin->GetIdentifier()->ToString()
                                                  : String();
  title = title + String(u" : ") + m_descriptor->GetClassName() + String(u" : ") + m_descriptor->GetName();
  if (HasEdits()) title = String::Format(u"(*%u) ", static_cast<unsigned>(count)) + title;
  SetText(title);
  const RCPtr<LRootWindow>& window = GetRootWindow();
  if (!window) return;
  window->SetCaption(title);
  if (IWindowOSServices* services = window->GetOSWindow()) services->SetWindowText(title);
}

// --- Fonts ---

RCPtr<LFontDescriptor> LControlEditDlg::GetControlFontDescriptor(const LControl* control) {
  const RCPtr<LFontDescriptor> font(new LFontDescriptor());
  const ConstRCPtr<LFont> current = control ? control->GetFont() : ConstRCPtr<LFont>();
  if (current) {
    font->Family = current->GetFaceName();
    font->Size = current->GetPointSize();
    font->Style = current->GetStyle();
  }
  return font;
}

// path[0] names the application skin. It is searched from the last skin down, so the last skin of
// that name wins. Example: ["Main", "A", "B"] gives base = Main's font over the system font, and
// inherited = B's font over A's over base. With no factory, application, path or matching skin,
// both outputs stay untouched.
void LControlEditDlg::ResolveFontsFromPath(const Path& path, RCPtr<LFontDescriptor>& inherited,
                                           RCPtr<LFontDescriptor>& base) {
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LApplicationDescriptor> application = factory ? factory->GetApplicationDescriptor() : nullptr;
  if (!application || path.GetCount() == 0) return;
  const LApplicationDescriptor::Skins& skins = application->GetSkins();
  RCPtr<LAppSkin> skin;
  for (ULONG index = skins.GetCount(); !skin && index-- > 0;) {
    if (skins.GetAt(index) && skins.GetAt(index)->GetName().ToString() == path.GetAt(0)) skin = skins.GetAt(index);
  }
  if (!skin) return;
  base = Over(skin->GetFont().Get(), *SystemFontDescriptor());
  RCPtr<LFontDescriptor> font(new LFontDescriptor(*base));
  RCPtrArray<LControlDescriptor, 1, 0> descriptors;
  // A path with only the skin name resolves no descriptors, so inherited then equals base.
  if (path.GetCount() >= 2) LControlDescriptor::ResolvePath(path, descriptors);
  for (ULONG index = 0; index < descriptors.GetCount(); ++index) {
    font = Over(descriptors.GetAt(index)->GetFont().Get(), *font);
  }
  inherited = font;
}

// For a live control, the base is the plain system font and the inherited font is the parent's
// actual font. A top control inherits the base.
void LControlEditDlg::GetInheritedFonts(RCPtr<LFontDescriptor>& inherited, RCPtr<LFontDescriptor>& base) const {
  if (!m_editedControl) {
    ResolveFontsFromPath(m_controlPath, inherited, base);
    return;
  }
  base = SystemFontDescriptor();
  const RCPtr<LControl>& parent = m_editedControl->GetParent();
  inherited = parent ? GetControlFontDescriptor(parent.Get()) : base;
}

// A live control's actual font is used as it is. Otherwise the descriptor's font is laid over the
// font inherited along the path, or over the system font when the path resolves nothing.
RCPtr<LFontDescriptor> LControlEditDlg::GetEffectiveFont() const {
  if (m_editedControl) return GetControlFontDescriptor(m_editedControl.Get());
  RCPtr<LFontDescriptor> inherited;
  RCPtr<LFontDescriptor> base;
  ResolveFontsFromPath(m_controlPath, inherited, base);
  if (!inherited) inherited = SystemFontDescriptor();
  return Over(m_descriptor ? m_descriptor->GetFont().Get() : nullptr, *inherited);
}

// --- Edits ---

NHRESULT LControlEditDlg::OnEditRequest(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  if (!notification || !m_descriptor) return 0;
  // A request counts as this editor's own only when its parameter is this dialog, as RequestUpdate
  // and the update post below make it.
  const bool own = notification->GetParameter().Get() == static_cast<const LRefCountedObject*>(this);
  const WCHAR* name = notification->GetInternedName();
  if (name == LNotification::InternName(NID_CONTROL_EDIT_DLG_DESCRIPTOR_UPDATED)) {
    // Another editor's edit reached the application: show its current version.
    if (!own) LoadDescriptor(m_descriptor);
    return 0;
  }
  if (!own) return 0;
  // Keeps the dialog alive through the reskin and reload, even if it leaves the open list
  // meanwhile.
  const RCPtr<LControlEditDlg> keepAlive(this);
  WritePagesToDescriptor();
  LBusyMessage busy(u"Loading Skin...");
  // The count of other instances that took the edit becomes the "(*n)" in the title.
  const ULONG count = ReskinAndPropagate();
  RefreshChildren();
  UpdateTitle(count);
  // The reload variant re-reads the descriptor from the application after the reskin, so the pages
  // show what was applied.
  if (name == LNotification::InternName(NID_CONTROL_EDIT_DLG_UPDATE_RESKIN_AND_RELOAD_REQ)) LoadDescriptor(m_descriptor);
  if (const RCPtr<LNotificationCenter> centre = GetApplicationNotificationCenter()) {
    // This dialog is the parameter, so the others reload and this one skips the post.
    centre->PostNotification(LNotification::Create(NID_CONTROL_EDIT_DLG_DESCRIPTOR_UPDATED, ConstRCPtr<LRefCountedObject>(this)));
  }
  return 0;
}

// Calls OnEditRequest directly rather than through the centre, passing this dialog as the
// parameter so the request counts as its own.
NHRESULT LControlEditDlg::RequestUpdate(bool reload) {
  return OnEditRequest(nullptr, LNotification::Create(reload ? NID_CONTROL_EDIT_DLG_UPDATE_RESKIN_AND_RELOAD_REQ
                                                             : NID_CONTROL_EDIT_DLG_UPDATE_AND_RESKIN_REQ,
                                                      ConstRCPtr<LRefCountedObject>(this)));
}

ULONG LControlEditDlg::PropagateEdits() {
  if (!m_descriptor) return 0;
  // The private copy and the snapshot are skipped, so applying to all users does not overwrite
  // this editor's own state.
  LControlDescriptor::Descriptors skip;
  skip.AddItem(m_descriptor);
  skip.AddItem(m_snapshot);
  const RCPtr<LSkinDescriptor>& skin = m_descriptor->GetSkin();
  if (skin && skin->GetIdentifier()) LControlDescriptor::ApplySkinToAllUsers(skin->GetIdentifier(), skin, skip);
  if (!m_descriptor->GetIdentifier()) return 0;
  // The application's own version of the control takes the edit too; the count is of the others.
  const bool ownVersion = static_cast<bool>(m_descriptor->FindInOwner());
  const ULONG touched = LControlDescriptor::ApplyToAllInstances(m_descriptor->GetIdentifier(), m_descriptor, skip);
  // Example: 3 descriptors touched, one of them the application's own version, gives 2.
  return ownVersion && touched > 0 ? touched - 1 : touched;
}

NHRESULT LControlEditDlg::OnPropertyChanged(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr&) {
  // Changes that arrive while the dialog fills its own controls, or before a descriptor is loaded,
  // are ignored.
  if (m_refreshing || !m_descriptor) return 1;
  const LNotificationDistributor* sender = distributor.Get();
  if (m_lookNameCombo && sender == static_cast<const LNotificationDistributor*>(m_lookNameCombo.Get())) {
    const RCPtr<LLookDescriptor> entry =
        LLookDescriptor::Create(LLookDescriptorBase::Find(m_lookNameCombo->GetText(), true));
    // A look name with no base look sends the combo back to index 0 and applies nothing, unless
    // index 0 is already selected.
    if ((!entry || !entry->GetBaseLook()) && m_lookNameCombo->GetSelectedIndex() != 0) {
      m_lookNameCombo->SetSelectedIndex(0);
      return 1;
    }
    {
      LBusyMessage busy(u"Loading Look...");
      const RCPtr<LFontDescriptor> font = GetEffectiveFont();
      if (m_skinLookPanel) m_skinLookPanel->SetLook(entry, false, font);
      if (m_overrideLookPanel) m_overrideLookPanel->SetLook(entry, true, font);
    }
    RequestUpdate(false);
    return 1;
  }
  // A change in the children panel changes the control tree, so it asks for the reload variant;
  // every other change asks for a plain update.
  RequestUpdate(m_childrenPanel && sender == static_cast<const LNotificationDistributor*>(m_childrenPanel.Get()));
  return 1;
}

// --- The look-list page, renames and menus ---

NHRESULT LControlEditDlg::OnLookListCommand(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr&) {
  if (!m_descriptor) return 1;
  const RCPtr<LControlEditDlg> keepAlive(this);
  const LNotificationDistributor* sender = distributor.Get();
  // Matches the sender against one of the dialog's controls by address; an absent control never
  // matches.
  const auto is = [sender](const auto& control) {
    return control && sender == static_cast<const LNotificationDistributor*>(control.Get());
  };
  const RCPtr<LSkinDescriptor> skin = m_descriptor->GetSkin();
  if (is(m_skinCombo)) {
    // Skin combo changes are ignored while refreshing, which is what RenameSkin and
    // RefreshLookListPage rely on when they set the combo's text.
    if (m_refreshing || !skin) return 1;
    const String name = m_skinCombo->GetText();
    if (name == skin->GetSkinName()) return 1;
    if (const RCPtr<LSkinDescriptor> found = LSkinDescriptor::CopyOf(m_descriptor->GetClassName(), name)) {
      if (m_selectedLookCombo) m_selectedLookCombo->SetSelectedIndex(-1);
      // The new skin takes the old look list's overrides, so per-instance look overrides survive
      // the switch.
      if (skin->GetLookList()) found->TakeLookOverrides(skin->GetLookList());
      m_descriptor->SetSkin(found);
      RefreshLookListPage();
    } else {
      // A name no skin of the class has becomes a new skin of the class.
      skin->Clone(name, false);
    }
    RequestUpdate(true);
  } else if (is(m_editLookListButton)) {
    EditLookList();
  } else if (is(m_selectedLookCombo)) {
    const LONG index = m_selectedLookCombo->GetSelectedIndex();
    const RCPtr<LookList> looks = skin ? skin->GetLookList() : nullptr;
    if (index < 0 || !looks || static_cast<ULONG>(index) >= looks->GetCount()) return 1;
    const RCPtr<LLookDescriptor>& entry = looks->GetAt(static_cast<ULONG>(index));
    if (!entry || !entry->GetBaseLook()) {
      // A look without a base moves the selection one step back; from index 0 this means no
      // selection.
      m_selectedLookCombo->SetSelectedIndex(index - 1);
      return 1;
    }
    ShowLook(entry);
  } else if (is(m_renameSkinButton)) {
    RenameSkin();
  } else if (is(m_renameClassButton)) {
    RenameClass();
  }
  return 1;
}

void LControlEditDlg::ShowLook(const ConstRCPtr<LLookDescriptor>& entry) {
  const RCPtr<LFontDescriptor> font = GetEffectiveFont();
  if (m_skinLookPanel) m_skinLookPanel->SetLook(entry, false, font);
  if (m_overrideLookPanel) m_overrideLookPanel->SetLook(entry, true, font);
  // The name combo shows the base look's name, or is cleared when the entry has none.
  SelectLookName(entry && entry->GetBaseLook() ? entry->GetBaseLook()->GetName() : String());
}

void LControlEditDlg::EditLookList() {
  const RCPtr<LSkinDescriptor> skin = m_descriptor->GetSkin();
  if (!skin) return;
  const RCPtr<LEditLookListDlg> dialog = OpenDesignerWindow<LEditLookListDlg>(u"dialogEditLookList", DialogWindowFlags);
  if (!dialog) return;
  dialog->SetText(FormatSkinText(dialog->GetLocalizedString(u"LABEL"), u"Edit Look List : %s : %s",
                                 {skin->GetSkinName(), m_descriptor->GetName()}));
  {
    LBusyMessage busy(u"Loading LookList Edit Dialog...");
    dialog->SetLookList(ConstRCPtr<LookList>(skin->GetLookList().Get()), m_editedControl);
  }
  // Only a result of 1 applies the edited list. Any other result, or getting the same list object
  // back, changes nothing.
  if (dialog->DoModal() != 1) return;
  RCPtr<LookList> looks;
  dialog->GetLookList(looks);
  if (!looks || looks.Get() == skin->GetLookList().Get()) return;
  skin->SetLookList(looks);
  if (m_selectedLookCombo) {
    LONG selected = m_selectedLookCombo->GetSelectedIndex();
    // The old selection is clamped to the new length. Example: index 4 with a new list of 3 looks
    // becomes 2, and an empty list gives -1.
    if (selected >= static_cast<LONG>(looks->GetCount())) selected = static_cast<LONG>(looks->GetCount()) - 1;
    m_selectedLookCombo->SetSelectedIndex(-1);
    FillLookIndexes(looks->GetCount());
    m_selectedLookCombo->SetSelectedIndex(selected);
  }
  RequestUpdate(false);
}

RCPtr<LRenameSkinDlg> LControlEditDlg::OpenRenameDialog(const String& kind, const String& current, const Path& names) {
  const RCPtr<LRenameSkinDlg> dialog = OpenDesignerWindow<LRenameSkinDlg>(u"dialogRenameSkin", DialogWindowFlags);
  if (dialog) dialog->Setup(kind, current, names);
  return dialog;
}

// RenameAllInstances renames the skin identifier everywhere except in the copy and snapshot. Any
// other choice clones the skin under the new name. BranchAndRevertAllOthers then also gives this
// descriptor the snapshot's skin and reloads it.
void LControlEditDlg::RenameSkin() {
  const RCPtr<LSkinDescriptor> skin = m_descriptor->GetSkin();
  if (!skin) return;
  Path names;
  SkinUtils::GetSkinNamesForClass(m_descriptor->GetClassName(), names);
  const RCPtr<LRenameSkinDlg> dialog = OpenRenameDialog(u"Skin", skin->GetSkinName(), names);
  if (!dialog) return;
  dialog->ShowBranchChoices(true);
  if (dialog->DoModal() != 1) return;
  String name;
  LONG choice = LRenameSkinDlg::RenameAllInstances;
  if (FAILED(dialog->GetResult(name, choice))) return;
  if (choice == LRenameSkinDlg::RenameAllInstances) {
    LControlDescriptor::Descriptors skip;
    skip.AddItem(m_descriptor);
    skip.AddItem(m_snapshot);
    LControlDescriptor::RenameSkin(skin->GetIdentifier(), name, skip);
  } else {
    skin->Clone(name, false);
    if (choice == LRenameSkinDlg::BranchAndRevertAllOthers && m_snapshot && m_snapshot->GetSkin()) {
      m_descriptor->SetSkin(m_snapshot->GetSkin());
      RefreshLookListPage();
      RequestUpdate(true);
    }
    if (m_selectedLookCombo) m_selectedLookCombo->SetSelectedIndex(-1);
  }
  if (m_skinCombo) {
    // The combo is refilled with m_refreshing set, so setting its text does not count as a skin
    // switch in OnLookListCommand. The previous value is restored because the caller may itself be
    // refreshing.
    const bool refreshing = m_refreshing;
    m_refreshing = true;
    SkinUtils::GetSkinNamesForClass(m_descriptor->GetClassName(), names);
    m_skinCombo->SetItemTexts(names);
    m_skinCombo->SetText(name);
    m_refreshing = refreshing;
  }
}

void LControlEditDlg::RenameClass() {
  const String current = m_classNameBox ? m_classNameBox->GetText() : m_descriptor->GetClassName();
  Path names;
  LControlDescriptor::GetAllClassNames(names);
  const RCPtr<LRenameSkinDlg> dialog = OpenRenameDialog(u"Control Class", current, names);
  if (!dialog || dialog->DoModal() != 1) return;
  String name;
  LONG choice = LRenameSkinDlg::RenameAllInstances;
  // An empty name or one starting with "*" is refused without renaming.
  if (FAILED(dialog->GetResult(name, choice)) || name.IsEmpty() || name.StartsWith(u"*")) return;
  // The skip list is empty, so the class is renamed in every descriptor, including this editor's
  // copy and snapshot. The reload and export then show and store the new name.
  LControlDescriptor::RenameClass(current, name, LControlDescriptor::Descriptors());
  if (m_classNameBox) m_classNameBox->SetText(name);
  LoadDescriptor(m_descriptor);
  LAppEditDlg::ExportActive();
}

QVRESULT LControlEditDlg::RefreshLookListPage() {
  if (!m_descriptor) return 0;
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  const RCPtr<LSkinDescriptor> skin = m_descriptor->GetSkin();
  if (m_skinCombo) {
    Path names;
    SkinUtils::GetSkinNamesForClass(m_descriptor->GetClassName(), names);
    m_skinCombo->SetItemTexts(names);
    m_skinCombo->SetText(skin ? skin->GetSkinName() : String());
  }
  if (m_suffixCombo) {
    const RCPtr<LControlFactory> factory = GetControlFactory();
    const RCPtr<LApplicationDescriptor> application = factory ? factory->GetApplicationDescriptor() : nullptr;
    // The suffix list comes from the factory's current application skin. A missing factory or an
    // index outside the skins leaves it empty, and the combo disabled.
    const LONG current = factory ? factory->GetCurrentSkinIndex() : -1;
    RCPtr<LAppSkin> appSkin;
    if (application && current >= 0 && static_cast<ULONG>(current) < application->GetSkins().GetCount()) {
      appSkin = application->GetSkins().GetAt(static_cast<ULONG>(current));
    }
    const ULONG suffixCount = appSkin ? appSkin->GetName().Suffixes.GetCount() : 0;
    m_suffixCombo->SetEnabled(suffixCount > 0);
    m_suffixCombo->SetItemCount(0);
    if (suffixCount > 0) {
      m_suffixCombo->SetText(m_suffixCombo->GetLocalizedString(u"LABEL"));
      for (ULONG index = 0; index < suffixCount; ++index) m_suffixCombo->AddTextItem(appSkin->GetName().Suffixes.GetAt(index));
    } else {
      m_suffixCombo->SetText(u"No Active Suffixes");
    }
  }
  const ULONG lookCount = skin && skin->GetLookList() ? skin->GetLookList()->GetCount() : 0;
  if (m_lookCountLabel) {
    m_lookCountLabel->SetText(FormatSkinText(m_lookCountLabel->GetLocalizedString(u"LABEL"), u"%d Looks",
                                             {static_cast<LONG>(lookCount)}));
  }
  FillLookIndexes(lookCount);
  if (m_lookNameCombo) {
    Path names;
    LLookDescriptorBase::GetLookNames(names, false);
    m_lookNameCombo->SetItemTexts(names);
  }
  if (m_selectedLookCombo) {
    // A stale index past the looks reads as the first look.
    LONG index = m_selectedLookCombo->GetSelectedIndex();
    // Example: index 7 with 3 looks becomes 0; with no looks the selection ends at -1.
    if (index < 0 || static_cast<ULONG>(index) >= lookCount) index = 0;
    // The selection is cleared before being set again, so the last call always selects from no
    // selection.
    m_selectedLookCombo->SetSelectedIndex(-1);
    m_selectedLookCombo->SetSelectedIndex(lookCount > 0 ? index : -1);
  }
  m_refreshing = refreshing;
  return 0;
}

void LControlEditDlg::FillLookIndexes(ULONG count) {
  if (!m_selectedLookCombo) return;
  m_selectedLookCombo->SetItemCount(count);
  for (ULONG index = 0; index < count; ++index) {
    // A live control names its look indexes itself. Otherwise index 3 reads "Look Index 03:".
    const String text = m_editedControl ? m_editedControl->GetLookIndexName(static_cast<LONG>(index))
                                        : String::Format(u"Look Index %02u:", static_cast<unsigned>(index));
    m_selectedLookCombo->SetItemText(index, text);
  }
  const LONG selected = m_selectedLookCombo->GetSelectedIndex();
  if (selected >= 0 && static_cast<ULONG>(selected) < count) {
    m_selectedLookCombo->SetText(m_selectedLookCombo->GetItemAt(static_cast<ULONG>(selected))
                                     ? m_selectedLookCombo->GetItemAt(static_cast<ULONG>(selected))->ToString()
                                     : String());
  }
}

NHRESULT LControlEditDlg::OnRenameLookMenu(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  // The rename notification arrives by name from no sender. IsActivation checks that it comes from
  // this dialog's own menu.
  if (!m_descriptor || !m_lookNameCombo || !m_lookRenameMenu.IsActivation(notification)) return 0;
  const RCPtr<LControlEditDlg> keepAlive(this);
  const String current = m_lookNameCombo->GetText();
  Path names;
  LLookDescriptorBase::GetLookNames(names, true);
  String name;
  if (!RenameMenu::AskNewName(u"Look", current, names, name)) return 0;
  LLookDescriptorBase::Rename(current, name);
  // Refilling and reselecting the name combo would otherwise reach OnPropertyChanged as a look
  // change. The flag is cleared afterwards, not restored.
  m_refreshing = true;
  LLookDescriptorBase::GetLookNames(names, false);
  m_lookNameCombo->SetItemTexts(names);
  if (const RCPtr<LListBox>& list = m_lookNameCombo->GetListBox()) {
    const LONG index = list->FindItemByText(name, true);
    if (index >= 0) m_lookNameCombo->SetSelectedIndex(index);
  }
  m_refreshing = false;
  return 0;
}

NHRESULT LControlEditDlg::OnLookTabSelected(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // Any tab after the first is the override tab, where the whole look list cannot be edited.
  const bool overrides = m_lookTabs && m_lookTabs->GetSelectedIndex() > 0;
  if (const RCPtr<LLabel> header = ChildOf<LLabel>(m_lookSelectionPanel, u"labelEditLookListHeader")) {
    header->SetText(header->GetLocalizedString(overrides ? u"LABEL_OVERRIDES" : u"LABEL"));
  }
  if (m_editLookListButton) m_editLookListButton->SetEnabled(!overrides);
  return 0;
}

// Copies one panel's text descriptor to every look in the skin's list. From the look panel, each
// entry is rebuilt on a base look with its own client part and non-client list plus the copied
// text, and keeps its overrides. From the override panel, only each entry's text override is
// replaced.
NHRESULT LControlEditDlg::OnCopyTextDescriptor(const NotificationDistributorRCPtr& distributor,
                                               const ConstNotificationRCPtr&) {
  const RCPtr<LSkinDescriptor> skin = m_descriptor ? m_descriptor->GetSkin() : nullptr;
  const RCPtr<LookList> looks = skin ? skin->GetLookList() : nullptr;
  if (!looks) return 1;
  const LNotificationDistributor* sender = distributor.Get();
  const bool fromOverrides =
      m_overrideLookPanel && sender == static_cast<const LNotificationDistributor*>(m_overrideLookPanel.Get());
  const bool fromLook = m_skinLookPanel && sender == static_cast<const LNotificationDistributor*>(m_skinLookPanel.Get());
  if (!fromOverrides && !fromLook) return 1;
  ConstRCPtr<LLookTextDescriptor> source;
  if (fromLook) {
    RCPtr<LLookDescriptor> entry;
    m_skinLookPanel->GetLookDescriptor(entry);
    if (entry) source = entry->GetEffectiveTextDescriptor();
  } else {
    // The override panel has no entry of its own: its edited text, laid over a blank entry.
    const RCPtr<LLookDescriptor> probe = LLookDescriptor::Create(ConstRCPtr<LLookDescriptorBase>());
    const RCPtr<LLookDescriptor> entry =
        probe ? LLookDescriptor::Copy(ConstRCPtr<LLookDescriptor>(probe.Get()), true) : nullptr;
    if (entry && SUCCEEDED(m_overrideLookPanel->ApplyOverrides(entry))) source = entry->GetTextDescriptorOverride();
  }
  // The shared no-text and no-list values are passed on as null rather than as themselves.
  if (source.Get() == LLookTextDescriptor::GetNoText().Get()) source = nullptr;
  for (ULONG index = 0; index < looks->GetCount(); ++index) {
    const RCPtr<LLookDescriptor> entry = looks->GetAt(index);
    if (!entry) continue;
    if (fromOverrides) {
      entry->SetOverrides(entry->GetClientPartOverride(), entry->GetNonClientListOverride(), source);
      continue;
    }
    ConstRCPtr<LNonClientList> list = entry->GetEffectiveNonClientList();
    if (list.Get() == LNonClientList::GetNoList().Get()) list = nullptr;
    const RCPtr<LLookDescriptorBase> look =
        LLookDescriptorBase::GetOrCreate(entry->GetEffectiveClientPart(), list, source);
    const RCPtr<LLookDescriptor> replacement = LLookDescriptor::Create(ConstRCPtr<LLookDescriptorBase>(look.Get()));
    if (!replacement) continue;
    replacement->SetOverrides(entry->GetClientPartOverride(), entry->GetNonClientListOverride(),
                              entry->GetTextDescriptorOverride());
    // The list slot is replaced in place, so any other holder of the list sees the rebuilt entry.
    looks->GetData()[index] = replacement;
  }
  return 1;
}

void LControlEditDlg::OnIdle() {
  if (m_handlers) {
    if (const RCPtr<LRootWindow> window = GetRootWindow()) {
      // The menu bar's commands come through the window's queue.
      m_handlers->RegisterForNotification(&LControlEditDlg::OnGotoMenu, window, NID_MENU_GOTO_PARENT);
      m_handlers->RegisterForNotification(&LControlEditDlg::OnGotoMenu, window, NID_MENU_GOTO_CHILD);
      m_handlers->RegisterForNotification(&LControlEditDlg::OnFileExport, window, NID_MENU_FILE_EXPORT);
    }
  }
  LDialog::OnIdle();
}

QVRESULT LControlEditDlg::HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>&, LONG, const String& name,
                                                 MenuItemState& state) {
  // "Go to child" is enabled only when RefreshChildren found children.
  if (name == String(u"NID_MENU_GOTO_CHILD")) state.enabled = m_childNames.GetCount() > 0;
  return 0;
}

NHRESULT LControlEditDlg::OnFileExport(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  LAppEditDlg::ExportActive();
  return 0;
}

NHRESULT LControlEditDlg::OnGotoMenu(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* activation = notification ? notification->GetParameterAs<LMenuActivationParam>() : nullptr;
  // An activation without a menu, or with an index outside the menu's items, is ignored.
  if (activation == nullptr || !activation->Menu || activation->Index < 0 ||
      static_cast<ULONG>(activation->Index) >= activation->Menu->GetItemCount()) {
    return 0;
  }
  const RCPtr<LControlEditDlg> keepAlive(this);
  const LMenuItemDescriptor* item = activation->Menu->GetItems().GetAt(static_cast<ULONG>(activation->Index)).Get();
  if (item == nullptr) return 0;
  const WCHAR* name = LNotification::InternName(item->GetNotification().GetCString());
  // Both goto notifications come from the same window. The clicked item's own notification must
  // match the one received, so an activation is acted on only once.
  if (name != notification->GetInternedName()) return 0;
  if (name == LNotification::InternName(NID_MENU_GOTO_CHILD)) {
    OpenChildFromMenuItem(item);
  } else if (name == LNotification::InternName(NID_MENU_GOTO_PARENT)) {
    GotoParent();
  }
  return 0;
}

// A live parent is preferred. An unnamed descriptor counts as a top control and opens the
// application editor instead of a parent.
void LControlEditDlg::GotoParent() {
  if (m_editedControl && m_editedControl->GetParent()) {
    OpenForControl(m_editedControl->GetParent());
    return;
  }
  const RCPtr<LControlDescriptor> parent =
      m_descriptor && !m_descriptor->GetName().IsEmpty() ? m_descriptor->FindOwnerDescriptor() : nullptr;
  if (!parent) {
    // A top descriptor's parent is its application skin.
    LAppEditDlg::Open();
    return;
  }
  Path path(m_controlPath);
  // m_controlPath ends with the parent's name, so dropping the last entry gives the parent's own
  // path.
  if (path.GetCount() > 0) path.SetCount(path.GetCount() - 1);
  OpenForDescriptor(parent, path);
}

// --- Closing ---

LControlEditDlg::Path& LControlEditDlg::EditedControls() {
  // Keys of editors that closed with unsaved edits; they are listed in the last editor's save
  // prompt.
  static Path keys;
  return keys;
}

bool& LControlEditDlg::UnsavedEdits() {
  static bool unsaved = false;
  return unsaved;
}

const LControlEditDlg::Path& LControlEditDlg::GetEditedControls() { return EditedControls(); }

bool LControlEditDlg::HasUnsavedEdits() { return UnsavedEdits(); }

NHRESULT LControlEditDlg::OnDialogClosing(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  auto* closing = notification ? const_cast<LCancelArgs*>(notification->GetParameterAs<LCancelArgs>()) : nullptr;
  if (closing == nullptr) return 1;
  const RCPtr<LControlEditDlg> keepAlive(this);
  const bool edited = HasEdits();
  bool exported = false;
  LFrameworkApp* application = GetFrameworkApp();
  // Only the last open editor asks, and only when it or an earlier closed editor has unsaved
  // edits. A closing editor that is not the last is recorded below instead.
  if (OpenEditorList().GetCount() <= 1 && (edited || UnsavedEdits()) && application != nullptr) {
    String text(u"There are have been edits to this controls: ");
    if (edited) text = text + String(u"\n") + GetName();
    const Path& keys = EditedControls();
    for (ULONG index = 0; index < keys.GetCount(); ++index) text = text + String(u"\n") + keys.GetAt(index);
    text = text + String(u"Would you like to save the Skin file ? ");
    const LONG answer = application->ShowMessageBox(text, u"Save Changes ", MB_YESNOCANCEL);
    // Cancel keeps the dialog open. No closes it and keeps the edits recorded as unsaved.
    if (answer == IDCANCEL) closing->Cancel = true;
    // A save that failed, or found no application editor to save, keeps the edits' window open.
    if (answer == IDYES) {
      exported = SUCCEEDED(LAppEditDlg::ExportActive());
      closing->Cancel = !exported;
    }
  }
  if (closing->Cancel) return 1;
  // A successful export clears all records. Otherwise an edited editor adds its key so the last
  // editor can list it.
  if (exported) {
    EditedControls().SetCount(0);
    UnsavedEdits() = false;
  } else if (edited) {
    UnsavedEdits() = true;
    EditedControls().Add(GetName());
  }
  return 1;
}

NHRESULT LControlEditDlg::OnAppEditsExported(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // After an export the current copy is the saved state, so the title loses its edit marker.
  TakeSnapshot();
  EditedControls().SetCount(0);
  UnsavedEdits() = false;
  return 1;
}

// --- Helpers ---

void LControlEditDlg::Enlist(const String& key) {
  ShowAndBringForward(*this);
  SetName(key);
  OpenEditorList().AddItem(RCPtr<LControlEditDlg>(this));
  AddInternalRefs(1);
  m_listed = true;
}

void LControlEditDlg::LeaveList() {
  if (!m_listed) return;
  m_listed = false;
  OpenEditors& editors = OpenEditorList();
  for (ULONG index = 0; index < editors.GetCount(); ++index) {
    if (editors.GetAt(index).Get() != this) continue;
    RemoveInternalRefs(1);
    RCPtr<LControlEditDlg> removed;
    editors.RemoveItem(index, removed);
    return;
  }
}

// The string table, create parameters, layout and font are replaced with copies of the source's.
// Edits to the copy's tables therefore do not reach the application's descriptor through them.
RCPtr<LControlDescriptor> LControlEditDlg::MakePrivateCopy(const LControlDescriptor& source) {
  const RCPtr<LControlDescriptor> copy = source.Clone(String());
  if (source.GetStringTable()) copy->SetStringTable(ConstRCPtr<LStringTable>(source.GetStringTable()->Clone().Get()));
  if (source.GetCreateParams()) copy->SetCreateParams(source.GetCreateParams()->Clone());
  if (source.GetLayoutDescriptor()) {
    copy->SetLayoutDescriptor(new LLayoutDescriptor(*source.GetLayoutDescriptor()));
  }
  if (source.GetFont()) copy->SetFont(new LFontDescriptor(*source.GetFont()));
  return copy;
}

void LControlEditDlg::WritePagesToDescriptor() {
  // Starts from a copy of the current layout, so a panel that is missing leaves its field as
  // loaded.
  const RCPtr<LLayoutDescriptor> layout(m_descriptor->GetLayoutDescriptor()
                                            ? new LLayoutDescriptor(*m_descriptor->GetLayoutDescriptor())
                                            : new LLayoutDescriptor());
  // A panel that cannot answer leaves its record as it was.
  if (m_xPosition) m_xPosition->GetPosition(layout->XPosition);
  if (m_xSize) m_xSize->GetSize(layout->XSize);
  if (m_xMinimum) m_xMinimum->GetSizeLimit(layout->XMinimum);
  if (m_xMaximum) m_xMaximum->GetSizeLimit(layout->XMaximum);
  if (m_yPosition) m_yPosition->GetPosition(layout->YPosition);
  if (m_ySize) m_ySize->GetSize(layout->YSize);
  if (m_yMinimum) m_yMinimum->GetSizeLimit(layout->YMinimum);
  if (m_yMaximum) m_yMaximum->GetSizeLimit(layout->YMaximum);
  ReadButton(m_visibleButton, layout->Visible);
  ReadButton(m_enabledButton, layout->Enabled);
  ReadButton(m_clipButton, layout->Clip);
  ReadButton(m_scaledButton, layout->Scaled);
  m_descriptor->SetLayoutDescriptor(ConstRCPtr<LLayoutDescriptor>(layout.Get()));

  RCPtr<LFontDescriptor> font;
  bool inherits = m_descriptor->GetFontInheritsFromParent();
  // The font is stored only when the panel yields one; otherwise the descriptor's font and inherit
  // flag stay as they were.
  if (m_fontPanel && SUCCEEDED(m_fontPanel->GetFontDescriptor(font, inherits))) {
    m_descriptor->SetFontDescriptor(font.Get(), inherits);
  }

  const RCPtr<LSkinDescriptor>& skin = m_descriptor->GetSkin();
  const LONG selected = m_selectedLookCombo ? m_selectedLookCombo->GetSelectedIndex() : -1;
  // The edited look is written back only when a valid look is selected and both look panels exist.
  if (selected >= 0 && skin && skin->GetLookList() && static_cast<ULONG>(selected) < skin->GetLookList()->GetCount() &&
      m_skinLookPanel && m_overrideLookPanel) {
    RCPtr<LLookDescriptor> entry;
    m_skinLookPanel->GetLookDescriptor(entry);
    if (entry) {
      m_overrideLookPanel->ApplyOverrides(entry);
      skin->GetLookList()->GetData()[selected] = entry;
      // Re-selecting the look name would otherwise come back through OnPropertyChanged as a new
      // look choice.
      m_refreshing = true;
      SelectLookName(entry->GetBaseLook() ? entry->GetBaseLook()->GetName() : String());
      m_refreshing = false;
    }
  }

  // Empty tables, which ShowClassPage creates when there are none, are stored back as absent
  // rather than empty.
  const bool hasStrings = m_stringTable && !m_stringTable->GetEntries().empty();
  m_descriptor->SetStringTable(hasStrings ? m_stringTable : ConstRCPtr<LStringTable>());
  const bool hasParams = m_createParams && !m_createParams->GetParams().empty();
  m_descriptor->SetCreateParams(hasParams ? m_createParams : ConstRCPtr<LCreateParamTable>());
}

void LControlEditDlg::SelectLookName(const String& name) {
  if (!m_lookNameCombo) return;
  const RCPtr<LListBox>& list = m_lookNameCombo->GetListBox();
  const LONG index = list ? list->FindItemByText(name, true) : -1;
  if (index >= 0) {
    m_lookNameCombo->SetSelectedIndex(index);
    return;
  }
  // A name not in the list is shown as text with no item selected.
  m_lookNameCombo->SetSelectedIndex(-1);
  m_lookNameCombo->SetText(name);
}

ULONG LControlEditDlg::ReskinAndPropagate() {
  // Without a live control, there is nothing to reskin and only propagation runs.
  if (!m_editedControl) return PropagateEdits();
  const RCPtr<LRootWindow> window = m_editedControl->GetRootWindow();
  if (!window) {
    // The control left the screen: the dialog goes on with the descriptor alone.
    const ConstRCPtr<LControlDescriptor> descriptor = m_editedControl->GetDescriptor();
    // The control is forgotten, so later updates take the no-control path and the info label no
    // longer names a runtime class.
    m_editedControl = nullptr;
    if (descriptor) ShowControlInfo(*descriptor, nullptr);
    return PropagateEdits();
  }
  IWindowOSServices* services = window->GetOSWindow();
  const bool active = services != nullptr && services->IsActive();
  // When the window is active, the hover is cleared before applying and the focus is handed back
  // afterwards.
  if (active) ResetHover(*window);
  ULONG count = 0;
  // A failed apply skips propagation, so the count stays 0. The window is still repainted.
  if (m_editedControl->ApplyDescriptor(m_descriptor) >= 0) count = PropagateEdits();
  window->InvalidateAll();
  if (active) RefocusAfterUpdate(*window);
  return count;
}

void LControlEditDlg::RefreshChildren() {
  // m_childNames holds the direct children's names, with an empty name for a null entry.
  // HandleMenuNotification reads it.
  m_childNames.SetCount(0);
  const RCPtr<LSkinDescriptor>& skin = m_descriptor ? m_descriptor->GetSkin() : RCPtr<LSkinDescriptor>();
  if (skin && skin->GetSubControls()) {
    const LSkinDescriptor::SubControls& children = *skin->GetSubControls();
    for (ULONG index = 0; index < children.GetCount(); ++index) {
      m_childNames.Add(children.GetAt(index) ? children.GetAt(index)->GetName() : String());
    }
  }
  const RCPtr<LMenuDescriptor> topMenu = m_mainMenu ? m_mainMenu->GetTopMenu(1) : nullptr;
  if (!topMenu) return;
  // The second top menu is cloned, its second item emptied and refilled with the child tree, and
  // the clone set back in place of the original.
  const RCPtr<LMenuDescriptor> copy = topMenu->Clone();
  if (copy->GetItemCount() < 2) return;
  const RCPtr<LMenuItemDescriptor> heading = copy->GetItems().GetAt(1);
  heading->Clear();
  FillGotoChildMenu(*heading, m_descriptor.Get());
  m_mainMenu->SetTopMenu(1, ConstRCPtr<LMenuDescriptor>(copy.Get()));
}

// The siblings named before this descriptor in its parent's list, in order. They are passed to the
// position and size panels. Example: siblings [a, b, this, d] give [a, b]. A top descriptor or one
// without a parent gives none.
LControlEditDlg::Path LControlEditDlg::ReferenceNames() const {
  Path names;
  if (!m_descriptor || m_descriptor->GetName().IsEmpty()) return names;
  const RCPtr<LControlDescriptor> parent = m_descriptor->FindOwnerDescriptor();
  const RCPtr<LSkinDescriptor>& skin = parent ? parent->GetSkin() : RCPtr<LSkinDescriptor>();
  if (!skin || !skin->GetSubControls()) return names;
  const LSkinDescriptor::SubControls& siblings = *skin->GetSubControls();
  for (ULONG index = 0; index < siblings.GetCount(); ++index) {
    const RCPtr<LControlDescriptor>& sibling = siblings.GetAt(index);
    const String name = sibling ? sibling->GetName() : String();
    if (name == m_descriptor->GetName()) break;
    names.Add(name);
  }
  return names;
}

void LControlEditDlg::ShowLayout() {
  const ConstRCPtr<LLayoutDescriptor>& current = m_descriptor->GetLayoutDescriptor();
  const RCPtr<LLayoutDescriptor> layout(current ? new LLayoutDescriptor(*current) : new LLayoutDescriptor());
  const bool topLevel = m_descriptor->GetName().IsEmpty();
  // A control without name is placed in its window: it cannot dock to a sibling.
  if (topLevel) {
    layout->XPosition.Docked = false;
    layout->YPosition.Docked = false;
  }
  // The adjusted layout is stored in the copy, so WritePagesToDescriptor later starts from the
  // undocked version.
  m_descriptor->SetLayoutDescriptor(ConstRCPtr<LLayoutDescriptor>(layout.Get()));
  ShowButton(m_clipButton, layout->Clip);
  ShowButton(m_visibleButton, layout->Visible);
  ShowButton(m_enabledButton, layout->Enabled);
  ShowButton(m_scaledButton, layout->Scaled);

  const Path references = ReferenceNames();
  if (m_xPosition) m_xPosition->SetPosition(layout->XPosition, references, topLevel);
  if (m_xSize) m_xSize->SetSize(layout->XSize, references, topLevel);
  if (m_xMinimum) m_xMinimum->SetSizeLimit(layout->XMinimum);
  SetPanelLabel(m_xMaximum, nullptr, u"X Max Size To Control");
  if (m_xMaximum) m_xMaximum->SetSizeLimit(layout->XMaximum);
  SetPanelLabel(m_yPosition, u"LABEL_Y_POSITION", nullptr);
  if (m_yPosition) m_yPosition->SetPosition(layout->YPosition, references, topLevel);
  SetPanelLabel(m_ySize, u"LABEL_Y_SIZE_TO_CONTROL", nullptr);
  if (m_ySize) m_ySize->SetSize(layout->YSize, references, topLevel);
  LayoutSizeLimit yMinimum;
  LayoutSizeLimit yMaximum;
  layout->GetSizeDescriptors(1, yMinimum, yMaximum);
  SetPanelLabel(m_yMinimum, nullptr, u"Y Min Size To Control");
  if (m_yMinimum) m_yMinimum->SetSizeLimit(yMinimum);
  SetPanelLabel(m_yMaximum, nullptr, u"Y Max Size To Control");
  if (m_yMaximum) m_yMaximum->SetSizeLimit(yMaximum);

  if (m_fontPanel) {
    RCPtr<LFontDescriptor> inherited;
    RCPtr<LFontDescriptor> base;
    GetInheritedFonts(inherited, base);
    const ConstRCPtr<LFontDescriptor> font =
        m_descriptor->GetFont() ? m_descriptor->GetFont() : ConstRCPtr<LFontDescriptor>(new LFontDescriptor());
    // The inherit flag is always shown as off for a top-level descriptor, whatever the descriptor
    // holds.
    m_fontPanel->SetFontDescriptor(font, ConstRCPtr<LFontDescriptor>(base.Get()), inherited,
                                   !topLevel && m_descriptor->GetFontInheritsFromParent());
  }
}

// A panel's label is either of two names. A string id picks the localized text; otherwise the
// literal text is shown.
void LControlEditDlg::SetPanelLabel(const RCPtr<LSizeOrPositionPanel>& panel, const WCHAR* stringId,
                                    const WCHAR* text) {
  RCPtr<LLabel> label = ChildAs<LLabel>(panel.Get(), u"labelSizeToControl");
  if (!label) label = ChildAs<LLabel>(panel.Get(), u"labelPositionToControl");
  if (!label) return;
  label->SetText(stringId ? label->GetLocalizedString(stringId) : String(text));
}

void LControlEditDlg::ShowClassPage() {
  if (m_classNameBox) m_classNameBox->SetText(m_descriptor->GetClassName());
  // Missing tables are replaced by empty ones, so the panels always have a table to edit.
  // WritePagesToDescriptor drops them again while they stay empty.
  m_createParams = m_descriptor->GetCreateParams() ? m_descriptor->GetCreateParams()
                                                   : ConstRCPtr<LCreateParamTable>(LCreateParamTable::Create(LCreateParamTable::ParamMap()).Get());
  if (m_createParamsPanel) m_createParamsPanel->SetCreateParamTable(m_createParams);
  m_stringTable = m_descriptor->GetStringTable() ? m_descriptor->GetStringTable()
                                                 : ConstRCPtr<LStringTable>(new LStringTable(LStringTable::EntryMap()));
  if (m_stringsPanel) m_stringsPanel->SetStringTable(m_stringTable);
  if (m_childrenPanel) m_childrenPanel->SetControlDescriptor(m_descriptor);
}

void LControlEditDlg::ShowControlInfo(const LControlDescriptor& descriptor, const LControl* control) {
  if (!m_controlInfoLabel) return;
  // The descriptor's class is followed by the live control's class in braces, or by a placeholder
  // when there is no live control.
  const String classText =
      descriptor.GetClassName() + String(u"  {") + RuntimeClassName(control) + String(u"}");
  m_controlInfoLabel->SetText(FormatSkinText(m_controlInfoLabel->GetLocalizedString(u"LABEL"),
                                             u"Control: %s   Class: %s", {descriptor.GetName(), classText}));
}

}  // namespace Qv
