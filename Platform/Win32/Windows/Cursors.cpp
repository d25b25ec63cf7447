#include "Platform/Win32/Windows/Cursors.h"

#include "Platform/Win32/Windows/WindowTable.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>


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

void ShowOnXWindows(HCURSOR cursor) {
  WindowTable& table = Table();
  if (table.display == nullptr) return;
  const SystemCursor* system = FindSystemCursor(reinterpret_cast<ULONG_PTR>(cursor) - kCursorBase);
  const ::Cursor shape = system != nullptr ? XCreateFontCursor(table.display, system->xShape) : None;
  for (const auto& [value, window] : table.windows) {
    if (window->xWindow != 0) XDefineCursor(table.display, window->xWindow, shape);
  }
  // The windows keep the cursor as long as they show it.
  if (shape != None) XFreeCursor(table.display, shape);
  XFlush(table.display);
}

}  // namespace
}  // namespace Platform::Win32

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (instance != nullptr || Platform::Win32::FindSystemCursor(id) == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(Platform::Win32::kCursorBase + id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& state = Platform::Win32::State();
  const HCURSOR previous = state.current;
  if (cursor == previous) return previous;
  state.current = cursor;
  Platform::Win32::ShowOnXWindows(cursor);
  return previous;
}

HCURSOR GetCursor() { return Platform::Win32::State().current; }

int ShowCursor(BOOL show) {
  auto& state = Platform::Win32::State();
  state.displayCount += show ? 1 : -1;
  return state.displayCount;
}
