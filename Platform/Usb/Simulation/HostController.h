// The simulated USB host controller and root hub: the bus driver below a USB client driver. Each
// plugged device gets a physical device object; a client attaches its own device object on top
// and sends it internal device controls (URB submission, port cycle, topology address) and the
// bus-interface query. The controller runs on the one clock: 1-ms frames (8 microframes at high
// speed), isochronous transfers scheduled at their start frames (as soon as possible, or at the
// frame given; packets for frames already passed fail as late, a start frame already passed or
// more than 1024 frames ahead fails the transfer at once; the device takes each OUT packet when its
// frame begins, IN packets are filled at completion; completions can be made to run late by a
// chosen number of frames, as on a busy host), control requests answered at the next frame boundary, bulk
// and interrupt transfers pending until the device has data or accepts it. Every completion runs
// at DISPATCH_LEVEL; scheduled ones in frame order, in submission order within a frame.
// Cancelling a request completes it with STATUS_CANCELLED from inside IoCancelIrp. Unplugging a
// device completes its pending requests with the device gone and fails later ones at once. A bulk
// transfer that fails reports no bytes moved.
//
// Leaves out: real bandwidth accounting, hubs, MDL-described buffers, chained URBs and the USB
// 3 stream and extended control requests.
#pragma once

#include "Platform/Kernel/Irp.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Usb/UsbIoctl.h"

#include <memory>

namespace Platform::Usb {

inline constexpr ULONG MaxIsochronousPackets = 1024;
// Frames between a request for an as-soon-as-possible start on an idle pipe and its first frame.
inline constexpr ULONG AsapLatencyFrames = 2;
// How far ahead of the current frame a transfer may be scheduled.
inline constexpr ULONG MaxStartFrameLead = 1024;

class HostController {
 public:
  // Frame `firstFrame` starts now.
  explicit HostController(ULONG firstFrame = 0);
  // Requests still pending or a client still attached to a device object fail loudly: they are
  // a client's leaks.
  ~HostController();
  HostController(const HostController&) = delete;
  HostController& operator=(const HostController&) = delete;

  // Plugs `device` into the next root-hub port; answers its physical device object. Passive level.
  PDEVICE_OBJECT Plug(std::shared_ptr<SimulatedDevice> device);
  // Surprise removal at any moment: pending requests complete with STATUS_NO_SUCH_DEVICE and
  // USBD_STATUS_DEVICE_GONE, in submission order; later requests fail at once.
  void Unplug(PDEVICE_OBJECT physicalDevice);
  // Deletes the device object of an unplugged device once no client is attached to it.
  void Remove(PDEVICE_OBJECT physicalDevice);

  std::shared_ptr<SimulatedDevice> DeviceOf(PDEVICE_OBJECT physicalDevice) const;
  bool IsPlugged(PDEVICE_OBJECT physicalDevice) const;
  ULONG PortCycleCount(PDEVICE_OBJECT physicalDevice) const;
  // References taken on the device's bus interface and not yet released.
  LONG BusInterfaceReferences(PDEVICE_OBJECT physicalDevice) const;
  size_t PendingRequestCount() const;

  // A busy host: isochronous transfers submitted from now on complete `frames` frames after their
  // last frame, the next `transfers` of them (0: all, until called again with 0 frames).
  void DelayIsochronousCompletions(ULONG frames, ULONG transfers = 0);

  ULONG CurrentFrame() const;
  // The clock time at which `frame` begins.
  LONGLONG FrameStartTime(ULONG frame) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Platform::Usb
