// What the pin streaming (KsStreaming.cpp) offers the rest of KS: a pin's stream record from its
// creation to its close, the stream requests of the user-mode side, and the connection-state
// property, which KS answers itself for every pin.
#pragma once

#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsStreaming.h"

#include <functional>

namespace Platform::Ks::Internal {

// Made when a pin opens, before anything can reach it.
void CreatePinStream(OpenObject* pin);
// The pin's last handle went: every request cancelled, down to STOP one step at a time (a refused
// step is passed over), and back once all requests have completed. Passive level.
void StopPinStream(OpenObject* pin);
// Before the Close dispatch: stopped as above, no processing running or to come. After it, the
// record goes with the clones the driver left.
void ClosePinStream(OpenObject* pin);
void DeletePinStream(OpenObject* pin);

// Called once when a stream request completes, with its status and the bytes of headers.
using StreamDone = std::function<void(NTSTATUS status, ULONG_PTR information)>;

// Queues a stream request of `size` header bytes: `headers` is a kernel copy of the caller's
// headers at `userHeaders`, where a read's headers go back at completion. STATUS_PENDING once it
// is queued (`done` may then run before this returns); else the refusal, with `done` never called:
// STATUS_INVALID_DEVICE_REQUEST for a filter, a pin without Process or the wrong direction (a
// write needs data flow in, a read data flow out), STATUS_INVALID_DEVICE_STATE in STOP, and the
// refusals of LockStreamFrames.
NTSTATUS SubmitStreamRequest(OpenObject* object, bool read, KPROCESSOR_MODE mode, const void* headers, ULONG size,
                             void* userHeaders, StreamDone done);
// Cancels the stream requests of `object` not yet completed; answers how many there were.
size_t CancelStreamRequests(OpenObject* object);

// KSPROPSETID_Connection / KSPROPERTY_CONNECTION_STATE on a pin, GET or SET of a KSSTATE; `handled`
// false for any other request. A state beyond RUN: STATUS_INVALID_PARAMETER.
NTSTATUS AnswerConnectionState(OpenObject* object, const void* input, ULONG inputSize, void* output, ULONG outputSize,
                               ULONG_PTR* information, bool* handled);

}  // namespace Platform::Ks::Internal
