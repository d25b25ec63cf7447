// The ASIO property set of the control filter: the implementations behind its items (ids 0-20) and
// the items themselves. The tables, handles and request order come from user mode: every table is
// read and checked (AsioRecords.h) before the filter's AsioBufferClient sees it, and a GET writes
// every byte of its record.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

// Ids of the ASIO property set.
enum AsioPropertyId : ULONG {
  AsioPropertyClockSources = 0,
  AsioPropertyRunning = 1,
  AsioPropertyRefused = 2,
  AsioPropertyMapInputBuffers = 3,
  AsioPropertyMapOutputBuffers = 4,
  AsioPropertySetSwitchEvents = 5,
  AsioPropertyReleaseSwitchEvents = 6,
  AsioPropertyReleaseInputBuffers = 7,
  AsioPropertyReleaseOutputBuffers = 8,
  AsioPropertyBufferDone = 9,
  AsioPropertyStart = 10,
  AsioPropertyStop = 11,
  AsioPropertyStatusFlags = 12,
  AsioPropertyPendNotification = 13,
  AsioPropertyCompleteNotification = 14,
  AsioPropertyPosition = 15,
  AsioPropertyInputChannel = 16,
  AsioPropertyOutputChannel = 17,
  AsioPropertyCanSampleRate = 18,
  AsioPropertyLatencies = 19,
  AsioPropertyBufferSizeLimits = 20,
};

inline constexpr ULONG AsioPropertyItemCount = 21;
extern const KSPROPERTY_ITEM AsioPropertyItems[AsioPropertyItemCount];
