/*
 * Holds what the wave pins share. Create puts the C++ context into the pin's object bag so KS
 * frees it with the pin, and the connection format is copied into a block the bag owns.
 * KSPROPERTY_AUDIO_POSITION is answered through the automation table defined here. SetDataFormat
 * only lets a format through while the device is started and idle; it runs CheckWaveFormat against
 * the device's answers, and remakes the copy only for an existing, stopped pin. Offsets and state
 * are changed with interlocked operations, so property handlers and owner callbacks can read them
 * without the state lock.
 */
#include "Device/Streaming/KernelStreaming/WavePin.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Ks/Ks.h"

#include <cstring>

namespace {

// The device's answers to a format check.
class DeviceFormatAnswers final : public WaveFormatDevice {
 public:
  explicit DeviceFormatAnswers(KsDeviceContext& context) : context_(context) {}
  bool IsSampleRateSupported(ULONG rate) override { return context_.IsSampleRateSupported(rate); }
  // The device counts as busy elsewhere when any ASIO client runs or any audio filter streams.
  bool IsStreamingElsewhere() override {
    return context_.IsAnyAsioClientRunning() || context_.IsAnyAudioFilterStreaming();
  }

 private:
  KsDeviceContext& context_;
};

// KS checks requests against MinProperty and MinData before calling the handlers. That check is
// what lets GetPosition and SetPosition copy a whole KSAUDIO_POSITION with no size test of their
// own.
const KSPROPERTY_ITEM audioItems[] = {
    {KSPROPERTY_AUDIO_POSITION, WavePin::GetPosition, sizeof(KSPROPERTY), sizeof(KSAUDIO_POSITION),
     WavePin::SetPosition, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET audioSets[] = {{&KSPROPSETID_Audio, 1, audioItems, 0, nullptr}};

}  // namespace

const KSAUTOMATION_TABLE WavePin::Automation = {1, sizeof(KSPROPERTY_ITEM), audioSets, 0, 0, nullptr,
                                                0, sizeof(KSEVENT_ITEM),    nullptr};

WavePin::WavePin(PKSPIN pin, KsDeviceContext* context)
    : pin_(pin), filter_(static_cast<FilterBase*>(KsPinGetParentFilter(pin)->Context)), context_(context) {
  KeInitializeSpinLock(&cloneLock_);
  KeInitializeSpinLock(&stateLock_);
}

NTSTATUS WavePin::Attach(PKSPIN pin, WavePin* self) {
  if (self == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // If adding fails, the bag does not own `self`, so it is deleted here. After a successful add
  // the bag owns it, so later failures just return and KS frees it with the pin.
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, self, FreeFromBag);
  if (!NT_SUCCESS(status)) {
    delete self;
    return status;
  }
  pin->Context = self;
  if (!self->MakeFormatCopy()) return STATUS_INSUFFICIENT_RESOURCES;
  if (self->filter_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The filter's open-pin count rises only after the format copy and filter checks succeed, so a
  // failed create leaves the count as it was.
  self->filter_->NotePinOpened();
  self->Initialize();
  return STATUS_SUCCESS;
}

KsDeviceContext* WavePin::DeviceContextOf(PKSPIN pin) {
  PKSDEVICE device = KsGetDevice(pin);
  return device != nullptr ? static_cast<KsDeviceContext*>(device->Context) : nullptr;
}

void WavePin::FreeFromBag(PVOID context) { delete static_cast<WavePin*>(context); }

bool WavePin::IsActive() {
  StreamClientState* client = ClientState();
  return client != nullptr && client->IsRunning();
}

bool WavePin::MakeFormatCopy() {
  WAVEFORMATEXTENSIBLE copy;
  // On failure both the earlier copy and format_ stay as they were.
  if (pin_->ConnectionFormat == nullptr || CopyWaveFormat(*pin_->ConnectionFormat, &copy) == 0) return false;
  // The block is made once and reused by later format changes; the bag frees it with the pin.
  if (formatBlock_ == nullptr) {
    auto* block = static_cast<WAVEFORMATEXTENSIBLE*>(AllocateZeroed(NonPagedPoolNx, WaveFormatCopyBytes, FormatTag));
    if (block == nullptr) return false;
    if (!NT_SUCCESS(KsAddItemToObjectBag(pin_->Bag, block, nullptr))) {
      // Not in the bag, so it is freed here.
      ExFreePoolWithTag(block, FormatTag);
      return false;
    }
    formatBlock_ = block;
  }
  std::memcpy(formatBlock_, &copy, sizeof(copy));
  format_ = formatBlock_;
  return true;
}

bool WavePin::IsDeviceThere() const {
  // The state is compared as a ULONG, so every PnpState at or below Started counts as present.
  return context_ != nullptr && static_cast<ULONG>(context_->CurrentState()) <= static_cast<ULONG>(PnpState::Started);
}

StreamClientRegistry* WavePin::Registry() const { return context_ != nullptr ? context_->StreamClients() : nullptr; }

void WavePin::TakeConfiguration() {
  if (StreamClientRegistry* registry = Registry()) registry->GetStreamConfiguration(&configuration_);
  PKSFILTERFACTORY factory = KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin_));
  // Without an audio filter factory the channel offset and count keep their current values.
  if (AudioFilterFactory* audio = factory != nullptr ? KsDeviceContext::AudioFactoryOf(factory) : nullptr) {
    channelOffset_ = audio->Record().FirstChannel;
    channelCount_ = audio->Record().ChannelCount;
  }
}

void WavePin::EnterState(KSSTATE to) {
  QueuedSpinLockHold hold(stateLock_);
  // Exchanged atomically because owner callbacks read state_ without this lock; the lock orders
  // the change against processing.
  InterlockedExchange(&state_, static_cast<LONG>(to));
}

NTSTATUS WavePin::ProcessUnderStateLock(PKSPIN pin) {
  WavePin* self = FromPin<WavePin>(pin);
  if (self == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  QueuedSpinLockHold hold(self->stateLock_);
  // A state change waits until this whole pass of processing has finished.
  return self->ProcessFrames();
}

void WavePin::ResetContext(PKSPIN pin) {
  if (WavePin* self = FromPin<WavePin>(pin)) self->ResetPin();
}

ULONG WavePin::BytesPerSample() const { return format_ != nullptr ? (format_->Format.wBitsPerSample + 7u) / 8u : 0; }

ULONG WavePin::FormatChannels() const { return format_ != nullptr ? format_->Format.nChannels : 0; }

void WavePin::AddWriteOffset(ULONGLONG bytes) { InterlockedExchangeAdd64(&writeOffset_, static_cast<LONGLONG>(bytes)); }

void WavePin::AddPlayOffset(ULONGLONG bytes) { InterlockedExchangeAdd64(&playOffset_, static_cast<LONGLONG>(bytes)); }

void WavePin::ZeroOffsets() {
  InterlockedExchange64(&playOffset_, 0);
  InterlockedExchange64(&writeOffset_, 0);
}

void WavePin::NotePositionChange() { InterlockedExchange64(&positionTime_, PerformanceCounter100ns()); }

// The clock is taken once and kept until ReleaseReferenceClock; if the interface call fails,
// clock_ stays null.
void WavePin::TakeReferenceClock() {
  if (clock_ != nullptr) return;
  PIKSREFERENCECLOCK clock = nullptr;
  if (NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock))) clock_ = clock;
}

void WavePin::ReleaseReferenceClock() {
  if (clock_ == nullptr) return;
  clock_->Release();
  clock_ = nullptr;
}

void WavePin::MarkReleased(PKSSTREAM_POINTER clone) {
  // While the device is Started, the frame's status is left untouched.
  if (!IsDeviceThere()) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
}

// The capture pin's play offset is extrapolated from the byte rate only while the device is away
// from Started (stopping, removed, powered down), so a client that polls the position through such
// a pause still sees time pass. While the device runs, the offset is the bytes completed: chunks
// of a millisecond keep it fresh, and extrapolating would count bytes that no frame holds yet.
KSAUDIO_POSITION WavePin::Position() {
  KSAUDIO_POSITION position{static_cast<ULONGLONG>(playOffset_), static_cast<ULONGLONG>(writeOffset_)};
  if (!IsCapture() || context_ == nullptr || context_->CurrentState() == PnpState::Started || format_ == nullptr) {
    return position;
  }
  // With 192000 bytes/s and 50000 units (5 ms) elapsed, extra is 50000 × 192000 / 10^7 = 960
  // bytes. The play offset is clamped so it never passes the write offset, and an elapsed time of
  // zero or less answers the stored offsets.
  const LONGLONG elapsed = PerformanceCounter100ns() - positionTime_;
  if (elapsed <= 0) return position;
  const ULONGLONG extra = static_cast<ULONGLONG>(elapsed) * format_->Format.nAvgBytesPerSec / 10'000'000ull;
  position.PlayOffset = position.PlayOffset + extra < position.WriteOffset ? position.PlayOffset + extra
                                                                            : position.WriteOffset;
  return position;
}

WavePin* WavePin::FromIrp(PIRP irp) {
  PKSPIN pin = KsGetPinFromIrp(irp);
  return pin != nullptr ? static_cast<WavePin*>(pin->Context) : nullptr;
}

NTSTATUS WavePin::GetPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  WavePin* self = FromIrp(irp);
  if (self == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  const KSAUDIO_POSITION position = self->Position();
  std::memcpy(data, &position, sizeof(position));
  // Information reports the bytes written into `data`.
  irp->IoStatus.Information = sizeof(position);
  return STATUS_SUCCESS;
}

NTSTATUS WavePin::SetPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
  WavePin* self = FromIrp(irp);
  if (self == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  KSAUDIO_POSITION position;
  std::memcpy(&position, data, sizeof(position));
  // The request is rejected before either offset is stored.
  if (position.WriteOffset < position.PlayOffset) return STATUS_INVALID_PARAMETER;
  const ULONG blockAlign = self->BlockAlign();
  // With block align 4, a write offset of 1002 is stored as 1000; a format with no copy leaves it
  // unrounded.
  if (blockAlign != 0) position.WriteOffset -= position.WriteOffset % blockAlign;
  InterlockedExchange64(&self->playOffset_, static_cast<LONGLONG>(position.PlayOffset));
  InterlockedExchange64(&self->writeOffset_, static_cast<LONGLONG>(position.WriteOffset));
  // Stamps the change so capture extrapolation in Position starts from now.
  self->NotePositionChange();
  return STATUS_SUCCESS;
}

NTSTATUS WavePin::SetCaptureDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, void*, const KSDATARANGE* dataRange,
                                       const void*) {
  return SetDataFormat(true, pin, oldFormat, dataRange);
}

NTSTATUS WavePin::SetRenderDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, void*, const KSDATARANGE* dataRange,
                                      const void*) {
  return SetDataFormat(false, pin, oldFormat, dataRange);
}

NTSTATUS WavePin::SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* dataRange) {
  KsDeviceContext* context = DeviceContextOf(pin);
  // Refused while the device is inactive, its factories are being built, or it is not Started.
  if (context == nullptr || !context->IsDeviceActive() || context->IsFactoryBuildBusy() ||
      context->CurrentState() != PnpState::Started) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  KestrelDevice* model = context->DeviceModel();
  if (model != nullptr && model->GetDeviceFlag()) return STATUS_NO_MATCH;
  if (pin->ConnectionFormat == nullptr || dataRange == nullptr) return STATUS_NO_MATCH;
  DeviceFormatAnswers device(*context);
  NTSTATUS status = CheckWaveFormat(*pin->ConnectionFormat, *dataRange, capture, device);
  // With no old format the pin is being created, so only the check is answered.
  if (!NT_SUCCESS(status) || oldFormat == nullptr) return status;
  auto* self = static_cast<WavePin*>(pin->Context);
  if (self == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // A pin that is not stopped keeps its format; the copy is remade only at STOP.
  if (self->State() != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  return self->MakeFormatCopy() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}
