/*
 * Tests KeyCode, which packs a key into one 32-bit code alongside side bits and a repeat count. As
 * the cases show, a virtual key sets 0x20000000 and sits in bits 16 to 23, a character fills the
 * low 16 bits, and modifiers take bits 24 to 28, with Ctrl 0x01000000, Shift 0x02000000, Alt
 * 0x04000000 and Cmd 0x08000000.
 */
#include "Device/QvFramework/Window/KeyCode.h"

#include <gtest/gtest.h>

#include <set>

namespace QvTests {
namespace {

using Qv::KeyCode;

std::u16string Text(const KeyCode::String& text) { return text.GetCString(); }

// Names match in any case, and a character text such as "Ctrl+A" or "[n]" drops Ctrl and Shift, so
// "Ctrl+Shift+Alt+b" keeps only Alt. "[70000]" keeps its low 16 bits, while a huge or negative
// number gives 0xFFFF. Text with no usable key, empty or null included, parses to 0x20000000.
TEST(KeyCode, ParsesTextsOfSkinTables) {
  const struct {
    const char16_t* text;
    ULONG code;
  } cases[] = {
      {u"Alt+VKEY_F4", 0x24730000},
      {u"shift+vkey_tab", 0x22090000},
      // "SHIFT" occurs inside the key's own name.
      {u"VKEY_LSHIFT", 0x22A00000},
      // The name must end the text, so the key is unknown.
      {u"VKEY_F4+CTRL", 0x21000000},
      {u"COMMAND+VKEY_A", 0x28410000},
      {u"Ctrl+A", 65},
      {u"Ctrl+Shift+Alt+b", 0x04000000 | 'b'},
      {u"Alt+[13]", 0x0400000D},
      {u"[70000]", 70000 & 0xFFFF},
      {u"[99999999999]", 0xFFFF},
      {u"[-1]", 0xFFFF},
      {u"[65", 0x20000000},
      {u"]1[", 0x20000000},
      // Only the first "[" and the first "]" count, so this "]" closes nothing.
      {u"]1[2]", 0x20000000},
      {u"", 0x20000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const KeyCode key = KeyCode::Parse(c.text);
    EXPECT_EQ(key.code, c.code);
    EXPECT_EQ(key.sides, 0u);
    EXPECT_EQ(key.repeat, 0);
  }
  EXPECT_EQ(KeyCode::Parse(nullptr).code, 0x20000000u);
}

// The text form writes characters as "[n]" and keeps Ctrl on them. The display form shows the
// character itself, writes a control character as Ctrl plus a letter (1 gives "Ctrl+A"), and shows
// nothing for space, 127 or a key without a display name such as Tab.
TEST(KeyCode, PrintsTextAndMenuForms) {
  const struct {
    KeyCode key;
    const char16_t* text;
    const char16_t* display;
  } cases[] = {
      {KeyCode(), u"", u""},
      {KeyCode::FromCharacter('a', Qv::KeyModifierCtrl), u"Ctrl+[97]", u"Ctrl+a"},
      {KeyCode::FromVirtualKey(9, Qv::KeyModifierCtrl), u"Ctrl+VKEY_TAB", u"Ctrl+"},
      {KeyCode::FromCharacter(1, Qv::KeyModifierCtrl), u"Ctrl+[1]", u"Ctrl+Ctrl+A"},
      {KeyCode::FromCharacter(' ', 0), u"[32]", u""},
      {KeyCode::FromCharacter(127, 0), u"[127]", u""},
      {KeyCode::FromVirtualKey(0x73, Qv::KeyModifierAlt | Qv::KeyModifierShift | Qv::KeyModifierCtrl |
                                         Qv::KeyModifierWin),
       u"Ctrl+Alt+Shift+Cmd+VKEY_F4", u"Ctrl+Alt+Shift+Cmd+F4"},
      {KeyCode::FromVirtualKey(21, 0), u"VKEY_HANGEUL", u"Kana"},
      {KeyCode::FromVirtualKey(25, 0), u"VKEY_HANJA", u"Hanja"},
      {KeyCode::FromVirtualKey(146, 0), u"VKEY_OEM_FJ_JISHO", u"NEC Equal"},
      {KeyCode::FromVirtualKey(100, 0), u"VKEY_NUMPAD4", u"Numpad 4"},
      {KeyCode::FromVirtualKey(135, 0), u"VKEY_F24", u"F24"},
      {KeyCode::FromVirtualKey(200, Qv::KeyModifierExtra), u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.code);
    EXPECT_EQ(Text(c.key.ToString()), c.text);
    EXPECT_EQ(Text(c.key.ToDisplayString()), c.display);
  }
}

// The 149 names cover 145 codes, so some codes have two names.
TEST(KeyCode, NameTableSpellsEveryCodeAndParsesBack) {
  const auto& names = Qv::GetKeyNameTable();
  EXPECT_EQ(names.size(), 149u);
  std::set<BYTE> codes;
  ULONG displayed = 0;
  for (const auto& [name, key] : names) {
    SCOPED_TRACE(key);
    codes.insert(key);
    // Names holding the word SHIFT carry the Shift bit.
    const ULONG shift = name.find(u"SHIFT") != std::u16string::npos ? 0x02000000 : 0;
    EXPECT_EQ(KeyCode::Parse(name.c_str()).code, (0x20000000 | static_cast<ULONG>(key) << 16 | shift));
    const KeyCode spelled = KeyCode::FromVirtualKey(key, 0);
    // Only the key byte is compared, since parsing a name can add the Shift bit that
    // FromVirtualKey left out.
    EXPECT_EQ(KeyCode::Parse(spelled.ToString().GetCString()).code & 0x00FF0000, spelled.code & 0x00FF0000);
  }
  EXPECT_EQ(codes.size(), 145u);
  for (const BYTE key : codes) displayed += KeyCode::FromVirtualKey(key, 0).ToDisplayString().IsEmpty() ? 0 : 1;
  // Two named codes have no display form.
  EXPECT_EQ(displayed, 143u);
}

TEST(KeyCode, ComparesVirtualKeysExactlyAndCharactersWithoutCtrlAndShift) {
  // For virtual keys, press and release differ and modifiers must agree, but the repeat count is
  // ignored.
  const KeyCode down = KeyCode::FromKeyEvent(0x41, true, 0, 0);
  const KeyCode up = KeyCode::FromKeyEvent(0x41, false, 1, 0);
  EXPECT_FALSE(down == up);
  EXPECT_TRUE(down == KeyCode::FromKeyEvent(0x41, true, 1, 0));
  EXPECT_FALSE(down == KeyCode::FromVirtualKey(0x41, Qv::KeyModifierShift));
  const KeyCode a = KeyCode::FromCharacter('a', 0);
  EXPECT_TRUE(KeyCode::FromCharacter('a', Qv::KeyModifierCtrl) == KeyCode::FromCharacter('a', Qv::KeyModifierShift));
  EXPECT_TRUE(a == KeyCode::FromCharacter('a', Qv::KeyModifierCtrl | Qv::KeyModifierShift));
  EXPECT_FALSE(a == KeyCode::FromCharacter('a', Qv::KeyModifierAlt));
  EXPECT_FALSE(a == KeyCode::FromCharacter('a', Qv::KeyModifierWin));
  EXPECT_FALSE(KeyCode() == a);
  EXPECT_TRUE(KeyCode() == KeyCode());
}

TEST(KeyCode, KeyEventsCarryDownBitSidesAndRepeat) {
  const KeyCode key = KeyCode::FromKeyEvent(
      0x126, true, 1, Qv::KeyModifierShift | Qv::KeyModifierLeftShift | Qv::KeyModifierRightCtrl);
  // 0x126 keeps only its low byte 0x26, and the code takes Shift but none of the side bits.
  EXPECT_EQ(key.code, 0x22260000u);
  // The right Ctrl side counts only with Ctrl itself.
  EXPECT_EQ(key.sides, 0x1u);
  EXPECT_EQ(key.repeat, 1);
  const ULONG all = 0x1FFF;
  // With every input bit set, the code gets all five modifier bits, 0x1F000000.
  EXPECT_EQ(KeyCode::FromVirtualKey(0x28, all).code, 0x3F280000u);
  EXPECT_EQ(KeyCode::FromVirtualKey(0x28, all).sides, 0xFFu);
  EXPECT_EQ(KeyCode::FromCharacter(0x263A, all).code, 0x1F00263Au);
}

TEST(KeyCode, OnlyCharacterInputCarriesACharacter) {
  const struct {
    ULONG code;
    WCHAR character;
  } cases[] = {{0x00000061, u'a'}, {0x0300D800, 0xD800}, {0x2000FFFF, 0xFFFF}, {0x20410000, 0},
               {0x00410061, 0},    {0x80000061, 0},      {0x00000000, 0}};
  // A code with its key byte or top bit set yields no character, yet 0x2000FFFF yields 0xFFFF and
  // a lone surrogate comes back unchanged.
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.code);
    KeyCode key;
    key.code = each.code;
    EXPECT_EQ(key.GetChar(), each.character);
  }
}

}  // namespace
}  // namespace QvTests
