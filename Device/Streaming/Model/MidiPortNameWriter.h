// Writes the names of the device's MIDI render ports where the ASIO driver and the control panel
// look for them: "MidiRenderPortCount" and one "RenderPort<i>" value per port, under the product key
// ("01020304" + vendor and product id bytes + "DECAFBAD") below the shared driver key in the 32-bit
// view of HKLM\Software. The shared driver key is made by the package's installer, so it may not
// exist yet when the device comes up: the writer tries once a second until one pass writes every
// value, then stops.
#pragma once

#include "Device/Streaming/Support/DpcTimer.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

class DeviceOwner;
class IUSBDescParser;

class MidiPortNameWriter {
 public:
  static constexpr ULONG PeriodMs = 1000;
  static constexpr ULONG RegistryPathUnits = 256;

  // Copies `registryPath` (the driver's service path; cut to fit); borrows the parser (may be null).
  MidiPortNameWriter(DeviceOwner& device, PCWSTR registryPath, IUSBDescParser* parser);

  // Takes the USB ids of the product key and starts the retries when the device has MIDI.
  void SetDeviceIds(ULONG vendorId, ULONG productId);
  // Stops the retries; a pass already running is waited for (passive level, not from a pass).
  void Cancel();

  // One pass; true when every value was written (the timer is then cancelled).
  bool WriteNames();
  bool IsWritten() const { return written_; }
  bool IsArmed() const { return timer_.IsArmed(); }
  PCWSTR RegistryPath() const { return registryPath_; }

 private:
  static void OnTick(PVOID context);

  WCHAR registryPath_[RegistryPathUnits] = {};
  DpcTimer timer_;
  bool written_ = false;
  IUSBDescParser* parser_;
  ULONG vendorId_ = 0;
  ULONG productId_ = 0;
};
