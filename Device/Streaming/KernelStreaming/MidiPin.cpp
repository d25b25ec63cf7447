/*
 * Carries what the two MIDI pins share: the data-format answers, the life of the pin context and
 * its link to the filter. A pin's Create hands a newly made context to Attach, which puts it in
 * the pin's bag, stores it as the pin's Context and lists the pin with its FilterBase. At Close,
 * Detach undoes the listing and the open count, and the bag's release later drops the bag's
 * reference. Contexts count their references and delete themselves at zero. The remaining helpers
 * read the device context for its Plug and Play state and its MIDI client registry.
 */
#include "Device/Streaming/KernelStreaming/MidiPin.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Ks/Ks.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsStreaming.h"

#include <cstring>

// Example: a music-type range passes with any specifier, and any range with specifier none passes;
// only a range with both another specifier and another major format is refused.
NTSTATUS MidiPin::Intersect(PVOID, PIRP, KSP_PIN*, PKSDATARANGE callerDataRange, PKSDATARANGE, ULONG bufferSize,
                            PVOID data, PULONG dataSize) {
  if (callerDataRange->Specifier != KSDATAFORMAT_SPECIFIER_NONE &&
      callerDataRange->MajorFormat != KSDATAFORMAT_TYPE_MUSIC) {
    return STATUS_INVALID_PARAMETER;
  }
  *dataSize = sizeof(KSDATAFORMAT);
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(data, callerDataRange, sizeof(KSDATAFORMAT));
  return STATUS_SUCCESS;
}

// Checks the format the pin is connected with, not the old format passed in.
NTSTATUS MidiPin::SetDataFormat(PKSPIN pin, PKSDATAFORMAT, void*, const KSDATARANGE*, const void*) {
  const GUID& subFormat = pin->ConnectionFormat->SubFormat;
  if (subFormat == KSDATAFORMAT_SUBTYPE_MIDI || subFormat == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC) return STATUS_SUCCESS;
  return STATUS_NO_MATCH;
}

namespace {

// Null when the filter's Create left no context, which Attach then refuses.
FilterBase* FilterBaseOf(PKSPIN pin) {
  PKSFILTER filter = KsPinGetParentFilter(pin);
  return filter != nullptr ? static_cast<FilterBase*>(filter->Context) : nullptr;
}

// The capture (or render) port of the MIDI factory the pin's filter was made by; -1 for none.
LONG FactoryPort(PKSPIN pin, bool capture) {
  const MidiFilterFactory* factory =
      MidiFilterFactory::FromKsFactory(KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin)));
  if (factory == nullptr) return -1;
  return capture ? factory->CapturePort() : factory->RenderPort();
}

}  // namespace

// format_ is fixed here from the connection subformat: DirectMusic for that subformat, MIDI for
// any other.
MidiPin::MidiPin(PKSPIN pin)
    : pin_(pin),
      filter_(FilterBaseOf(pin)),
      context_(static_cast<KsDeviceContext*>(KsGetDevice(pin)->Context)),
      format_(pin->ConnectionFormat->SubFormat == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC ? MidiStreamFormat::DirectMusic
                                                                                   : MidiStreamFormat::Midi) {
  KeInitializeSpinLock(&cloneLock_);
  KeInitializeSpinLock(&stateLock_);
}

NTSTATUS MidiPin::Attach(PKSPIN pin, MidiPin* made, bool capture) {
  if (made == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The new context holds only its constructor's reference, so releasing it here deletes it.
  if (made->filter_ == nullptr) {
    made->Release();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The bag now holds the constructor's reference, and ReleaseFromBag drops it when the bag is
  // freed.
  const NTSTATUS status = KsAddItemToObjectBag(pin->Bag, made, ReleaseFromBag);
  if (!NT_SUCCESS(status)) {
    made->Release();
    return status;
  }
  // Context is set only after the bag accepted the object, so FromPin sees a context only while
  // the bag holds it.
  pin->Context = made;
  made->filter_->NotePinOpened();
  if (capture) {
    made->filter_->AddCapturePin(pin);
  } else {
    made->filter_->AddRenderPin(pin);
  }
  // -1 when the filter's factory is not a MIDI factory.
  made->portIndex_ = FactoryPort(pin, capture);
  return STATUS_SUCCESS;
}

NTSTATUS MidiPin::Detach(PKSPIN pin, bool capture) {
  MidiPin* midi = FromPin(pin);
  // With no context, Attach never listed the pin, so there is nothing to undo.
  if (midi == nullptr) return STATUS_SUCCESS;
  if (capture) {
    midi->filter_->RemoveCapturePin(pin);
  } else {
    midi->filter_->RemoveRenderPin(pin);
  }
  midi->filter_->NotePinClosed();
  return STATUS_SUCCESS;
}

void MidiPin::ReleaseFromBag(PVOID context) { static_cast<MidiPin*>(context)->Release(); }

void MidiPin::Release() {
  // InterlockedDecrement answers the new count, so only the caller that takes it to 0 deletes the
  // object.
  if (InterlockedDecrement(&references_) == 0) delete this;
}

bool MidiPin::IsActive() {
  // The state lock keeps a stop from destroying the port while it is asked.
  QueuedSpinLockHold hold(stateLock_);
  return port_ != nullptr && port_->IsActive();
}

void MidiPin::StoreState(KSSTATE state) {
  QueuedSpinLockHold hold(stateLock_);
  state_ = state;
}

bool MidiPin::IsDeviceGone() const {
  // The casts compare states by their order in PnpState: any state after Started counts as gone.
  return context_ == nullptr || static_cast<ULONG>(context_->CurrentState()) > static_cast<ULONG>(PnpState::Started);
}

MidiClientRegistry* MidiPin::Registry() const {
  if (context_ == nullptr || context_->DeviceModel() == nullptr) return nullptr;
  return context_->DeviceModel()->MidiClients();
}

void MidiPin::TakeCurrentConfiguration(MidiPortClient* port) {
  MidiClientRegistry* registry = Registry();
  if (registry == nullptr || port == nullptr) return;
  MidiConfigurationBlock configuration{};
  // Only the ConfigurationID of the zero-initialized block is used.
  registry->GetMidiConfiguration(&configuration);
  port->SetConfigurationId(configuration.ConfigurationID);
}

void MidiPin::DeleteCloneLocked(KSSTREAM_POINTER* clone, NTSTATUS status) {
  // Success statuses are not written, so the frame keeps the status it already had.
  if (!NT_SUCCESS(status)) KsStreamPointerSetStatusCode(clone, status);
  KsStreamPointerDelete(clone);
}
