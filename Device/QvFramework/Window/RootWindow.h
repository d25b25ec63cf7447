// The root of one control tree and its bridge to one window: the renderer, the window's caption and
// client rectangle, the top-level control, the window's dirty rectangles, the controls waiting for
// a deferred layout, and the distributor at which controls register for "NID_IDLE".
//
// Ownership. The top-level control holds its root window; the root window holds the control and
// counts the control's reference as an internal one, so when the root window's last outside holder
// lets go, CheckUnique disconnects the distributor's clients and destroys the top-level control.
// UI thread only.
#pragma once

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LControl;

class LRootWindow : public LNotificationDistributor {
 public:
  using String = StringT<WCHAR, char>;

  // The client rectangle while there is no window to measure.
  static constexpr RectT<LONG> DefaultClientRect{0, 0, 1024, 768};

  // Borrows nothing: the renderer is held (null for a window that does not draw).
  explicit LRootWindow(const RCPtr<LRenderer>& renderer);
  LRootWindow(const LRootWindow&) = delete;
  LRootWindow& operator=(const LRootWindow&) = delete;
  ~LRootWindow() override;

  // Destroys the present top-level control, if any, then makes control the top-level one (null:
  // none); a control without root window is given this one. 0.
  QVRESULT SetRootControl(const RCPtr<LControl>& control);
  const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }

  const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
  // The window's caption.
  void SetCaption(const String& caption) { m_caption = caption; }
  const String& GetCaption() const { return m_caption; }

  // The client area: x and y its origin on the screen.
  const RectT<LONG>& GetClientRect() const { return m_clientRect; }
  // Moves and sizes the window when the rectangle differs; true when it did.
  bool SetWindowRect(const RectT<LONG>& rectangle);
  float GetScaleFactor() const { return 1.0f; }

  // Adds a rectangle, in window coordinates, to the dirty region.
  void InvalidateRect(const RectT<double>& rectangle) { m_dirtyRects.AddItem(rectangle); }
  const Array<RectT<double>>& GetDirtyRects() const { return m_dirtyRects; }
  void ClearDirtyRects() { m_dirtyRects.SetCount(0); }

  // Appends the control to the deferred-layout list unless it is its last entry already;
  // E_INVALIDARG for null, else 0.
  QVRESULT QueueDeferredControl(const RCPtr<LControl>& control);
  const RCPtrArray<LControl, 1, 0>& GetDeferredControls() const { return m_deferredControls; }

  // Disconnects every client registered here and destroys the top-level control; E_FAIL while
  // references remain, else 0.
  QVRESULT CheckUnique() override;

 private:
  RCPtr<LRenderer> m_renderer;
  RectT<LONG> m_clientRect = DefaultClientRect;
  RCPtr<LControl> m_rootControl;
  String m_caption;
  Array<RectT<double>> m_dirtyRects;
  RCPtrArray<LControl, 1, 0> m_deferredControls;
};

}  // namespace Qv
