// The application editor ("dialogAppSkinEditor" of the designer skin): edits a deep copy of the
// control factory's application descriptor, the working descriptor, and hands it back to the
// factory after every change, re-applying the skin when the changed skin is the running one. It
// shows the application's name, its skins, and the font, root controls and string table of the
// selected skin; its menu bar opens the control editor for a root control, exports, and exports and
// imports the string tables as localisation spreadsheets. At most one
// editor exists, held by a process-wide reference that counts as the dialog's own.
//
// The title carries "(*)" while the working descriptor differs from the baseline taken at opening
// and after each successful export, or strings were imported since. Closing with such edits asks
// whether to save them.
//
// UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Controls/AppChildrenPanel.h"
#include "Device/QvFramework/Controls/AppSkinsPanel.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

namespace Qv {

// A deep copy of the descriptor: its name, locales and font, and a copy of each skin
// (LAppSkin::CopyFrom) in order. Null for null.
RCPtr<LApplicationDescriptor> CloneApplicationDescriptor(const RCPtr<LApplicationDescriptor>& source);

class LAppEditDlg : public LDialog {
 public:
  using AppEditHandlers = LNotificationHandler<LAppEditDlg>;

  using LDialog::LDialog;
  ~LAppEditDlg() override;

  // The open editor, shown and brought to the top; else a new one, from the template of the
  // designer skin, filled from the factory's descriptor. Null when no window results, or its top
  // control is no application editor.
  static RCPtr<LAppEditDlg> Open();
  // The open editor; null when there is none.
  static RCPtr<LAppEditDlg> GetOpen();
  // The open editor's ExportSkins, answering the save's result; E_FAIL without an open editor.
  static QVRESULT ExportActive();

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Every query answers 0: the string-table command enabled, go-to-child while there are roots.
  QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                  MenuItemState& state) override;
  // The dialog's (its result returned at the end, whatever it was); then the children the editor
  // works with, each only when of its kind, and their handlers.
  QVRESULT Initialize() override;
  // The last outside reference gone: the process-wide reference lets go, then the control detaches.
  QVRESULT CheckUnique() override;

  // Ends the dialog with 0 and lets its window go at once: false when the close was refused.
  bool Close();
  // Shows the skin in the font, children and string-table panels and fills the go-to-child menu.
  void SelectSkin(const RCPtr<LAppSkin>& appSkin);
  // "Edit Application: " and the name, "(*)" after it while there are unsaved edits.
  void UpdateTitle();
  // Has the factory save the working descriptor and, when that worked, writes the class list, the
  // registration header and the skeletons, posts "NID_APP_EDITS_EXPORTED", clears the imported
  // flag and takes a new baseline. A failed save is shown in a message box and changes nothing:
  // the edits stay unsaved. The save's result.
  QVRESULT ExportSkins();
  // The control editor for the root of that name: of the running control while the selected skin
  // is the running one and a window shows it; else, in the selected skin, of a new window made
  // for the root when live, or of the descriptor under the skin's path (also kept,
  // GetControlEditorTarget). Null when the skin has no such root.
  RCPtr<LControlEditDlg> OpenControlEditor(const String& name, bool live);

  // What the last OpenControlEditor resolved: the root descriptor (null when none) and its path
  // (the skin's text form).
  const RCPtr<LControlDescriptor>& GetControlEditorTarget() const { return m_editorTarget; }
  const StringArrayT<WCHAR, char>& GetControlEditorPath() const { return m_editorPath; }

  const RCPtr<LApplicationDescriptor>& GetWorkingDescriptor() const { return m_working; }
  const RCPtr<LMainMenu>& GetMainMenu() const { return m_mainMenu; }
  const RCPtr<LFontSelectionPanel>& GetFontPanel() const { return m_fontPanel; }
  const RCPtr<LControlEditStringPropertyPanel>& GetStringTablePanel() const { return m_stringTablePanel; }
  const RCPtr<LAppChildrenPanel>& GetChildrenPanel() const { return m_childrenPanel; }
  const RCPtr<LAppSkinsPanel>& GetSkinsPanel() const { return m_skinsPanel; }
  const RCPtr<LTextBox>& GetNameBox() const { return m_nameBox; }
  const StringArrayT<WCHAR, char>& GetChildNames() const { return m_childNames; }
  bool HasUnsavedEdits() const;
  // Strings were imported: closing asks even when the descriptors compare equal.
  void SetImported(bool imported) { m_imported = imported; }
  bool IsImported() const { return m_imported; }
  bool IsActiveSkin() const { return m_activeSkin; }

 private:
  void TakeBaseline();
  // Subscribes the menu bar's go-to-child, export and string-table commands at the window's queue.
  void RegisterMenuCommands();
  // The working descriptor to the factory, the skin re-applied when it is the running one, the
  // title updated.
  void ApplyWorkingDescriptor();
  // The application's current skin index when it names a skin of the working descriptor, else -1.
  LONG GetValidCurrentSkinIndex() const;

  NHRESULT OnAppNameValidating(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);
  NHRESULT OnPanelValueChange(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  NHRESULT OnSkinSelectionChange(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);
  NHRESULT OnFontChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The top control of a window that shows the selected skin's root of that name; null when none.
  RCPtr<LControl> FindRunningRoot(const String& name) const;
  NHRESULT OnGotoChild(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnExport(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The string tables to a spreadsheet file the user names. 1: the command ends here.
  NHRESULT OnExportStringTables(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  // A spreadsheet's texts into copies of the tables; rows applied mark the edits unsaved. 0.
  NHRESULT OnImportStringTables(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);

  RCPtr<AppEditHandlers> m_handlers;
  RCPtr<LMainMenu> m_mainMenu;
  RCPtr<LFontSelectionPanel> m_fontPanel;
  RCPtr<LControlEditStringPropertyPanel> m_stringTablePanel;
  RCPtr<LAppChildrenPanel> m_childrenPanel;
  RCPtr<LAppSkinsPanel> m_skinsPanel;
  RCPtr<LTextBox> m_nameBox;
  StringArrayT<WCHAR, char> m_childNames;
  RCPtr<LApplicationDescriptor> m_working;
  RCPtr<LApplicationDescriptor> m_baseline;
  bool m_activeSkin = false;
  bool m_imported = false;
  bool m_updating = false;
  RCPtr<LControlDescriptor> m_editorTarget;
  StringArrayT<WCHAR, char> m_editorPath;
};

}  // namespace Qv
