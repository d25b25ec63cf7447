// The ASIO property set of the control filter: the implementations behind its items (ids 0-20) and
// the items themselves. The tables, handles and request order come from user mode: every table is
// read and checked (AsioRecords.h) before the filter's AsioBufferClient sees it, and a GET writes
// every byte of its record.
#pragma once

#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

inline constexpr ULONG AsioPropertyItemCount = 21;
extern const KSPROPERTY_ITEM AsioPropertyItems[AsioPropertyItemCount];
