#include "Device/QvFramework/Controls/ControlEditDlg.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/CppRuntime.h"

#include <typeinfo>

namespace Qv {

namespace {

using String = LControl::String;

template <class T>
RCPtr<T> ChildAs(const LControl* parent, const WCHAR* name) {
  return parent ? RCPtr<T>(dynamic_cast<T*>(parent->GetChild(name).Get())) : RCPtr<T>();
}

template <class T>
RCPtr<T> PageAs(const RCPtr<LTabControl>& tabs, const WCHAR* name) {
  return tabs ? RCPtr<T>(dynamic_cast<T*>(tabs->GetPage(name).Get())) : RCPtr<T>();
}

void ShowAndBringForward(const LControl& control) {
  const RCPtr<LRootWindow>& window = control.GetRootWindow();
  IWindowOSServices* services = window ? window->GetOSWindow() : nullptr;
  if (services == nullptr) return;
  services->ShowWindow(SW_SHOWNORMAL);
  services->BringToTop();
}

// The live control's class as the info label shows it.
String RuntimeClassName(const LControl* control) {
  if (control == nullptr) return u"<No Runtime Control Being Edited>";
  return String(Platform::ToUtf16(Platform::ReadableTypeName(typeid(*control))).c_str());
}

}  // namespace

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

QVRESULT LControlEditDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<EditHandlers>(new EditHandlers(this));
  m_controlInfoLabel = ChildAs<LLabel>(this, u"controlInfoLabel");
  m_tabControl = ChildAs<LTabControl>(this, u"tabControl");
  m_classPage = PageAs<LScrollView>(m_tabControl, u"class");
  m_layoutPage = PageAs<LScrollView>(m_tabControl, u"layout");
  m_lookListPage = PageAs<LScrollView>(m_tabControl, u"looklist");
  return result;
}

void LControlEditDlg::OnDialogClosed() { LeaveList(); }

QVRESULT LControlEditDlg::CheckUnique() {
  LeaveList();
  return LDialog::CheckUnique();
}

// --- The open editors ---

const LControlEditDlg::OpenEditors& LControlEditDlg::GetOpenEditors() { return OpenEditorList(); }

LControlEditDlg::OpenEditors& LControlEditDlg::OpenEditorList() {
  static OpenEditors editors;
  return editors;
}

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
    if (each->GetName() == key) {
      ShowAndBringForward(*each);
      return each;
    }
  }
  const RCPtr<LControlEditDlg> dialog = OpenDesignerWindow<LControlEditDlg>(u"dialogControlEditor", EditorWindowFlags);
  if (!dialog) return nullptr;
  LBusyMessage busy(u"Loading Control Edit Dialog...");
  dialog->Enlist(key);
  dialog->m_controlPath = path;
  dialog->LoadDescriptor(descriptor);
  dialog->TakeSnapshot();
  return dialog;
}

RCPtr<LControlEditDlg> LControlEditDlg::OpenForControl(const RCPtr<LControl>& control) {
  LBusyMessage busy(u"Loading Control Edit Dialog...");
  if (const RCPtr<LControlEditDlg> open = FindOpenForControl(control.Get())) {
    ShowAndBringForward(*open);
    return open;
  }
  if (!control) return nullptr;
  const RCPtr<LControlEditDlg> dialog = OpenDesignerWindow<LControlEditDlg>(u"dialogControlEditor", EditorWindowFlags);
  if (!dialog) return nullptr;
  dialog->Enlist(MakeEditorKey(control->GetDescriptor().Get()));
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

bool LControlEditDlg::CloseAll() {
  const ULONG count = OpenEditorList().GetCount();
  for (ULONG index = count; index-- > 0;) {
    if (index >= OpenEditorList().GetCount()) continue;
    const RCPtr<LControlEditDlg> dialog = OpenEditorList().GetAt(index);
    const RCPtr<LRootWindow> window = dialog->GetRootWindow();
    if (window && window->GetModalChild()) {
      if (IWindowOSServices* services = window->GetModalChild()->GetOSWindow()) services->BringToTop();
      return false;
    }
    if (!dialog->EndDialog(0)) return false;
    if (window) window->OnIdle(true);
  }
  return true;
}

// --- Loading ---

QVRESULT LControlEditDlg::SetEditedControl(const RCPtr<LControl>& control) {
  if (!control) return E_FAIL;
  m_editedControl = control;
  if (control->GetDescriptor()) ShowControlInfo(*control->GetDescriptor(), control.Get());
  return 0;
}

QVRESULT LControlEditDlg::LoadDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_FAIL;
  const RCPtr<LControlDescriptor> current = descriptor->FindInOwner();
  if (!current) return E_FAIL;
  m_descriptor = MakePrivateCopy(*current);
  ShowControlInfo(*m_descriptor, m_editedControl.Get());
  return 0;
}

void LControlEditDlg::TakeSnapshot() {
  m_snapshot = m_descriptor ? MakePrivateCopy(*m_descriptor) : nullptr;
  UpdateTitle(0);
}

bool LControlEditDlg::HasEdits() const { return m_descriptor && !m_descriptor->Equals(m_snapshot.Get()); }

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

void LControlEditDlg::ShowControlInfo(const LControlDescriptor& descriptor, const LControl* control) {
  if (!m_controlInfoLabel) return;
  const String classText =
      descriptor.GetClassName() + String(u"  {") + RuntimeClassName(control) + String(u"}");
  m_controlInfoLabel->SetText(FormatSkinText(m_controlInfoLabel->GetLocalizedString(u"LABEL"),
                                             u"Control: %s   Class: %s", {descriptor.GetName(), classText}));
}

}  // namespace Qv
