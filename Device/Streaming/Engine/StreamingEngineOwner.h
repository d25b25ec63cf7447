// What the engine asks of the device model that owns it: the streaming setup it hands the USB layer
// at a start, the clock selection, and where a rate falls in the model's rate list. The device model
// (one folder up) implements it, so the engine never includes the model.
#pragma once

#include "Device/Streaming/Configuration/ClockRecords.h"
#include "Device/Streaming/Usb/StreamingSetup.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

class StreamingEngineOwner {
 public:
  virtual NTSTATUS GetClockSelection(ClockSelectionRecord* selection) = 0;
  virtual bool IsClockSourceSelected() = 0;
  // The index of the nearest supported rate; reports the configuration's id.
  virtual ULONG SnapToRate(ULONG rate, ULONG* configurationId) = 0;
  virtual const StreamingSetup* GetStreamingSetup(ULONG audioConfiguration) = 0;

 protected:
  ~StreamingEngineOwner() = default;
};
