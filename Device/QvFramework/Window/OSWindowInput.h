// How the OS window reads its input messages: wheel deltas into notch events with remainders, key
// and character messages into key codes with the modifier flags of the system key state, mouse key
// flags into modifier flags, and its idle answer to modal loops. Kept apart from the window so that
// each rule is tested without one.
#pragma once

#include "Device/QvFramework/Window/KeyCode.h"
#include "Platform/Win32/Windows/Messages.h"

#include <optional>

namespace Qv {

// The keys of the system key state that the modifier flags come from, true while down.
struct KeyboardState {
  bool shift = false;
  bool leftShift = false;
  bool rightShift = false;
  bool ctrl = false;
  bool leftCtrl = false;
  bool rightCtrl = false;
  bool alt = false;
  bool leftAlt = false;
  bool rightAlt = false;
  bool leftWin = false;
  bool rightWin = false;
};

// The system key state now (GetKeyState).
KeyboardState ReadKeyboardState();

// Wheel directions handed to the root window.
inline constexpr ULONG WheelDown = 0;
inline constexpr ULONG WheelUp = 1;
inline constexpr ULONG WheelLeft = 2;
inline constexpr ULONG WheelRight = 3;

// Adds the delta to the axis's remainder. Under a whole notch (-120 < sum < 120) the sum is kept and
// nothing happens; otherwise the whole notches are taken off (the remainder keeps the sum's sign)
// and one event follows, however many notches there were: its direction.
std::optional<ULONG> TakeWheelEvent(LONG& remainder, LONG delta, bool horizontal);

// Shift and Ctrl with their sides and the Win keys from the key state; Alt with its sides only when
// the key flags (the high word of lParam) carry the context bit KF_ALTDOWN.
ULONG KeyModifiers(const KeyboardState& keys, WORD keyFlags);
// The key code of WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP: a press repeats when the
// previous-state bit is set, a release always. A message without a virtual key gives the character
// 0, and from the non-system messages only with both Ctrl and Alt held; nothing otherwise.
std::optional<KeyCode> KeyCodeFromKeyMessage(UINT message, WPARAM virtualKey, LPARAM lParam, const KeyboardState& keys);
// The key code of WM_CHAR: Shift and Ctrl from the key state, Alt from the context bit; nothing
// while a Win key is down.
std::optional<KeyCode> KeyCodeFromCharMessage(WPARAM character, LPARAM lParam, const KeyboardState& keys);
// The modifier flags of a mouse or wheel message: Shift from MK_SHIFT, Ctrl from MK_CONTROL, Alt
// from the key state.
ULONG MouseModifiers(WPARAM mouseKeys, const KeyboardState& keys);

// WM_KICKIDLE's answer: 1 (more idle time) when the application wants more and fewer than three
// idle calls were made in this wake-up (idle count 0, 1), else 0.
LRESULT KickIdleAnswer(bool applicationWantsMore, LPARAM idleCount);

}  // namespace Qv
