/*
 * Tests the progress bar window class through its messages: positions clamped to the range,
 * stepping that starts over past either end, the bar colour and the pixels drawn, the class name,
 * and bars on several threads. The fixture creates a 100 by 16 popup bar before each test and
 * destroys it afterwards, so every test starts from the default range of 0 to 100. Send and Pixel
 * are shorthands for that bar.
 */
#include "Platform/Win32/Windows/ProgressBar.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

class ProgressBarTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    m_bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 16, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_bar, nullptr);
  }
  void TearDown() override {
    DestroyWindow(m_bar);
    Win32Test::TearDown();
  }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageW(m_bar, message, wParam, lParam); }
  // Reads row 8, which lies inside the bar's 16-pixel height.
  uint32_t Pixel(LONG x) const { return Platform::Win32::WindowPixels(m_bar)->Pixel(x, 8); }

  HWND m_bar = nullptr;
};

// An all-upper-case spelling of the class name still finds the built-in class, with no
// RegisterClass call.
TEST_F(ProgressBarTest, TheClassNeedsNoRegistrationInAnyCase) {
  const HWND upper =
      CreateWindowExW(0, u"MSCTLS_PROGRESS32", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SendMessageW(upper, PBM_SETPOS, 30, 0);
  EXPECT_EQ(SendMessageW(upper, PBM_GETPOS, 0, 0), 30);
  DestroyWindow(upper);
}

// PBM_SETPOS clamps, so 140 is stored as 100. PBM_SETRANGE answers the old range packed as
// MAKELPARAM(min, max) and clamps the current 100 down to the new maximum, 50; setting 0 then
// gives the minimum, 10.
TEST_F(ProgressBarTest, PositionsStayInTheRange) {
  EXPECT_EQ(Send(PBM_GETPOS), 0);
  EXPECT_EQ(Send(PBM_SETPOS, 40), 0) << "answers the previous position";
  EXPECT_EQ(Send(PBM_SETPOS, 140), 40);
  EXPECT_EQ(Send(PBM_GETPOS), 100);
  EXPECT_EQ(Send(PBM_SETRANGE, 0, MAKELPARAM(10, 50)), MAKELPARAM(0, 100));
  EXPECT_EQ(Send(PBM_GETPOS), 50) << "cut into the new range";
  Send(PBM_SETPOS, 0);
  EXPECT_EQ(Send(PBM_GETPOS), 10);
}

struct Stepping {
  LONG start;
  int step;
  std::vector<LRESULT> positions;
};

// Positions start over modulo the 100-wide span. For example, 95 + 15 = 110 gives 10, and 5 - 15 =
// -10 gives 90. 90 + INT_MAX = 2147483737 does not fit an int, yet it must still give 2147483737
// mod 100 = 37. Likewise 10 + INT_MIN leaves -38, which gives 62.
TEST_F(ProgressBarTest, StepsStartOverPastEitherEnd) {
  const Stepping cases[] = {
      {0, 10, {10, 20}},
      {80, 15, {95, 10, 25}},  // past the end: from the start again
      {20, -15, {5, 90, 75}},  // past the start: from the end again
      {40, 0, {40, 40}},
      // Steps at the ends of their type start over as any other.
      {90, INT_MAX, {37, 84}},
      {10, INT_MIN, {62, 14}},
  };
  for (const Stepping& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " by " << c.step);
    Send(PBM_SETPOS, static_cast<WPARAM>(c.start));
    // Casting through LONG_PTR sign-extends a negative step into WPARAM; the reset to 10 at the
    // end of each case keeps this answer at 10.
    EXPECT_EQ(Send(PBM_SETSTEP, static_cast<WPARAM>(static_cast<LONG_PTR>(c.step))), 10) << "the previous step, 10 until set";
    LRESULT previous = c.start;
    for (LRESULT expected : c.positions) {
      // PBM_STEPIT answers the position from before the step.
      EXPECT_EQ(Send(PBM_STEPIT), previous);
      EXPECT_EQ(Send(PBM_GETPOS), expected);
      previous = expected;
    }
    Send(PBM_SETSTEP, 10);
  }
}

// At position 25 of 0 to 100 on a 100-pixel bar, columns 0 to 24 take the colour, stored as opaque
// 0xFF102030, and column 25 does not. Going back to CLR_DEFAULT draws a system colour that still
// differs from the unfilled end.
TEST_F(ProgressBarTest, TheBarShowsThePositionInItsColour) {
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_GETBARCOLOR)), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_SETBARCOLOR, 0, RGB(0x10, 0x20, 0x30))), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_GETBARCOLOR)), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(Pixel(0), Pixel(99)) << "nothing filled at 0";
  Send(PBM_SETPOS, 25);
  EXPECT_EQ(Pixel(0), 0xFF102030u);
  EXPECT_EQ(Pixel(24), 0xFF102030u);
  EXPECT_NE(Pixel(25), 0xFF102030u);
  Send(PBM_SETBARCOLOR, 0, CLR_DEFAULT);
  EXPECT_NE(Pixel(0), 0xFF102030u) << "the system's colour again";
  EXPECT_NE(Pixel(0), Pixel(99));
}

// Every UI thread's bars live in one table: bars made, driven and destroyed on several threads at
// once each keep their own position.
TEST(ProgressBarThreadsTest, BarsOfSeveralThreadsKeepTheirOwnPositions) {
  constexpr int kThreads = 4;
  constexpr int kBars = 100;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < kBars; ++i) {
        const HWND bar =
            CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_POPUP, 0, 0, 20, 4, nullptr, nullptr, nullptr, nullptr);
        // Modulo 101 keeps every position within 0 to 100, so none is clamped.
        const int position = (t * kBars + i) % 101;
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        SendMessageW(bar, PBM_SETSTEP, 1, 0);
        // failures is atomic because every thread increments it.
        if (SendMessageW(bar, PBM_GETPOS, 0, 0) != position) ++failures;
        if (!DestroyWindow(bar)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
