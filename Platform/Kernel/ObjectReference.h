// Object references to handles a user-mode program passed in: ObReferenceObjectByHandle for event
// handles (the only object type any Part references) and ObDereferenceObject. The handles live in
// the Win32 stand-in, which installs the resolver below; a referenced event stays alive while the
// reference is held, whatever the program does with its handle.
//
// The handle's granted rights are checked against the desired access (a handle opened without
// EVENT_MODIFY_STATE cannot be referenced for it). Left out: handle information, other types.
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

// References the object of `handle` into `*object` (a PKEVENT for the event type).
// STATUS_INVALID_HANDLE for a handle that names nothing, STATUS_OBJECT_TYPE_MISMATCH for one that
// is not an event or a type other than the event type, STATUS_ACCESS_DENIED for a handle without
// every right of `desiredAccess`.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object, PVOID handleInformation);
// Drops one reference; stops on an object that holds none (a double dereference).
void ObDereferenceObject(PVOID object);

namespace Platform::Kernel {

// STATUS_SUCCESS with the event, STATUS_INVALID_HANDLE, STATUS_OBJECT_TYPE_MISMATCH or
// STATUS_ACCESS_DENIED (the handle lacks a right of `desiredAccess`).
using EventHandleResolver = NTSTATUS (*)(HANDLE handle, ACCESS_MASK desiredAccess, std::shared_ptr<KEVENT>* event);
void SetEventHandleResolver(EventHandleResolver resolver);

// References held now (a test's view: a reference nobody dropped is a leak).
size_t ReferencedObjectCount();

}  // namespace Platform::Kernel
