// The input interface of a control tree: the fifteen entry points through which the root window
// hands pointer, wheel, key, focus, size and file-drop events to a control. Every control is one
// (LControl implements them all); the interface only declares them.
//
// Every entry point answers 0 handled, 1 not handled, or a negative failure, unless it says
// otherwise. UI thread only.
#pragma once

#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class UITarget {
 public:
  using String = StringT<WCHAR, char>;

  virtual ~UITarget() = default;

  // The pointer came over the control.
  virtual QVRESULT OnMouseEnter() = 0;
  // A move, the point in the control's coordinates.
  virtual QVRESULT OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& param) = 0;
  // A press (or a double click, flagged) and a release, the point in the control's coordinates.
  virtual QVRESULT OnMouseDown(const ConstRCPtr<LMouseButtonParam>& param) = 0;
  virtual QVRESULT OnMouseUp(const ConstRCPtr<LMouseButtonParam>& param) = 0;
  // The pointer left the control.
  virtual QVRESULT OnMouseLeave() = 0;
  // Starts capturing the pointer for the held button (1 left, 2 middle, 4 right; 0 without a
  // press) at the point in the control's coordinates.
  virtual QVRESULT BeginCapture(LONG button, LONG x, LONG y) = 0;
  // The capture is lost or given up.
  virtual QVRESULT ReleaseCapture() = 0;
  // A key for the focused control.
  virtual QVRESULT OnKeyInput(const RCPtr<LKeyParam>& key) = 0;
  // A step of the vertical wheel (directions 0 and 1) and of the horizontal one (2 and 3), the
  // point in window coordinates.
  virtual QVRESULT OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& param) = 0;
  virtual QVRESULT OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& param) = 0;
  // The container's size changed (for the top-level control: the window's client size).
  virtual QVRESULT OnWindowResize(PointT<LONG> size) = 0;
  // Asked of the focused control before the focus moves elsewhere.
  virtual bool CanLoseFocus() = 0;
  // Takes the focus out of the control's subtree.
  virtual QVRESULT KillFocus() = 0;
  // Whether the control takes files dragged in from another program, and the drop of them.
  virtual bool CanAcceptFiles(const Array<String>& files) = 0;
  virtual QVRESULT OnFilesDropped(const Array<String>& files) = 0;
};

}  // namespace Qv
