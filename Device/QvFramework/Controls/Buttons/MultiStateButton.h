// A button that steps through "NUMBER_OF_STATES" states, one per click, with seven looks per
// state (7 x state + the button's sub-look). The state is the ranged value, rounded: the range is
// 0 .. states - 1, so three states have the normalised values 0, 0.5 and 1. Its pressed look
// needs the left button dragged, not only pressed; it is never a radio button.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"

namespace Qv {

class LMultiStateButton : public LButton {
 public:
  // The class's own table, made by Initialize; this class enters nothing, the classes above it may.
  using MultiStateHandlers = LNotificationHandler<LMultiStateButton>;

  LMultiStateButton(const RCPtr<LControl>& parent, const String& name) : LButton(parent, name) {}
  ~LMultiStateButton() override;

  // Through this class's table first, then the button's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // Out of this class's table, then the button's and the base's.
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The button's; then the table, and "NUMBER_OF_STATES" sets the range (fewer than one state
  // count as one).
  QVRESULT Initialize() override;
  // The look only: no radio exclusivity.
  void OnValueChanged() override { UpdateLook(); }
  // With auto value set: the next state, after the last the first.
  void LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) override;
  // E_FAIL for true, 0 for false; nothing is stored.
  QVRESULT SetIsRadio(bool radio) override { return radio ? E_FAIL : 0; }
  // The seven looks of the present state; a display-only button keeps its look.
  QVRESULT UpdateLook() override;

  // The ranged value rounded half away from zero.
  LONG GetState() const;

 protected:
  // The pressed look of the present state, focused when the button has the focus.
  void SelectSimulatedPressLook() override;
  // Null before Initialize.
  const RCPtr<MultiStateHandlers>& GetMultiStateHandlers() const { return m_multiStateHandlers; }

 private:
  RCPtr<MultiStateHandlers> m_multiStateHandlers;
};

}  // namespace Qv
