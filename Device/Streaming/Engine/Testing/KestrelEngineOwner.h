// The engine's view of a Kestrel's device model, for tests and fuzz targets that run the engine
// without one: the internal clock selected, every rate snapping to index 0 of configuration 0, and
// the Kestrel's render and capture interfaces at alternate setting 1 with explicit feedback.
#pragma once

#include "Device/Streaming/Engine/StreamingEngineOwner.h"

class KestrelEngineOwner : public StreamingEngineOwner {
 public:
  NTSTATUS GetClockSelection(ClockSelectionRecord* selection) override {
    *selection = {0, 1, 0};
    return STATUS_SUCCESS;
  }
  bool IsClockSourceSelected() override { return true; }
  ULONG SnapToRate(ULONG, ULONG* configurationId) override {
    *configurationId = 0;
    return 0;
  }
  const StreamingSetup* GetStreamingSetup(ULONG) override { return &setup_; }

 private:
  StreamingSetup setup_{24, {0, 0, 1, 1, 0, 0, 0, 0}, 1, 0};
};
