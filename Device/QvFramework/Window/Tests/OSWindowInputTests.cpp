/*
 * Tests the pure helpers that turn Win32 input into framework events: wheel deltas into notch
 * events with a kept remainder, key and character messages plus a KeyboardState into KeyCode
 * values, mouse flags into modifier masks, and the idle answer to WM_KICKIDLE. Each test builds
 * its inputs directly and calls the helper, so no window is needed. The last test reads the key
 * state that Platform::Win32 holds after an injected key, and resets that state before and after.
 */
#include "Device/QvFramework/Window/OSWindowInput.h"

#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Qv::KeyboardState;
using Qv::KeyCode;

TEST(OSWindowInputTest, WheelDeltasBecomeOneEventPerMessageOnceANotchIsFull) {
  // Each case feeds its deltas in order through one remainder that starts at 0. It expects one
  // optional event per message and the remainder left at the end.
  const struct {
    const char* name;
    std::vector<LONG> deltas;
    bool horizontal;
    std::vector<std::optional<ULONG>> events;
    LONG remainder;
  } cases[] = {
      {"three notches at once: one event", {360}, false, {Qv::WheelUp}, 0},
      {"a notch in thirds", {40, 40, 40}, false, {std::nullopt, std::nullopt, Qv::WheelUp}, 0},
      {"down with a rest", {-130}, false, {Qv::WheelDown}, -10},
      {"rest then back", {-130, 10}, false, {Qv::WheelDown, std::nullopt}, 0},
      {"horizontal right", {120}, true, {Qv::WheelRight}, 0},
      {"horizontal left", {-250}, true, {Qv::WheelLeft}, -10},
      {"most a message holds", {32767, 32767}, false, {Qv::WheelUp, Qv::WheelUp}, 14},
  };
  // The remainder keeps only the part below a notch of 120, with the sign of the turn. For -250:
  // one WheelLeft, and -250 + 240 leaves -10. For two 32767 messages, each yields one WheelUp and
  // 65534 mod 120 leaves 14, so whole notches beyond the first in a message are not kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LONG remainder = 0;
    std::vector<std::optional<ULONG>> events;
    for (LONG delta : c.deltas) events.push_back(Qv::TakeWheelEvent(remainder, delta, c.horizontal));
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(remainder, c.remainder);
  }
}

// Builds a key lParam with a repeat count of 1 in the low word and the KF_ flags in the high word,
// where Win32 keeps them.
LPARAM KeyFlags(WORD flags) { return static_cast<LPARAM>(1u | (static_cast<DWORD>(flags) << 16)); }

TEST(OSWindowInputTest, AltF4CarriesAltTheDownBitAndTheSideOfTheAltKey) {
  KeyboardState keys;
  keys.alt = keys.leftAlt = true;
  // Alt comes twice here, from the KF_ALTDOWN flag and from the key state. The side bit comes from
  // leftAlt.
  const auto key = Qv::KeyCodeFromKeyMessage(WM_SYSKEYDOWN, VK_F4, KeyFlags(KF_ALTDOWN), keys);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->code, KeyCode::AltBit | KeyCode::DownBit | (0x73u << 16));
  EXPECT_EQ(key->sides, 1u << 4) << "left Alt";
  EXPECT_EQ(key->repeat, 0);
  EXPECT_TRUE(*key == KeyCode::Parse(u"Alt+VKEY_F4")) << "the built-in close hot key matches it";
}

// The case table checks these rules: KF_REPEAT sets repeat to 1, and KF_UP clears DownBit. Shift
// and Ctrl come from the key state.
TEST(OSWindowInputTest, KeyMessagesBuildTheirKeyCodes) {
  KeyboardState shiftAndRightCtrl;
  shiftAndRightCtrl.shift = shiftAndRightCtrl.rightShift = true;
  shiftAndRightCtrl.ctrl = shiftAndRightCtrl.rightCtrl = true;
  KeyboardState ctrlAlt;
  ctrlAlt.ctrl = ctrlAlt.leftCtrl = true;
  const KeyboardState none;
  const struct {
    const char* name;
    UINT message;
    WPARAM virtualKey;
    WORD flags;
    KeyboardState keys;
    std::optional<ULONG> code;
    BYTE repeat;
  } cases[] = {
      {"first press", WM_KEYDOWN, 'A', 0, none, KeyCode::DownBit | (0x41u << 16), 0},
      {"auto-repeat", WM_KEYDOWN, 'A', KF_REPEAT, none, KeyCode::DownBit | (0x41u << 16), 1},
      {"release", WM_KEYUP, 'A', KF_UP | KF_REPEAT, none, 0x41u << 16, 1},
      {"sides", WM_KEYDOWN, VK_TAB, 0, shiftAndRightCtrl,
       KeyCode::DownBit | KeyCode::ShiftBit | KeyCode::CtrlBit | (0x09u << 16), 0},
      {"Alt held only as the context bit", WM_KEYDOWN, 'A', 0, KeyboardState{false, false, false, false, false, false,
                                                                              true, true},
       KeyCode::DownBit | (0x41u << 16), 0},
      {"no key, plain", WM_KEYDOWN, 0, 0, none, std::nullopt, 0},
      {"no key, Ctrl and Alt", WM_KEYDOWN, 0, KF_ALTDOWN, ctrlAlt, KeyCode::CtrlBit | KeyCode::AltBit, 0},
      {"no key, system", WM_SYSKEYDOWN, 0, 0, none, 0u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = Qv::KeyCodeFromKeyMessage(c.message, c.virtualKey, KeyFlags(c.flags), c.keys);
    // The presence of a code is asserted first, so a missing code never reaches the dereference
    // below.
    ASSERT_EQ(key.has_value(), c.code.has_value());
    if (!key) continue;
    EXPECT_EQ(key->code, *c.code);
    EXPECT_EQ(key->repeat, c.repeat);
  }
}

TEST(OSWindowInputTest, CharactersWithAWinKeyDownReachNobody) {
  KeyboardState win;
  win.rightWin = true;
  // Either Win key side is enough to drop the character. Only rightWin is set here.
  EXPECT_FALSE(Qv::KeyCodeFromCharMessage('a', KeyFlags(0), win).has_value());
  KeyboardState shift;
  shift.shift = true;
  const auto key = Qv::KeyCodeFromCharMessage('A', KeyFlags(KF_ALTDOWN), shift);
  ASSERT_TRUE(key.has_value());
  // The character code fills the low bits. Shift comes from the state and Alt from the message
  // flag.
  EXPECT_EQ(key->code, KeyCode::ShiftBit | KeyCode::AltBit | 'A');
}

TEST(OSWindowInputTest, MouseModifiersComeFromTheMessageAndAltFromTheKeyState) {
  KeyboardState alt;
  alt.alt = true;
  // Button flags such as MK_LBUTTON add nothing to the modifier mask.
  EXPECT_EQ(Qv::MouseModifiers(MK_SHIFT | MK_CONTROL | MK_LBUTTON, KeyboardState{}),
            Qv::KeyModifierShift | Qv::KeyModifierCtrl);
  EXPECT_EQ(Qv::MouseModifiers(0, alt), Qv::KeyModifierAlt);
}

TEST(OSWindowInputTest, KickIdleWantsAtMostThreeIdleCallsAWakeUp) {
  // With work pending, idle counts 0 and 1 ask for more idle time and count 2 does not. With no
  // work pending, nothing is asked for.
  EXPECT_EQ(Qv::KickIdleAnswer(true, 0), 1);
  EXPECT_EQ(Qv::KickIdleAnswer(true, 1), 1);
  EXPECT_EQ(Qv::KickIdleAnswer(true, 2), 0);
  EXPECT_EQ(Qv::KickIdleAnswer(false, 0), 0);
}

TEST(OSWindowInputTest, TheKeyStateIsReadFromTheSystem) {
  Platform::Win32::ResetInputState();
  Platform::Win32::InjectKey(VK_RSHIFT, true);
  const KeyboardState keys = Qv::ReadKeyboardState();
  EXPECT_TRUE(keys.shift);
  EXPECT_TRUE(keys.rightShift);
  EXPECT_FALSE(keys.leftShift);
  // The second argument adds nothing here, so the mask holds only the Shift bits for the side that
  // was injected.
  EXPECT_EQ(Qv::KeyModifiers(keys, 0), Qv::KeyModifierShift | Qv::KeyModifierRightShift);
  Platform::Win32::ResetInputState();
}

}  // namespace
