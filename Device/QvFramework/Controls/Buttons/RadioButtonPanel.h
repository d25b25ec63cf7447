// The panel that makes its child buttons one group of exclusive choices. Initialize makes every
// child button (in tab-stop order) a radio button that sets its own value and turns the first on;
// from then on each button of the group that turns on sends "NID_SELECTION_CHANGE" with an
// LHolder<unsigned int>: the index of the first button of the group that is on. The exclusivity
// is the buttons' own. The group is fixed at Initialize. Turning the first button on in Initialize
// is silent: the panel's handlers run only once its creation has finished.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LButton;

class LRadioButtonPanel : public LPanel {
 public:
  using RadioHandlers = LNotificationHandler<LRadioButtonPanel>;

  LRadioButtonPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LRadioButtonPanel() override;

  // Through the panel's own handler table first, then LPanel's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Sets up the group and turns its first button on without announcing it. 0 once the handler
  // table exists, whatever LPanel's answered.
  QVRESULT Initialize() override;

  // The buttons of the group in tab-stop order; a button's position is its selection index.
  ULONG GetButtonCount() const { return m_buttons.GetCount(); }

 private:
  // "NID_VALUE_CHANGE" from a button of the group. 0.
  NHRESULT OnButtonValueChange(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);
  // The index of the first button of the group that is on; 0xFFFFFFFF when none is.
  ULONG FindFirstOn() const;

  RCPtr<RadioHandlers> m_radioHandlers;
  RCPtrArray<LButton, 1, 0> m_buttons;
};

}  // namespace Qv
