// The driver's USB device: the layer between the streaming engine and the bus driver below the
// device. It reads the device's descriptors, selects a configuration and the alternate settings of
// the audio streaming interfaces, keeps one UsbPipe per endpoint in use (at most 30, with the data
// buffers of removed pipes cached for reuse), finds the clock entities, and sends everything that
// is not streaming as synchronous requests: one at a time under the request mutex, cancelled after
// 5 s, and while the isochronous ring streams at high speed, sent just after a master completion.
// Every request holds the owner's remove lock and goes to the owner's next-lower device object.
//
// Threads: synchronous requests at passive level; the pipe lookups and GetCurrentFrame also at
// DISPATCH_LEVEL (completion routines). The pipe table and the buffer cache are guarded by the
// pipe lock. No thread of its own.
#pragma once

#include "Device/Streaming/Support/DeviceOwner.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/PipeBufferCache.h"
#include "Device/Streaming/Usb/StreamingSetup.h"
#include "Device/Streaming/Usb/UsbPipe.h"
#include "Platform/Usb/UsbIoctl.h"
#include "Platform/Usb/Usbd.h"

inline constexpr ULONG UsbMaxConfigurations = 4;
inline constexpr ULONG UsbMaxPipes = 30;
inline constexpr LONGLONG UsbRequestTimeout = -5 * 10'000'000LL;  // 5 s, relative
inline constexpr LONGLONG UsbPacingTimeout = -15 * 10'000LL;      // 15 ms, relative
inline constexpr ULONG UsbDescriptorRetries = 10;

class UsbDevice {
 public:
  // Borrows the owner link (remove lock, next-lower device object).
  explicit UsbDevice(DeviceOwner& owner);
  // Frees what is still held, without talking to the device.
  ~UsbDevice();
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Full bring-up: bus interface, descriptors, configuration `configurationIndex`, every mapped
  // interface at alternate setting 0 (and at its mapped setting when `selectNow`), clock entities.
  NTSTATUS Initialize(ULONG configurationIndex, const StreamingSetup& setup, USHORT audioControlInterface,
                      bool selectNow);
  // Frees the descriptors and pipes, then puts the device in the unconfigured state.
  NTSTATUS Release();
  // Selects the map's alternate settings (on) or alternate setting 0 (off) on every mapped
  // interface, stopping at the first failure; then assigns the channel offsets.
  NTSTATUS SelectAllInterfaces(bool on);
  void SetStreamingSetup(const StreamingSetup& setup);
  NTSTATUS QueryStreamingFunctions(bool* audioPresent, bool* midiPresent);

  // The whole configuration descriptor of `index` (caller frees with DescriptorTag); null on
  // failure, also when the device's answer is not a well-formed configuration.
  PUSB_CONFIGURATION_DESCRIPTOR GetConfigurationDescriptor(ULONG index);
  // The string descriptor of `index` in language 0x0409, its 2-byte header included, followed by a
  // zero UTF-16 unit (caller frees with DescriptorTag); null on failure.
  PUSB_STRING_DESCRIPTOR GetStringDescriptor(UCHAR index);
  // The bus frame; callable at DISPATCH_LEVEL (through the bus interface).
  NTSTATUS GetCurrentFrame(PULONG frame);
  NTSTATUS GetTopologyAddress(PUSB_TOPOLOGY_ADDRESS address);
  NTSTATUS CyclePort();
  // Aborts the pipe's transfers (reset clear) or resets it and clears a stall (reset set).
  NTSTATUS ResetPipe(USBD_PIPE_HANDLE handle, bool reset);

  // Pipe lookups, from the end of the table: the most recently created pipe wins.
  UsbPipe* FindFeedbackPipe();
  UsbPipe* FindCapturePipe();
  UsbPipe* FindRenderPipe();
  UsbPipe* FindMasterPipe();
  UsbPipe* FindMidiOutPipe();
  // Iterates the pipe table: no pipe gives the first; `hint` keeps the index of the one answered.
  bool NextPipe(UsbPipe** pipe, ULONG* hint);

  // Sends `urb` and waits for it (at most 5 s, then cancels it and answers STATUS_IO_TIMEOUT).
  NTSTATUS SubmitUrbSync(PURB urb);

  // ---- class control requests: each under the request mutex (re-taken inside SubmitUrbSync),
  // at passive level, answering SubmitUrbSync's status ----

  // GET CUR (set clear: flags IN | short OK) or SET CUR (set: flags 0) of `length` bytes at `buffer`.
  NTSTATUS ClassInterfaceRequest(USHORT value, USHORT index, PVOID buffer, ULONG length, bool set);
  // GET RANGE into `buffer` of `*length` bytes; `*length` then holds the bytes the device returned
  // (never more than the buffer's size).
  NTSTATUS GetRangeRequest(USHORT value, USHORT index, PVOID buffer, PULONG length);
  // The request that `record` describes, with `transferFlags` (3 reads, 0 writes), moving its wLength
  // bytes at `buffer`. STATUS_INVALID_PARAMETER without a record or a buffer, and when wLength is
  // larger than `bufferLength`, the bytes the caller's buffer holds.
  NTSTATUS SetupRequest(ULONG transferFlags, const SetupRecord* record, PVOID buffer, ULONG bufferLength);
  // The selected configuration has an audio-class interface `interfaceNumber`: one of the audio
  // function's, to which a handed-through request may go.
  bool IsAudioFunctionInterface(UCHAR interfaceNumber) const;
  // SET CUR of the clock source's sampling frequency; success without a request when there is no
  // clock source (full speed, class 1, none found) or it is an internal fixed clock.
  NTSTATUS SetClockRate(ULONG rate);
  // Writes `rate` unless it is the nominal rate already and `force` is clear; on success the
  // nominal and measured rates become `rate`, on failure they stay.
  NTSTATUS SetSampleRate(ULONG rate, bool force);
  // SET CUR of the clock selector's input pin; success without a request when there is no selector.
  NTSTATUS SelectClockInput(UCHAR input);
  // GET CUR of the validity and then, when valid, the sampling frequency of the clock source at
  // `index` (entity << 8 | interface). `*valid` is set from the validity answer (not valid when it
  // lacks its byte); `*rate` only from a frequency answer of all four bytes, else it stays. The
  // validity request's status; STATUS_INVALID_PARAMETER for a null output.
  NTSTATUS GetClockState(USHORT index, BOOLEAN* valid, ULONG* rate);
  // The clock source's sampling-frequency RANGE block into `buffer` (see GetRangeRequest);
  // STATUS_UNSUCCESSFUL when there is no clock source.
  NTSTATUS GetRateRanges(PVOID buffer, PULONG length);
  // A request without data: bRequest 0xF2 with `command`, else 0; an index with bit 15 set goes to
  // interface 4. Takes the request mutex only inside SubmitUrbSync.
  NTSTATUS InterfaceCommand(USHORT value, USHORT index, bool command);
  // InterfaceCommand, then, when it answered exactly success and `cycle` is set, three port cycles;
  // answers the command's status or the third cycle's.
  NTSTATUS CommandAndCycle(bool cycle, USHORT value, USHORT index, bool command);

  // The rate the device was set to, and the rate measured from its packets (the isochronous ring
  // refines the latter while it streams).
  ULONG NominalRate() const { return nominalRate_; }
  ULONG MeasuredRate() const { return measuredRate_; }
  void SetMeasuredRate(ULONG rate) { measuredRate_ = rate; }
  // The callback delay in frames: how late completions may run; the ring raises it when they run
  // later. The engine stores its own (0 or less: the default) before a start.
  LONGLONG CallbackDelay() const { return callbackDelay_; }
  void SetCallbackDelay(LONGLONG frames) { callbackDelay_ = frames; }
  // Samples after which a multi-frame transfer is closed; the engine asks for 1 (one-frame transfers).
  ULONG RequestedTransferSamples() const { return requestedTransferSamples_; }
  void SetRequestedTransferSamples(ULONG samples) { requestedTransferSamples_ = samples; }

  // Reads the device descriptor and every configuration descriptor, unless they are already here.
  NTSTATUS ReadDeviceDescriptors();

  // For the isochronous ring: the streaming flag, its frames per transfer, and each master
  // completion (which releases a paced request).
  void SetStreaming(bool streaming) { streaming_ = streaming ? 1 : 0; }
  void SetFramesPerTransfer(ULONG frames) { framesPerTransfer_ = frames; }
  void NoteMasterCompletion();
  // The owner link the ring's requests hold the remove lock through and go down by.
  DeviceOwner& Owner() { return owner_; }

  // What the layer found; the pipe accessors are for passive-level callers while the table stands still.
  const USB_DEVICE_DESCRIPTOR* DeviceDescriptor() const { return deviceDescriptor_; }
  const USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor(ULONG index) const {
    return index < UsbMaxConfigurations ? configurations_[index] : nullptr;
  }
  ULONG ConfigurationIndex() const { return configurationIndex_; }
  bool IsConfigured() const { return configurationHandle_ != nullptr; }
  bool IsHighSpeed() const { return highSpeed_ != 0; }
  bool IsStreaming() const { return streaming_ != 0; }
  ULONG MaxPacketsPerTransfer() const { return maxPacketsPerTransfer_; }
  ULONG BufferFramesFactor() const { return bufferFramesFactor_; }
  LONGLONG CallbackDelayCeiling() const { return callbackDelayCeiling_; }
  LONGLONG DefaultCallbackDelay() const { return defaultCallbackDelay_; }
  USHORT ClockSourceId() const { return clockSourceId_; }
  bool IsClockSourceFixed() const { return clockSourceFixed_ != 0; }
  USHORT ClockSelectorId() const { return clockSelectorId_; }
  USHORT AudioControlInterface() const { return audioControlInterface_; }
  bool IsExplicitFeedbackInUse() const { return explicitFeedback_ != 0; }
  bool SelectsWhileStreaming() const { return selectWhileStreaming_ != 0; }
  bool AreInterfacesSelected() const { return interfacesSelected_ != 0; }
  ULONG RenderPipeCount() const { return renderPipeCount_; }
  ULONG CapturePipeCount() const { return capturePipeCount_; }
  ULONG PipeCount() const { return pipeCount_; }
  const UsbPipe* Pipe(ULONG index) const { return index < pipeCount_ ? pipes_[index] : nullptr; }
  const PipeBufferCache& BufferCache() const { return bufferCache_; }

 private:
  class PipeLock;
  class RequestMutexHold;

  void QueryBusInterface();
  void ReleaseBusInterface();
  NTSTATUS GetDescriptor(ULONG kind, UCHAR type, UCHAR index, USHORT language, ULONG retries, ULONG length,
                         PUCHAR* answer, ULONG* answered);
  PUSBD_INTERFACE_LIST_ENTRY BuildInterfaceList(PUSB_CONFIGURATION_DESCRIPTOR configuration);
  NTSTATUS SelectConfiguration();
  NTSTATUS SelectInterface(UCHAR interfaceNumber, UCHAR alternateSetting);
  NTSTATUS Unconfigure();
  void AssignChannelOffsets();
  void SetPacketsPerFrame(UsbPipe& pipe) const;
  NTSTATUS AllocatePipeBuffers(UsbPipe& pipe);
  UsbPipe* NewPipe(const USBD_PIPE_INFORMATION& information, ULONG interfaceNumber, UCHAR alternateSetting);
  void DestroyPipe(ULONG slot, bool cache);
  void DestroyAllPipes();
  void FreeDescriptors();
  void FindClockEntities();
  USHORT BcdUsb() const { return deviceDescriptor_ == nullptr ? 0 : deviceDescriptor_->bcdUSB; }
  PUSB_CONFIGURATION_DESCRIPTOR SelectedConfiguration() const;
  // Sends `irp` to the lower device under the request mutex, paced when asked to.
  NTSTATUS CallLowerDriver(PIRP irp, bool pace);
  // Sends an internal control built by the I/O manager under the remove lock and waits for it.
  NTSTATUS SendInternalControl(ULONG ioControlCode, PVOID argument, bool throughRequestPath);
  UsbPipe* FindLastPipe(bool (*match)(const UsbPipe&));
  // One class-interface request block with these fields, sent under the request mutex.
  NTSTATUS SendClassRequest(UCHAR request, USHORT value, USHORT index, ULONG transferFlags, PVOID buffer,
                            PULONG length);
  USHORT EntityIndex(USHORT entityId) const { return static_cast<USHORT>(entityId << 8 | audioControlInterface_); }

  DeviceOwner& owner_;
  LONGLONG callbackDelayCeiling_ = 12;
  LONGLONG defaultCallbackDelay_ = 5;
  KMUTEX requestMutex_{};
  KEVENT pacingEvent_{};
  volatile UCHAR highSpeed_ = 0;
  volatile UCHAR streaming_ = 0;
  volatile LONGLONG lastCompletionTime_ = 0;
  ULONG framesPerTransfer_ = 1;
  ULONG bufferFramesFactor_ = 2;
  ULONG maxPacketsPerTransfer_ = 2;
  PUSB_CONFIGURATION_DESCRIPTOR configurations_[UsbMaxConfigurations] = {};
  ULONG configurationIndex_ = 0;
  USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
  PUSB_DEVICE_DESCRIPTOR deviceDescriptor_ = nullptr;
  USB_BUS_INTERFACE_USBDI_V1 busInterface_{};
  UsbPipe* pipes_[UsbMaxPipes] = {};
  ULONG pipeCount_ = 0;
  ULONG renderPipeCount_ = 0;
  ULONG capturePipeCount_ = 0;
  PipeBufferCache bufferCache_;
  UCHAR explicitFeedback_ = 0;
  UCHAR selectWhileStreaming_ = 0;
  USHORT clockSourceId_ = 0;
  UCHAR clockSourceFixed_ = 0;
  USHORT clockSelectorId_ = 0;
  UCHAR alternateSettings_[StreamingSetupInterfaces] = {};
  UCHAR interfacesSelected_ = 0;
  KSPIN_LOCK pipeLock_ = 0;
  USHORT audioControlInterface_ = 0;
  volatile ULONG nominalRate_ = 0;
  volatile ULONG measuredRate_ = 0;
  volatile LONGLONG callbackDelay_ = 0;
  volatile ULONG requestedTransferSamples_ = 1;
};

// The ids of the first clock source and clock selector of an audio class 2 control interface
// (found only at high speed), and whether that clock source is an internal fixed clock.
struct ClockEntities {
  USHORT ClockSourceId;
  bool ClockSourceFixed;
  USHORT ClockSelectorId;
};
ClockEntities FindClockEntities(const USB_CONFIGURATION_DESCRIPTOR* configuration, bool highSpeed);
