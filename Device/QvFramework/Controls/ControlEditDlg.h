// The designer's control editor: one window per control skin, opened for a descriptor (no control
// on screen) or for a live control. Every open editor is listed process-wide under its editor key
// (the dialog's name), so that opening the same control skin again brings its window forward. The
// dialog edits a private copy of the application's descriptor and counts as edited while that
// copy differs from the snapshot taken when it loaded.
//
// The list holds one reference on each editor, counted as the dialog's internal reference: an
// editor whose window goes without EndDialog leaves the list when the window lets go of it. UI
// thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

class LControlEditDlg : public LDialog {
 public:
  using EditHandlers = LNotificationHandler<LControlEditDlg>;
  using Path = StringArrayT<WCHAR, char>;
  using OpenEditors = RCPtrArray<LControlEditDlg, 1, 0>;

  using LDialog::LDialog;
  ~LControlEditDlg() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LDialog's (a negative result is returned), then the handler table, the children of the
  // template that are present (a missing one leaves its field empty) and the closing handler.
  QVRESULT Initialize() override;
  // Leaves the list of open editors.
  void OnDialogClosed() override;
  // The list's reference is the last: the editor leaves the list, then detaches as controls do.
  QVRESULT CheckUnique() override;

  // --- The open editors ---
  // The class text of the descriptor's skin identifier and "|" ("ROOT|" for an application skin's
  // control), the skin text, "|" and the control's name; empty for null or a descriptor without
  // identifier.
  static String MakeEditorKey(const LControlDescriptor* descriptor);
  // The open editor of the descriptor's key, brought forward, or a new one loaded from the
  // application's current version of it, with a copy of the path. Null for null, and when the
  // template makes no control editor.
  static RCPtr<LControlEditDlg> OpenForDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor, const Path& path);
  // The same for a live control: the editor of its descriptor's key, else a new one editing it.
  static RCPtr<LControlEditDlg> OpenForControl(const RCPtr<LControl>& control);
  // The open editor named by the key of the control's descriptor; null for null or none.
  static RCPtr<LControlEditDlg> FindOpenForControl(const LControl* control);
  // The path of a live control: its application skin's name, then the names of its ancestors from
  // the top down (its own name left out). Emptied first.
  static void BuildControlPath(const LControl* control, Path& path);
  static bool IsAnyOpen();
  static const OpenEditors& GetOpenEditors();
  // Ends every open editor, the last opened first: false, and nothing more closed, at the first
  // whose window has a modal window above it (brought forward) or whose ending was refused.
  static bool CloseAll();

  // --- Loading ---
  // The edited control and the info label: E_FAIL for null.
  QVRESULT SetEditedControl(const RCPtr<LControl>& control);
  // The private copy of the application's current version of the descriptor (with its own string
  // and create-parameter tables, layout and font) and the info label. E_FAIL for null or when the
  // application holds no such descriptor.
  QVRESULT LoadDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor);
  // The snapshot becomes a private copy of the edited descriptor; the title loses its mark.
  void TakeSnapshot();
  // The skin identifier ("ROOT" for a descriptor without name), the class and the name, marked
  // "(*count) " while the edited descriptor differs from the snapshot; given to the dialog's text
  // and its window's title.
  void UpdateTitle(ULONG count);
  // True while the edited descriptor differs from the snapshot.
  bool HasEdits() const;

  const RCPtr<LControl>& GetEditedControl() const { return m_editedControl; }
  const RCPtr<LControlDescriptor>& GetEditedDescriptor() const { return m_descriptor; }
  const Path& GetControlPath() const { return m_controlPath; }

 private:
  static OpenEditors& OpenEditorList();
  // Shows the window, brought forward, names the dialog with the key and lists it.
  void Enlist(const String& key);
  // The descriptor's private copy: its own tables, layout and font.
  static RCPtr<LControlDescriptor> MakePrivateCopy(const LControlDescriptor& source);
  // "controlInfoLabel" filled from a descriptor and the live control's type (none: null).
  void ShowControlInfo(const LControlDescriptor& descriptor, const LControl* control);
  // Takes the dialog out of the list, dropping the list's reference.
  void LeaveList();

  RCPtr<EditHandlers> m_handlers;
  RCPtr<LControl> m_editedControl;
  RCPtr<LControlDescriptor> m_snapshot;
  RCPtr<LControlDescriptor> m_descriptor;
  RCPtr<LTabControl> m_tabControl;
  RCPtr<LScrollView> m_classPage;
  RCPtr<LScrollView> m_layoutPage;
  RCPtr<LScrollView> m_lookListPage;
  RCPtr<LLabel> m_controlInfoLabel;
  Path m_controlPath;
  bool m_listed = false;
};

}  // namespace Qv
