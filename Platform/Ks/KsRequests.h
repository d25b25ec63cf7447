// How KS answers a property request sent to a filter or pin, as a function of the descriptors
// alone, so tests and the fuzz target reach it without a device. The input is a kernel copy of the
// caller's request; the output buffer is the kernel copy of the caller's data buffer.
//
// Order of checks, each before any handler runs:
// - input shorter than a KSPROPERTY: STATUS_INVALID_BUFFER_SIZE; flags naming not exactly one of
//   GET, SET and BASICSUPPORT (plus TOPOLOGY): STATUS_INVALID_PARAMETER;
// - TOPOLOGY: input shorter than a KSP_NODE STATUS_INVALID_BUFFER_SIZE; a node id beyond the
//   descriptors STATUS_INVALID_DEVICE_REQUEST; nodes without automation STATUS_NOT_FOUND;
// - a filter's KSPROPSETID_Pin and KSPROPSETID_Topology are KS's own (answered from the
//   descriptors, GET only, else STATUS_INVALID_DEVICE_REQUEST); a pin id beyond the descriptors
//   STATUS_INVALID_PARAMETER; KSMULTIPLE_ITEM sizes beyond the input STATUS_INVALID_PARAMETER;
// - otherwise the object's automation table: unknown set or id STATUS_NOT_FOUND; a direction the
//   item has no handler for STATUS_INVALID_DEVICE_REQUEST; input below MinProperty
//   STATUS_INVALID_BUFFER_SIZE; a data buffer below MinData STATUS_BUFFER_OVERFLOW when empty,
//   STATUS_BUFFER_TOO_SMALL else, both with `information` = MinData;
// - BASICSUPPORT without a support handler answers the access flags (a ULONG) when there is room.
// Fixed-size answers and lists follow the same size protocol: an empty buffer gets the size and
// STATUS_BUFFER_OVERFLOW, a short one STATUS_BUFFER_TOO_SMALL.
#pragma once

#include "Platform/Ks/KsFilter.h"

#include <vector>

namespace Platform::Ks {

struct RequestTarget {
  const KSFILTER_DESCRIPTOR* Filter;
  const KSPIN_DESCRIPTOR_EX* Pin;          // null when the request goes to the filter
  const std::vector<ULONG>* PinInstances;  // open pins per pin id; null: none
  PIRP Irp;                                // handed to the driver's handlers
  PVOID FilterObject;                      // the KSFILTER, the intersect handlers' context
};

NTSTATUS AnswerPropertyRequest(const RequestTarget& target, const void* input, ULONG inputSize, void* output,
                               ULONG outputSize, ULONG_PTR* information);

// The event item the request names in the object's automation table, after the same checks on
// the input; STATUS_NOT_FOUND for an unknown set or id, STATUS_INVALID_PARAMETER without the
// enable flag.
NTSTATUS FindEventItem(const KSAUTOMATION_TABLE* table, const void* input, ULONG inputSize, const KSEVENT_ITEM** item);

// The name registered for a pin-name or category GUID under MediaCategories; empty when none.
std::u16string MediaCategoryName(const GUID& name);

}  // namespace Platform::Ks
