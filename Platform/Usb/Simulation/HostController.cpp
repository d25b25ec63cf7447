/*
 * Simulates a USB host controller for drivers under the kernel layer. Plug gives each
 * SimulatedDevice a port with a physical device object, whose internal-ioctl dispatch turns URBs
 * into requests. Each request is kept in State's books, keyed by id, with a cancel routine. It is
 * scheduled as a dispatch-level callback at a frame boundary derived from Clock, processed against
 * the device, and completed at DISPATCH_LEVEL. One mutex guards all ports, pipes and requests, and
 * callbacks hold a weak pointer so they do nothing once the controller is gone. Unplug, port
 * cycling, pipe aborts and interface changes take the affected requests out under the lock and
 * complete them later, outside it.
 */
#include "Platform/Usb/Simulation/HostController.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/DescriptorWalk.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform::Usb {

namespace {

// A frame is one millisecond of Clock ticks. High-speed microframes are derived only in
// PacketInterval, as eight per frame.
constexpr LONGLONG TicksPerFrame = Clock::TicksPerMillisecond;

// The type selects the Process branch run when the request's callback fires.
enum class RequestType { Control, SelectConfiguration, SelectInterface, Isochronous, Bulk, AbortPipe, ResetPipe, CyclePort };

struct Port;

// A pipe's own address is its USBD_PIPE_HANDLE, and its owner is Port::pipes. FindPipe checks
// handles against that list, so a pipe destroyed by DropPipes or a port reset no longer matches.
struct Pipe {
  USBD_PIPE_INFORMATION information{};
  UCHAR interfaceNumber = 0;
  // For high speed with a 1-microframe period this is 8; for a period of 8 or more it is 1.
  ULONG packetsPerFrame = 1;  // isochronous packets in one frame
  // This is 1 for high-speed periods under 8 microframes, period / 8 above that (16 gives 2), and
  // the period itself at full speed.
  ULONG framesPerPacket = 1;  // frames one isochronous packet spans (periods of a frame or more)
  ULONG unitsPerPacket = 1;   // microframes (high speed) or frames (full speed) between packets
  // This counts the requests in the books that name this pipe. SubmitReset refuses while it is
  // non-zero, and SubmitIsochronous only continues a schedule while it is non-zero.
  ULONG pendingTransfers = 0;
  // Frame numbers wrap, so this is only ever compared through a signed difference.
  ULONG scheduledEnd = 0;  // the frame after the last scheduled isochronous transfer
};

// Owned by State::ports and never erased from it, so the Port* kept in the device extension and in
// requests stays valid until the controller is destroyed.
struct Port {
  HostController::State* state = nullptr;
  USHORT number = 0;
  std::shared_ptr<SimulatedDevice> device;
  PDEVICE_OBJECT physicalDevice = nullptr;
  // Unplug clears this, and nothing shown sets it back.
  bool plugged = true;
  std::vector<std::unique_ptr<Pipe>> pipes;
  // ProcessSelectConfiguration copies wTotalLength bytes of the client's descriptor here, and
  // FindInterface walks this copy for SELECT_INTERFACE too.
  std::vector<UCHAR> configuration;  // the selected configuration descriptor, as the client passed it
  // A one-byte allocation whose address serves as the configuration handle; each interface handle
  // is that address plus the interface number.
  std::unique_ptr<UCHAR> configurationHandle;
  // Incremented by each CyclePort on a plugged port.
  ULONG cycles = 0;
  // Raised and lowered by the bus interface's reference and dereference callbacks.
  LONG busReferences = 0;
};

// Stored by value in State::requests; Take and TakeAll hand out copies, so edits to a copy do not
// reach the books.
struct Request {
  uint64_t id = 0;
  PIRP irp = nullptr;
  PURB urb = nullptr;
  Port* port = nullptr;
  Pipe* pipe = nullptr;
  RequestType type = RequestType::Control;
  // The id of the pending Run callback, or 0. A bulk transfer left waiting after its Run has 0
  // here, which is how ServiceWaiting finds it.
  uint64_t scheduled = 0;
  // The frame at submission. An isochronous packet whose frame is not after it is reported as
  // late.
  ULONG submitFrame = 0;
  ULONG packetsSent = 0;      // isochronous OUT packets the device has taken so far
  uint64_t outScheduled = 0;  // the callback handing the device the next OUT packet
};

// The answer of one processing step: done (with its status) or still waiting for the device.
struct Outcome {
  bool pending = false;
  USBD_STATUS status = USBD_STATUS_SUCCESS;
};

// The extension holds just the Port* that Plug wrote into it.
Port* PortOf(PDEVICE_OBJECT device) { return *static_cast<Port**>(device->DeviceExtension); }

// Maps each USBD status to the NTSTATUS the client's IRP completes with. Unlisted codes map to
// success or a generic failure by their success bit.
NTSTATUS StatusFor(USBD_STATUS status) {
  switch (status) {
    case USBD_STATUS_SUCCESS:
      return STATUS_SUCCESS;
    case USBD_STATUS_CANCELED:
      return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE:
      return STATUS_NO_SUCH_DEVICE;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
    case USBD_STATUS_INVALID_URB_FUNCTION:
    case USBD_STATUS_INTERFACE_NOT_FOUND:
    case USBD_STATUS_BUFFER_TOO_SMALL:
    case USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR:
      return STATUS_INVALID_PARAMETER;
    case USBD_STATUS_ERROR_BUSY:
      return STATUS_INVALID_DEVICE_STATE;
    case USBD_STATUS_INSUFFICIENT_RESOURCES:
      return STATUS_INSUFFICIENT_RESOURCES;
    case USBD_STATUS_TIMEOUT:
      return STATUS_IO_TIMEOUT;
    default:
      return USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
}

// Client completion routines always run at DISPATCH_LEVEL, as under a real host controller.
void CompleteAtDispatch(PIRP irp, NTSTATUS status) {
  // Information is always 0, so byte counts travel only in the URB fields.
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  KeLowerIrql(old);
}

// Sets the URB status, completes the IRP, and returns the NTSTATUS a dispatch routine can pass
// straight back.
NTSTATUS Finish(PIRP irp, PURB urb, USBD_STATUS status) {
  if (urb != nullptr) urb->UrbHeader.Status = status;
  // A bulk transfer that ends in a failure (cancelled, device gone) moved nothing, as the host
  // reports it; its client must not read the length it asked for.
  if (urb != nullptr && urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && !USBD_SUCCESS(status)) {
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
  }
  NTSTATUS result = StatusFor(status);
  CompleteAtDispatch(irp, result);
  return result;
}

USB_DEFAULT_PIPE_SETUP_PACKET Setup(UCHAR requestType, UCHAR request, USHORT value, USHORT index, ULONG length) {
  // wLength is 16 bits, so a longer buffer is clamped, for example 70000 to 65535. ProcessControl
  // sizes the device's buffer span from this clamped value.
  return {requestType, request, value, index, static_cast<USHORT>(length > 0xFFFF ? 0xFFFF : length)};
}

// The low two attribute bits are the endpoint transfer type, whose values coincide with
// USBD_PIPE_TYPE.
USBD_PIPE_TYPE PipeTypeOf(UCHAR attributes) { return static_cast<USBD_PIPE_TYPE>(attributes & USB_ENDPOINT_TYPE_MASK); }

bool IsIsochronous(const Pipe& pipe) { return pipe.information.PipeType == UsbdPipeTypeIsochronous; }
bool IsIn(const Pipe& pipe) { return USB_ENDPOINT_DIRECTION_IN(pipe.information.EndpointAddress); }

void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);

// IoCancelIrp sets the flag from another thread; it is read after the cancel routine was exchanged.
bool IsCancelled(PIRP irp) { return __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) != FALSE; }

}  // namespace

// Derives from enable_shared_from_this so scheduled callbacks can hold a weak_ptr and find the
// state gone rather than freed.
struct HostController::State : std::enable_shared_from_this<HostController::State> {
  // The origin is rounded down to a whole frame, so every frame boundary falls on a multiple of
  // TicksPerFrame. firstFrame is the number reported during the frame that contains the origin.
  State(ULONG first) : firstFrame(first), origin(Clock::Now() / TicksPerFrame * TicksPerFrame) {}

  // With firstFrame 100, two and a half frames of ticks after the origin this gives 102.
  ULONG CurrentFrame() const { return firstFrame + static_cast<ULONG>((Clock::Now() - origin) / TicksPerFrame); }
  LONGLONG FrameStartTime(ULONG frame) const {
    // The cast to LONG makes frames before firstFrame, including ones wrapped past zero, map to
    // times before the origin; firstFrame - 1 gives origin - TicksPerFrame.
    return origin + static_cast<LONGLONG>(static_cast<LONG>(frame - firstFrame)) * TicksPerFrame;
  }

  // ---- request bookkeeping (lock held) ----

  // Queues `request` as pending with its cancel routine. Answers its id, or 0 when the packet was
  // cancelled already (the caller then completes it as cancelled).
  uint64_t Enqueue(Request request) {
    // Ids start at 1 and only grow, so 0 can mean "not queued".
    request.id = nextId++;
    // The IRP is marked pending before any path can complete it, since every caller returns
    // STATUS_PENDING.
    IoMarkIrpPending(request.irp);
    requests.emplace(request.id, request);
    byIrp[request.irp] = request.id;
    if (request.pipe != nullptr) request.pipe->pendingTransfers++;
    // The cancel routine is installed only after the entry exists, so a cancel arriving now finds
    // it through byIrp once it gets the lock.
    IoSetCancelRoutine(request.irp, CancelRoutine);
    // If Cancel was already set, clearing the routine back tells who won. A non-null result means
    // the routine never ran, so the request is withdrawn here. A null result means the cancel
    // routine owns it, so the id is returned and the entry is left for that routine.
    if (IsCancelled(request.irp) && IoSetCancelRoutine(request.irp, nullptr) != nullptr) {
      Remove(request.id);
      return 0;
    }
    return request.id;
  }

  // Requires an id that is present; the lookup is not checked. Keeps pendingTransfers and byIrp in
  // step with the map.
  void Remove(uint64_t id) {
    auto it = requests.find(id);
    if (it->second.pipe != nullptr) it->second.pipe->pendingTransfers--;
    byIrp.erase(it->second.irp);
    requests.erase(it);
  }

  // Takes a pending request out for completion; none when its cancel routine owns it.
  std::optional<Request> Take(uint64_t id) {
    auto it = requests.find(id);
    if (it == requests.end() || IoSetCancelRoutine(it->second.irp, nullptr) == nullptr) return std::nullopt;
    Request request = it->second;
    Remove(id);
    // Stops its Run and OUT-packet callbacks; a Run that fires anyway finds no entry and returns.
    CancelCallbacks(request);
    return request;
  }

  template <typename Predicate>
  std::vector<Request> TakeAll(Predicate predicate) {
    std::vector<Request> taken;
    // Ids are collected first because Take erases entries from the map being walked.
    std::vector<uint64_t> ids;
    for (const auto& [id, request] : requests) {
      if (predicate(request)) ids.push_back(id);
    }
    for (uint64_t id : ids) {
      if (std::optional<Request> request = Take(id)) {
        taken.push_back(*request);
        continue;
      }
      // Its cancel routine is about to complete it; it must not touch a pipe that may go now.
      Request& cancelling = requests[id];
      if (cancelling.pipe != nullptr) cancelling.pipe->pendingTransfers--;
      cancelling.pipe = nullptr;
    }
    return taken;
  }

  // A callback id of 0 means none is scheduled.
  static void CancelCallbacks(const Request& request) {
    if (request.scheduled != 0) Kernel::CancelScheduledCallback(request.scheduled);
    if (request.outScheduled != 0) Kernel::CancelScheduledCallback(request.outScheduled);
  }

  // The callback captures the id rather than the Request, since the entry can be taken or erased
  // before it fires.
  void Schedule(Request& request, LONGLONG due) {
    std::weak_ptr<State> weak = weak_from_this();
    uint64_t id = request.id;
    request.scheduled = Kernel::ScheduleDispatchCallback(due, [weak, id] {
      if (auto state = weak.lock()) state->Run(id);
    });
  }

  // Completes requests taken from the books with the device gone or cancelled, after the
  // current dispatch-level work, in submission order.
  static void CompleteLater(std::vector<Request> taken, USBD_STATUS status, std::function<void()> then = {}) {
    Kernel::QueueDispatchCallback([taken = std::move(taken), status, then = std::move(then)] {
      for (const Request& request : taken) Finish(request.irp, request.urb, status);
      if (then) then();
    });
  }

  // With nullopt, every pipe on the port goes; otherwise only the pipes of that interface.
  // Requests are taken before the Pipe objects are destroyed, so their pendingTransfers counts
  // drop on live pipes.
  void DropPipes(Port& port, std::optional<UCHAR> interfaceNumber, std::vector<Request>& taken) {
    auto dropped = [&](const Pipe* pipe) {
      return pipe != nullptr && (!interfaceNumber || pipe->interfaceNumber == *interfaceNumber);
    };
    std::vector<Request> cancelled = TakeAll([&](const Request& r) { return r.port == &port && dropped(r.pipe); });
    taken.insert(taken.end(), cancelled.begin(), cancelled.end());
    std::erase_if(port.pipes, [&](const std::unique_ptr<Pipe>& pipe) { return dropped(pipe.get()); });
  }

  // Comparing against the owned pointers means a stale or foreign handle yields null instead of
  // being dereferenced.
  Pipe* FindPipe(Port& port, USBD_PIPE_HANDLE handle) {
    for (auto& pipe : port.pipes) {
      if (pipe.get() == handle) return pipe.get();
    }
    return nullptr;
  }

  // ---- submission ----

  NTSTATUS Submit(Port& port, PIRP irp, PURB urb) {
    // A null URB is completed without a USBD status, since there is no URB to carry one.
    if (urb == nullptr) {
      CompleteAtDispatch(irp, STATUS_INVALID_PARAMETER);
      return STATUS_INVALID_PARAMETER;
    }
    bool plugged;
    {
      std::lock_guard guard(lock);
      plugged = port.plugged;
    }
    // Plugged state can change right after this check, which is why Process checks it again.
    if (!plugged) return Finish(irp, urb, USBD_STATUS_DEVICE_GONE);
    switch (urb->UrbHeader.Function) {
      case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        // The only request answered at once, within the dispatch call.
        urb->UrbGetCurrentFrameNumber.FrameNumber = CurrentFrame();
        return Finish(irp, urb, USBD_STATUS_SUCCESS);
      case URB_FUNCTION_SELECT_CONFIGURATION:
        return QueueNextFrame(port, irp, urb, RequestType::SelectConfiguration, nullptr);
      case URB_FUNCTION_SELECT_INTERFACE:
        return QueueNextFrame(port, irp, urb, RequestType::SelectInterface, nullptr);
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
      case URB_FUNCTION_CLASS_DEVICE:
      case URB_FUNCTION_CLASS_INTERFACE:
      case URB_FUNCTION_CLASS_ENDPOINT:
      case URB_FUNCTION_VENDOR_DEVICE:
      case URB_FUNCTION_VENDOR_INTERFACE:
      case URB_FUNCTION_VENDOR_ENDPOINT:
        return SubmitControl(port, irp, urb);
      case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        // Clearing a feature carries no buffer, so it skips SubmitControl's buffer check.
        // ProcessControl builds its setup packet.
        return QueueNextFrame(port, irp, urb, RequestType::Control, nullptr);
      case URB_FUNCTION_ISOCH_TRANSFER:
        return SubmitIsochronous(port, irp, urb);
      case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return SubmitBulk(port, irp, urb);
      case URB_FUNCTION_ABORT_PIPE:
        return SubmitAbort(port, irp, urb);
      case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
      case URB_FUNCTION_SYNC_RESET_PIPE:
      case URB_FUNCTION_SYNC_CLEAR_STALL:
        return SubmitReset(port, irp, urb);
      default:
        return Finish(irp, urb, USBD_STATUS_INVALID_URB_FUNCTION);
    }
  }

  // Even requests the device could answer at once finish at the start of the next frame. A request
  // submitted in frame 500 runs at FrameStartTime(501).
  NTSTATUS QueueNextFrame(Port& port, PIRP irp, PURB urb, RequestType type, Pipe* pipe) {
    uint64_t id;
    {
      std::lock_guard guard(lock);
      id = Enqueue({0, irp, urb, &port, pipe, type, 0, CurrentFrame()});
      if (id != 0) Schedule(requests[id], FrameStartTime(CurrentFrame() + 1));
    }
    // A packet cancelled before it was queued is completed here, outside the lock.
    if (id == 0) Finish(irp, urb, USBD_STATUS_CANCELED);
    return STATUS_PENDING;
  }

  NTSTATUS SubmitControl(Port& port, PIRP irp, PURB urb) {
    // Descriptor and class/vendor requests share the layout up to the buffer fields.
    static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBuffer) ==
                  offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, TransferBuffer));
    static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) ==
                  offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, TransferBufferLength));
    const auto& request = urb->UrbControlVendorClassRequest;
    if (request.TransferBufferLength != 0 && request.TransferBuffer == nullptr) {
      return Finish(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    }
    return QueueNextFrame(port, irp, urb, RequestType::Control, nullptr);
  }

  NTSTATUS SubmitIsochronous(Port& port, PIRP irp, PURB urb) {
    auto& transfer = urb->UrbIsochronousTransfer;
    USBD_STATUS invalid = USBD_STATUS_SUCCESS;
    uint64_t id = 0;
    {
      std::lock_guard guard(lock);
      Pipe* pipe = FindPipe(port, transfer.PipeHandle);
      invalid = pipe == nullptr || !IsIsochronous(*pipe) ? USBD_STATUS_INVALID_PIPE_HANDLE
                                                         : CheckIsochronous(*pipe, urb);
      ULONG current = CurrentFrame();
      if (invalid == USBD_STATUS_SUCCESS) {
        // Frames covered: 16 packets at 8 per frame and 1 frame per packet take 2 frames; at full
        // speed with a period of 2, 4 packets take 8 frames.
        ULONG frames = (transfer.NumberOfPackets + pipe->packetsPerFrame - 1) / pipe->packetsPerFrame *
                       pipe->framesPerPacket;
        bool asap = (transfer.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0;
        // A transfer continues the pipe's schedule only while another one is pending on the pipe
        // and the scheduled end is still ahead of the current frame.
        bool continues = pipe->pendingTransfers > 0 && static_cast<LONG>(pipe->scheduledEnd - current) > 0;
        // Without ASAP the client's StartFrame is used. With ASAP it is the end of the running
        // schedule if there is one, otherwise the current frame plus AsapLatencyFrames.
        ULONG start = !asap ? transfer.StartFrame : continues ? pipe->scheduledEnd : current + AsapLatencyFrames;
        // A start frame already passed is refused like one too far ahead.
        LONG lead = static_cast<LONG>(start - current);
        // With current frame 1000, a start of 999 gives a lead of -1 and is refused, as is any
        // lead above MaxStartFrameLead.
        if (lead > static_cast<LONG>(MaxStartFrameLead) || lead < 0) {
          invalid = USBD_STATUS_BAD_START_FRAME;
        } else {
          transfer.StartFrame = start;
          transfer.ErrorCount = 0;
          // The next ASAP transfer on this pipe starts at this frame; for a start of 1003 and 2
          // frames, that is 1005.
          pipe->scheduledEnd = start + frames;
          id = Enqueue({0, irp, urb, &port, pipe, RequestType::Isochronous, 0, current});
          // Completion is scheduled at the start of the frame after the transfer's last frame,
          // pushed later by any injected delay; the example completes at frame 1005.
          if (id != 0) Schedule(requests[id], FrameStartTime(start + frames + TakeCompletionDelay()));
          // OUT data goes to the device frame by frame through its own callback, independent of
          // when the transfer completes.
          if (id != 0 && !IsIn(*pipe)) ScheduleNextOutPacket(requests[id]);
        }
      }
    }
    if (invalid != USBD_STATUS_SUCCESS) return Finish(irp, urb, invalid);
    if (id == 0) Finish(irp, urb, USBD_STATUS_CANCELED);
    return STATUS_PENDING;
  }

  // The device takes each OUT packet at the start of its frame, however late the transfer completes:
  // data written into the buffer after that never reaches it. One callback at a time, at the frame
  // of the next packet not yet sent (lock held).
  void ScheduleNextOutPacket(Request& request) {
    // The id is cleared first, so CancelCallbacks never cancels a callback that has already fired.
    request.outScheduled = 0;
    if (request.packetsSent >= request.urb->UrbIsochronousTransfer.NumberOfPackets) return;
    std::weak_ptr<State> weak = weak_from_this();
    const uint64_t id = request.id;
    const ULONG frame = PacketFrame(request, request.packetsSent);
    request.outScheduled = Kernel::ScheduleDispatchCallback(FrameStartTime(frame), [weak, id, frame] {
      auto state = weak.lock();
      if (!state) return;
      std::lock_guard guard(state->lock);
      auto it = state->requests.find(id);
      // The callback skips requests that were taken, that lost their pipe in TakeAll, or that are
      // being cancelled.
      if (it == state->requests.end() || it->second.pipe == nullptr || IsCancelled(it->second.irp)) return;
      state->SendOutPackets(it->second, frame);
      state->ScheduleNextOutPacket(it->second);
    });
  }

  // With StartFrame 1000 and 8 packets per frame, packet 11 falls in frame 1001. With 1 packet per
  // frame and 2 frames per packet, packet 3 falls in 1006.
  ULONG PacketFrame(const Request& request, ULONG packet) const {
    return request.urb->UrbIsochronousTransfer.StartFrame +
           packet / request.pipe->packetsPerFrame * request.pipe->framesPerPacket;
  }

  // Hands the device the OUT packets not yet sent whose frames began by `frame` (lock held).
  void SendOutPackets(Request& request, ULONG frame) {
    auto& transfer = request.urb->UrbIsochronousTransfer;
    Pipe& pipe = *request.pipe;
    SimulatedDevice& device = *request.port->device;
    for (; request.packetsSent < transfer.NumberOfPackets; ++request.packetsSent) {
      const ULONG k = request.packetsSent;
      const ULONG packetFrame = PacketFrame(request, k);
      // Stops at the first packet whose frame is still ahead; the signed difference keeps this
      // right across frame-number wrap.
      if (static_cast<LONG>(packetFrame - frame) > 0) return;
      USBD_ISO_PACKET_DESCRIPTOR& packet = transfer.IsoPacket[k];
      if (!request.port->plugged) {
        packet.Status = USBD_STATUS_DEVICE_GONE;
      } else if (static_cast<LONG>(packetFrame - request.submitFrame) <= 0) {
        packet.Status = USBD_STATUS_ISO_NA_LATE_USBPORT;
      } else {
        const ULONGLONG interval = PacketInterval(pipe, device, packetFrame, k);
        const auto* buffer = static_cast<const UCHAR*>(transfer.TransferBuffer);
        packet.Status = device.IsochronousOut(pipe.information.EndpointAddress, interval,
                                              std::span<const UCHAR>(buffer + packet.Offset, packet.Length))
                            .status;
      }
    }
  }

  // At high speed the result is in microframes: frame 1001, packet 11 with 8 packets per frame and
  // 1 unit per packet gives 8008 + 3 = 8011. At full speed it is the frame number.
  static ULONGLONG PacketInterval(const Pipe& pipe, const SimulatedDevice& device, ULONG frame, ULONG packet) {
    return device.IsHighSpeed()
               ? static_cast<ULONGLONG>(frame) * 8 + (packet % pipe.packetsPerFrame) * pipe.unitsPerPacket
               : frame;
  }

  // Frames the next isochronous completion runs late (a busy host), counting down a limited delay.
  ULONG TakeCompletionDelay() {
    // With 0 transfers the delay applies to every completion until changed. Otherwise it counts
    // down: frames 3 and transfers 2 delay two completions by 3 frames, then clear the delay.
    if (completionDelay == 0 || delayedCompletions == 0) return completionDelay;
    ULONG delay = completionDelay;
    if (--delayedCompletions == 0) completionDelay = 0;
    return delay;
  }

  static USBD_STATUS CheckIsochronous(const Pipe& pipe, PURB urb) {
    const auto& transfer = urb->UrbIsochronousTransfer;
    ULONG count = transfer.NumberOfPackets;
    // The packet count must fill whole frames: with 8 packets per frame, 12 packets are refused.
    // The URB must also be long enough for its packet array and carry a buffer.
    if (count == 0 || count > MaxIsochronousPackets || urb->UrbHeader.Length < GET_ISO_URB_SIZE(count) ||
        count % pipe.packetsPerFrame != 0 || transfer.TransferBuffer == nullptr) {
      return USBD_STATUS_INVALID_PARAMETER;
    }
    const USBD_ISO_PACKET_DESCRIPTOR* packets = transfer.IsoPacket;
    // The pipe's maximum already counts every transaction of a high-bandwidth interval.
    ULONG maxBytes = pipe.information.MaximumPacketSize;
    for (ULONG k = 0; k < count; ++k) {
      const USBD_ISO_PACKET_DESCRIPTOR& packet = packets[k];
      // Offsets must lie within the buffer and never decrease. Only OUT lengths are checked, since
      // IN lengths are written at completion.
      if (packet.Offset > transfer.TransferBufferLength) return USBD_STATUS_INVALID_PARAMETER;
      if (k > 0 && packet.Offset < packets[k - 1].Offset) return USBD_STATUS_INVALID_PARAMETER;
      if (!IsIn(pipe) && (packet.Length > maxBytes ||
                          static_cast<ULONGLONG>(packet.Offset) + packet.Length > transfer.TransferBufferLength)) {
        return USBD_STATUS_INVALID_PARAMETER;
      }
    }
    return USBD_STATUS_SUCCESS;
  }

  // Interrupt pipes share this path. The transfer runs next frame and may then wait in the books
  // until the device has data.
  NTSTATUS SubmitBulk(Port& port, PIRP irp, PURB urb) {
    const auto& transfer = urb->UrbBulkOrInterruptTransfer;
    USBD_STATUS invalid = USBD_STATUS_SUCCESS;
    uint64_t id = 0;
    {
      std::lock_guard guard(lock);
      Pipe* pipe = FindPipe(port, transfer.PipeHandle);
      if (pipe == nullptr || (pipe->information.PipeType != UsbdPipeTypeBulk &&
                              pipe->information.PipeType != UsbdPipeTypeInterrupt)) {
        invalid = USBD_STATUS_INVALID_PIPE_HANDLE;
      } else if (transfer.TransferBufferLength != 0 && transfer.TransferBuffer == nullptr) {
        invalid = USBD_STATUS_INVALID_PARAMETER;
      } else {
        id = Enqueue({0, irp, urb, &port, pipe, RequestType::Bulk, 0, CurrentFrame()});
        if (id != 0) Schedule(requests[id], FrameStartTime(CurrentFrame() + 1));
      }
    }
    if (invalid != USBD_STATUS_SUCCESS) return Finish(irp, urb, invalid);
    if (id == 0) Finish(irp, urb, USBD_STATUS_CANCELED);
    return STATUS_PENDING;
  }

  // Every pending transfer on the pipe is taken and cancelled. scheduledEnd is cleared so the next
  // ASAP transfer starts a fresh schedule.
  NTSTATUS SubmitAbort(Port& port, PIRP irp, PURB urb) {
    std::vector<Request> aborted;
    bool known = false;
    uint64_t id = 0;
    {
      std::lock_guard guard(lock);
      Pipe* pipe = FindPipe(port, urb->UrbPipeRequest.PipeHandle);
      known = pipe != nullptr;
      if (known) {
        aborted = TakeAll([&](const Request& r) { return r.pipe == pipe; });
        pipe->scheduledEnd = 0;
        // The abort is queued without a pipe, so it does not count toward the pipe's
        // pendingTransfers and no Run callback is scheduled for it; SubmitAbort's completion
        // callback runs it instead.
        id = Enqueue({0, irp, urb, &port, nullptr, RequestType::AbortPipe, 0, CurrentFrame()});
      }
    }
    if (!known) return Finish(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE);
    // The aborted transfers complete first, then the abort request itself.
    std::weak_ptr<State> weak = weak_from_this();
    CompleteLater(std::move(aborted), USBD_STATUS_CANCELED, [weak, id, irp, urb] {
      // If the abort IRP was cancelled before it was queued, it completes as cancelled, still
      // after the aborted transfers.
      if (id == 0) {
        Finish(irp, urb, USBD_STATUS_CANCELED);
      } else if (auto state = weak.lock()) {
        state->Run(id);
      }
    });
    return STATUS_PENDING;
  }

  NTSTATUS SubmitReset(Port& port, PIRP irp, PURB urb) {
    USBD_STATUS invalid = USBD_STATUS_SUCCESS;
    Pipe* pipe = nullptr;
    {
      std::lock_guard guard(lock);
      // A reset is refused while transfers are pending, which StatusFor reports as
      // STATUS_INVALID_DEVICE_STATE.
      pipe = FindPipe(port, urb->UrbPipeRequest.PipeHandle);
      if (pipe == nullptr) invalid = USBD_STATUS_INVALID_PIPE_HANDLE;
      else if (pipe->pendingTransfers != 0) invalid = USBD_STATUS_ERROR_BUSY;
    }
    if (invalid != USBD_STATUS_SUCCESS) return Finish(irp, urb, invalid);
    // The request carries no pipe; ProcessReset looks the handle up again because the pipe may be
    // dropped before the next frame.
    return QueueNextFrame(port, irp, urb, RequestType::ResetPipe, nullptr);
  }

  // The IRP has no URB, so every completion goes through CompleteAtDispatch. The port stays
  // plugged but loses its pipes and configuration, and the device is reset under the lock.
  NTSTATUS CyclePort(Port& port, PIRP irp) {
    std::vector<Request> taken;
    uint64_t id = 0;
    bool plugged;
    {
      std::lock_guard guard(lock);
      plugged = port.plugged;
      if (plugged) {
        // The device disconnects and comes back: its requests fail as for a removed device.
        taken = TakeAll([&](const Request& r) { return r.port == &port; });
        port.pipes.clear();
        port.configuration.clear();
        port.configurationHandle.reset();
        port.device->BusReset();
        port.cycles++;
        id = Enqueue({0, irp, nullptr, &port, nullptr, RequestType::CyclePort, 0, CurrentFrame()});
        if (id != 0) Schedule(requests[id], FrameStartTime(CurrentFrame() + 1));
      }
    }
    if (!plugged) {
      CompleteAtDispatch(irp, STATUS_NO_SUCH_DEVICE);
      return STATUS_NO_SUCH_DEVICE;
    }
    // A cycle IRP cancelled before it was queued completes at once; the requests taken from the
    // port still fail as device gone.
    if (id == 0) CompleteAtDispatch(irp, STATUS_CANCELLED);
    CompleteLater(std::move(taken), USBD_STATUS_DEVICE_GONE);
    return STATUS_PENDING;
  }

  // ---- processing at the request's frame ----

  void Run(uint64_t id) {
    std::optional<Request> done;
    std::optional<Request> cancelled;
    Outcome outcome;
    {
      std::lock_guard guard(lock);
      auto it = requests.find(id);
      // The request was taken or cancelled already.
      if (it == requests.end()) return;
      Request& request = it->second;
      // Marks the callback as spent, so a pending bulk transfer becomes visible to ServiceWaiting.
      request.scheduled = 0;
      // Holding the cancel routine keeps a cancel from completing the packet while it is worked on.
      if (IoSetCancelRoutine(request.irp, nullptr) == nullptr) return;
      outcome = Process(request);
      if (outcome.pending) {
        IoSetCancelRoutine(request.irp, CancelRoutine);
        // If not cancelled, the request stays pending. If a cancel came in but the routine cannot
        // be reclaimed, the cancel routine owns the packet and completes it. Only a reclaimed
        // cancel is completed here.
        if (!IsCancelled(request.irp) || IoSetCancelRoutine(request.irp, nullptr) == nullptr) return;
        cancelled = request;
      } else {
        done = request;
      }
      CancelCallbacks(request);
      Remove(id);
    }
    if (cancelled) Finish(cancelled->irp, cancelled->urb, USBD_STATUS_CANCELED);
    if (!done) return;
    // Only CyclePort requests have no URB.
    if (done->urb == nullptr) {
      CompleteAtDispatch(done->irp, StatusFor(outcome.status));
    } else {
      Finish(done->irp, done->urb, outcome.status);
    }
  }

  Outcome Process(Request& request) {
    // A request queued by a thread that checked the port just before another unplugged it.
    if (!request.port->plugged) return Outcome{false, USBD_STATUS_DEVICE_GONE};
    switch (request.type) {
      case RequestType::Control:
        return ProcessControl(request);
      case RequestType::SelectConfiguration:
        return ProcessSelectConfiguration(*request.port, request.urb);
      case RequestType::SelectInterface:
        return ProcessSelectInterface(*request.port, request.urb);
      case RequestType::Isochronous:
        return ProcessIsochronous(request);
      case RequestType::Bulk:
        return ProcessBulk(request);
      case RequestType::AbortPipe:
      case RequestType::CyclePort:
        // These did their work at submission; processing only completes them with success.
        return {};
      case RequestType::ResetPipe:
        return ProcessReset(*request.port, request.urb);
    }
    return {};
  }

  Outcome ProcessControl(Request& request) {
    PURB urb = request.urb;
    SimulatedDevice& device = *request.port->device;
    USB_DEFAULT_PIPE_SETUP_PACKET setup{};
    PVOID buffer = nullptr;
    ULONG* length = nullptr;
    ULONG noLength = 0;
    switch (urb->UrbHeader.Function) {
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT: {
        auto& descriptor = urb->UrbControlDescriptorRequest;
        UCHAR recipient = urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE      ? BMREQUEST_TO_DEVICE
                          : urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ? BMREQUEST_TO_INTERFACE
                                                                                                  : BMREQUEST_TO_ENDPOINT;
        // wValue puts the descriptor type in the high byte and the index in the low byte; wIndex
        // carries the language id.
        setup = Setup(MakeRequestType(BMREQUEST_DEVICE_TO_HOST, BMREQUEST_STANDARD, recipient),
                      USB_REQUEST_GET_DESCRIPTOR, static_cast<USHORT>(descriptor.DescriptorType << 8 | descriptor.Index),
                      descriptor.LanguageId, descriptor.TransferBufferLength);
        buffer = descriptor.TransferBuffer;
        length = &descriptor.TransferBufferLength;
        break;
      }
      case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: {
        auto& feature = urb->UrbControlFeatureRequest;
        setup = Setup(MakeRequestType(BMREQUEST_HOST_TO_DEVICE, BMREQUEST_STANDARD, BMREQUEST_TO_ENDPOINT),
                      USB_REQUEST_CLEAR_FEATURE, feature.FeatureSelector, feature.Index, 0);
        length = &noLength;
        break;
      }
      default: {
        auto& control = urb->UrbControlVendorClassRequest;
        USHORT function = urb->UrbHeader.Function;
        // Only the six class and vendor functions reach here, and the class codes are numbered
        // above the vendor ones.
        UCHAR type = function >= URB_FUNCTION_CLASS_DEVICE ? BMREQUEST_CLASS : BMREQUEST_VENDOR;
        UCHAR recipient = (function == URB_FUNCTION_CLASS_DEVICE || function == URB_FUNCTION_VENDOR_DEVICE)
                              ? BMREQUEST_TO_DEVICE
                          : (function == URB_FUNCTION_CLASS_INTERFACE || function == URB_FUNCTION_VENDOR_INTERFACE)
                              ? BMREQUEST_TO_INTERFACE
                              : BMREQUEST_TO_ENDPOINT;
        UCHAR direction = (control.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? BMREQUEST_DEVICE_TO_HOST
                                                                              : BMREQUEST_HOST_TO_DEVICE;
        // The client's reserved bits are or-ed into bmRequestType as given.
        setup = Setup(static_cast<UCHAR>(MakeRequestType(direction, type, recipient) | control.RequestTypeReservedBits),
                      control.Request, control.Value, control.Index, control.TransferBufferLength);
        buffer = control.TransferBuffer;
        length = &control.TransferBufferLength;
        break;
      }
    }
    // The span is capped at the clamped wLength, and a null buffer gives an empty span whatever
    // length was asked.
    DeviceAnswer answer =
        device.Control(setup, std::span<UCHAR>(static_cast<UCHAR*>(buffer), buffer == nullptr ? 0 : setup.wLength),
                       CurrentFrame());
    // The device answers later, so the request stays in the books.
    if (answer.pending) return {true, USBD_STATUS_PENDING};
    *length = USBD_SUCCESS(answer.status) ? answer.length : 0;
    return {false, answer.status};
  }

  // Walks the configuration the client passed, bounded by its wTotalLength.
  static const USB_INTERFACE_DESCRIPTOR* FindInterface(const std::vector<UCHAR>& configuration, UCHAR number,
                                                       UCHAR alternate, std::vector<const USB_ENDPOINT_DESCRIPTOR*>* endpoints) {
    const USB_INTERFACE_DESCRIPTOR* found = nullptr;
    for (DescriptorCursor cursor(configuration.data(), configuration.size()); cursor.Valid(); cursor.Next()) {
      if (cursor.Type() == USB_INTERFACE_DESCRIPTOR_TYPE && cursor.Length() >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
        if (found != nullptr) break;
        // Offsets 2 and 3 hold bInterfaceNumber and bAlternateSetting.
        if (cursor.Byte(2) == number && cursor.Byte(3) == alternate) {
          found = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(cursor.Bytes());
        }
      } else if (found != nullptr && cursor.Type() == USB_ENDPOINT_DESCRIPTOR_TYPE &&
                 cursor.Length() >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
        endpoints->push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(cursor.Bytes()));
      }
    }
    return found;
  }

  // Opens the pipes of one interface setting into `information`, whose room the caller checked.
  void OpenInterface(Port& port, const USB_INTERFACE_DESCRIPTOR& interface,
                     const std::vector<const USB_ENDPOINT_DESCRIPTOR*>& endpoints,
                     USBD_INTERFACE_INFORMATION& information) {
    information.Class = interface.bInterfaceClass;
    information.SubClass = interface.bInterfaceSubClass;
    information.Protocol = interface.bInterfaceProtocol;
    // Interface handles differ by interface number within one configuration handle.
    information.InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(
        reinterpret_cast<uintptr_t>(port.configurationHandle.get()) + interface.bInterfaceNumber);
    information.NumberOfPipes = static_cast<ULONG>(endpoints.size());
    PUSBD_PIPE_INFORMATION pipes = information.Pipes;
    bool highSpeed = port.device->IsHighSpeed();
    for (size_t i = 0; i < endpoints.size(); ++i) {
      const USB_ENDPOINT_DESCRIPTOR& endpoint = *endpoints[i];
      auto pipe = std::make_unique<Pipe>();
      pipe->interfaceNumber = interface.bInterfaceNumber;
      pipe->information.MaximumPacketSize = static_cast<USHORT>(EndpointBytesPerInterval(endpoint.wMaxPacketSize));
      pipe->information.EndpointAddress = endpoint.bEndpointAddress;
      pipe->information.Interval = endpoint.bInterval;
      pipe->information.PipeType = PipeTypeOf(endpoint.bmAttributes);
      // MaximumTransferSize and PipeFlags keep what the client put in the entry before it is
      // overwritten.
      pipe->information.MaximumTransferSize = pipes[i].MaximumTransferSize;
      pipe->information.PipeFlags = pipes[i].PipeFlags;
      pipe->information.PipeHandle = pipe.get();
      if (IsIsochronous(*pipe)) {
        ULONG period = EndpointIntervalUnits(endpoint.bInterval);
        if (highSpeed) {
          // A high-speed period of 4 microframes gives 2 packets per frame; a period of 16 gives 1
          // packet every 2 frames.
          pipe->packetsPerFrame = period < 8 ? 8 / period : 1;
          pipe->framesPerPacket = period < 8 ? 1 : period / 8;
        } else {
          pipe->framesPerPacket = period;
        }
        pipe->unitsPerPacket = period;
      }
      // Writes the opened pipe's information back into the client's array, handle included.
      pipes[i] = pipe->information;
      port.pipes.push_back(std::move(pipe));
    }
  }

  Outcome ProcessSelectConfiguration(Port& port, PURB urb) {
    auto& select = urb->UrbSelectConfiguration;
    std::vector<Request> dropped;
    // All pipes on the port are dropped and their transfers cancelled before the new configuration
    // is even checked.
    DropPipes(port, std::nullopt, dropped);
    CompleteLater(std::move(dropped), USBD_STATUS_CANCELED);
    port.configuration.clear();
    port.configurationHandle.reset();
    ULONG frame = CurrentFrame();
    // A null descriptor unconfigures the device with SET_CONFIGURATION 0 and opens nothing.
    if (select.ConfigurationDescriptor == nullptr) {
      DeviceAnswer answer = port.device->Control(
          Setup(0, USB_REQUEST_SET_CONFIGURATION, 0, 0, 0), {}, frame);
      return {answer.pending, answer.status};
    }
    const auto* head = reinterpret_cast<const UCHAR*>(select.ConfigurationDescriptor);
    size_t total = select.ConfigurationDescriptor->wTotalLength;
    // The client's own wTotalLength bounds both the check and the copy.
    if (!IsWellFormedConfiguration(head, total)) return {false, USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR};
    std::vector<UCHAR> configuration(head, head + total);
    DeviceAnswer answer = port.device->Control(
        Setup(0, USB_REQUEST_SET_CONFIGURATION, select.ConfigurationDescriptor->bConfigurationValue, 0, 0), {}, frame);
    if (answer.pending) return {true, USBD_STATUS_PENDING};
    if (!USBD_SUCCESS(answer.status)) return {false, USBD_STATUS_SET_CONFIG_FAILED};
    port.configuration = configuration;
    port.configurationHandle = std::make_unique<UCHAR>(0);

    // The interface entries sit one after another, each Length bytes long, and must stay inside
    // the URB's length; one entry is read per bNumInterfaces.
    auto* cursor = reinterpret_cast<UCHAR*>(&select.Interface);
    auto* end = reinterpret_cast<UCHAR*>(urb) + urb->UrbHeader.Length;
    for (UCHAR i = 0; i < select.ConfigurationDescriptor->bNumInterfaces; ++i) {
      auto* information = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(cursor);
      if (cursor + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > end || information->Length == 0 ||
          cursor + information->Length > end) {
        return {false, USBD_STATUS_INVALID_PARAMETER};
      }
      std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
      const USB_INTERFACE_DESCRIPTOR* interface = FindInterface(
          port.configuration, information->InterfaceNumber, information->AlternateSetting, &endpoints);
      if (interface == nullptr) return {false, USBD_STATUS_INTERFACE_NOT_FOUND};
      if (information->Length < GET_USBD_INTERFACE_SIZE(endpoints.size())) return {false, USBD_STATUS_BUFFER_TOO_SMALL};
      // SET_CONFIGURATION leaves every interface at alternate 0, so only other alternates need
      // SET_INTERFACE.
      if (information->AlternateSetting != 0) {
        DeviceAnswer set = port.device->Control(Setup(MakeRequestType(0, 0, BMREQUEST_TO_INTERFACE),
                                                      USB_REQUEST_SET_INTERFACE, information->AlternateSetting,
                                                      information->InterfaceNumber, 0),
                                                {}, frame);
        if (!USBD_SUCCESS(set.status)) return {false, set.status};
      }
      OpenInterface(port, *interface, endpoints, *information);
      cursor += information->Length;
    }
    // The handle is returned to the client only after every interface has opened.
    select.ConfigurationHandle = port.configurationHandle.get();
    return {};
  }

  Outcome ProcessSelectInterface(Port& port, PURB urb) {
    auto& select = urb->UrbSelectInterface;
    USBD_INTERFACE_INFORMATION& information = select.Interface;
    // The URB must name the current configuration handle and be long enough for the interface
    // entry it declares.
    if (port.configurationHandle == nullptr || select.ConfigurationHandle != port.configurationHandle.get() ||
        urb->UrbHeader.Length < offsetof(_URB_SELECT_INTERFACE, Interface) + information.Length) {
      return {false, USBD_STATUS_INVALID_PARAMETER};
    }
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
    const USB_INTERFACE_DESCRIPTOR* interface =
        FindInterface(port.configuration, information.InterfaceNumber, information.AlternateSetting, &endpoints);
    if (interface == nullptr) return {false, USBD_STATUS_INTERFACE_NOT_FOUND};
    if (information.Length < GET_USBD_INTERFACE_SIZE(endpoints.size())) return {false, USBD_STATUS_BUFFER_TOO_SMALL};
    // The device is asked before the old pipes are dropped, so a refusal leaves the previous
    // setting's pipes open.
    DeviceAnswer answer = port.device->Control(
        Setup(MakeRequestType(0, 0, BMREQUEST_TO_INTERFACE), USB_REQUEST_SET_INTERFACE, information.AlternateSetting,
              information.InterfaceNumber, 0),
        {}, CurrentFrame());
    if (answer.pending) return {true, USBD_STATUS_PENDING};
    if (!USBD_SUCCESS(answer.status)) return {false, answer.status};
    std::vector<Request> dropped;
    // Only this interface's pipes are replaced, and their pending transfers complete as cancelled.
    DropPipes(port, information.InterfaceNumber, dropped);
    CompleteLater(std::move(dropped), USBD_STATUS_CANCELED);
    OpenInterface(port, *interface, endpoints, information);
    return {};
  }

  Outcome ProcessIsochronous(Request& request) {
    auto& transfer = request.urb->UrbIsochronousTransfer;
    Pipe& pipe = *request.pipe;
    SimulatedDevice& device = *request.port->device;
    bool in = IsIn(pipe);
    auto* buffer = static_cast<UCHAR*>(transfer.TransferBuffer);
    USBD_ISO_PACKET_DESCRIPTOR* packets = transfer.IsoPacket;
    ULONG count = transfer.NumberOfPackets;
    ULONG errors = 0;
    ULONG bytes = 0;
    // Catch-up: any OUT packets whose callbacks have not yet run are handed to the device now, up
    // to the last packet's frame.
    if (!in) SendOutPackets(request, PacketFrame(request, count - 1));
    for (ULONG k = 0; k < count; ++k) {
      USBD_ISO_PACKET_DESCRIPTOR& packet = packets[k];
      if (in) {
        ULONG frame = PacketFrame(request, k);
        DeviceAnswer answer{USBD_STATUS_ISO_NA_LATE_USBPORT, 0, false};
        // IN packets in the submission frame or earlier are reported late without asking the
        // device.
        if (static_cast<LONG>(frame - request.submitFrame) > 0) {
          // An IN packet may fill up to the next packet's offset, and the last up to the buffer
          // end: offsets 0 and 192 in a 384-byte buffer give 192 bytes each.
          ULONG next = k + 1 < count ? packets[k + 1].Offset : transfer.TransferBufferLength;
          answer = device.IsochronousIn(pipe.information.EndpointAddress, PacketInterval(pipe, device, frame, k),
                                        std::span<UCHAR>(buffer + packet.Offset, next - packet.Offset));
        }
        packet.Status = answer.status;
        packet.Length = USBD_SUCCESS(answer.status) ? answer.length : 0;
      }
      if (USBD_SUCCESS(packet.Status)) {
        bytes += packet.Length;
      } else {
        errors++;
      }
    }
    transfer.ErrorCount = errors;
    // For IN, the transfer length becomes the sum of the packets received.
    if (in) transfer.TransferBufferLength = bytes;
    // The transfer fails as a whole only when every packet failed; otherwise the packet errors are
    // counted in ErrorCount.
    USBD_STATUS status = errors == count ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
    device.RecordTransfer(in ? RequestKind::IsochronousIn : RequestKind::IsochronousOut,
                          pipe.information.EndpointAddress, transfer.StartFrame, count, bytes, status);
    return {false, status};
  }

  Outcome ProcessBulk(Request& request) {
    auto& transfer = request.urb->UrbBulkOrInterruptTransfer;
    Pipe& pipe = *request.pipe;
    SimulatedDevice& device = *request.port->device;
    auto* buffer = static_cast<UCHAR*>(transfer.TransferBuffer);
    // A null buffer gives the device an empty span whatever length the client set.
    ULONG length = buffer == nullptr ? 0 : transfer.TransferBufferLength;
    bool in = IsIn(pipe);
    DeviceAnswer answer = in ? device.BulkIn(pipe.information.EndpointAddress, std::span<UCHAR>(buffer, length))
                             : device.BulkOut(pipe.information.EndpointAddress, std::span<const UCHAR>(buffer, length));
    // The device has no data yet. The request waits until its data listener fires and
    // ServiceWaiting runs it again.
    if (answer.pending) return {true, USBD_STATUS_PENDING};
    transfer.TransferBufferLength = USBD_SUCCESS(answer.status) ? answer.length : 0;
    device.RecordTransfer(in ? RequestKind::BulkIn : RequestKind::BulkOut, pipe.information.EndpointAddress,
                          CurrentFrame(), 1, transfer.TransferBufferLength, answer.status);
    return {false, answer.status};
  }

  Outcome ProcessReset(Port& port, PURB urb) {
    Pipe* pipe = FindPipe(port, urb->UrbPipeRequest.PipeHandle);
    if (pipe == nullptr) return {false, USBD_STATUS_INVALID_PIPE_HANDLE};
    // Clearing the schedule end makes the next ASAP transfer start at the current frame plus the
    // latency.
    pipe->scheduledEnd = 0;
    // Isochronous endpoints never halt, so only the others get their halt cleared on the device.
    if (urb->UrbHeader.Function == URB_FUNCTION_SYNC_RESET_PIPE || IsIsochronous(*pipe)) return {};
    DeviceAnswer answer = port.device->Control(
        Setup(MakeRequestType(0, 0, BMREQUEST_TO_ENDPOINT), USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL,
              pipe->information.EndpointAddress, 0),
        {}, CurrentFrame());
    return {answer.pending, answer.status};
  }

  // ---- bulk data arriving ----

  void ServiceWaiting(Port* port) {
    // Ids are gathered under the lock and run afterwards, because Run takes the lock itself.
    std::vector<uint64_t> waiting;
    {
      std::lock_guard guard(lock);
      for (const auto& [id, request] : requests) {
        // Bulk transfers whose first Run has not fired still have `scheduled` set and are left to
        // it.
        if (request.port == port && request.type == RequestType::Bulk && request.scheduled == 0) waiting.push_back(id);
      }
    }
    for (uint64_t id : waiting) Run(id);
  }

  ULONG firstFrame;
  LONGLONG origin;
  // The driver object whose dispatch table the constructor fills. PortFor tells its device objects
  // from others by it.
  DRIVER_OBJECT driver{};
  // One lock guards ports, pipes and requests. Client completions always run after it is released.
  mutable std::mutex lock;
  std::vector<std::unique_ptr<Port>> ports;
  std::map<uint64_t, Request> requests;
  // Lets the cancel routine find a request from its IRP alone.
  std::map<PIRP, uint64_t> byIrp;
  uint64_t nextId = 1;
  ULONG completionDelay = 0;
  ULONG delayedCompletions = 0;  // 0: every completion while the delay is set
};

namespace {

// The cancel spin lock is released first; the state lock is taken afterwards.
void CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  HostController::State& state = *PortOf(device)->state;
  std::optional<Request> request;
  {
    std::lock_guard guard(state.lock);
    auto it = state.byIrp.find(irp);
    if (it != state.byIrp.end()) {
      request = state.requests[it->second];
      state.Remove(it->second);
    }
  }
  // Every path that loses the cancel routine to this one leaves the entry in the books, so it must
  // be found.
  PLATFORM_CHECK(request.has_value(), "host controller: cancel routine for packet %p that is not pending",
                 static_cast<void*>(irp));
  // Callbacks are cancelled and the IRP completed after the state lock is released.
  HostController::State::CancelCallbacks(*request);
  if (request->urb == nullptr) {
    CompleteAtDispatch(irp, STATUS_CANCELLED);
  } else {
    Finish(irp, request->urb, USBD_STATUS_CANCELED);
  }
}

NTSTATUS DispatchInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  Port& port = *PortOf(device);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  switch (location->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
      // Argument1 carries the URB of the submission.
      return port.state->Submit(port, irp, static_cast<PURB>(location->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
      return port.state->CyclePort(port, irp);
    case IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS: {
      auto* address = static_cast<PUSB_TOPOLOGY_ADDRESS>(location->Parameters.Others.Argument1);
      NTSTATUS status = address == nullptr ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
      // The port number reported is the one Plug assigned.
      if (address != nullptr) *address = USB_TOPOLOGY_ADDRESS{0, 0x14, 0, 0, port.number, {}, 0};
      CompleteAtDispatch(irp, status);
      return status;
    }
    default:
      CompleteAtDispatch(irp, STATUS_NOT_SUPPORTED);
      return STATUS_NOT_SUPPORTED;
  }
}

void BusInterfaceReference(PVOID context) {
  auto* port = static_cast<Port*>(context);
  std::lock_guard guard(port->state->lock);
  port->busReferences++;
}

void BusInterfaceDereference(PVOID context) {
  auto* port = static_cast<Port*>(context);
  std::lock_guard guard(port->state->lock);
  port->busReferences--;
}

void GetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG hcdCapabilities) {
  if (version != nullptr) *version = {0x600, 0x200};
  if (hcdCapabilities != nullptr) *hcdCapabilities = 0;
}

NTSTATUS QueryBusTime(PVOID context, PULONG currentFrame) {
  if (currentFrame == nullptr) return STATUS_INVALID_PARAMETER;
  *currentFrame = static_cast<Port*>(context)->state->CurrentFrame();
  return STATUS_SUCCESS;
}

NTSTATUS SubmitIsoOutUrb(PVOID, struct URB*) { return STATUS_NOT_SUPPORTED; }

NTSTATUS QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) { return STATUS_NOT_SUPPORTED; }

// Bus interface callbacks get the Port as their context, as DispatchPnp sets it.
BOOLEAN IsDeviceHighSpeed(PVOID context) { return static_cast<Port*>(context)->device->IsHighSpeed(); }

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  // PnP IRPs other than the USBDI interface query complete with the status they already carry.
  NTSTATUS status = irp->IoStatus.Status;
  const auto& query = location->Parameters.QueryInterface;
  if (location->MinorFunction == IRP_MN_QUERY_INTERFACE && query.InterfaceType != nullptr &&
      *query.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID) {
    if (query.Version == USB_BUSIF_USBDI_VERSION_1 && query.Size >= sizeof(USB_BUS_INTERFACE_USBDI_V1) &&
        query.Interface != nullptr) {
      auto* bus = reinterpret_cast<PUSB_BUS_INTERFACE_USBDI_V1>(query.Interface);
      *bus = {sizeof(USB_BUS_INTERFACE_USBDI_V1), USB_BUSIF_USBDI_VERSION_1, PortOf(device), BusInterfaceReference,
              BusInterfaceDereference, GetUsbdiVersion, QueryBusTime, SubmitIsoOutUrb, QueryBusInformation,
              IsDeviceHighSpeed};
      // The interface is handed out referenced, so the caller owes one dereference;
      // BusInterfaceReferences shows the balance.
      bus->InterfaceReference(bus->BusContext);
      status = STATUS_SUCCESS;
    } else {
      status = STATUS_NOT_SUPPORTED;
    }
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

Port& PortFor(HostController::State& state, PDEVICE_OBJECT physicalDevice) {
  // Rejects a null or foreign device object before its extension is read.
  PLATFORM_CHECK(physicalDevice != nullptr && physicalDevice->DriverObject == &state.driver,
                 "host controller: %p is not one of its device objects", static_cast<void*>(physicalDevice));
  return *PortOf(physicalDevice);
}

}  // namespace

HostController::HostController(ULONG firstFrame) : state_(std::make_shared<State>(firstFrame)) {
  state_->driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  state_->driver.MajorFunction[IRP_MJ_PNP] = DispatchPnp;
}

HostController::~HostController() {
  // The destructor requires that no request is pending. It clears each device's data listener and
  // deletes the device objects that Remove has not already deleted.
  std::lock_guard guard(state_->lock);
  PLATFORM_CHECK(state_->requests.empty(), "host controller destroyed with %zu requests pending",
                 state_->requests.size());
  for (auto& port : state_->ports) {
    port->device->SetDataListener({});
    if (port->physicalDevice != nullptr) IoDeleteDevice(port->physicalDevice);
  }
}

PDEVICE_OBJECT HostController::Plug(std::shared_ptr<SimulatedDevice> device) {
  PLATFORM_CHECK(device != nullptr, "HostController::Plug: no device");
  PDEVICE_OBJECT physicalDevice = nullptr;
  // The extension is sized for one Port*, which PortOf reads.
  NTSTATUS status = IoCreateDevice(&state_->driver, sizeof(Port*), nullptr, FILE_DEVICE_BUS_EXTENDER,
                                   FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &physicalDevice);
  PLATFORM_CHECK(NT_SUCCESS(status), "HostController::Plug: no device object (0x%08X)", static_cast<unsigned>(status));
  auto port = std::make_unique<Port>();
  port->state = state_.get();
  port->device = std::move(device);
  port->physicalDevice = physicalDevice;
  *static_cast<Port**>(physicalDevice->DeviceExtension) = port.get();
  // Clearing the initializing flag lets the device object take requests.
  physicalDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  std::weak_ptr<State> weak = state_;
  Port* raw = port.get();
  // The device calls this from inside a transfer the controller is processing, so the waiting
  // transfers are served from a fresh dispatch-level callback.
  port->device->SetDataListener([weak, raw] {
    Kernel::QueueDispatchCallback([weak, raw] {
      if (auto state = weak.lock()) state->ServiceWaiting(raw);
    });
  });
  std::lock_guard guard(state_->lock);
  // Port numbers are 1-based in plug order and never reused, since ports are never erased.
  port->number = static_cast<USHORT>(state_->ports.size() + 1);
  state_->ports.push_back(std::move(port));
  return physicalDevice;
}

void HostController::Unplug(PDEVICE_OBJECT physicalDevice) {
  Port& port = PortFor(*state_, physicalDevice);
  std::vector<Request> taken;
  {
    std::lock_guard guard(state_->lock);
    // Unplugging twice is a no-op. After this, Submit refuses new requests and Process fails any
    // that slipped in.
    if (!port.plugged) return;
    port.plugged = false;
    taken = state_->TakeAll([&](const Request& r) { return r.port == &port; });
    port.pipes.clear();
    port.configuration.clear();
    port.configurationHandle.reset();
  }
  // The taken requests fail with device gone after the current dispatch work. Those whose cancel
  // routine is already running are left to it.
  State::CompleteLater(std::move(taken), USBD_STATUS_DEVICE_GONE);
}

void HostController::Remove(PDEVICE_OBJECT physicalDevice) {
  Port& port = PortFor(*state_, physicalDevice);
  // The device must be unplugged first. Its Port stays in the list with a null device object, so
  // the destructor does not delete it twice.
  PLATFORM_CHECK(!port.plugged, "HostController::Remove: the device on port %u is still plugged", port.number);
  port.device->SetDataListener({});
  IoDeleteDevice(physicalDevice);
  std::lock_guard guard(state_->lock);
  port.physicalDevice = nullptr;
}

std::shared_ptr<SimulatedDevice> HostController::DeviceOf(PDEVICE_OBJECT physicalDevice) const {
  return PortFor(*state_, physicalDevice).device;
}

bool HostController::IsPlugged(PDEVICE_OBJECT physicalDevice) const {
  Port& port = PortFor(*state_, physicalDevice);
  std::lock_guard guard(state_->lock);
  return port.plugged;
}

ULONG HostController::PortCycleCount(PDEVICE_OBJECT physicalDevice) const {
  Port& port = PortFor(*state_, physicalDevice);
  std::lock_guard guard(state_->lock);
  return port.cycles;
}

LONG HostController::BusInterfaceReferences(PDEVICE_OBJECT physicalDevice) const {
  Port& port = PortFor(*state_, physicalDevice);
  std::lock_guard guard(state_->lock);
  return port.busReferences;
}

size_t HostController::PendingRequestCount() const {
  std::lock_guard guard(state_->lock);
  return state_->requests.size();
}

// `frames` is added to each isochronous completion. With `transfers` 0, the delay lasts until set
// again; otherwise it ends after that many transfers.
void HostController::DelayIsochronousCompletions(ULONG frames, ULONG transfers) {
  std::lock_guard guard(state_->lock);
  state_->completionDelay = frames;
  state_->delayedCompletions = transfers;
}

ULONG HostController::CurrentFrame() const { return state_->CurrentFrame(); }

LONGLONG HostController::FrameStartTime(ULONG frame) const { return state_->FrameStartTime(frame); }

}  // namespace Platform::Usb
