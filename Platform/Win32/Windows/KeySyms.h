// X keysyms read as Windows keys: the virtual key of a key (its unshifted keysym) and the character
// a keysym types. For the X11 back end's key events; a function of its own so that the table is
// tested without a display.
#pragma once

#include "Platform/Base/Types.h"

namespace Platform::Win32 {

// The side of a modifier (VK_LSHIFT, VK_RMENU...), letters and digits as 'A'..'Z' and '0'..'9';
// 0 for a keysym with no virtual key.
BYTE VirtualKeyFromKeysym(unsigned long keysym);
// The character a keysym types: Latin-1 and Unicode keysyms, and the control characters Windows
// gives Backspace, Tab, Enter and Escape; 0 for none.
char32_t CharacterFromKeysym(unsigned long keysym);

}  // namespace Platform::Win32
