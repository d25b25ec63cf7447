/*
 * Converts between KeyCode values, key events, characters and text. Two constant tables list the
 * VKEY_ names and the menu texts of virtual keys; GetKeyTables builds lookup maps from them on
 * first use, and Parse, ToString and ToDisplayString read those maps. A code holds either a
 * virtual key, shifted up 16 bits into VirtualKeyMask, or a character in CharacterMask, together
 * with DownBit, NoKeyBit and modifier bits; the separate sides field records which left or right
 * modifier keys were held. Equality compares virtual-key and no-key codes exactly but lets plain
 * characters match whatever Ctrl and Shift say.
 */
#include "Device/QvFramework/Window/KeyCode.h"

#include "Platform/Base/WideString.h"

namespace Qv {
namespace {

// ---- Key names and menu texts ----

// Every "VKEY_" name with its virtual key, in ascending key order; a key of several names lists
// them together.
struct KeyName {
  const char16_t* name;
  BYTE key;
};

// Several names share a key (21, 25, 146); BuildKeyTables gives ToString the alphabetically first
// of each, so key 25 prints as VKEY_HANJA, not VKEY_KANJI.
constexpr KeyName KeyNames[] = {
    {u"VKEY_BACK", 8}, {u"VKEY_TAB", 9}, {u"VKEY_CLEAR", 12}, {u"VKEY_RETURN", 13}, {u"VKEY_SHIFT", 16},
    {u"VKEY_CONTROL", 17}, {u"VKEY_MENU", 18}, {u"VKEY_PAUSE", 19}, {u"VKEY_CAPITAL", 20}, {u"VKEY_KANA", 21},
    {u"VKEY_HANGEUL", 21}, {u"VKEY_HANGUL", 21}, {u"VKEY_JUNJA", 23}, {u"VKEY_FINAL", 24}, {u"VKEY_HANJA", 25},
    {u"VKEY_KANJI", 25}, {u"VKEY_ESCAPE", 27}, {u"VKEY_CONVERT", 28}, {u"VKEY_NONCONVERT", 29},
    {u"VKEY_ACCEPT", 30}, {u"VKEY_MODECHANGE", 31}, {u"VKEY_SPACE", 32}, {u"VKEY_PAGEUP", 33},
    {u"VKEY_PAGEDN", 34}, {u"VKEY_END", 35}, {u"VKEY_HOME", 36}, {u"VKEY_LEFT", 37}, {u"VKEY_UP", 38},
    {u"VKEY_RIGHT", 39}, {u"VKEY_DOWN", 40}, {u"VKEY_SELECT", 41}, {u"VKEY_PRINT", 42}, {u"VKEY_EXECUTE", 43},
    {u"VKEY_SNAPSHOT", 44}, {u"VKEY_INSERT", 45}, {u"VKEY_DELETE", 46}, {u"VKEY_HELP", 47}, {u"VKEY_0", 48},
    {u"VKEY_1", 49}, {u"VKEY_2", 50}, {u"VKEY_3", 51}, {u"VKEY_4", 52}, {u"VKEY_5", 53}, {u"VKEY_6", 54},
    {u"VKEY_7", 55}, {u"VKEY_8", 56}, {u"VKEY_9", 57}, {u"VKEY_A", 65}, {u"VKEY_B", 66}, {u"VKEY_C", 67},
    {u"VKEY_D", 68}, {u"VKEY_E", 69}, {u"VKEY_F", 70}, {u"VKEY_G", 71}, {u"VKEY_H", 72}, {u"VKEY_I", 73},
    {u"VKEY_J", 74}, {u"VKEY_K", 75}, {u"VKEY_L", 76}, {u"VKEY_M", 77}, {u"VKEY_N", 78}, {u"VKEY_O", 79},
    {u"VKEY_P", 80}, {u"VKEY_Q", 81}, {u"VKEY_R", 82}, {u"VKEY_S", 83}, {u"VKEY_T", 84}, {u"VKEY_U", 85},
    {u"VKEY_V", 86}, {u"VKEY_W", 87}, {u"VKEY_X", 88}, {u"VKEY_Y", 89}, {u"VKEY_Z", 90}, {u"VKEY_LWIN", 91},
    {u"VKEY_RWIN", 92}, {u"VKEY_APPS", 93}, {u"VKEY_SLEEP", 95}, {u"VKEY_NUMPAD0", 96}, {u"VKEY_NUMPAD1", 97},
    {u"VKEY_NUMPAD2", 98}, {u"VKEY_NUMPAD3", 99}, {u"VKEY_NUMPAD4", 100}, {u"VKEY_NUMPAD5", 101},
    {u"VKEY_NUMPAD6", 102}, {u"VKEY_NUMPAD7", 103}, {u"VKEY_NUMPAD8", 104}, {u"VKEY_NUMPAD9", 105},
    {u"VKEY_MULTIPLY", 106}, {u"VKEY_ADD", 107}, {u"VKEY_SEPARATOR", 108}, {u"VKEY_SUBTRACT", 109},
    {u"VKEY_DECIMAL", 110}, {u"VKEY_DIVIDE", 111}, {u"VKEY_F1", 112}, {u"VKEY_F2", 113}, {u"VKEY_F3", 114},
    {u"VKEY_F4", 115}, {u"VKEY_F5", 116}, {u"VKEY_F6", 117}, {u"VKEY_F7", 118}, {u"VKEY_F8", 119},
    {u"VKEY_F9", 120}, {u"VKEY_F10", 121}, {u"VKEY_F11", 122}, {u"VKEY_F12", 123}, {u"VKEY_F13", 124},
    {u"VKEY_F14", 125}, {u"VKEY_F15", 126}, {u"VKEY_F16", 127}, {u"VKEY_F17", 128}, {u"VKEY_F18", 129},
    {u"VKEY_F19", 130}, {u"VKEY_F20", 131}, {u"VKEY_F21", 132}, {u"VKEY_F22", 133}, {u"VKEY_F23", 134},
    {u"VKEY_F24", 135}, {u"VKEY_NUMLOCK", 144}, {u"VKEY_SCROLL", 145}, {u"VKEY_OEM_NEC_EQUAL", 146},
    {u"VKEY_OEM_FJ_JISHO", 146}, {u"VKEY_OEM_FJ_MASSHOU", 147}, {u"VKEY_OEM_FJ_TOUROKU", 148},
    {u"VKEY_OEM_FJ_LOYA", 149}, {u"VKEY_OEM_FJ_ROYA", 150}, {u"VKEY_LSHIFT", 160}, {u"VKEY_RSHIFT", 161},
    {u"VKEY_LCONTROL", 162}, {u"VKEY_RCONTROL", 163}, {u"VKEY_LMENU", 164}, {u"VKEY_RMENU", 165},
    {u"VKEY_BROWSER_BACK", 166}, {u"VKEY_BROWSER_FORWARD", 167}, {u"VKEY_BROWSER_REFRESH", 168},
    {u"VKEY_BROWSER_STOP", 169}, {u"VKEY_BROWSER_SEARCH", 170}, {u"VKEY_BROWSER_FAVORITES", 171},
    {u"VKEY_BROWSER_HOME", 172}, {u"VKEY_VOLUME_MUTE", 173}, {u"VKEY_VOLUME_DOWN", 174},
    {u"VKEY_VOLUME_UP", 175}, {u"VKEY_MEDIA_NEXT_TRACK", 176}, {u"VKEY_MEDIA_PREV_TRACK", 177},
    {u"VKEY_MEDIA_STOP", 178}, {u"VKEY_MEDIA_PLAY_PAUSE", 179}, {u"VKEY_LAUNCH_MAIL", 180},
    {u"VKEY_LAUNCH_MEDIA_SELECT", 181}, {u"VKEY_LAUNCH_APP1", 182}, {u"VKEY_LAUNCH_APP2", 183},
};

// Menu texts of the keys that have one: every named key but Back and Tab. Digits, letters, the
// number pad and the function keys are filled in by their ranges.
constexpr struct {
  BYTE key;
  const char16_t* text;
} DisplayTexts[] = {
    {12, u"Clear"}, {13, u"Return"}, {16, u"Shift"}, {17, u"Control"}, {18, u"Menu"}, {19, u"Pause"},
    {20, u"Capital"}, {21, u"Kana"}, {23, u"Junja"}, {24, u"Final"}, {25, u"Hanja"}, {27, u"Escape"},
    {28, u"Convert"}, {29, u"Non-convert"}, {30, u"Accept"}, {31, u"Mode Change"}, {32, u"Space"},
    {33, u"Page Up"}, {34, u"Page Down"}, {35, u"End"}, {36, u"Home"}, {37, u"Left Arrow"}, {38, u"Up Arrow"},
    {39, u"Right Arrow"}, {40, u"Down Arrow"}, {41, u"Select"}, {42, u"Print"}, {43, u"Execute"},
    {44, u"Snapshot"}, {45, u"Insert"}, {46, u"Del"}, {47, u"Help"}, {91, u"Left Win"}, {92, u"Right Win"},
    {93, u"Apps"}, {95, u"Sleep"}, {106, u"*"}, {107, u"+"}, {108, u"Separator"}, {109, u"-"}, {110, u"."},
    {111, u"/"}, {144, u"Numlock"}, {145, u"Scroll"}, {146, u"NEC Equal"}, {147, u"Masshou"}, {148, u"Touroku"},
    {149, u"Loya"}, {150, u"Roya"}, {160, u"Left Shift"}, {161, u"Right Shift"}, {162, u"Left Control"},
    {163, u"Right Control"}, {164, u"Left Menu"}, {165, u"Right Menu"}, {166, u"Browser Back"},
    {167, u"Browser Forward"}, {168, u"Browser Refresh"}, {169, u"Browser Stop"}, {170, u"Browser Search"},
    {171, u"Browser Favorites"}, {172, u"Browser Home"}, {173, u"Volume Mute"}, {174, u"Volume Down"},
    {175, u"Volume Up"}, {176, u"Media Next Track"}, {177, u"Media Prev Track"}, {178, u"Media Stop"},
    {179, u"Media Play Pause"}, {180, u"Launch Mail"}, {181, u"Launch Media Select"}, {182, u"Launch App 1"},
    {183, u"Launch App 2"},
};

// Three lookups built from the tables: name to key for Parse, key to its canonical name for
// ToString, and key to menu text for ToDisplayString.
struct KeyTables {
  std::map<std::u16string, BYTE> keyByName;
  // The first name in name order of each key, for ToString.
  std::map<BYTE, std::u16string> nameByKey;
  std::map<BYTE, std::u16string> displayByKey;
};

KeyTables BuildKeyTables() {
  KeyTables tables;
  for (const KeyName& entry : KeyNames) tables.keyByName.emplace(entry.name, entry.key);
  // keyByName is walked in name order and emplace never replaces an entry, so key 21 keeps
  // VKEY_HANGEUL ahead of VKEY_HANGUL and VKEY_KANA.
  for (const auto& [name, key] : tables.keyByName) tables.nameByKey.emplace(key, name);
  for (const auto& entry : DisplayTexts) tables.displayByKey.emplace(entry.key, entry.text);
  // Digit and letter keys display as themselves because their virtual keys equal their ASCII
  // codes: '0' is 48 and 'A' is 65.
  for (BYTE key = '0'; key <= '9'; ++key) tables.displayByKey.emplace(key, std::u16string(1, key));
  for (BYTE key = 'A'; key <= 'Z'; ++key) tables.displayByKey.emplace(key, std::u16string(1, key));
  for (BYTE digit = 0; digit < 10; ++digit) {
    // Number-pad keys start at 96, so key 99 shows "Numpad 3".
    tables.displayByKey.emplace(96 + digit, u"Numpad " + std::u16string(1, u'0' + digit));
  }
  // F1 is key 112, so F-number n is key 111 + n and F24 is 135.
  for (BYTE number = 1; number <= 24; ++number) {
    const std::string text = "F" + std::to_string(number);
    // The text is plain ASCII, so copying its chars into a u16string widens each one unchanged.
    tables.displayByKey.emplace(111 + number, std::u16string(text.begin(), text.end()));
  }
  return tables;
}

const KeyTables& GetKeyTables() {
  // A function-local static: the language builds it once, on the first call, even when several
  // threads arrive together.
  static const KeyTables tables = BuildKeyTables();
  return tables;
}

// ---- Conversions ----

ULONG ModifierBits(ULONG modifiers) {
  // Maps KeyModifier flags onto KeyCode's own bits; any other flag is dropped.
  ULONG bits = 0;
  if (modifiers & KeyModifierCtrl) bits |= KeyCode::CtrlBit;
  if (modifiers & KeyModifierShift) bits |= KeyCode::ShiftBit;
  if (modifiers & KeyModifierAlt) bits |= KeyCode::AltBit;
  if (modifiers & KeyModifierWin) bits |= KeyCode::WinBit;
  if (modifiers & KeyModifierExtra) bits |= KeyCode::ExtraBit;
  return bits;
}

// Bit i is set when both flags of entry i are present: Shift with LeftShift sets bit 0, Ctrl with
// RightCtrl sets bit 3. A side flag without its general flag sets nothing.
ULONG SideBits(ULONG modifiers) {
  const struct {
    ULONG general;
    ULONG side;
  } sides[] = {{KeyModifierShift, KeyModifierLeftShift}, {KeyModifierShift, KeyModifierRightShift},
               {KeyModifierCtrl, KeyModifierLeftCtrl},   {KeyModifierCtrl, KeyModifierRightCtrl},
               {KeyModifierAlt, KeyModifierLeftAlt},     {KeyModifierAlt, KeyModifierRightAlt},
               {KeyModifierWin, KeyModifierLeftWin},     {KeyModifierWin, KeyModifierRightWin}};
  ULONG bits = 0;
  for (ULONG i = 0; i < std::size(sides); ++i) {
    if ((modifiers & sides[i].general) && (modifiers & sides[i].side)) bits |= 1u << i;
  }
  return bits;
}

// Prefixes always come in the order Ctrl, Alt, Shift, Cmd, and WinBit is written as "Cmd+".
KeyCode::String ModifierPrefixes(ULONG code) {
  KeyCode::String text;
  if (code & KeyCode::CtrlBit) text += u"Ctrl+";
  if (code & KeyCode::AltBit) text += u"Alt+";
  if (code & KeyCode::ShiftBit) text += u"Shift+";
  if (code & KeyCode::WinBit) text += u"Cmd+";
  return text;
}

// Undoes the 16-bit shift that FromKeyEvent applies to the virtual key.
BYTE VirtualKeyOf(ULONG code) { return static_cast<BYTE>((code & KeyCode::VirtualKeyMask) >> 16); }

// The text of `key` in `table`, empty when it has none.
KeyCode::String TextOf(const std::map<BYTE, std::u16string>& table, BYTE key) {
  const auto found = table.find(key);
  return found == table.end() ? KeyCode::String() : KeyCode::String(found->second.c_str());
}

}  // namespace

const std::map<std::u16string, BYTE>& GetKeyNameTable() { return GetKeyTables().keyByName; }

KeyCode KeyCode::FromKeyEvent(ULONG virtualKey, bool down, BYTE repeat, ULONG modifiers) {
  KeyCode key;
  // Only the low byte of virtualKey is kept: key 65 pressed with Ctrl gives 65 << 16 | DownBit |
  // CtrlBit. Repeat and sides live outside code, so they never affect equality.
  key.code = (virtualKey & 0xFF) << 16 | (down ? DownBit : 0) | ModifierBits(modifiers);
  key.sides = SideBits(modifiers);
  key.repeat = repeat;
  return key;
}

KeyCode KeyCode::FromCharacter(WCHAR character, ULONG modifiers) {
  KeyCode key;
  // The 16-bit character stays unshifted below the virtual-key bits and gets no DownBit, which
  // leaves the virtual-key field zero.
  key.code = static_cast<ULONG>(character) | ModifierBits(modifiers);
  key.sides = SideBits(modifiers);
  return key;
}

KeyCode KeyCode::FromVirtualKey(ULONG virtualKey, ULONG modifiers) {
  // A down event with repeat 0.
  return FromKeyEvent(virtualKey, true, 0, modifiers);
}

// A virtual key prints as its canonical VKEY_ name and a character as its code in brackets, so
// Ctrl with character 97 gives "Ctrl+[97]". A NoKeyBit code gives only its prefixes.
KeyCode::String KeyCode::ToString() const {
  String text = ModifierPrefixes(code);
  if (code & NoKeyBit) return text;
  // A virtual key that has no name in the table yields only the prefixes.
  if (code & VirtualKeyMask) return text + TextOf(GetKeyTables().nameByKey, VirtualKeyOf(code));
  return text + String::Format(u"[%d]", static_cast<int>(code & CharacterMask));
}

KeyCode::String KeyCode::ToDisplayString() const {
  String text = ModifierPrefixes(code);
  if (code & NoKeyBit) return text;
  if (code & VirtualKeyMask) return text + TextOf(GetKeyTables().displayByKey, VirtualKeyOf(code));
  const WCHAR character = static_cast<WCHAR>(code & CharacterMask);
  // Control characters 1 to 26 show as the Ctrl letter they come from: 1 becomes 1 + 64 = 65, so
  // the text is "Ctrl+A".
  if (character >= 1 && character <= 26) return text + u"Ctrl+" + String(static_cast<WCHAR>(character + 64));
  // Printable ASCII from 33 to 126 shows itself; space and every other character show only the
  // prefixes.
  if (character >= 33 && character <= 126) return text + String(character);
  return text;
}

// Text that contains VKEY_ names a virtual key, and the modifier words may appear anywhere in it.
// Any other text is a character, taken from a bracketed number or else from the last character,
// and only Alt is honoured for it.
KeyCode KeyCode::Parse(const WCHAR* text) {
  KeyCode key;
  key.code = DownBit;
  // Null or empty text gives a bare DownBit code with no key and no modifiers.
  if (text == nullptr || *text == 0) return key;
  const String original(text);
  const String upper = original.ToUpper();
  const auto contains = [&upper](const char16_t* word) { return upper.Find(word) >= 0; };
  // The name runs from VKEY_ to the end of the text, so "ctrl+vkey_f5" looks up VKEY_F5, gives key
  // 116 and adds Ctrl.
  const LONG nameStart = upper.Find(u"VKEY_");
  if (nameStart >= 0) {
    ULONG modifiers = 0;
    if (contains(u"CTRL")) modifiers |= KeyModifierCtrl;
    if (contains(u"ALT")) modifiers |= KeyModifierAlt;
    if (contains(u"SHIFT")) modifiers |= KeyModifierShift;
    if (contains(u"COMMAND")) modifiers |= KeyModifierWin;
    const auto& names = GetKeyNameTable();
    const auto found = names.find(upper.SubstringFrom(nameStart).GetCString());
    // An unknown name does not fail; it gives virtual key 0 with the modifiers found.
    return FromVirtualKey(found == names.end() ? 0 : found->second, modifiers);
  }
  const ULONG modifiers = contains(u"ALT") ? KeyModifierAlt : 0;
  const LONG open = upper.Find(u"[");
  // Without a bracket, the last character of the text in its original case is the key, so "Alt+x"
  // gives 'x' with Alt.
  if (open < 0) return FromCharacter(original.GetCString()[original.GetLength() - 1], modifiers);
  const LONG close = upper.Find(u"]");
  // A "]" only before the "[" leaves the number unclosed, as a missing "]" does.
  if (close < open) return key;
  // For "[97]" open is 0 and close is 3, so the number text is the two characters "97".
  const String number = upper.Substring(open + 1, static_cast<ULONG>(close - open - 1));
  // _wtoi gives 0 for text that is not a number; the value is masked to CharacterMask before it
  // becomes the character.
  return FromCharacter(static_cast<WCHAR>(static_cast<ULONG>(_wtoi(number.GetCString())) & CharacterMask), modifiers);
}

// An exact comparison is forced when either side has a virtual key or NoKeyBit, and then DownBit
// and every modifier count. Otherwise Ctrl and Shift are masked out, so 'a' with Shift equals a
// plain 'a', while Alt, Win and DownBit still count. The sides and repeat fields are never
// compared.
bool operator==(const KeyCode& left, const KeyCode& right) {
  constexpr ULONG exactBits = KeyCode::VirtualKeyMask | KeyCode::NoKeyBit;
  if ((left.code & exactBits) || (right.code & exactBits)) return left.code == right.code;
  constexpr ULONG characterMask = ~(KeyCode::CtrlBit | KeyCode::ShiftBit);
  return (left.code & characterMask) == (right.code & characterMask);
}

}  // namespace Qv
