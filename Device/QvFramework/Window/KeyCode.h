// One keyboard event or one key combination packed into 32 bits, as the window layer builds it from
// keyboard messages and string tables spell it ("Alt+VKEY_F4", "Alt+[97]").
//
// Packing of `code`: the UTF-16 character in bits 0-15 (character input) or the virtual key in
// bits 16-23 (key input); Ctrl 24, Shift 25, Alt 26, Win 27, the extra modifier 28, key down 29;
// bit 31 marks the no-key value, whose key part every conversion skips.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <map>
#include <string>

namespace Qv {

// Modifier flags from which key codes are built; a side flag counts only with its general flag.
inline constexpr ULONG KeyModifierCtrl = 0x1;
inline constexpr ULONG KeyModifierLeftCtrl = 0x2;
inline constexpr ULONG KeyModifierRightCtrl = 0x4;
inline constexpr ULONG KeyModifierShift = 0x8;
inline constexpr ULONG KeyModifierLeftShift = 0x10;
inline constexpr ULONG KeyModifierRightShift = 0x20;
inline constexpr ULONG KeyModifierAlt = 0x40;
inline constexpr ULONG KeyModifierLeftAlt = 0x80;
inline constexpr ULONG KeyModifierRightAlt = 0x100;
inline constexpr ULONG KeyModifierWin = 0x200;
inline constexpr ULONG KeyModifierLeftWin = 0x400;
inline constexpr ULONG KeyModifierRightWin = 0x800;
inline constexpr ULONG KeyModifierExtra = 0x1000;

struct KeyCode {
  static constexpr ULONG CtrlBit = 0x01000000;
  static constexpr ULONG ShiftBit = 0x02000000;
  static constexpr ULONG AltBit = 0x04000000;
  static constexpr ULONG WinBit = 0x08000000;
  static constexpr ULONG ExtraBit = 0x10000000;
  static constexpr ULONG DownBit = 0x20000000;
  static constexpr ULONG NoKeyBit = 0x80000000;
  static constexpr ULONG VirtualKeyMask = 0x00FF0000;
  static constexpr ULONG CharacterMask = 0x0000FFFF;

  using String = StringT<WCHAR, char>;

  // The no-key value.
  KeyCode() = default;

  // A key pressed (down) or released; repeat is 1 for an auto-repeat and for every release.
  static KeyCode FromKeyEvent(ULONG virtualKey, bool down, BYTE repeat, ULONG modifiers);
  // Character input: never carries the down bit.
  static KeyCode FromCharacter(WCHAR character, ULONG modifiers);
  // A key combination (parsed keys, hot keys): always carries the down bit.
  static KeyCode FromVirtualKey(ULONG virtualKey, ULONG modifiers);

  // "Ctrl+", "Alt+", "Shift+", "Cmd+" as set, then the key's first name in name order, or "[%d]"
  // with the character; nothing for a virtual key without a name.
  String ToString() const;
  // The prefixes of ToString, then the key's menu text, or a printable character itself, or
  // "Ctrl+" and the letter for control characters 1 to 26.
  String ToDisplayString() const;
  // The key a text spells; modifier words count wherever they stand, characters take only Alt.
  // Text of any content is accepted: what spells no key gives a down bit alone (0x20000000).
  static KeyCode Parse(const WCHAR* text);

  // The character of character input: 0 for a code with a virtual key or the no-key bit.
  WCHAR GetChar() const { return (code & (VirtualKeyMask | NoKeyBit)) != 0 ? WCHAR{0} : static_cast<WCHAR>(code & CharacterMask); }

  // The key comparison of all key matching: codes only; exact for virtual keys and the no-key
  // value, Ctrl and Shift ignored for characters.
  friend bool operator==(const KeyCode& left, const KeyCode& right);

  ULONG code = NoKeyBit;
  // Left and right modifier bits: Shift 0/1, Ctrl 2/3, Alt 4/5, Win 6/7.
  ULONG sides = 0;
  BYTE repeat = 0;
};

// The virtual-key code of every "VKEY_" name (149 names over 145 codes), in name order by UTF-16
// code unit; built once, safe for concurrent first use.
const std::map<std::u16string, BYTE>& GetKeyNameTable();

}  // namespace Qv
