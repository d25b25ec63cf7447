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
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/LookEditPanel.h"
#include "Device/QvFramework/Controls/RenameMenu.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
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

  // --- Children ---
  // Go-to-child menus nest no deeper than this; skin files can nest descriptors without end.
  static constexpr ULONG MaxChildMenuDepth = 16;
  // Appends to menu one "NID_MENU_GOTO_CHILD" item per child of the descriptor, labelled with the
  // child's name, whose submenu holds the child's own children. A descriptor already on the way
  // down gets no submenu, nor does one at MaxChildMenuDepth.
  static void FillGotoChildMenu(LMenuDescriptor& menu, const LControlDescriptor* descriptor);
  // The editor of the named child: of the edited control's live child when it has one, else of
  // the edited descriptor's child, the control path rebuilt from the live control first. Null
  // when neither has such a child.
  RCPtr<LControlEditDlg> OpenChild(const String& name);
  // The editor of the descendant a go-to-child item stands for (the labels of the item and its
  // enclosing items below the heading item, deepest last): of the live control when every label
  // names a live child, else of the descriptor reached through the edited descriptor's children.
  // Null for null, a heading item, or a label no descriptor child has.
  RCPtr<LControlEditDlg> OpenChildFromMenuItem(const LMenuItemDescriptor* item);

  // --- Fonts ---
  // A new descriptor of the live control's current font (family, size, style).
  static RCPtr<LFontDescriptor> GetControlFontDescriptor(const LControl* control);
  // The fonts along a path (application skin name, then the names down to the parent): base is
  // the system font under the application skin's font, inherited that under the fonts of the
  // descriptors the path names, in path order. Both untouched when the path names no skin.
  static void ResolveFontsFromPath(const Path& path, RCPtr<LFontDescriptor>& inherited, RCPtr<LFontDescriptor>& base);
  // With a live control: base the system font, inherited its parent's font (base without one);
  // else resolved from the control path.
  void GetInheritedFonts(RCPtr<LFontDescriptor>& inherited, RCPtr<LFontDescriptor>& base) const;
  // The live control's font, else the edited descriptor's font over the inherited one.
  RCPtr<LFontDescriptor> GetEffectiveFont() const;

  // --- Edits ---
  // The update of the dialog's own requests: the pages written into the edited descriptor, the
  // live control reskinned, the edit propagated to the application's descriptors, the pages
  // reloaded for the reload request, and "NID_CONTROL_EDIT_DLG_DESCRIPTOR_UPDATED" posted to the
  // application centre. Another dialog's update reloads this one; another dialog's requests are
  // ignored. 0.
  NHRESULT OnEditRequest(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // OnEditRequest at once with this dialog's request, with or without reload.
  NHRESULT RequestUpdate(bool reload);
  // Every other descriptor of the edited skin takes its looks, every other descriptor of the
  // control its settings (the edited descriptor and the snapshot left alone): how many control
  // descriptors besides the application's own version of the control took the settings.
  ULONG PropagateEdits();
  // A page's change (none while the dialog fills its pages): a chosen look name loads that look
  // into both look panels and updates; any other change updates, reloading for the children page.
  NHRESULT OnPropertyChanged(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);

  // --- The look-list page, renames and menus ---
  // The skin combo (another skin of the class, or a new one copied under the typed name), the
  // look list dialog, the selected look shown in both look panels, the skin's rename or branch,
  // the class's rename (exported at once). Nothing without an edited descriptor. 1.
  NHRESULT OnLookListCommand(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The skin names, suffixes, look count, look indexes and look names from the edited descriptor;
  // the look selected before (index 0 when it was none or past the looks) selected again.
  QVRESULT RefreshLookListPage();
  // The look name combo's "Rename Look..." (its own menu's entry only): the registered look
  // renamed, the look names refilled. 0.
  NHRESULT OnRenameLookMenu(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The override tab shows the overrides header and disables the look list button. 0.
  NHRESULT OnLookTabSelected(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // A look panel's text settings copied to every look of the skin (a look panel's disabled text
  // counting as none): from the override panel as each entry's text override, from the look
  // panel into a registered look of each entry's parts. 1.
  NHRESULT OnCopyTextDescriptor(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  // Registers the menu commands on the window, then the control's idle work.
  void OnIdle() override;
  // Go-to-child enabled while the edited skin has children; the other items as they are. 0.
  QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                  MenuItemState& state) override;
  // The chosen go-to-child item's editor; go-to-parent the live parent's, else the parent
  // descriptor's, else (a root) the application editor. 0.
  NHRESULT OnGotoMenu(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The application editor's export. 0.
  NHRESULT OnFileExport(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  // --- Closing ---
  // The keys of editors closed with unsaved edits, and whether there are any: process-wide until
  // an export.
  static const Path& GetEditedControls();
  static bool HasUnsavedEdits();
  // The last open editor asks about unsaved edits (Cancel keeps it open, and so does Yes when the
  // export fails); an editor that closes with edits is recorded. 1.
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The exported state is the new snapshot; the record of unsaved edits is cleared. 1.
  NHRESULT OnAppEditsExported(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);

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
  const Path& GetChildNames() const { return m_childNames; }
  bool IsRefreshing() const { return m_refreshing; }

 private:
  static OpenEditors& OpenEditorList();
  static Path& EditedControls();
  static bool& UnsavedEdits();
  // Loads the look-list entry into both look panels.
  void ShowLook(const ConstRCPtr<LLookDescriptor>& entry);
  // The look index combo's items: the live control's look names, else "Look Index nn:".
  void FillLookIndexes(ULONG count);
  // The rename dialog for a kind of name; null when the designer skin has none.
  static RCPtr<class LRenameSkinDlg> OpenRenameDialog(const String& kind, const String& current, const Path& names);
  void RenameSkin();
  void RenameClass();
  void GotoParent();
  void EditLookList();
  // The template's children, each left empty when missing or of another class.
  void FindChildren();
  // The pages' handlers, a missing sender's left out.
  void RegisterHandlers();
  // Shows the window, brought forward, names the dialog with the key and lists it.
  void Enlist(const String& key);
  // The descriptor's private copy: its own tables, layout and font.
  static RCPtr<LControlDescriptor> MakePrivateCopy(const LControlDescriptor& source);
  // "controlInfoLabel" filled from a descriptor and the live control's type (none: null).
  void ShowControlInfo(const LControlDescriptor& descriptor, const LControl* control);
  // Takes the dialog out of the list, dropping the list's reference.
  void LeaveList();
  // The layout, font, look and tables of the pages written into the edited descriptor.
  void WritePagesToDescriptor();
  // The live control takes the edited descriptor and its window is redrawn; a control that left
  // the screen is dropped. The propagated count (0 when the control refused the descriptor).
  ULONG ReskinAndPropagate();
  // The child names and the go-to-child submenu (top menu 1, item 1) from the edited descriptor.
  void RefreshChildren();
  // The names of the siblings before the edited descriptor in its parent's children.
  Path ReferenceNames() const;
  // The layout and font fields of the pages from the edited descriptor.
  void ShowLayout();
  void ShowClassPage();
  // The label inside a size or position panel: its own string of that id, else the text.
  static void SetPanelLabel(const RCPtr<LSizeOrPositionPanel>& panel, const WCHAR* stringId, const WCHAR* text);
  // Selects the look name combo's item of that text (case-sensitive), else shows the text alone.
  void SelectLookName(const String& name);

  RCPtr<EditHandlers> m_handlers;
  RCPtr<LControl> m_editedControl;
  RCPtr<LControlDescriptor> m_snapshot;
  RCPtr<LControlDescriptor> m_descriptor;
  Path m_childNames;
  RCPtr<LMainMenu> m_mainMenu;
  RCPtr<LTabControl> m_tabControl;
  RCPtr<LScrollView> m_classPage;
  RCPtr<LScrollView> m_layoutPage;
  RCPtr<LScrollView> m_lookListPage;
  RCPtr<LButton> m_clipButton;
  RCPtr<LButton> m_visibleButton;
  RCPtr<LButton> m_enabledButton;
  RCPtr<LButton> m_scaledButton;
  RCPtr<LFontSelectionPanel> m_fontPanel;
  RCPtr<LSizeOrPositionPanel> m_xMaximum;
  RCPtr<LSizeOrPositionPanel> m_xMinimum;
  RCPtr<LSizeOrPositionPanel> m_xPosition;
  RCPtr<LSizeOrPositionPanel> m_xSize;
  RCPtr<LSizeOrPositionPanel> m_yMaximum;
  RCPtr<LSizeOrPositionPanel> m_yMinimum;
  RCPtr<LSizeOrPositionPanel> m_yPosition;
  RCPtr<LSizeOrPositionPanel> m_ySize;
  RCPtr<LTextBox> m_classNameBox;
  RCPtr<LButton> m_renameClassButton;
  RCPtr<LControlEditStringPropertyPanel> m_createParamsPanel;
  RCPtr<LControlEditStringPropertyPanel> m_stringsPanel;
  RCPtr<LControlEditStringPropertyPanel> m_childrenPanel;
  ConstRCPtr<LStringTable> m_stringTable;
  ConstRCPtr<LCreateParamTable> m_createParams;
  RCPtr<LLabel> m_lookCountLabel;
  RCPtr<LComboBox> m_skinCombo;
  RCPtr<LComboBox> m_suffixCombo;
  RCPtr<LButton> m_externalFileButton;
  RCPtr<LControl> m_lookSelectionPanel;
  RCPtr<LButton> m_editLookListButton;
  RCPtr<LButton> m_renameSkinButton;
  RCPtr<LComboBox> m_selectedLookCombo;
  RCPtr<LComboBox> m_lookNameCombo;
  RCPtr<LTabControl> m_lookTabs;
  RCPtr<LLookEditPanel> m_skinLookPanel;
  RCPtr<LLookEditPanel> m_overrideLookPanel;
  Path m_controlPath;
  bool m_refreshing = false;
  RCPtr<LLabel> m_controlInfoLabel;
  RenameMenu m_lookRenameMenu;
  bool m_listed = false;
};

}  // namespace Qv
