/*
 * Checks that the style functions turn layout limits and root window parameters into the expected
 * style words, one table row per combination, each traced by its name or its parameters.
 */
#include "Device/QvFramework/Application/WindowStyles.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

// Sets only the absolute offset and the "to control" flag; the relative offset keeps
// LayoutSizeLimit's starting value, which IsZero and IsSameLimit also compare.
LayoutSizeLimit Limit(double absolute, bool toControl = false) {
  LayoutSizeLimit limit;
  limit.AbsoluteOffset = absolute;
  limit.Referenced = toControl;
  return limit;
}

struct LimitsCase {
  const char* name;
  LayoutSizeLimit xMin, yMin, xMax, yMax;
  bool fixed;
  DWORD style;
};

TEST(WindowStylesTest, MainWindowStyleFollowsTheLayoutsLimits) {
  // The "all to control" row is fixed although its sizes differ, because four set flags decide
  // before any value is compared. The last row sets one flag only, so it is not fixed, and that
  // one set flag on a maximum rules out the no-maximum style.
  const LimitsCase cases[] = {
      {"324 x 200 both ways", Limit(324), Limit(200), Limit(324), Limit(200), true, 0x00CA0000},
      {"no limits", Limit(0), Limit(0), Limit(0), Limit(0), false, 0x00CF0000},
      {"only a maximum", Limit(0), Limit(0), Limit(800), Limit(600), false, 0x00CE0000},
      {"minimum below maximum", Limit(100), Limit(100), Limit(800), Limit(600), false, 0x00CE0000},
      {"all to control, sizes differ", Limit(1, true), Limit(2, true), Limit(800, true), Limit(0, true), true,
       0x00CA0000},
      {"maximum to control on one axis", Limit(0), Limit(0), Limit(0, true), Limit(0), false, 0x00CE0000},
  };
  for (const LimitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    LLayoutDescriptor layout;
    layout.XMinimum = c.xMin;
    layout.YMinimum = c.yMin;
    layout.XMaximum = c.xMax;
    layout.YMaximum = c.yMax;
    EXPECT_EQ(IsLayoutFixed(layout), c.fixed);
    EXPECT_EQ(MainWindowStyle(layout), c.style);
  }
}

TEST(WindowStylesTest, RootWindowStyleAddsTheButtonsAskedFor) {
  struct Case {
    RootWindowParams params;
    bool resizable;
    DWORD style;
    DWORD exStyle;
  };
  // Brace order follows RootWindowParams' declaration; the expected extended style is zero exactly
  // for the rows whose window is top-level, as RootWindowExStyle gives.
  const Case cases[] = {
      {{false, false, false, false}, true, 0x80C00000, 1},
      {{false, true, false, false}, true, 0x80C80000, 1},
      {{false, false, true, false}, false, 0x80CA0000, 1},
      {{false, false, false, true}, false, 0x80C90000, 1},
      {{true, true, true, true}, true, 0x80CF0000, 0},
      {{true, true, false, false}, false, 0x80C80000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top-level " << c.params.topLevel << " system menu " << c.params.systemMenu
                                    << " minimise " << c.params.minimizeBox << " maximise " << c.params.maximizeBox);
    EXPECT_EQ(RootWindowStyle(c.params, c.resizable), c.style);
    EXPECT_EQ(RootWindowExStyle(c.params), c.exStyle);
  }
}

}  // namespace
}  // namespace Qv
