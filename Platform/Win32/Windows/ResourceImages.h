// Icons and cursors from a module's resources. The build step stores them as PNG pictures under the
// resource types of icon and cursor groups (RT_GROUP_ICON 14, RT_GROUP_CURSOR 12) by their ids;
// LoadIconW and LoadCursorW (Cursors.h) decode one once and give the same handle each time, as
// Windows shares the handles of such loads. A cursor's hot spot is its top-left pixel; on X11 a
// window class's icon becomes its windows' _NET_WM_ICON. Left out:
// Windows' ICO and CUR formats, several sizes in a group, system icons, DestroyIcon.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Windows/Messages.h"

#include <cstdint>
#include <vector>

inline constexpr WORD RT_GROUP_CURSOR_ID = 12;
inline constexpr WORD RT_GROUP_ICON_ID = 14;

// Null with ERROR_RESOURCE_NAME_NOT_FOUND for a null instance or a module without that icon,
// ERROR_INVALID_DATA for a resource that is no PNG or is larger than 256 pixels a side.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// The system's application icon, which the null instance does not have here.
inline const LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(32512);

namespace Platform::Win32 {

// A decoded picture: 0xAARRGGBB pixels, not premultiplied, rows top down.
struct ResourceImage {
  LONG width = 0;
  LONG height = 0;
  POINT hotspot{};
  std::vector<uint32_t> pixels;
};

// The picture behind an icon or a cursor loaded from resources; null for any other handle.
const ResourceImage* ImageOfIcon(HICON icon);
const ResourceImage* ImageOfCursor(HCURSOR cursor);
// LoadCursorW's side for a module's cursor; the same errors as LoadIconW.
HCURSOR LoadResourceCursor(HINSTANCE instance, LPCWSTR name);

}  // namespace Platform::Win32
