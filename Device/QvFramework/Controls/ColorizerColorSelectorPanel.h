// The designer's colour selector of a colorizer: one colour of four channels 0 to 1. Least form: it
// keeps the colour it is given and hands it back, and tells of a change the user made in any of its
// controls with "NID_VALUE_CHANGE" from its own distributor. UI thread.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LColorizerColorSelectorPanel : public LPanel {
 public:
  using ColorHandlers = LNotificationHandler<LColorizerColorSelectorPanel>;

  using LPanel::LPanel;
  ~LColorizerColorSelectorPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LPanel's (a negative result is returned), then the handler table with the children's changes.
  QVRESULT Initialize() override;

  // Shows the colour. 0.
  QVRESULT SetColor(const RGBAColor& color);
  // The colour shown: transparent black before the first SetColor. 0.
  QVRESULT GetColor(RGBAColor& color) const;

  // A child's change: "NID_VALUE_CHANGE" from the panel. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  RCPtr<ColorHandlers> m_handlers;
  RGBAColor m_color{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace Qv
