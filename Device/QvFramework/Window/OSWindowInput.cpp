/*
 * Turns the OS window's raw input messages into framework values. ReadKeyboardState samples the
 * key state once, and the pure functions below combine that snapshot with a message's wParam and
 * lParam to give wheel directions, key codes and modifier flags. The caller owns the wheel
 * remainders, one per axis, and passes them by reference from one message to the next.
 */
#include "Device/QvFramework/Window/OSWindowInput.h"

#include "Platform/Win32/Windows/Input.h"

namespace Qv {
namespace {

// One notch is WHEEL_DELTA, 120 units.
constexpr LONG kNotch = WHEEL_DELTA;

// GetKeyState sets the high bit of its SHORT while the key is down, so a negative value means
// down.
bool IsDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }

}  // namespace

KeyboardState ReadKeyboardState() {
  KeyboardState keys;
  keys.shift = IsDown(VK_SHIFT);
  keys.leftShift = IsDown(VK_LSHIFT);
  keys.rightShift = IsDown(VK_RSHIFT);
  keys.ctrl = IsDown(VK_CONTROL);
  keys.leftCtrl = IsDown(VK_LCONTROL);
  keys.rightCtrl = IsDown(VK_RCONTROL);
  keys.alt = IsDown(VK_MENU);
  keys.leftAlt = IsDown(VK_LMENU);
  keys.rightAlt = IsDown(VK_RMENU);
  keys.leftWin = IsDown(VK_LWIN);
  keys.rightWin = IsDown(VK_RWIN);
  return keys;
}

std::optional<ULONG> TakeWheelEvent(LONG& remainder, LONG delta, bool horizontal) {
  // 64 bits: a delta comes from a message's 16 bits, but the sum must not overflow whatever it is.
  const int64_t sum = int64_t{remainder} + delta;
  if (sum > -kNotch && sum < kNotch) {
    remainder = static_cast<LONG>(sum);
    return std::nullopt;
  }
  // C++ division truncates toward zero, so the remainder keeps the sum's sign. With a remainder of
  // 100 and a delta of 40, the sum is 140: the remainder becomes 20 and the event is WheelUp. With
  // -50 and -100, the sum is -150: the remainder becomes -30 and the event is WheelDown.
  remainder = static_cast<LONG>(sum % kNotch);
  if (horizontal) return sum > 0 ? WheelRight : WheelLeft;
  return sum > 0 ? WheelUp : WheelDown;
}

ULONG KeyModifiers(const KeyboardState& keys, WORD keyFlags) {
  ULONG modifiers = 0;
  if (keys.shift) {
    modifiers |= KeyModifierShift;
    if (keys.leftShift) modifiers |= KeyModifierLeftShift;
    if (keys.rightShift) modifiers |= KeyModifierRightShift;
  }
  if (keys.ctrl) {
    modifiers |= KeyModifierCtrl;
    if (keys.leftCtrl) modifiers |= KeyModifierLeftCtrl;
    if (keys.rightCtrl) modifiers |= KeyModifierRightCtrl;
  }
  // The Win bits are set directly from each side's key. Shift and Ctrl instead add a side bit only
  // when the general key is down.
  if (keys.leftWin) modifiers |= KeyModifierWin | KeyModifierLeftWin;
  if (keys.rightWin) modifiers |= KeyModifierWin | KeyModifierRightWin;
  // Alt comes from the message's context bit, not from keys.alt.
  if ((keyFlags & KF_ALTDOWN) != 0) {
    modifiers |= KeyModifierAlt;
    if (keys.leftAlt) modifiers |= KeyModifierLeftAlt;
    if (keys.rightAlt) modifiers |= KeyModifierRightAlt;
  }
  return modifiers;
}

std::optional<KeyCode> KeyCodeFromKeyMessage(UINT message, WPARAM virtualKey, LPARAM lParam, const KeyboardState& keys) {
  const WORD flags = HIWORD(static_cast<ULONG_PTR>(lParam));
  const ULONG modifiers = KeyModifiers(keys, flags);
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (virtualKey != 0) {
    // A release is always marked as a repeat. A press is a repeat only when KF_REPEAT shows the
    // key was already down.
    const BYTE repeat = !down || (flags & KF_REPEAT) != 0 ? 1 : 0;
    return KeyCode::FromKeyEvent(static_cast<ULONG>(virtualKey), down, repeat, modifiers);
  }
  const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
  const bool ctrlAndAlt = (modifiers & KeyModifierCtrl) != 0 && (modifiers & KeyModifierAlt) != 0;
  // For example, a WM_KEYDOWN without a virtual key and with only Ctrl held gives nothing.
  if (!system && !ctrlAndAlt) return std::nullopt;
  return KeyCode::FromCharacter(0, modifiers);
}

std::optional<KeyCode> KeyCodeFromCharMessage(WPARAM character, LPARAM lParam, const KeyboardState& keys) {
  if (keys.leftWin || keys.rightWin) return std::nullopt;
  ULONG modifiers = 0;
  if (keys.shift) modifiers |= KeyModifierShift;
  if (keys.ctrl) modifiers |= KeyModifierCtrl;
  if ((HIWORD(static_cast<ULONG_PTR>(lParam)) & KF_ALTDOWN) != 0) modifiers |= KeyModifierAlt;
  return KeyCode::FromCharacter(static_cast<WCHAR>(character), modifiers);
}

ULONG MouseModifiers(WPARAM mouseKeys, const KeyboardState& keys) {
  ULONG modifiers = 0;
  if ((mouseKeys & MK_SHIFT) != 0) modifiers |= KeyModifierShift;
  if ((mouseKeys & MK_CONTROL) != 0) modifiers |= KeyModifierCtrl;
  // The MK_ flags have no Alt bit, so Alt is read from the key state.
  if (keys.alt) modifiers |= KeyModifierAlt;
  return modifiers;
}

// Idle counts 0 and 1 ask for more idle time; count 2 and above stop it.
LRESULT KickIdleAnswer(bool applicationWantsMore, LPARAM idleCount) { return applicationWantsMore && idleCount < 2 ? 1 : 0; }

}  // namespace Qv
