/*
 * Checks that cursor names resolve to system cursor handles, that names without a system cursor
 * fall back to the arrow, and that lookup goes by the name's text, with letter case counted.
 */
#include "Device/QvFramework/Application/Cursors.h"

#include "Device/QvFramework/Utilities/Storage/CursorNames.h"

#include <gtest/gtest.h>

namespace {

using String = Qv::StringT<WCHAR, char>;

TEST(Cursors, NamesGiveTheirSystemCursorsAndTheRestTheArrow) {
  struct Case {
    const String& name;
    LPCWSTR id;
  };
  const Case cases[] = {
      {Qv::CursorArrow, IDC_ARROW},         {Qv::CursorIBeam, IDC_IBEAM},        {Qv::CursorWait, IDC_WAIT},
      {Qv::CursorCross, IDC_CROSS},         {Qv::CursorUpArrow, IDC_UPARROW},    {Qv::CursorSizeAll, IDC_SIZEALL},
      {Qv::CursorSizeNwse, IDC_SIZENWSE},   {Qv::CursorSizeNesw, IDC_SIZENESW},  {Qv::CursorSizeWe, IDC_SIZEWE},
      {Qv::CursorSizeNs, IDC_SIZENS},       {Qv::CursorNoDrop, IDC_NO},          {Qv::CursorHand, IDC_HAND},
      {Qv::CursorAppStarting, IDC_APPSTARTING}, {Qv::CursorHelp, IDC_HELP},
      {Qv::CursorRotate, IDC_ARROW},        {Qv::CursorDropCopy, IDC_ARROW},     {Qv::CursorMagPlus, IDC_ARROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.ToNarrow().GetCString());
    const HCURSOR expected = LoadCursorW(nullptr, c.id);
    // Stops two null handles from comparing equal by accident.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(Qv::GetCursor(c.name), expected);
  }
}

TEST(Cursors, NamesCompareByTheirTextNotTheirStorage) {
  // A freshly built string with the wait cursor's text finds it, so lookup does not depend on
  // which string object is passed.
  EXPECT_EQ(Qv::GetCursor(String(u"UI_CURSOR_WAIT")), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(Qv::GetCursor(String(u"ui_cursor_wait")), LoadCursorW(nullptr, IDC_ARROW)) << "letter case counts";
  // The empty name falls back to the arrow as well.
  EXPECT_EQ(Qv::GetCursor(String()), LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
