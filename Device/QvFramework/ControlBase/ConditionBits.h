// The condition bits of a control (GetConditions, LConditionsParam) that controls above the base
// test: focus, pointer, capture, the left button's press and drag, enabled, hover.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv::Conditions {

inline constexpr ULONG HasFocus = 1u << 0;
inline constexpr ULONG PointerInside = 1u << 2;
inline constexpr ULONG Capture = 1u << 3;
// Held, not yet moved by the drag threshold.
inline constexpr ULONG LeftPressed = 1u << 4;
inline constexpr ULONG LeftDragging = 1u << 7;
// The control and its ancestors are enabled.
inline constexpr ULONG Enabled = 1u << 10;
inline constexpr ULONG Hover = 1u << 12;

// The bit is set in now and was clear in before.
inline constexpr bool BecameSet(ULONG before, ULONG now, ULONG bit) { return (now & bit) != 0 && (before & bit) == 0; }
inline constexpr bool BecameClear(ULONG before, ULONG now, ULONG bit) { return BecameSet(now, before, bit); }

}  // namespace Qv::Conditions
