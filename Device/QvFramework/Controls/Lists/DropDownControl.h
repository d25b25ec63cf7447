// The base of the controls that drop a view down below (or up above) themselves: the combo box,
// the checked combo box, the combo view, the combo slider and the combo menu. It decides when the
// view opens and closes: a press on the closed control opens it, a press on the open control
// closes it (and the same press does not open it again), losing the focus closes it. Where the
// view goes is PlaceDropDown's: below the control when it fits, else above.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LDropDownControl : public LControl {
 public:
  using DropDownHandlers = LNotificationHandler<LDropDownControl>;
  // The space kept free between the view and the window's edges.
  static constexpr double WindowMargin = 5.0;
  // The looks the combo box, the checked combo box (below its signaled ones), the combo view and
  // the combo slider share.
  static constexpr LONG ClosedLook = 0;
  static constexpr LONG ClosedFocusedLook = 1;
  static constexpr LONG ClosedHoverLook = 2;
  static constexpr LONG ClosedHoverFocusedLook = 3;
  static constexpr LONG OpenFocusedLook = 4;
  static constexpr LONG OpenHoverFocusedLook = 5;
  static constexpr LONG DisabledLook = 6;

  LDropDownControl(const RCPtr<LControl>& parent, const String& name);
  ~LDropDownControl() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The base's; an open view closes and the press that follows does not open it again.
  QVRESULT TakeFocus(bool forward) override;
  // A rise of the left press opens the view, unless the press closed it.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Losing the focus closes the view.
  QVRESULT KillFocus() override;
  // A Tab from inside (the open view, a text box) closes the view and goes on from the control, as
  // a Tab on the control itself does: the control is one tab stop.
  QVRESULT MoveFocusByTab(const RCPtr<LKeyParam>& key) override;
  QVRESULT Initialize() override;

  // --- What every drop-down provides ---
  virtual bool IsShowingDropDown() const = 0;
  virtual QVRESULT ShowDropDown(bool show) = 0;
  // The view control; may be empty.
  virtual RCPtr<LControl> GetDropDownView() const = 0;
  // The height the view wants within the room.
  virtual LONG GetDropDownExtent(float room) = 0;

  // Puts the view below the control when it fits (anchor 0.0) or above it (anchor 1.0): E_FAIL
  // without view; 1 for a view of another anchor, which stays where it is; else SetPlacement's
  // answer.
  QVRESULT PlaceDropDown();
  // The control's top in its root window's client area, through the ancestors' scroll offsets
  // and their looks' top margins.
  double GetTopInRoot() const;
  // The root window's client height, rounded; 0 without root window.
  double GetRootHeight() const;
  // The shared look: 6 disabled; open: 5 hovered, else 4; closed: 2 hovered, else 0, plus 1 with
  // the focus inside.
  LONG ChooseDropDownLook() const;
  // The x at which a view width wide, wanted at x, stays within the top-level control: shifted
  // left so that it ends at the top-level control's right edge (never past its left edge); with
  // keepLeftEdge, a view starting left of the top-level control moves right onto it.
  double FitViewX(double x, double width, bool keepLeftEdge);
  // Sets the view's horizontal absolute offset when it differs from x.
  static void MoveViewToX(LControl& view, double x);
  // The view exists, is visible and has a width and a height.
  static bool IsViewShowing(const LControl* view);
  // The smaller of the room and the height, as a whole number of pixels within 0 ... LONG_MAX: the
  // room comes from the window and may be anything.
  static LONG FitExtent(float room, double height);

 protected:
  // The keys the drop-downs share: Down or Enter opens the closed view, Escape closes the open
  // one: 0. Others 1.
  QVRESULT OpenOrCloseByKey(const RCPtr<LKeyParam>& key);
  // Escape closes the view: true. Other keys: false.
  bool CloseOnEscape(const RCPtr<LKeyParam>& key);
  // A key a focused child inside the control left: Escape closes the view (0); any other key skips
  // the children's local hot keys and goes to the window's hot keys, then the application's, as
  // other controls' keys do, so that Alt+F4 still reaches the window. 1 when no table takes it.
  QVRESULT PassKeyFromInside(const RCPtr<LKeyParam>& key);

 private:
  NHRESULT OnOwnMouseDown(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<DropDownHandlers> m_dropDownHandlers;
  bool m_wasOpenOnFocus = false;
  bool m_suppressNextOpen = false;
};

}  // namespace Qv
