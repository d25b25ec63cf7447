// The clock records the device model fills for the control filter and its clients: the clock
// selection and the clock-source list (whose entries have the layout of the ASIO clock-source
// record). Both cross to user mode, so their sizes are fixed.
#pragma once

#include "Platform/Base/Types.h"

#include <cstddef>

struct ClockSelectionRecord {
  ULONG State;        // identifies the selection state
  ULONG SourceCount;  // always 1 in this product
  ULONG SourceIndex;  // the clock source's index; also its entity offset in the clock query
};
static_assert(sizeof(ClockSelectionRecord) == 12);

inline constexpr ULONG MaxClockSources = 12;

struct ClockSourceEntry {
  LONG Index;
  LONG AssociatedChannel;
  LONG AssociatedGroup;
  LONG IsCurrentSource;  // 0 or 1
  char Name[32];         // terminated
};
static_assert(sizeof(ClockSourceEntry) == 48);

struct ClockSourceList {
  ULONG Count;
  ClockSourceEntry Entries[MaxClockSources];
};
static_assert(sizeof(ClockSourceList) == 580);
static_assert(offsetof(ClockSourceList, Entries) == 4);
