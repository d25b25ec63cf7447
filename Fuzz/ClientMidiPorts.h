// The MIDI configuration of targets that drive the control client's MIDI ports: the render port and
// the first capture port are hidden (so the client can open them), the second capture port shown.
#pragma once

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Kernel/Scheduler.h"

namespace Fuzz {

// `configuration` must outlive the device.
inline void UseClientMidiPorts(DriverOnKestrel& kestrel, MidiStreamerConfiguration& configuration) {
  KestrelDevice* model = static_cast<KsDeviceContext*>(kestrel.device->Context)->DeviceModel();
  const PCWSTR render[] = {u"Out"};
  const PCWSTR capture[] = {u"In", u"Shown"};
  const LONG renderGroups[] = {-1};
  const LONG captureGroups[] = {-10, 11};
  configuration.SetRenderPorts(1, render);
  configuration.SetCapturePorts(2, capture, 0, nullptr);
  configuration.SetRenderGroupIds(1, renderGroups);
  configuration.SetCaptureGroupIds(2, captureGroups);
  configuration.SetConfigurationId(77);
  FUZZ_CHECK(model->MidiClients()->Manager().SetPortCounts(1, 2) == STATUS_SUCCESS, "no port queues");
  FUZZ_CHECK(model->SetMidiConfiguration(&configuration) == STATUS_SUCCESS, "the configuration is refused");
  Platform::Kernel::RunPending();
}

}  // namespace Fuzz
