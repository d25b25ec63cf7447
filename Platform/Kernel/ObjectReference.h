// Object references to handles a user-mode program passed in: ObReferenceObjectByHandle for event
// handles (the only object type any Part references) and ObDereferenceObject. The handles live in
// the Win32 stand-in, which installs the resolver below; a referenced event stays alive while the
// reference is held, whatever the program does with its handle.
//
// Left out: access checks (handles carry every right here), handle information, other types.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

#include <cstddef>
#include <memory>

struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;

// The event object type, as `*ExEventObjectType`.
extern POBJECT_TYPE* ExEventObjectType;

inline constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;

// References the object of `handle` into `*object` (a PKEVENT for the event type).
// STATUS_INVALID_HANDLE for a handle that names nothing, STATUS_OBJECT_TYPE_MISMATCH for one that
// is not an event or a type other than the event type.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object, PVOID handleInformation);
// Drops one reference; stops on an object that holds none (a double dereference).
void ObDereferenceObject(PVOID object);

namespace Platform::Kernel {

// STATUS_SUCCESS with the event, STATUS_INVALID_HANDLE or STATUS_OBJECT_TYPE_MISMATCH.
using EventHandleResolver = NTSTATUS (*)(HANDLE handle, std::shared_ptr<KEVENT>* event);
void SetEventHandleResolver(EventHandleResolver resolver);

// References held now (a test's view: a reference nobody dropped is a leak).
size_t ReferencedObjectCount();

}  // namespace Platform::Kernel
