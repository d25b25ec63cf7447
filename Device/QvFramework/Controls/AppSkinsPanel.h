// The application editor's list of the working descriptor's skins ("panelSkins"): a table of name
// and suffixes (".Large.Dark"), the application's current skin marked with the alternate row look,
// and buttons that add a copy of the selected skin, rename it, remove it and load it into the
// running application. The designer skin "Framework.Skinning" is neither edited, removed nor
// loaded; the current skin is not edited or removed. Sends "NID_VALUE_CHANGE" after each change
// (the added or edited skin as parameter) and forwards the user's selection changes as
// "NID_SELECTION_CHANGE". UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"

namespace Qv {

class LAppSkinsPanel : public LPanel {
 public:
  using SkinsPanelHandlers = LNotificationHandler<LAppSkinsPanel>;

  using LPanel::LPanel;
  ~LAppSkinsPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a failure returned at once); then the table's column titles, the buttons and the
  // handlers. 0; E_FAIL when finding or subscribing raised.
  QVRESULT Initialize() override;

  // Shows the descriptor's skins (borrowed for the panel's life, changed in place by its buttons)
  // and selects the current skin's row. E_INVALIDARG for null; else 0.
  QVRESULT SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor);
  // The selected row, which is the skin's index; negative when none.
  LONG GetSelectedIndex() const;
  RCPtr<LAppSkin> GetSelectedAppSkin() const;
  // The selected skin's name; an empty name when none is selected.
  const AppSkinName& GetSelectedAppSkinName() const;
  // Removes the skin at index and its row, keeping the current skin index on the same skin (in
  // the factory and in the user settings' "CurrentSkinIndex"), selects the row before, sends
  // "NID_VALUE_CHANGE": 0. E_FAIL, nothing changed, for an index past the skins and when one skin
  // or none is left.
  QVRESULT RemoveSkinAt(LONG index);

  const RCPtr<LMultiColumnListBox>& GetList() const { return m_list; }

 private:
  // The skin names in the descriptor's order.
  Array<AppSkinName> GetSkinNames() const;
  // Marks the row of index with the alternate look, and no other.
  void MarkRow(LONG index);
  bool IsDesignerSkinRow(LONG row) const;
  void RunSkinDialog(bool edit);

  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnSelectionChange(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);

  RCPtr<SkinsPanelHandlers> m_handlers;
  bool m_refreshing = false;
  RCPtr<LMultiColumnListBox> m_list;
  RCPtr<LButton> m_addButton;
  RCPtr<LButton> m_editButton;
  RCPtr<LButton> m_removeButton;
  RCPtr<LButton> m_loadButton;
  RCPtr<LApplicationDescriptor> m_descriptor;
};

}  // namespace Qv
