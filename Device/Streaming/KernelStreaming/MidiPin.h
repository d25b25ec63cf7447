// What the two MIDI pins share: the pin's context in its bag, its state, format and port index,
// the clone and state locks, the port it opens through the device's MIDI client registry (a reader
// for the capture pin, a writer for the render pin), and the format answers of both pins (the data
// intersection and the format check).
//
// A pin context is reference counted: the pin's bag holds one reference and every queued read of
// the capture pin another, so a work item that runs after the pin closed still finds its context
// (it then finds no reader and does nothing).
#pragma once

#include "Device/Streaming/KernelStreaming/FilterBase.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Device/Streaming/Midi/MidiPortClient.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/KsFilter.h"

class KsDeviceContext;
class MidiClientRegistry;
struct KSSTREAM_POINTER;

class MidiPin : public PoolObject, public PinActivity {
 public:
  static constexpr ULONG ContextTag = PoolTag("PcNw");

  // The format of a MIDI pin: the caller's range header when it names no specifier or the music
  // type (else STATUS_INVALID_PARAMETER). Buffer size 0 answers the size with
  // STATUS_BUFFER_OVERFLOW, a smaller buffer STATUS_BUFFER_TOO_SMALL.
  static NTSTATUS Intersect(PVOID context, PIRP irp, KSP_PIN* pin, PKSDATARANGE callerDataRange,
                            PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data, PULONG dataSize);
  // Only the MIDI and DirectMusic subformats (else STATUS_NO_MATCH).
  static NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, void* oldAttributeList,
                                const KSDATARANGE* dataRange, const void* attributeRange);

  // The pin's port exists and is switched on. Any level.
  bool IsActive() override;
  bool HasPort() const { return port_ != nullptr; }
  KSSTATE State() const { return static_cast<KSSTATE>(state_); }
  MidiStreamFormat Format() const { return format_; }
  LONG PortIndex() const { return portIndex_; }
  PKSPIN KsPin() const { return pin_; }

  void AddRef() { InterlockedIncrement(&references_); }
  // Deletes the context with the last reference.
  void Release();

 protected:
  // The pin's filter context, device context and format are read from `pin`.
  explicit MidiPin(PKSPIN pin);
  virtual ~MidiPin() = default;
  MidiPin(const MidiPin&) = delete;
  MidiPin& operator=(const MidiPin&) = delete;

  // Pin Create: `made` (null when memory was short) becomes the pin's context in its bag, counted
  // by its filter and listed with its captures or renders, its port index the factory's.
  // STATUS_INSUFFICIENT_RESOURCES without memory or a filter context, else the bag's answer.
  static NTSTATUS Attach(PKSPIN pin, MidiPin* made, bool capture);
  // Pin Close: out of the filter's list and count; the bag lets go of the context.
  static NTSTATUS Detach(PKSPIN pin, bool capture);
  static MidiPin* FromPin(PKSPIN pin) { return static_cast<MidiPin*>(pin->Context); }

  // Stores the new state under the state lock.
  void StoreState(KSSTATE state);
  // No device context, or its Plug and Play state is past Started.
  bool IsDeviceGone() const;
  MidiClientRegistry* Registry() const;
  // What both configuration notices do: the port takes the registry's current configuration id.
  void TakeCurrentConfiguration(MidiPortClient* port);
  // The status a frame released now completes with.
  NTSTATUS ReleaseStatus() const { return IsDeviceGone() ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS; }
  // Deletes `clone` (its frame completes once no other pointer refers to it) with `status` when
  // that is an error. The clone lock is held.
  static void DeleteCloneLocked(KSSTREAM_POINTER* clone, NTSTATUS status);

  PKSPIN pin_;
  FilterBase* filter_;
  KsDeviceContext* context_;
  volatile LONG state_ = KSSTATE_STOP;
  KSPIN_LOCK cloneLock_ = 0;
  KSPIN_LOCK stateLock_ = 0;
  MidiStreamFormat format_;
  LONG portIndex_ = -1;
  // Set and cleared under the state lock; read by the port's callbacks, which the registry stops
  // before the port goes.
  MidiPortClient* volatile port_ = nullptr;

 private:
  static void ReleaseFromBag(PVOID context);

  volatile LONG references_ = 1;
};
