// The tooltip popup a control shows while the pointer rests on it (the control base makes it from
// the skin's "toolTip" descriptor under that control). It appears half a second after Show, at the
// pointer and inside the window, no wider than the window less 8 pixels, and goes after five
// seconds or at Hide. A tip hidden less than 50 ms before the next Show lets that one appear at
// once, so moving straight to a neighbouring control shows its tip without delay.
//
// Timing reads the application's millisecond clock in unsigned 32-bit differences, so it runs
// on across the clock's wrap. It steps at idle passes only. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/PopupControls.h"

namespace Qv {

class LToolTip : public LControl, public IToolTip {
 public:
  static constexpr LONG Hidden = 0;
  static constexpr LONG Waiting = 1;
  static constexpr LONG Shown = 2;
  // Milliseconds before a tip appears, and for which it stays.
  static constexpr DWORD ShowDelay = 500;
  static constexpr DWORD ShowTime = 5000;
  // A tip hidden less than this long ago lets the next one appear at once.
  static constexpr DWORD ReshowWindow = 50;
  // How far below the pointer the tip's top edge sits, and how much narrower than the window it
  // stays at most.
  static constexpr LONG PointerGap = 20;
  static constexpr LONG WindowMargin = 8;

  using LControl::LControl;

  // The tip's width held to the window's less 8; it waits for its delay, or shows at once at the
  // pointer when a tip went less than 50 ms ago. 0.
  QVRESULT Show() override;
  // Ends the tip: a visible one notes the time for the next Show; it is then hidden and handed
  // back to its parent, which removes it at its next idle pass. 0.
  QVRESULT Hide() override;
  // Puts the top-left corner at the pointer's x and 20 pixels below it, pushed left and up into the
  // window's client area but never past its left or top edge. Nothing without root window or
  // parent.
  void PlaceAtPointer();

  LONG GetState() const { return m_state; }
  // The clock when a visible tip was last hidden; 0 before any.
  static DWORD GetLastShownTime() { return s_lastShownTime; }

  // Never transparent: the tip hides what lies under it.
  bool IsTransparentAt(PointT<LONG> /*point*/) const override { return false; }
  // The descriptor's create parameters are not applied: a tip never takes the focus.
  void ApplyCreateParams() override { SetNotFocusable(true); }
  // Starts hidden. 0.
  QVRESULT BindChildren() override;
  // The idle step: a waiting tip appears after its delay, a shown one goes after its time.
  void OnTimer() override;

 private:
  static DWORD Now();

  static inline DWORD s_lastShownTime = 0;
  LONG m_state = Hidden;
  DWORD m_stateTime = 0;
};

}  // namespace Qv
