// What the application does with each of its root windows. The application sits below the window
// layer, so it reaches its windows through this interface, which the root window
// (Window/RootWindow) implements. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Renderer/Renderer.h"

namespace Qv {

class IApplicationWindow : public virtual LRefCountedObject {
 public:
  // One idle step of the window, with the idle pass's first-pass flag: true while the window has
  // idle work left.
  virtual bool OnIdle(bool firstPass) = 0;
  // The exit request's close: the window goes at its next idle step.
  virtual void Close() = 0;
  // Invalidates the whole client area and draws it at once, before the message loop starts.
  virtual void RedrawAll() = 0;
  // The renderer that measures text drawn in this window; null when the window does not draw.
  virtual RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const = 0;
};

}  // namespace Qv
