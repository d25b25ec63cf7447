/*
 * Maps cursor names to system cursors. A fixed table is searched in order, and LoadCursorW loads
 * the matching IDC_ resource from the system. A name with no match loads the arrow instead.
 */
#include "Device/QvFramework/Application/Cursors.h"

#include "Device/QvFramework/Utilities/Storage/CursorNames.h"

namespace Qv {

HCURSOR GetCursor(const StringT<WCHAR, char>& name) {
  struct SystemCursor {
    // The entries refer to the name constants rather than holding copies of them.
    const StringT<WCHAR, char>& name;
    LPCWSTR id;
  };
  const SystemCursor systemCursors[] = {
      {CursorArrow, IDC_ARROW},       {CursorIBeam, IDC_IBEAM},       {CursorWait, IDC_WAIT},
      {CursorCross, IDC_CROSS},       {CursorUpArrow, IDC_UPARROW},   {CursorSizeAll, IDC_SIZEALL},
      {CursorSizeNwse, IDC_SIZENWSE}, {CursorSizeNesw, IDC_SIZENESW}, {CursorSizeWe, IDC_SIZEWE},
      {CursorSizeNs, IDC_SIZENS},     {CursorNoDrop, IDC_NO},         {CursorHand, IDC_HAND},
      {CursorAppStarting, IDC_APPSTARTING}, {CursorHelp, IDC_HELP},
  };
  for (const SystemCursor& cursor : systemCursors) {
    if (cursor.name == name) return LoadCursorW(nullptr, cursor.id);
  }
  // Every unmatched name, including the empty one, ends here with the arrow.
  return LoadCursorW(nullptr, IDC_ARROW);
}

}  // namespace Qv
