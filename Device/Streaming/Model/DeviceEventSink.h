// What the device model reports to its owner, the device context, in the order of the owner's
// operation table. The context raises the device and extension events on its control filters and
// rebuilds the audio filter factories from these calls.
#pragma once

#include "Device/Streaming/Configuration/ClockRecords.h"
#include "Platform/Base/Types.h"

class DeviceEventSink {
 public:
  // The sync state changed: the clock selection, the new sync state and the detected rate.
  virtual void RaiseDeviceEvent(const ClockSelectionRecord& selection, LONG syncState, ULONG rate) = 0;
  // A new stream configuration was applied.
  virtual void RebuildAudioFilterFactories() = 0;
  // The measured rate changed.
  virtual void RaiseDeviceEvent() = 0;
  // The device has been brought up.
  virtual void RaiseExtensionEvent() = 0;

 protected:
  ~DeviceEventSink() = default;
};
