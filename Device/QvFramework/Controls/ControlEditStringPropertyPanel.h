// The designer's page of a control's create parameters, of a string table (a control skin's or an
// application skin's) or of a control's children; the mode is fixed by the add button the template
// gives it. Each page lists its rows in a sortable table with add, edit and remove buttons; add and
// edit open the designer's entry dialogs, remove asks Yes or No. Every change goes straight into the
// object the owner handed over (the owner hands the one it edits), then "NID_VALUE_CHANGE" is sent
// from the panel's own distributor. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

class LControlEditStringPropertyPanel : public LPanel {
 public:
  using PropertyHandlers = LNotificationHandler<LControlEditStringPropertyPanel>;
  static constexpr LONG CreateParamMode = 0;
  static constexpr LONG StringTableMode = 1;
  static constexpr LONG ChildrenMode = 2;

  using LPanel::LPanel;
  ~LControlEditStringPropertyPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LPanel's (a negative result is returned); the create-parameter mode with a direct child
  // "buttonAddCreateParam", else the string-table mode with "buttonAddStringTableEntry", else the
  // children mode; then the mode's buttons and table bound, the column titles set and the handlers
  // registered. E_FAIL when a registration fails or one of the mode's children (its three
  // buttons, its table, the string page's language combo) is missing or of another class.
  QVRESULT Initialize() override;

  // The four operations share one contract: E_INVALIDARG, nothing changed, for null; the value is
  // kept and the other modes' values are let go; E_FAIL outside the operation's mode (the value
  // kept all the same); else the rows refilled and 0.
  QVRESULT SetCreateParamTable(const ConstRCPtr<LCreateParamTable>& table);
  // A control skin's table: the languages the running application lacks leave the combo for
  // good, the check marks only show; the base language selected when listed.
  QVRESULT SetStringTable(const ConstRCPtr<LStringTable>& table);
  // The string table of the application skin of that name in the descriptor; keeps the descriptor
  // and the skin too. E_INVALIDARG, nothing changed, when the descriptor has no such skin. The
  // check marks show the application's locales and choose them.
  QVRESULT SetApplicationStringTable(const RCPtr<LApplicationDescriptor>& application, const AppSkinName& name);
  // The children of the descriptor's skin in their order, the selected child selected again by
  // name after the last sort is repeated (else its row index, or the last row).
  QVRESULT SetControlDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor);

  LONG GetMode() const { return m_mode; }
  const ConstRCPtr<LCreateParamTable>& GetCreateParamTable() const { return m_createParams; }
  const ConstRCPtr<LStringTable>& GetEditedStringTable() const { return m_stringTable; }
  const ConstRCPtr<LControlDescriptor>& GetControlDescriptor() const { return m_descriptor; }
  const RCPtr<LApplicationDescriptor>& GetApplicationDescriptor() const { return m_application; }
  const RCPtr<LAppSkin>& GetAppSkin() const { return m_appSkin; }

  // The add, edit and remove buttons' clicks: the mode's add, edit or removal. 1.
  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The table's selection: edit and remove enabled exactly while a row is selected. 0.
  NHRESULT OnSelectionChange(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);
  // The language combo: its selection fills the rows in that language (falling back on English);
  // a check change makes the checked languages the application's locales ([9] for none). 1.
  NHRESULT OnLanguageNotification(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  // An edit made in a cell of the table (outside a refill): the create-parameter and string pages
  // store nothing from cells, so they refill and send nothing; the child page writes the row's
  // three orders into the child of its name and sends "NID_VALUE_CHANGE". 0.
  NHRESULT OnItemEdited(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // A row made in an order column of the child page: its numeric editor takes the column's range
  // (l-order 0 to 999, tab stop and z-order -999 to 999). 0.
  NHRESULT OnItemControlCreated(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  // The child table's right click: the row under the pointer selected, then the context menu. 1.
  NHRESULT OnListRightClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // An item of the child page's context menu chosen: "NID_MENU_GOTO_CHILD" opens the selected
  // child's editor from the control editor the page lies in. Menus hand their items' names to
  // any receiver, so only an activation of an item of this panel's own menu (or the copy a popup
  // shows) acts, naming that item, with a row selected. 1.
  NHRESULT OnMenuItemActivated(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);

  // The confirmation texts: fixed texts with the id or name appended, never used as a format.
  static constexpr const WCHAR* RemoveCreateParamText = u"Are you sure you want to remove Create Param ID: ";
  static constexpr const WCHAR* RemoveCreateParamTitle = u"Remove Create Param Entry";
  static constexpr const WCHAR* RemoveStringText = u"Are you sure you want to remove String ID: ";
  static constexpr const WCHAR* RemoveStringTitle = u"Remove String Table Entry";
  static constexpr const WCHAR* RemoveChildText = u"Are you sure you want to remove Control: ";
  static constexpr const WCHAR* RemoveChildTitle = u"Remove Control";

  // The child table's columns.
  static constexpr ULONG ClassColumn = 0;
  static constexpr ULONG NameColumn = 1;
  static constexpr ULONG LayoutOrderColumn = 2;
  static constexpr ULONG TabStopColumn = 3;
  static constexpr ULONG ZOrderColumn = 4;

  // The base language: the fallback of every text and the locale list of none chosen.
  static constexpr ULONG BaseLanguage = 9;

 private:
  // E_FAIL outside the mode, else 0.
  QVRESULT InMode(LONG mode) const { return m_mode == mode ? 0 : E_FAIL; }
  // Binds the mode's buttons and table and sets the titles of the first two columns (the panel's
  // strings, else the defaults).
  void BindModeChildren(const WCHAR* add, const WCHAR* edit, const WCHAR* remove, const WCHAR* list,
                    const WCHAR* leftDefault);
  // Edit and remove enabled exactly while a row is selected.
  void EnableRowButtons();
  // Selects the row, or the last one when it is past the end.
  void SelectRowOrLast(LONG row);
  // Yes (6) to the confirmation of the text with the argument appended, under the title.
  static bool ConfirmRemoval(const WCHAR* text, const String& argument, const WCHAR* title);
  // "NID_VALUE_CHANGE" from the panel.
  void ReportChange();

  // --- String tables ---
  void AddLanguages();
  // Check marks from the locales; with controlSkin the languages outside them leave and the marks
  // only show. Then the base language selected again, which refills the rows.
  void RefreshLanguages(const Array<ULONG>& locales, bool controlSkin);
  ULONG LanguageCount() const;
  // The language selected in the combo; the base language when none.
  ULONG SelectedLanguage() const;
  void FillStrings();
  // The table the panel writes into (the owner's); made when the page has none.
  RCPtr<LStringTable> WritableStringTable();
  // Through SetApplicationStringTable on an application skin's page, else SetStringTable.
  void RefreshStrings();
  void RemoveString();
  void AddOrEditString(bool edit);

  // --- Children ---
  // The menu of the "CONTEXT_MENU." strings, when they describe one, its items' names taken from
  // any sender. E_FAIL when a name cannot be taken.
  QVRESULT BuildChildMenu();
  // The notification chose an item of the panel's own menu whose name it carries.
  bool IsOwnMenuActivation(const LNotification& notification) const;
  // The up-down of the row (of the order column of that list box) takes the column's range.
  void PrepareOrderEditor(const LListBox& column, LListBoxItem& row) const;
  void RefillChildren();
  // The edited descriptor, written into (the owner's).
  RCPtr<LControlDescriptor> WritableDescriptor() const;
  void WriteOrders(LONG row);
  void RemoveChild();
  void AddOrEditChild(bool edit);

  void RefillCreateParams();
  void RemoveCreateParam();
  void AddOrEditCreateParam(bool edit);

  RCPtr<PropertyHandlers> m_handlers;
  LONG m_mode = ChildrenMode;
  RCPtr<LButton> m_addButton;
  RCPtr<LButton> m_editButton;
  RCPtr<LButton> m_removeButton;
  RCPtr<LMultiColumnListBox> m_list;
  RCPtr<LCheckedComboBox> m_languages;
  ConstRCPtr<LControlDescriptor> m_descriptor;
  ConstRCPtr<LStringTable> m_stringTable;
  ConstRCPtr<LCreateParamTable> m_createParams;
  RCPtr<LApplicationDescriptor> m_application;
  RCPtr<LAppSkin> m_appSkin;
  // Tags the child page's menu and the copies its popups show.
  ConstRCPtr<LRefCountedObject> m_menuToken;
  // True while a Set operation refills the rows.
  bool m_updating = false;
};

}  // namespace Qv
