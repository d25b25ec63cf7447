/*
 * Checks the message queue and window messages: posting order and quit, paint and timer messages
 * that wait behind others, and timers on the platform clock. It also covers posting and sending
 * across threads, creation and destruction messages, class registration, creation hooks and peek
 * filters. Timers run on Platform::Clock, so the tests check expiry by exact millisecond steps.
 * TearDown drains what a test leaves, and TakeAll removes and dispatches messages up to a WM_QUIT,
 * which it returns undispatched as the last entry.
 */
#include "Platform/Win32/Windows/Messages.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Clock::TicksPerMillisecond;
using Platform::Win32::Testing::RecordingWindow;
using Platform::Win32::Testing::RunUntilIdle;

class MessagesTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void TearDown() override {
    // No test leaves messages or a quit for the next.
    MSG message{};
    // Bounded at 1000 tries, so a queue that keeps yielding messages cannot hang teardown.
    for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    Win32Test::TearDown();
  }
};

// The kinds of message in the order taken. It stops at WM_QUIT, so a later call sees what comes
// after it.
std::vector<UINT> TakeAll() {
  std::vector<UINT> kinds;
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    kinds.push_back(message.message);
    if (message.message == WM_QUIT) break;
    DispatchMessageW(&message);
  }
  return kinds;
}

TEST_F(MessagesTest, QuitComesAfterTheMessagesPostedBeforeIt) {
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 0, 0));
  PostMessageW(nullptr, WM_USER + 2, 0, 0);
  // The exit code 7 comes back in the quit's wParam, and GetMessageW returns false on WM_QUIT.
  PostQuitMessage(7);
  MSG message{};
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, WM_USER + 2);
  EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "one quit, taken once";
}

TEST_F(MessagesTest, PaintAndTimerComeOnlyWhenNothingElseWaits) {
  RecordingWindow window(0, 0, 20, 20);
  // The 33 ms timer is due after the 40 ms advance, and the new window needs painting, yet both
  // wait. The first TakeAll gets the posted message and the quit; the second gets the paint and
  // then the timer.
  SetTimer(window.Handle(), 1, 33, nullptr);
  Platform::Clock::AdvanceBy(40 * TicksPerMillisecond);
  PostMessageW(window.Handle(), WM_USER, 0, 0);
  PostQuitMessage(0);
  EXPECT_EQ(TakeAll(), (std::vector<UINT>{WM_USER, WM_QUIT}));
  EXPECT_EQ(TakeAll(), (std::vector<UINT>{WM_PAINT, WM_TIMER}));
  KillTimer(window.Handle(), 1);
}

TEST_F(MessagesTest, TimerRunsOnThePlatformClockOncePerPickup) {
  RecordingWindow window(0, 0, 4, 4, 0);
  // With a window, SetTimer returns the id it was given.
  ASSERT_EQ(SetTimer(window.Handle(), 5, 33, nullptr), 5u);
  MSG message{};
  Platform::Clock::AdvanceBy(32 * TicksPerMillisecond);
  // 32 ms is one short of the 33 ms period.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  Platform::Clock::AdvanceBy(1 * TicksPerMillisecond);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_TIMER);
  EXPECT_EQ(message.wParam, 5u);
  // 200 ms covers six periods, yet a due timer yields a single WM_TIMER when taken.
  Platform::Clock::AdvanceBy(200 * TicksPerMillisecond);
  EXPECT_EQ(TakeAll(), std::vector<UINT>{WM_TIMER}) << "a late thread gets one WM_TIMER, not six";
  EXPECT_TRUE(KillTimer(window.Handle(), 5));
  Platform::Clock::AdvanceBy(100 * TicksPerMillisecond);
  EXPECT_TRUE(TakeAll().empty());
  // The timer is already gone, so the second KillTimer fails.
  EXPECT_FALSE(KillTimer(window.Handle(), 5));
}

TEST_F(MessagesTest, DestroyingTheWindowStopsItsTimers) {
  auto window = std::make_unique<RecordingWindow>(0, 0, 4, 4, 0);
  SetTimer(window->Handle(), 1, 10, nullptr);
  // reset destroys the window while its timer is pending; 100 ms later, ten periods on, nothing
  // comes.
  window.reset();
  Platform::Clock::AdvanceBy(100 * TicksPerMillisecond);
  EXPECT_TRUE(TakeAll().empty());
}

TEST_F(MessagesTest, MessagesPostedToAWindowGoWithItAndOthersStay) {
  auto window = std::make_unique<RecordingWindow>(0, 0, 4, 4, 0);
  const HWND handle = window->Handle();
  ASSERT_TRUE(PostMessageW(handle, WM_CHAR, 'a', 0));
  PostMessageW(nullptr, WM_USER + 1, 0, 0);
  PostMessageW(handle, WM_KEYUP, 'A', 0);
  // Destroyed with two messages posted to it and one to the thread between them; only the thread's
  // message survives.
  window.reset();
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 1u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "nothing left for the window that went";
}

TEST_F(MessagesTest, TimerProcedureRunsWhenDispatched) {
  // Static because the lambda must not capture to convert to a timer procedure pointer.
  static int calls = 0;
  calls = 0;
  const UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++calls;
  });
  // With no window, SetTimer returns a nonzero id of its own, which KillTimer takes.
  ASSERT_NE(id, 0u);
  Platform::Clock::AdvanceBy(10 * TicksPerMillisecond);
  // The procedure runs when RunUntilIdle dispatches the WM_TIMER.
  RunUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(MessagesTest, GetMessageWaitsForTheNearestTimer) {
  MSG message{};
  LONGLONG start = 0;
  LONGLONG got = 0;
  // RunWhileAdvancing runs the body while the virtual clock is driven, so GetMessageW can block
  // until the timer falls due.
  Platform::Win32::Testing::RunWhileAdvancing([&] {
    // Read before the timer is set: the clock may move on between the two.
    start = Platform::Clock::Now();
    const UINT_PTR id = SetTimer(nullptr, 0, 50, nullptr);
    GetMessageW(&message, nullptr, 0, 0);
    got = Platform::Clock::Now();
    KillTimer(nullptr, id);
  });
  EXPECT_EQ(message.message, WM_TIMER);
  // At least 50 ms of clock passed before the WM_TIMER came.
  EXPECT_GE(got - start, 50 * TicksPerMillisecond);
}

TEST_F(MessagesTest, GetMessageWakesForAMessageFromAnotherThread) {
  MSG message{};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
  const DWORD self = GetCurrentThreadId();
  // Posted from another thread while this one blocks in GetMessageW, which must wake for it.
  std::thread poster([self] { PostThreadMessageW(self, WM_USER + 9, 42, 0); });
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(message.message, WM_USER + 9);
  EXPECT_EQ(message.wParam, 42u);
}

// The queue's lock: threads post at once, and each message arrives once, in its poster's order.
TEST_F(MessagesTest, MessagesPostedFromManyThreadsArriveOnceInOrder) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 500;
  MSG message{};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD self = GetCurrentThreadId();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([self, t] {
      // Each poster uses its own message, WM_USER + t, and counts 0..499 in wParam.
      for (int i = 0; i < kMessages; ++i) PostThreadMessageW(self, WM_USER + static_cast<UINT>(t), i, 0);
    });
  }
  // next[t] is the wParam expected next from poster t. Any interleaving of posters passes, but
  // each poster's own order must hold.
  std::vector<WPARAM> next(kThreads, 0);
  for (int received = 0; received < kThreads * kMessages; ++received) {
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    const UINT poster = message.message - WM_USER;
    ASSERT_LT(poster, static_cast<UINT>(kThreads));
    EXPECT_EQ(message.wParam, next[poster]++) << "poster " << poster;
  }
  for (auto& poster : posters) poster.join();
  // No message is left after all 2000 were taken, so none came twice.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, PostThreadMessageNeedsAThreadWithAQueue) {
  DWORD other = 0;
  // The thread ends without making a queue, so its id has none.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(other, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// A window on a thread of its own that answers WM_USER with the id of the thread it runs on.
TEST_F(MessagesTest, SendMessageRunsTheProcedureOnTheWindowsThread) {
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> windowThread{0};
  std::thread owner([&] {
    RecordingWindow made(0, 0, 4, 4, 0);
    made.handler = [](UINT message, WPARAM, LPARAM, LRESULT& result) {
      if (message != WM_USER) return false;
      result = static_cast<LRESULT>(GetCurrentThreadId());
      return true;
    };
    // windowThread is stored before window, so once the main thread sees the window, the thread id
    // is already set.
    windowThread = GetCurrentThreadId();
    window = made.Handle();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  while (window == nullptr) std::this_thread::yield();
  // Sent from the main thread, yet the answer is the owner's thread id: the procedure ran there
  // while that thread was pumping.
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(window, WM_USER, 0, 0)), windowThread.load());
  EXPECT_NE(windowThread.load(), GetCurrentThreadId());
  // WM_QUIT ends the owner's GetMessageW loop, and its RecordingWindow goes out of scope as the
  // thread ends.
  ASSERT_TRUE(PostThreadMessageW(windowThread, WM_QUIT, 0, 0));
  owner.join();
  SetLastError(0);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0) << "the window went with its thread's end";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessagesTest, CreationSendsCreateThenSizeAndMove) {
  // Style 0: the window is not shown, so creation sends only these four.
  RecordingWindow window(30, 40, 200, 100, 0);
  std::vector<UINT> kinds;
  for (const auto& each : window.Received()) kinds.push_back(each.message);
  EXPECT_EQ(kinds, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // WM_SIZE carries the size 200 by 100, and WM_MOVE the position (30,40).
  EXPECT_EQ(window.Received(WM_SIZE)[0].lParam, MAKELPARAM(200, 100));
  EXPECT_EQ(window.Received(WM_MOVE)[0].lParam, MAKELPARAM(30, 40));
}

LRESULT RefusingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // -1 from WM_CREATE refuses the creation.
  if (message == WM_CREATE) return -1;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(MessagesTest, AWindowThatRefusesCreationIsNotMade) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = RefusingProcedure;
  windowClass.lpszClassName = u"KestrelRefusing";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  // The lowercase name still finds the class. The refusal leaves no window, even to the ANSI
  // search.
  EXPECT_EQ(CreateWindowExW(0, u"kestrelrefusing", u"", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowA("KestrelRefusing", nullptr), nullptr);
  // The class stays registered after the failed creation, so unregistering succeeds.
  EXPECT_TRUE(UnregisterClassW(u"KestrelRefusing", nullptr));
}

TEST_F(MessagesTest, ClassNamesAreUniqueInAnyCase) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"KestrelUnique";
  const ATOM atom = RegisterClassExW(&windowClass);
  ASSERT_NE(atom, 0);
  windowClass.lpszClassName = u"KESTRELUNIQUE";
  SetLastError(0);
  // The same name in other case counts as taken.
  EXPECT_EQ(RegisterClassExW(&windowClass), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSEXW found{};
  found.cbSize = sizeof found;
  ASSERT_TRUE(GetClassInfoExW(nullptr, MAKEINTATOM(atom), &found));
  // The style shows that the class kept is the first registration.
  EXPECT_EQ(found.style, CS_DBLCLKS);
  EXPECT_TRUE(UnregisterClassW(u"kestrelunique", nullptr));
  // Unregistering by the lowercase name removed the class of the mixed-case name.
  EXPECT_FALSE(GetClassInfoExW(nullptr, u"KestrelUnique", &found));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

// Windows each thread's creation hook saw: the hook list, like the classes, is shared by every UI
// thread.
thread_local int hookedCreations = 0;

LRESULT CountCreation(int code, WPARAM, LPARAM) {
  // Runs on the creating thread, so only that thread's counter grows; only creation notifications
  // count.
  if (code == HCBT_CREATEWND) ++hookedCreations;
  return 0;
}

// A splash screen's thread registers its class and makes its windows while the main thread does:
// classes and creation hooks registered, used and removed on several threads at once stay each
// thread's own.
TEST_F(MessagesTest, SeveralThreadsRegisterAndHookTheirOwnClassesAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      const std::u16string name = u"KestrelThreadClass" + std::u16string(1, static_cast<char16_t>(u'A' + t));
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = DefWindowProcW;
      windowClass.lpszClassName = name.c_str();
      for (int i = 0; i < kRounds; ++i) {
        // The style changes each round, so GetClassInfoExW must return this round's registration.
        windowClass.style = static_cast<UINT>(i);
        // The hook is set for this thread only.
        const HHOOK hook = SetWindowsHookExW(WH_CBT, CountCreation, nullptr, GetCurrentThreadId());
        const int creationsBefore = hookedCreations;
        if (hook == nullptr || RegisterClassExW(&windowClass) == 0) ++failures;
        const HWND window = CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
        WNDCLASSEXW found{};
        found.cbSize = sizeof found;
        // Exactly one more creation means the window was seen by this thread's hook alone.
        if (window == nullptr || hookedCreations != creationsBefore + 1 ||
            !GetClassInfoExW(nullptr, name.c_str(), &found) || found.style != windowClass.style) {
          ++failures;
        }
        // All three are undone each round, so the next round registers the name and sets the hook
        // anew.
        if (!DestroyWindow(window) || !UnregisterClassW(name.c_str(), nullptr) || !UnhookWindowsHookEx(hook)) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(MessagesTest, PeekFiltersByWindowAndRange) {
  RecordingWindow first(0, 0, 4, 4, 0);
  RecordingWindow second(0, 0, 4, 4, 0);
  PostMessageW(first.Handle(), WM_USER + 1, 0, 0);
  PostMessageW(second.Handle(), WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  MSG message{};
  // The window filter takes second's message from behind first's.
  ASSERT_TRUE(PeekMessageW(&message, second.Handle(), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 2);
  // The range filter takes the thread message, which has no window.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(message.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 1) << "PM_NOREMOVE left it";
  // A filter naming no window makes GetMessageW return -1 instead of blocking.
  EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(0x7777770), 0, 0), -1);
}

TEST_F(MessagesTest, CloseAndSystemCloseDestroyThroughTheDefaultProcedure) {
  for (const UINT message : {WM_CLOSE, WM_SYSCOMMAND}) {
    SCOPED_TRACE(message);
    RecordingWindow window(0, 0, 4, 4, 0);
    // WM_SYSCOMMAND carries SC_CLOSE. Either way, the window is destroyed by the time SendMessageW
    // returns.
    SendMessageW(window.Handle(), message, message == WM_SYSCOMMAND ? SC_CLOSE : 0, 0);
    EXPECT_FALSE(IsWindow(window.Handle()));
    EXPECT_EQ(window.Received(WM_DESTROY).size(), 1u);
  }
}

TEST_F(MessagesTest, DestroyingAParentDestroysItsChildrenFirst) {
  RecordingWindow parent(0, 0, 40, 40, WS_VISIBLE);
  RecordingWindow child(5, 5, 10, 10, WS_CHILD | WS_VISIBLE, parent.Handle());
  ASSERT_TRUE(IsChild(parent.Handle(), child.Handle()));
  DestroyWindow(parent.Handle());
  EXPECT_FALSE(IsWindow(child.Handle()));
  // The child got its last message, WM_NCDESTROY, when the parent was destroyed.
  EXPECT_EQ(child.Received(WM_NCDESTROY).size(), 1u);
}

}  // namespace
