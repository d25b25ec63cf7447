/*
 * Maps X keysyms to Windows virtual keys and to the characters they type, with no state shared
 * between calls. VirtualKeyFromKeysym tries the contiguous keysym ranges first (letters, digits,
 * keypad digits, function keys), then scans the table of single keys in order. CharacterFromKeysym
 * passes Latin-1 keysyms through as code points, unwraps Unicode keysyms, turns keypad digits into
 * ASCII digits and gives a few keys their control characters. Both answer 0 when nothing matches.
 */
#include "Platform/Win32/Windows/KeySyms.h"

#include "Platform/Win32/Windows/Input.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

namespace Platform::Win32 {
namespace {

// Keys whose keysym is no range of a table below.
struct KeyPair {
  // Compared for equality only; the first entry with this keysym wins.
  unsigned long keysym;
  BYTE virtualKey;
};

// Several keysyms share one virtual key: the keypad navigation keys give the same keys as the main
// block, and Meta and ISO_Level3_Shift give the Alt keys.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},       {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},        {XK_KP_Enter, VK_RETURN},   {XK_Pause, VK_PAUSE},
    {XK_Caps_Lock, VK_CAPITAL},    {XK_Escape, VK_ESCAPE},     {XK_space, VK_SPACE},
    {XK_Prior, VK_PRIOR},          {XK_Next, VK_NEXT},         {XK_End, VK_END},
    {XK_Home, VK_HOME},            {XK_Left, VK_LEFT},         {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},          {XK_Down, VK_DOWN},         {XK_Select, 0x29},
    {XK_Execute, 0x2B},            {XK_Print, 0x2C},           {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},        {XK_Help, 0x2F},            {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},         {XK_Menu, VK_APPS},         {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},           {XK_KP_Separator, 0x6C},    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},   {XK_KP_Divide, VK_DIVIDE},  {XK_KP_Home, VK_HOME},
    {XK_KP_End, VK_END},           {XK_KP_Prior, VK_PRIOR},    {XK_KP_Next, VK_NEXT},
    {XK_KP_Left, VK_LEFT},         {XK_KP_Up, VK_UP},          {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},         {XK_KP_Insert, VK_INSERT},  {XK_KP_Delete, VK_DELETE},
    {XK_Num_Lock, VK_NUMLOCK},     {XK_Scroll_Lock, VK_SCROLL}, {XK_Shift_L, VK_LSHIFT},
    {XK_Shift_R, VK_RSHIFT},       {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL},
    {XK_Alt_L, VK_LMENU},          {XK_Alt_R, VK_RMENU},       {XK_Meta_L, VK_LMENU},
    {XK_Meta_R, VK_RMENU},         {XK_ISO_Level3_Shift, VK_RMENU},
    // The punctuation keys of a US layout (VK_OEM_1 to VK_OEM_7).
    {XK_semicolon, 0xBA},          {XK_equal, 0xBB},           {XK_comma, 0xBC},
    {XK_minus, 0xBD},              {XK_period, 0xBE},          {XK_slash, 0xBF},
    {XK_grave, 0xC0},              {XK_bracketleft, 0xDB},     {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},       {XK_apostrophe, 0xDE},
};

}  // namespace

BYTE VirtualKeyFromKeysym(unsigned long keysym) {
  // Both cases give the same key, so Shift does not change it: XK_b and XK_B both give 'A' + 1 =
  // 'B'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<BYTE>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<BYTE>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<BYTE>('0' + (keysym - XK_0));
  // XK_KP_3 gives VK_NUMPAD0 + 3 = 0x63.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<BYTE>(VK_NUMPAD0 + (keysym - XK_KP_0));
  // Relies on XK_F1..XK_F24 being consecutive: XK_F10 is XK_F1 + 9 and gives 0x70 + 9 = 0x79,
  // which is VK_F10.
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<BYTE>(VK_F1 + (keysym - XK_F1));
  for (const KeyPair& pair : kKeys) {
    if (pair.keysym == keysym) return pair.virtualKey;
  }
  // No range or table entry matched.
  return 0;
}

char32_t CharacterFromKeysym(unsigned long keysym) {
  // Latin-1 keysyms equal their code points, so XK_a gives U+0061; the range skips 0x7F to 0x9F,
  // which are no printable characters.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
  // Unicode keysyms: 0x01000000 plus the code point.
  if ((keysym & 0xFF000000ul) == 0x01000000ul && (keysym & 0x00FFFFFFul) <= 0x10FFFF) {
    // 0x010020AC gives U+20AC; a low part above 0x10FFFF is no code point and falls through to 0.
    return static_cast<char32_t>(keysym & 0x00FFFFFFul);
  }
  // Keypad digit keysyms lie outside the Latin-1 range, so they are mapped here: XK_KP_7 gives
  // '7'.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<char32_t>(U'0' + (keysym - XK_KP_0));
  // Keys without a case here, such as Delete or the arrows, type nothing.
  switch (keysym) {
    case XK_BackSpace:
      return U'\b';
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return U'\t';
    case XK_Return:
    case XK_KP_Enter:
      return U'\r';
    case XK_Escape:
      return 0x1B;
    default:
      return 0;
  }
}

}  // namespace Platform::Win32
