// The designer's dialog asking for a new, unused name of a skin, a control class, a look, a visual
// part or a non-client list. It shows the current name, enables OK only while the typed name is
// neither empty nor among the names in use (compared exactly: another letter case is a new name),
// and for a skin offers three choices: rename every use, branch the edited control to a new skin,
// or branch and revert all other uses. It only collects the answer; the caller applies it.
//
// A template that lacks one of the six named children still gives a working dialog: what is
// missing is left alone, the new name is refused (E_FAIL) without its box, and without the branch
// choice the title is the plain rename one. UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LRenameSkinDlg : public LDialog {
 public:
  using RenameHandlers = LNotificationHandler<LRenameSkinDlg>;
  using Names = StringArrayT<WCHAR, char>;
  // The choice codes of GetResult.
  static constexpr LONG RenameAllInstances = 0;
  static constexpr LONG BranchToNewSkin = 1;
  static constexpr LONG BranchAndRevertAllOthers = 2;

  using LDialog::LDialog;
  ~LRenameSkinDlg() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LDialog's (a negative result is returned); binds the six children, makes the current name
  // read-only, hears the new name's changes, chooses "rename all instances" and disables OK. 0.
  QVRESULT Initialize() override;
  // The title, then the control's idle work.
  void OnIdle() override;
  // The title at each idle pass.
  void OnTimer() override;

  // Hides the three choices, keeps the kind word and a copy of the names in use, and shows the
  // current name: the result of that text change; E_FAIL without the current name box.
  QVRESULT Setup(const String& kind, const String& currentName, const Names& namesInUse);
  // Shows (true) or hides the three choices.
  void ShowBranchChoices(bool show);
  // The choice (branch first, then branch and revert, else rename all); then the new name into
  // name and 0 when it is not in use; E_FAIL, name unchanged, when it is or without its box.
  QVRESULT GetResult(String& name, LONG& choice) const;
  // The new name's text into name in every case (emptied without its box); 0 when it is not in
  // use, else E_FAIL (also without the box).
  QVRESULT GetNewName(String& name) const;
  // The index of the first name equal to the text code unit for code unit; -1 when none.
  static LONG FindName(const Names& names, const String& text);
  // "Rename/Branch Skin" while the branch choice shows with a size, else "Rename " and the kind.
  String GetTitle() const;

  // The new name changed: OK enabled exactly while it is neither empty nor in use. 1.
  NHRESULT OnNewNameChanged(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

 private:
  // Gives the title to the dialog's text and its window's caption, when it has a window.
  void ShowTitle();
  // Whether the new name box exists and holds a name not in use.
  bool IsNewNameFree() const;

  RCPtr<RenameHandlers> m_handlers;
  RCPtr<LTextBox> m_currentName;
  RCPtr<LTextBox> m_newName;
  RCPtr<LButton> m_renameChoice;
  RCPtr<LButton> m_branchChoice;
  RCPtr<LButton> m_branchAndRevertChoice;
  RCPtr<LButton> m_okButton;
  String m_kind;
  Names m_namesInUse;
};

}  // namespace Qv
