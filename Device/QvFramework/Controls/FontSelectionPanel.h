// The designer's font page: one font descriptor over the fonts it inherits from. Least form: it
// keeps what it is given and hands it back, and tells of a change the user made in any of its
// controls with "NID_VALUE_CHANGE" from its own distributor. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LFontSelectionPanel : public LPanel {
 public:
  using FontHandlers = LNotificationHandler<LFontSelectionPanel>;

  using LPanel::LPanel;
  ~LFontSelectionPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LPanel's (a negative result is returned), then the handler table with the children's changes.
  QVRESULT Initialize() override;

  // Shows the font over the application font and the parent font (both may be null); the flag says
  // whether inherited values come from the parent. E_INVALIDARG for a null font; 0.
  QVRESULT SetFontDescriptor(const ConstRCPtr<LFontDescriptor>& font, const ConstRCPtr<LFontDescriptor>& applicationFont,
                             const RCPtr<LFontDescriptor>& parentFont, bool inheritsFromParent);
  // A new descriptor with the font shown (every field unset before the first set) and the flag. 0.
  QVRESULT GetFontDescriptor(RCPtr<LFontDescriptor>& font, bool& inheritsFromParent) const;
  const ConstRCPtr<LFontDescriptor>& GetApplicationFont() const { return m_applicationFont; }
  const RCPtr<LFontDescriptor>& GetParentFont() const { return m_parentFont; }

  // A child's change: "NID_VALUE_CHANGE" from the panel. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  RCPtr<FontHandlers> m_handlers;
  ConstRCPtr<LFontDescriptor> m_font;
  ConstRCPtr<LFontDescriptor> m_applicationFont;
  RCPtr<LFontDescriptor> m_parentFont;
  bool m_inheritsFromParent = false;
};

}  // namespace Qv
