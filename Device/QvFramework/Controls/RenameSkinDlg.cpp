/*
 * Implements the rename dialog. Initialize looks up its text boxes and choice buttons, makes the
 * current name read-only, selects the rename choice, disables OK and watches the new-name box.
 * Setup, called before the dialog runs, hides the branch choices and stores the kind and the names
 * in use. While it runs, each text change enables OK only for a non-empty name not among those
 * names. Idle and timer ticks keep the title in step with whether the branch choices show.
 * GetNewName and GetResult read the typed name back and fail when it is taken.
 */
#include "Device/QvFramework/Controls/RenameSkinDlg.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

template <class T>
RCPtr<T> ChildAs(const LControl& dialog, const WCHAR* name) {
  // Null when the child is not a T; Initialize then leaves that control out.
  return RCPtr<T>(dynamic_cast<T*>(dialog.GetChild(name).Get()));
}

}  // namespace

LRenameSkinDlg::~LRenameSkinDlg() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LRenameSkinDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LRenameSkinDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                   const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LRenameSkinDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<RenameHandlers>(new RenameHandlers(this));
  m_currentName = ChildAs<LTextBox>(*this, u"textBoxCurrentSkinName");
  if (m_currentName) m_currentName->SetReadOnly(true);
  m_newName = ChildAs<LTextBox>(*this, u"textBoxNewSkinName");
  m_renameChoice = ChildAs<LButton>(*this, u"buttonRenameAllInstances");
  m_branchChoice = ChildAs<LButton>(*this, u"buttonBranchToNewSkin");
  m_branchAndRevertChoice = ChildAs<LButton>(*this, u"buttonBranchAndRevertAllOthers");
  m_okButton = ChildAs<LButton>(*this, u"buttonOK");
  if (m_newName) {
    m_handlers->RegisterForNotification(&LRenameSkinDlg::OnNewNameChanged, m_newName, NID_TEXTBOX_TEXT_CHANGE);
  }
  if (m_renameChoice) m_renameChoice->SetOn(true);
  // OK stays disabled until a free, non-empty name is typed.
  if (m_okButton) m_okButton->SetEnabled(false);
  // Lets OnIdle run, which keeps the title current.
  EnableIdle();
  return 0;
}

void LRenameSkinDlg::OnIdle() {
  ShowTitle();
  LDialog::OnIdle();
}

void LRenameSkinDlg::OnTimer() { ShowTitle(); }

QVRESULT LRenameSkinDlg::Setup(const String& kind, const String& currentName, const Names& namesInUse) {
  // With the branch choices hidden, the title reads "Rename " followed by the kind.
  ShowBranchChoices(false);
  m_kind = kind;
  m_namesInUse = namesInUse;
  return m_currentName ? m_currentName->SetText(currentName) : E_FAIL;
}

void LRenameSkinDlg::ShowBranchChoices(bool show) {
  for (const RCPtr<LButton>& choice : {m_renameChoice, m_branchChoice, m_branchAndRevertChoice}) {
    if (choice) choice->SetVisible(show);
  }
}

QVRESULT LRenameSkinDlg::GetResult(String& name, LONG& choice) const {
  // The branch choice wins over branch-and-revert, and rename-all is the fallback. The choice is
  // written even when the call fails.
  choice = m_branchChoice && m_branchChoice->IsOn()                     ? BranchToNewSkin
           : m_branchAndRevertChoice && m_branchAndRevertChoice->IsOn() ? BranchAndRevertAllOthers
                                                                       : RenameAllInstances;
  // A taken name leaves the name output unchanged.
  if (!IsNewNameFree()) return E_FAIL;
  name = m_newName->GetText();
  return 0;
}

QVRESULT LRenameSkinDlg::GetNewName(String& name) const {
  // The name is written even when it is taken; only the result tells.
  name = m_newName ? m_newName->GetText() : String();
  return IsNewNameFree() ? 0 : E_FAIL;
}

LONG LRenameSkinDlg::FindName(const Names& names, const String& text) {
  for (ULONG index = 0; index < names.GetCount(); ++index) {
    // Returns the index of the first equal name; -1 means the name is free.
    if (names.GetAt(index).Equals(text)) return static_cast<LONG>(index);
  }
  return -1;
}

LRenameSkinDlg::String LRenameSkinDlg::GetTitle() const {
  // Branching only counts when the branch choice is visible and has a positive size. Otherwise a
  // kind of "Visual Part" gives "Rename Visual Part".
  const bool branching = m_branchChoice && m_branchChoice->IsVisible() && m_branchChoice->GetSize().x > 0 &&
                         m_branchChoice->GetSize().y > 0;
  return branching ? String(u"Rename/Branch Skin") : String(u"Rename ") + m_kind;
}

NHRESULT LRenameSkinDlg::OnNewNameChanged(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  if (m_okButton && m_newName) m_okButton->SetEnabled(!m_newName->GetText().IsEmpty() && IsNewNameFree());
  return 1;
}

void LRenameSkinDlg::ShowTitle() {
  const RCPtr<LRootWindow>& window = GetRootWindow();
  if (!window) return;
  const String title = GetTitle();
  // Compared with the dialog's own text, so the caption and the OS window text are set only when
  // the title changes, not on every tick.
  if (GetText() == title) return;
  SetText(title);
  window->SetCaption(title);
  if (IWindowOSServices* services = window->GetOSWindow()) services->SetWindowText(title);
}

// False when there is no new-name box, so GetResult never reads through a null box.
bool LRenameSkinDlg::IsNewNameFree() const { return m_newName && FindName(m_namesInUse, m_newName->GetText()) == -1; }

}  // namespace Qv
