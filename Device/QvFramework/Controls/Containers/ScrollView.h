// The control with optional scroll bars that most containers derive from. It holds a client extent,
// the size of the content that can be scrolled, and three children it binds by name: the bars
// "hBar" and "vBar" and the "corner" box. A bar is shown or hidden by resizing the corner (or the
// bar itself without corner) through layout: the skins lay the bars out against the corner, so a
// corner of height 0 hides the horizontal bar and lets the vertical one run to the bottom. The
// bars' ranges and thumbs follow the extent and the visible size; bar movements and wheel turns
// become scroll offsets; the extent can follow the children.
//
// Reentry. Handlers may add, move or remove children while the view scrolls or lays its bars out:
// three guards (updating the bars, setting the offset, the client area changing) keep a child's
// move from starting another update inside one.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"

namespace Qv {

class LScrollView : public LControl {
 public:
  using ScrollHandlers = LNotificationHandler<LScrollView>;

  // Bits of the automatic extent.
  static constexpr LONG AutoExtentX = 1;
  static constexpr LONG AutoExtentY = 2;

  LScrollView(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}
  ~LScrollView() override;

  // Through the view's own handler table first, then the control's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;

  void CacheClientArea() override { m_clientAreaChanging = true; }
  // The bars and the automatic extent follow new bounds, except while a descriptor is applied to a
  // made control (ApplyDescriptor updates them at its end).
  void CheckClientAreaChanged() override;
  // Moves the bars' values to the offset without their handlers scrolling back.
  void ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) override;
  // A bar or the corner (docked along both axes) moved: the bars update; another child: the
  // automatic extent. Nothing inside the three guards.
  void OnChildAreaInvalidated(LControl* child) override;
  // Per axis the maximum's absolute value when not referenced, else the children's far edge.
  PointT<double> GetVisibleExtent() const override;
  PointT<double> SetScrollOffset(PointT<double> offset) override;
  // Per axis the extent less the client size (at least 0); 2^52 for an extent not above 0.
  RectD GetScrollLimits() const override;
  // The current look's client rectangle less the room of the bars shown, never negative.
  RectD GetClientSize() const override;
  void OnChildRemoved(LControl* child, LONG index) override;
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // A wheel step moves the vertical bar (the horizontal with Alt, or when only it is shown) by a
  // line, or a page with Shift: 0; 1 when no bar is shown.
  QVRESULT OnWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // The same for the horizontal wheel, the horizontal bar first.
  QVRESULT OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // The control's, then the view's handler table and the binding of its parts.
  QVRESULT Initialize() override;
  // "AUTO_CLIENT_EXTENT_X" and "AUTO_CLIENT_EXTENT_Y" switch the automatic extent on.
  void ApplyCreateParams() override;
  // The visible part of the content: the offset (at least 0) with the smaller of the free
  // children's far edges and the client size (each at least 1).
  RectD GetClientOffset() const override;

  // Calls UpdateScrollBars.
  virtual void OnClientExtentChanged();
  // For subclasses; nothing here.
  virtual void OnClientSizeChanged() {}
  virtual void OnScrollBarVisibilityChanged(LONG /*axis*/) {}

  // Takes the bars' thickness from the corner's layout (or the bars') and connects the bars:
  // E_FAIL when the corner's width is neither its own nor a named child's width or height.
  QVRESULT BindScrollParts();
  // Stores the mode (AutoExtentX, AutoExtentY) and the extras added to the children's far edges,
  // then follows the children. 0.
  QVRESULT SetAutoClientExtent(LONG mode, LONG extraX, LONG extraY);
  // 1 when unchanged; else stores it, updates the bars and sends "NID_CLIENT_EXTENT_CHANGE": 0.
  QVRESULT SetClientExtent(PointT<double> extent);
  PointT<double> GetClientExtent() const { return m_clientExtent; }
  // The extent from the children's far edges along the automatic axes: 1 without automatic extent.
  QVRESULT UpdateAutoClientExtent();
  // Shows the bars the extent needs, sets their ranges and tells subclasses what changed: 0; 1
  // while an update runs.
  QVRESULT UpdateScrollBars();
  // Resizes the corner (or the bar) across the bar (axis 0 horizontal, 1 vertical).
  void ShowScrollBar(LONG axis, bool show);
  // Ranges, thumbs and steps of both bars; scrolls back when the range shrank under the offset.
  void UpdateScrollBarRanges();
  // The corner's size, else the vertical bar's width and the horizontal bar's height.
  PointT<double> GetScrollBarThickness() const;
  // With a mode other than 0 and a step above 0, the vertical bar counts whole steps of that many
  // pixels (list boxes: their item height); a step of 0 or less scrolls by pixels.
  void SetVerticalStepMode(LONG mode, LONG step);
  bool IsScrollBarShown(LONG axis) const;
  const RCPtr<LScrollbar>& GetScrollBar(LONG axis) const { return axis == 1 ? m_vBar : m_hBar; }
  const RCPtr<LControl>& GetCorner() const { return m_corner; }

 private:
  // "NID_VALUE_CHANGE" from a bar: the offset follows the bar's value. 1.
  NHRESULT OnBarValueChanged(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);
  // The wheel moves the bar by a line or a page, forwards or back.
  void StepBar(LScrollbar& bar, ULONG modifiers, bool forward);
  bool UsesStepMode() const { return m_verticalStepMode != 0 && m_verticalStep > 0; }
  // The largest far edges of the children not docked along each axis, in whole pixels.
  PointT<double> GetChildrenFarEdge() const;
  // The extent the automatic mode asks for with these extras, or the present one.
  PointT<double> ComputeAutoClientExtent() const;
  // The bar's thickness from the bar's own descriptor, along the cross axis.
  static double GetDescribedThickness(const LControl& bar, LONG axis);

  RCPtr<ScrollHandlers> m_scrollHandlers;
  bool m_updatingScrollBars = false;
  bool m_settingScrollOffset = false;
  bool m_clientAreaChanging = false;
  RCPtr<LScrollbar> m_hBar;
  RCPtr<LScrollbar> m_vBar;
  RCPtr<LControl> m_corner;
  PointT<double> m_clientExtent;
  // Unscaled: the vertical bar's column width and the horizontal bar's row height.
  PointT<double> m_scrollBarThickness;
  LONG m_verticalStepMode = 0;
  LONG m_verticalStep = 0;
  LONG m_autoClientExtent = 0;
  LONG m_autoExtraX = 0;
  LONG m_autoExtraY = 0;
  bool m_applyingDescriptor = false;
};

}  // namespace Qv
