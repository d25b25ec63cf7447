// What the two wave pins share: the pin context's life in the pin's bag, the copy of the connection
// format ("WFEX"), the check of a format a client connects with (SetDataFormat), the position
// property, and the links to the filter, the device context and the stream client registry. The
// capture pin (WaveCapturePin) and the render pin (WaveRenderPin) add their client and their
// processing.
//
// Locks: the state lock serialises processing and state changes; the clone lock guards the frames
// held for the client. The pin state is exchanged atomically, since owner callbacks read it without
// the state lock.
#pragma once

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/FilterBase.h"
#include "Device/Streaming/KernelStreaming/WaveFormat.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsStreaming.h"

class KsDeviceContext;
class StreamClientRegistry;

class WavePin : public PoolObject, public PinActivity {
 public:
  static constexpr ULONG ContextTag = PoolTag("PcNw");
  static constexpr ULONG FormatTag = PoolTag("WFEX");
  // A stereo endpoint until the factory says otherwise.
  static constexpr ULONG DefaultChannelCount = 2;

  virtual ~WavePin() = default;
  WavePin(const WavePin&) = delete;
  WavePin& operator=(const WavePin&) = delete;

  // ---- primary operations ----
  // The client exists and runs.
  bool IsActive() override;
  virtual bool IsCapture() const = 0;
  bool HasClient() const { return ClientState() != nullptr; }
  virtual void SetChannelOffset(ULONG offset) { channelOffset_ = offset; }

  // SetDataFormat of the two pins' dispatch. With no old format (the pin is being made) only the
  // check; otherwise the pin must be stopped (STATUS_INVALID_DEVICE_STATE) and its copy is remade.
  // STATUS_INSUFFICIENT_RESOURCES while the device is not started or its filters are being built,
  // STATUS_NO_MATCH for a format the pin does not take.
  static NTSTATUS SetCaptureDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, void* oldAttributeList,
                                       const KSDATARANGE* dataRange, const void* attributeRange);
  static NTSTATUS SetRenderDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, void* oldAttributeList,
                                      const KSDATARANGE* dataRange, const void* attributeRange);

  // KSPROPERTY_AUDIO_POSITION. Get answers the bytes completed and handed on. Set stores both and
  // rounds the write offset down to a whole block; a write offset below the play offset is
  // STATUS_INVALID_PARAMETER with nothing stored. STATUS_INVALID_DEVICE_REQUEST without a context.
  static NTSTATUS GetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
  static NTSTATUS SetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);

  KSAUDIO_POSITION Position();
  KSSTATE State() const { return static_cast<KSSTATE>(state_); }
  // The connection format's copy; null while there is none.
  const WAVEFORMATEXTENSIBLE* Format() const { return format_; }
  ULONG BlockAlign() const { return format_ != nullptr ? format_->Format.nBlockAlign : 0; }
  ULONG ChannelOffset() const { return channelOffset_; }
  ULONG ChannelCount() const { return channelCount_; }

  static const KSAUTOMATION_TABLE Automation;

 protected:
  WavePin(PKSPIN pin, KsDeviceContext* context);

  // The common part of Create for `self` (a new context, or null when memory was short; taken
  // over): into the pin's bag as its Context, its format copy, the filter's open pin count, then
  // the direction's Initialize. STATUS_INSUFFICIENT_RESOURCES without memory, a format copy or a
  // filter context.
  static NTSTATUS Attach(PKSPIN pin, WavePin* self);
  // The device context of the pin's device; null without one.
  static KsDeviceContext* DeviceContextOf(PKSPIN pin);
  // The direction's part of Create; it cannot fail.
  virtual void Initialize() = 0;

  // The client's common record; null without a client.
  virtual class StreamClientState* ClientState() const = 0;

  // Copies the connection format into the "WFEX" block (made on first use, in the pin's bag).
  // False, with no copy, when the format has none or memory is short.
  bool MakeFormatCopy();
  // The device context can stream: present, its PnP state not above Started.
  bool IsDeviceThere() const;
  StreamClientRegistry* Registry() const;
  // The configuration copy, the channel offset and count as the filter factory has them now.
  void TakeConfiguration();
  // Stores the new state, under the state lock, first in every state change.
  void EnterState(KSSTATE to);
  // Process and Reset of both pins' dispatch: the context's processing under the state lock, and
  // its reset.
  static NTSTATUS ProcessUnderStateLock(PKSPIN pin);
  static void ResetContext(PKSPIN pin);
  virtual NTSTATUS ProcessFrames() = 0;
  virtual void ResetPin() = 0;
  // Bytes per sample of the copy (bits rounded up) and its channels.
  ULONG BytesPerSample() const;
  ULONG FormatChannels() const;
  void AddWriteOffset(ULONGLONG bytes);
  void AddPlayOffset(ULONGLONG bytes);
  void ZeroOffsets();
  // Stamps the time of a position change.
  void NotePositionChange();
  // The pin's reference clock, when the client gave it one; released at STOP and close.
  void TakeReferenceClock();
  void ReleaseReferenceClock();
  // The frame's status when the pin lets it go: STATUS_DEVICE_NOT_CONNECTED once the device is
  // away from Started.
  void MarkReleased(PKSSTREAM_POINTER clone);
  // The pin's context, or null.
  template <typename Pin>
  static Pin* FromPin(PKSPIN pin) {
    return pin != nullptr ? static_cast<Pin*>(static_cast<WavePin*>(pin->Context)) : nullptr;
  }

  PKSPIN pin_;
  FilterBase* filter_;
  KsDeviceContext* context_;
  volatile LONG state_ = KSSTATE_STOP;
  KSPIN_LOCK cloneLock_ = 0;
  KSPIN_LOCK stateLock_ = 0;
  WAVEFORMATEXTENSIBLE* formatBlock_ = nullptr;  // in the pin's bag
  WAVEFORMATEXTENSIBLE* format_ = nullptr;       // formatBlock_ while it holds a copy
  volatile LONGLONG playOffset_ = 0;
  volatile LONGLONG writeOffset_ = 0;
  volatile LONGLONG positionTime_ = 0;
  PIKSREFERENCECLOCK clock_ = nullptr;
  StreamConfigurationBlock configuration_{};
  ULONG channelOffset_ = 0;
  ULONG channelCount_ = DefaultChannelCount;
  PVOID bufferTable_[1] = {};

 private:
  static NTSTATUS SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* dataRange);
  static void FreeFromBag(PVOID context);
  static WavePin* FromIrp(PIRP irp);
};
