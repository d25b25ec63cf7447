/*
 * Checks the startup entry points against StartedCount, the number of starts not yet shut down.
 * Each start gets its own token and adds one to the count. Shutting down a token subtracts one
 * only once. Invalid input is refused with the status codes listed in the second test.
 */
#include "Platform/GdiPlus/GdiPlusStartup.h"

#include <gtest/gtest.h>

namespace GdiPlusStartupTests {
namespace {

using namespace Gdiplus;

TEST(GdiPlusStartupTest, EachStartHasItsOwnTokenUntilItsShutdown) {
  const int before = Platform::GdiPlus::StartedCount();
  GdiplusStartupInput input;
  ULONG_PTR first = 0;
  ULONG_PTR second = 0;
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
  EXPECT_NE(first, second);
  EXPECT_EQ(Platform::GdiPlus::StartedCount(), before + 2);
  GdiplusShutdown(first);
  // Shutting down the same token a second time must leave the count unchanged.
  GdiplusShutdown(first);
  EXPECT_EQ(Platform::GdiPlus::StartedCount(), before + 1) << "a token ends one start, once";
  GdiplusShutdown(second);
  EXPECT_EQ(Platform::GdiPlus::StartedCount(), before);
}

TEST(GdiPlusStartupTest, RefusesWhatGdiPlusRefuses) {
  GdiplusStartupInput input;
  GdiplusStartupInput version2;
  version2.GdiplusVersion = 2;
  GdiplusStartupInput suppressed;
  suppressed.SuppressBackgroundThread = TRUE;
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&token, &version2, nullptr), UnsupportedGdiplusVersion);
  // With SuppressBackgroundThread set, the call needs an output to hand back the hook functions;
  // once given one it succeeds, and the hook returns Ok.
  EXPECT_EQ(GdiplusStartup(&token, &suppressed, nullptr), InvalidParameter) << "no room for the hooks";
  GdiplusStartupOutput output;
  ASSERT_EQ(GdiplusStartup(&token, &suppressed, &output), Ok);
  ULONG_PTR hook = 7;
  ASSERT_NE(output.NotificationHook, nullptr);
  EXPECT_EQ(output.NotificationHook(&hook), Ok);
  output.NotificationUnhook(hook);
  GdiplusShutdown(token);
}

}  // namespace
}  // namespace GdiPlusStartupTests
