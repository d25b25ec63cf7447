// The designer's editor of a visual part's colorizer and alpha modulation: whether the part is
// colorized at all (the on/off button), the fill type (0 solid colour, 1 linear, 2 radial
// gradient), the colour, the gradient's end colour and its start and end points. The part edit
// panel holds one as "colorizorPanel": it pushes a colorizer in with SetColorizer, reads the edited
// one back with GetColorizer whenever this panel emits "NID_VALUE_CHANGE", and tells it whether the
// part draws an image.
//
// Children come from the template "Framework.ColorizorPanel"; a missing one leaves its part of the
// panel out. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv {

class LColorizerEditPanel : public LPanel {
 public:
  using ColorizerHandlers = LNotificationHandler<LColorizerEditPanel>;

  LColorizerEditPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LColorizerEditPanel() override;

  // Through the class's handler table first (once initialised), then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a negative result returned), then the children, the fields' ranges (a fresh
  // gradient runs from (0, 0) to (0, 1)) and the handlers; the fill sections closed. 0; E_FAIL
  // when the wiring raises.
  QVRESULT Initialize() override;

  // The colorizer the fields describe and the alpha modulation; with the on/off button off an
  // empty colorizer and the alpha modulation untouched. A solid colorizer (also when no fill type
  // is chosen) has end colour (0, 0, 0, 0) and zero points. 0.
  QVRESULT GetColorizer(RCPtr<LColorizer>& colorizer, float& alphaModulation) const;
  // Shows both without emitting; an empty colorizer switches the on/off button off, one of an
  // unknown type leaves the fill fields as they are. 0.
  QVRESULT SetColorizer(const RCPtr<LColorizer>& colorizer, float alphaModulation);
  // A part without image must be colorized: the on/off button goes on (emitting as a click does)
  // and is enabled only for a part with an image. 0.
  QVRESULT SetImageMode(bool usesImage);
  // Collapsed: the fill sections and the header close. Open: the header opens, and the fill
  // sections with the on/off button. 0.
  QVRESULT SetCollapsed(bool collapsed);
  // Opens the colour and fill-type sections and, for a gradient, the gradient section; off closes
  // the three. The alpha section stays as it is.
  void ShowFillControls(bool on);

  const RCPtr<LButton>& GetEnabledButton() const { return m_enabledButton; }

 private:
  // The on/off button or the fill type: the sections follow; an emit unless updating. 1.
  NHRESULT OnEnabledOrFillTypeChange(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);
  // A colour, a gradient point or the alpha modulation: an emit unless updating. 1.
  NHRESULT OnFieldChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<ColorizerHandlers> m_handlers;
  RCPtr<LColorizerColorSelectorPanel> m_colorSelector;
  RCPtr<LColorizerColorSelectorPanel> m_endColorSelector;
  RCPtr<LPanel> m_alphaPanel;
  RCPtr<LNumericUpDown> m_alphaModulation;
  RCPtr<LNumericUpDown> m_startX;
  RCPtr<LNumericUpDown> m_startY;
  RCPtr<LNumericUpDown> m_endX;
  RCPtr<LNumericUpDown> m_endY;
  RCPtr<LComboBox> m_fillType;
  RCPtr<LButton> m_enabledButton;
  RCPtr<LPanel> m_editArea;
  RCPtr<LPanel> m_gradientPanel;
  RCPtr<LPanel> m_headerPanel;
  RCPtr<LPanel> m_fillTypePanel;
  bool m_updating = false;
};

}  // namespace Qv
