// The status bar as the application shows texts in it. The status-bar control lies above the
// application, so it reaches the control through this interface. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class IApplicationStatusBar : public virtual LRefCountedObject {
 public:
  // Shows the text at once; texts still queued are dropped.
  virtual QVRESULT SetTextImmediately(const StringT<WCHAR, char>& text) = 0;
  // Queues the text, shown when the bar's queue is processed at idle.
  virtual QVRESULT QueueText(const StringT<WCHAR, char>& text) = 0;
  // The text the bar shows while nothing else is to be said.
  virtual StringT<WCHAR, char> GetIdleText() const = 0;
};

}  // namespace Qv
