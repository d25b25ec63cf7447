/*
 * Maps Win32 cursor handles to X cursors. LoadCursorW hands out fixed handles for IDC_ ids, or a
 * module's resource cursor. SetCursor records the current cursor in a process-wide state and
 * passes it to ShowCursorIn for the window under the pointer. ShowCursorIn stores it in the
 * window's data and, when an X display is open, defines it on the nearest X window, making the X
 * cursor from the font table for a system id or from the resource picture in two colours.
 * ShowCursor only keeps a count.
 */
#include "Platform/Win32/Windows/Cursors.h"

#include "Platform/Win32/Windows/ResourceImages.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <cstdint>
#include <vector>

namespace Platform::Win32 {
namespace {

struct SystemCursor {
  WORD id;
  unsigned int xShape;
};

// Each IDC_ id with the X font cursor that looks most like it.
constexpr SystemCursor kSystemCursors[] = {
    {32512, XC_left_ptr}, {32513, XC_xterm},   {32514, XC_watch},        {32515, XC_crosshair},
    {32516, XC_center_ptr},
    {32642, XC_sizing},   {32643, XC_sizing},  {32644, XC_sb_h_double_arrow}, {32645, XC_sb_v_double_arrow},
    {32646, XC_fleur},    {32648, XC_pirate},  {32649, XC_hand2},        {32650, XC_watch},
    {32651, XC_question_arrow},
};

// A linear search of the table; an id not in it gives null, which is how LoadCursorW refuses
// unknown ids.
const SystemCursor* FindSystemCursor(ULONG_PTR id) {
  for (const SystemCursor& cursor : kSystemCursors) {
    if (cursor.id == id) return &cursor;
  }
  return nullptr;
}

// System cursor handles: a fixed base plus the id, so that every LoadCursorW gives the same one.
constexpr ULONG_PTR kCursorBase = 0x30000;

struct CursorState {
  HCURSOR current = nullptr;
  int displayCount = 0;
};

CursorState& State() {
  static CursorState state;
  return state;
}

// A cursor of two colours from the picture: opaque dark pixels black, opaque light ones white,
// the rest transparent, as the core protocol draws cursors.
::Cursor XCursorOfImage(Display* display, const ResourceImage& image) {
  // Rows are padded to whole bytes, pixel x in bit x % 8 of byte x / 8 as XCreateBitmapFromData
  // reads them: 20 pixels wide gives 3 bytes a row.
  const size_t rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
  std::vector<char> dark(rowBytes * static_cast<size_t>(image.height));
  std::vector<char> opaque(dark.size());
  for (LONG y = 0; y < image.height; ++y) {
    for (LONG x = 0; x < image.width; ++x) {
      const uint32_t pixel = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + x];
      // Brightness weights bits 16–23, 8–15 and 0–7 by 3, 6 and 1 in tenths: 0xFF in bits 16–23
      // alone gives 76, so that pixel is dark.
      const unsigned luma = (((pixel >> 16) & 0xFF) * 3 + ((pixel >> 8) & 0xFF) * 6 + (pixel & 0xFF)) / 10;
      const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8;
      const char bit = static_cast<char>(1 << (x % 8));
      // A top byte of at least 0x80 shows the pixel; anything lower is transparent whatever its
      // colour.
      if ((pixel >> 24) >= 0x80) opaque[at] |= bit;
      if (luma < 0x80) dark[at] |= bit;
    }
  }
  const ::Window root = DefaultRootWindow(display);
  const auto width = static_cast<unsigned>(image.width);
  const auto height = static_cast<unsigned>(image.height);
  const Pixmap source = XCreateBitmapFromData(display, root, dark.data(), width, height);
  const Pixmap mask = XCreateBitmapFromData(display, root, opaque.data(), width, height);
  XColor black{};
  XColor white{};
  white.red = white.green = white.blue = 0xFFFF;
  // Set source bits take the first colour (black) and clear ones the second (white); the mask
  // decides which pixels show at all.
  const ::Cursor cursor = XCreatePixmapCursor(display, source, mask, &black, &white,
                                              static_cast<unsigned>(image.hotspot.x), static_cast<unsigned>(image.hotspot.y));
  // The pixmaps can go at once; the cursor keeps what it needs from them.
  XFreePixmap(display, source);
  XFreePixmap(display, mask);
  return cursor;
}

::Cursor XCursorOf(Display* display, HCURSOR cursor) {
  // A resource picture is tried first; otherwise the handle minus the base must be a known IDC_
  // id, and anything else gives None.
  if (const ResourceImage* image = ImageOfCursor(cursor)) return XCursorOfImage(display, *image);
  const SystemCursor* system = FindSystemCursor(reinterpret_cast<ULONG_PTR>(cursor) - kCursorBase);
  return system != nullptr ? XCreateFontCursor(display, system->xShape) : None;
}

}  // namespace

void ShowCursorIn(HWND handle, HCURSOR cursor) {
  Window* window = FindWindowData(handle);
  // The same cursor again does nothing, so no X request is made.
  if (window == nullptr || window->cursor == cursor) return;
  // Recorded before any X work, so headless runs and windows without an X window still report it
  // through CursorShownIn.
  window->cursor = cursor;
  // A child window shows on its top-level window's X window.
  while (window->xWindow == 0 && (window->style & WS_CHILD) != 0) {
    window = FindWindowData(window->parent);
    if (window == nullptr) return;
  }
  WindowTable& table = Table();
  if (table.display == nullptr || window->xWindow == 0) return;
  const ::Cursor shape = XCursorOf(table.display, cursor);
  XDefineCursor(table.display, window->xWindow, shape);
  // The window keeps the cursor as long as it shows it.
  if (shape != None) XFreeCursor(table.display, shape);
  XFlush(table.display);
}

HCURSOR CursorShownIn(HWND window) {
  const Window* data = FindWindowData(window);
  return data != nullptr ? data->cursor : nullptr;
}

}  // namespace Platform::Win32

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance != nullptr) return Platform::Win32::LoadResourceCursor(instance, name);
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (Platform::Win32::FindSystemCursor(id) == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // IDC_ARROW, 32512, gives 0x30000 + 32512 on every call, and XCursorOf subtracts the base again.
  return reinterpret_cast<HCURSOR>(Platform::Win32::kCursorBase + id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& state = Platform::Win32::State();
  const HCURSOR previous = state.current;
  // Making the current cursor current again shows nothing anew.
  if (cursor == previous) return previous;
  state.current = cursor;
  // Only the window under the pointer, if any, is given the new cursor here.
  if (const HWND window = Platform::Win32::WindowUnderPointer()) Platform::Win32::ShowCursorIn(window, cursor);
  return previous;
}

HCURSOR GetCursor() { return Platform::Win32::State().current; }

int ShowCursor(BOOL show) {
  auto& state = Platform::Win32::State();
  // Only the count changes; nothing in this file hides or shows the pointer for it.
  state.displayCount += show ? 1 : -1;
  return state.displayCount;
}
