// The splash window on its own thread, driven in virtual time: each step of the clock is followed by
// a wait until the splash thread has done what the step woke it for.
#include "Device/QvFramework/Application/SplashWindow.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/LayeredWindows.h"
#include "Platform/Win32/Windows/ProgressBar.h"
#include "Platform/Win32/Windows/Screens.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Clock = Platform::Clock;
using Qv::ConstRCPtr;
using Qv::LBitmap;
using Qv::RGBAColor;
using Qv::SplashWindow;

constexpr LONGLONG kTick = SplashWindow::AnimationTimerPeriod * Clock::TicksPerMillisecond;

class SplashWindowTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    m_gdiHandlesBefore = Platform::Win32::OpenGdiHandleCount();
    Platform::Win32::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard guard(m_linesLock);
      m_lines.emplace_back(text);
    });
  }

  void TearDown() override {
    Platform::Win32::SetDebugOutputSink({});
    Platform::Win32::ResetHeadlessScreen();
    EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr) << "the splash window outlived its thread";
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), m_gdiHandlesBefore) << "device contexts or bitmaps left";
    Win32Test::TearDown();
  }

  std::vector<std::string> Lines() {
    std::lock_guard guard(m_linesLock);
    return m_lines;
  }

  // Every thread the last step woke has done its work.
  static void Settle() { ASSERT_TRUE(Clock::WaitForIdleThreads()); }
  static void Tick() {
    Clock::AdvanceBy(kTick);
    Settle();
  }
  static HWND Bar() { return FindWindowW(PROGRESS_CLASSW, nullptr); }
  static LRESULT Position() { return SendMessageW(Bar(), PBM_GETPOS, 0, 0); }

  // Started on the picture; its window is shown when this returns.
  void Start(SplashWindow& splash) {
    splash.SetImage(*m_picture);
    splash.Start();
    Settle();
  }

  const ConstRCPtr<LBitmap> m_picture = LBitmap::CreateFilledBitmap(200, 100, RGBAColor(1, 0, 0, 1));

 private:
  size_t m_gdiHandlesBefore = 0;
  std::mutex m_linesLock;
  std::vector<std::string> m_lines;
};

TEST_F(SplashWindowTest, TheWindowShowsThePictureCentredOnTheWorkAreaWithoutTakingTheActivation) {
  Platform::Win32::SetHeadlessScreen(1920, 1080, RECT{100, 50, 1821, 1031}, 96);
  SplashWindow splash;
  Start(splash);
  const HWND window = FindWindowW(u"SplashWnd", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, 860);  // 100 + (1721 - 200) / 2
  EXPECT_EQ(placed.top, 490);   // 50 + (981 - 100) / 2
  EXPECT_EQ(placed.right, 1060);
  EXPECT_EQ(placed.bottom, 590);
  Platform::Win32::LayeredPicture picture;
  ASSERT_TRUE(Platform::Win32::LayeredPictureOf(window, picture));
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 100);
  EXPECT_EQ(picture.flags, ULW_ALPHA);
  EXPECT_EQ(picture.blend.AlphaFormat, AC_SRC_ALPHA);
  EXPECT_EQ(picture.blend.SourceConstantAlpha, 255);
  EXPECT_EQ(picture.pixels[0], 0xFFFF0000u);
  EXPECT_NE(GetActiveWindow(), window);

  splash.SetProgress(40);
  Settle();
  ASSERT_NE(Bar(), nullptr);
  RECT bar{};
  GetWindowRect(Bar(), &bar);
  // Margins of 200 / 25 = 8 pixels, 20 pixels above the lower edge, 16 high.
  EXPECT_EQ(bar.left, 868);
  EXPECT_EQ(bar.top, 570);
  EXPECT_EQ(bar.right, 1052);
  EXPECT_EQ(bar.bottom, 586);
  EXPECT_EQ(Position(), 40);
  EXPECT_EQ(GetParent(Bar()), window) << "owned by the splash";
  EXPECT_NE(GetActiveWindow(), Bar());
  splash.Stop();
  EXPECT_EQ(Bar(), nullptr);
  EXPECT_TRUE(Lines().empty());
}

// The halving of the centring is unsigned: a picture wider than the work area has its rectangle far
// right, where its right edge passes the end of the 32-bit range; the window itself is placed
// signed, across the work area's left edge.
TEST_F(SplashWindowTest, APictureWiderThanTheWorkAreaStillShowsWithItsBar) {
  Platform::Win32::SetHeadlessScreen(1920, 1080, RECT{0, 0, 1920, 1040}, 96);
  const ConstRCPtr<LBitmap> wide = LBitmap::CreateFilledBitmap(4000, 1100, RGBAColor(0, 0, 1, 1));
  SplashWindow splash;
  splash.SetImage(*wide);
  splash.Start();
  Settle();
  const HWND window = FindWindowW(u"SplashWnd", nullptr);
  ASSERT_NE(window, nullptr);
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, -1040);  // (1920 - 4000) / 2
  EXPECT_EQ(placed.top, -30);     // (1040 - 1100) / 2
  splash.SetProgress(50);
  Settle();
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(Position(), 50);
  splash.Stop();
  EXPECT_TRUE(Lines().empty());
}

struct Animation {
  int from;
  int to;
  int seconds;
  std::vector<LRESULT> positions;  // at the start, then after each tick
};

TEST_F(SplashWindowTest, AnAnimationStepsFourTimesASecondAndThenStops) {
  std::vector<LRESULT> eightSeconds;
  for (LRESULT step = 0; step <= 32; ++step) eightSeconds.push_back(step * 3);
  const Animation cases[] = {
      {0, 100, 1, {0, 25, 50, 75, 100}},
      {100, 0, 1, {100, 75, 50, 25, 0}},
      {20, 30, 2, {20, 21, 22, 23, 24, 25, 26, 27, 28}},
      // Steps of 100 / 32 = 3: the bar ends at 96.
      {0, 100, 8, eightSeconds},
      // Fewer than one second counts as one.
      {0, 100, 0, {0, 25, 50, 75, 100}},
  };
  for (const Animation& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " in " << c.seconds << " s");
    SplashWindow splash;
    Start(splash);
    splash.AnimateProgress(c.from, c.to, c.seconds);
    Settle();
    EXPECT_EQ(Position(), c.positions[0]);
    for (size_t tick = 1; tick < c.positions.size(); ++tick) {
      Tick();
      EXPECT_EQ(Position(), c.positions[tick]) << "after tick " << tick;
    }
    // A timer left running would step on, past the end of the range and round again.
    Tick();
    Tick();
    EXPECT_EQ(Position(), c.positions.back());
    splash.Stop();
  }
}

TEST_F(SplashWindowTest, APositionDuringTheAnimationJumpsThereAndStopsTheTimer) {
  SplashWindow splash;
  Start(splash);
  splash.AnimateProgress(0, 100, 8);
  Settle();
  Tick();
  Tick();
  EXPECT_EQ(Position(), 6);
  splash.SetProgress(100);
  Settle();
  EXPECT_EQ(Position(), 100);
  Tick();
  EXPECT_EQ(Position(), 100) << "the animation went on";
  splash.Stop();
}

TEST_F(SplashWindowTest, ABarColourBeforeAnyPositionMakesTheBarAtZeroWithTheColour) {
  SplashWindow splash;
  Start(splash);
  EXPECT_EQ(Bar(), nullptr) << "no bar before the first position";
  ASSERT_TRUE(PostThreadMessageW(splash.GetThreadId(), SplashWindow::BarColorMessage, 0, RGB(0x20, 0x40, 0x80)));
  Settle();
  ASSERT_NE(Bar(), nullptr);
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(Bar(), PBM_GETBARCOLOR, 0, 0)), RGB(0x20, 0x40, 0x80));
  splash.Stop();
}

TEST_F(SplashWindowTest, StartAndSetImageActOnlyOnce) {
  SplashWindow splash;
  splash.SetImage(*m_picture);
  splash.SetImage(*LBitmap::CreateFilledBitmap(50, 50, RGBAColor(0, 1, 0, 1)));
  splash.Start();
  const DWORD thread = splash.GetThreadId();
  EXPECT_NE(thread, 0u);
  splash.Start();
  EXPECT_EQ(splash.GetThreadId(), thread);
  Settle();
  RECT placed{};
  GetWindowRect(FindWindowW(u"SplashWnd", nullptr), &placed);
  EXPECT_EQ(placed.right - placed.left, 200) << "the first picture";
  splash.Stop();
}

TEST_F(SplashWindowTest, StopOnAnObjectNeverStartedDoesNothing) {
  SplashWindow splash;
  splash.Stop();
  EXPECT_EQ(splash.GetThreadId(), 0u);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SplashWindowTest, WithoutAPictureStartWaitsTheWholeTimeAndSaysSo) {
  SplashWindow splash;
  const LONGLONG waited = Platform::Win32::Testing::RunWhileAdvancing([&splash] { splash.Start(); });
  EXPECT_GE(waited, SplashWindow::StartWait * Clock::TicksPerMillisecond);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Error starting SplashThread\n"});
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
  splash.Stop();
}

// Without a thread nothing can show the window: Start says so at once and keeps no handle.
TEST_F(SplashWindowTest, WhenNoThreadStartsStartReturnsAtOnceAndSaysSo) {
  SplashWindow splash;
  splash.SetImage(*m_picture);
  Platform::Win32::FailNextThreadCreations(1);
  EXPECT_TRUE(Platform::Win32::Testing::ReturnsWithClockStill([&splash] { splash.Start(); }));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Error starting SplashThread\n"});
  EXPECT_EQ(splash.GetThreadId(), 0u);
  splash.Stop();
}

// Holds the splash thread inside its debugger line "Unable to UpdateLayeredWindow\n" until opened.
class DebugLineGate {
 public:
  DebugLineGate() {
    Platform::Win32::SetDebugOutputSink([this](std::string_view text) {
      if (text != "Unable to UpdateLayeredWindow\n") return;
      std::unique_lock lock(m_lock);
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_open; });
    });
  }
  void WaitUntilHeld() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_held; });
  }
  void Open() {
    std::lock_guard guard(m_lock);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_open = false;
};

TEST_F(SplashWindowTest, AThreadThatOutlivesStopNeverReachesTheDeletedObject) {
  DebugLineGate gate;
  auto splash = std::make_unique<SplashWindow>();
  splash->SetImage(*m_picture);
  DWORD thread = 0;
  // A picture locked elsewhere gives no GDI bitmap, so the window cannot show it and says so.
  const auto locked = m_picture->GetBitmapData();
  Platform::Win32::Testing::RunWhileAdvancing([&] {
    splash->Start();
    gate.WaitUntilHeld();
    thread = splash->GetThreadId();
    // Stop's wait ends before the thread does.
    splash->Stop();
    splash = nullptr;
  });
  gate.Open();
  // The thread goes on with its window, on data that outlived the object, until its WM_QUIT.
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  while (FindWindowW(u"SplashWnd", nullptr) != nullptr) std::this_thread::yield();
}

}  // namespace
