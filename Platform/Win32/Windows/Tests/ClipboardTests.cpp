/*
 * Checks the clipboard layer against the Win32 rules: who may open it, who may put data, which
 * messages the owners get, which steps change the sequence number, and how the blocks it is given
 * are freed. Every test starts from a reset clipboard and counts global blocks then and at the
 * end, so a block it keeps or loses fails TearDown. Block and BytesOf make and read moveable
 * blocks. Copy runs the open, empty, put, close steps for one owner window.
 */
#include "Platform/Win32/Windows/Clipboard.h"

#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Process/GlobalMemory.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Win32::Testing::RecordingWindow;

// The caller owns the block until SetClipboardData takes it. An empty string gives a block of size
// 0, which is never locked or written.
HGLOBAL Block(const std::string& bytes) {
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  return memory;
}

// A size of 0 gives an empty string without locking, so an empty block reads as "".
std::string BytesOf(HANDLE memory) {
  const SIZE_T size = GlobalSize(memory);
  if (size == 0) return {};
  const std::string bytes(static_cast<const char*>(GlobalLock(memory)), size);
  GlobalUnlock(memory);
  return bytes;
}

class ClipboardTest : public Platform::Win32::Testing::Win32Test {
 protected:
  // The reset comes before the count, so blocks left from earlier tests are not part of the
  // baseline.
  void SetUp() override {
    Win32Test::SetUp();
    Platform::Win32::ResetClipboard();
    blocksBefore_ = Platform::Win32::GlobalBlockCount();
  }
  // Resetting first frees what the clipboard holds, so only blocks lost elsewhere make the counts
  // differ.
  void TearDown() override {
    Platform::Win32::ResetClipboard();
    EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocksBefore_) << "the clipboard frees what it was given";
    Win32Test::TearDown();
  }

  // Opens the clipboard for the window, empties it and puts the format's bytes.
  static void Copy(HWND owner, UINT format, const std::string& bytes) {
    // An ASSERT here returns only from Copy; the calling test goes on after a failure.
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(format, Block(bytes)), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }

 private:
  size_t blocksBefore_ = 0;
};

TEST_F(ClipboardTest, CallsOnTheClipboardNeedItOpenByTheCallingThread) {
  const struct {
    const char* call;
    std::function<bool()> succeeds;
  } calls[] = {
      {"EmptyClipboard", [] { return EmptyClipboard() != FALSE; }},
      {"CloseClipboard", [] { return CloseClipboard() != FALSE; }},
      {"SetClipboardData", [] { return SetClipboardData(CF_PRIVATEFIRST, nullptr) != nullptr; }},
      {"GetClipboardData", [] { return GetClipboardData(CF_TEXT) != nullptr; }},
  };
  // The last error is cleared before each call, so the expected error can only come from that
  // call.
  for (const auto& each : calls) {
    SCOPED_TRACE(each.call);
    SetLastError(0);
    EXPECT_FALSE(each.succeeds());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  }
}

TEST_F(ClipboardTest, OneThreadAtATimeHasItOpen) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Opening twice on one thread needs one CloseClipboard only: after the single close below,
  // another thread opens it.
  EXPECT_TRUE(OpenClipboard(nullptr)) << "the same thread again";
  BOOL opened = TRUE;
  LONG error = 0;
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Platform::Win32::OtherProgramEmptiesClipboard()) << "nor another program while it is open";
  ASSERT_TRUE(CloseClipboard());
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    CloseClipboard();
  }).join();
  EXPECT_TRUE(opened);
}

TEST_F(ClipboardTest, OpeningNeedsAWindowOrNone) {
  SetLastError(0);
  // A value that names no window fails the open rather than counting as no window.
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(0x4)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Opened with no owner window, the put fails. The block stays with the test and is freed at the
// end, or TearDown's count would be off by one.
TEST_F(ClipboardTest, DataNeedsAnOwnerWindow) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  const HGLOBAL memory = Block("x");
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_TEXT, memory), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(CloseClipboard());
  GlobalFree(memory);
}

TEST_F(ClipboardTest, WhatTheProgramPutsIsWhatAnotherProgramReads) {
  RecordingWindow owner(0, 0, 10, 10);
  // Four bytes: "abc" and its terminating zero, which must come back whole.
  Copy(owner.Handle(), CF_TEXT, std::string("abc", 4));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Platform::Win32::OtherProgramReadsClipboard(CF_TEXT), std::string("abc", 4));
  EXPECT_EQ(Platform::Win32::OtherProgramReadsClipboard(CF_UNICODETEXT), std::nullopt);
}

TEST_F(ClipboardTest, WhatAnotherProgramPutsIsWhatTheProgramReads) {
  ASSERT_TRUE(Platform::Win32::OtherProgramSetsClipboard({{CF_TEXT, "one"}, {CF_PRIVATEFIRST, ""}}));
  ASSERT_TRUE(OpenClipboard(nullptr));
  const HANDLE text = GetClipboardData(CF_TEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(BytesOf(text), "one");
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(Platform::Win32::ClipboardReadCount(), 1u);
  ASSERT_TRUE(CloseClipboard());
}

// Traced: copy "a" has no previous owner, so no message. Copy "b" by the same owner gives owner 1.
// Copy "c" by other gives owner 2. The other program's put gives other 1. Its own emptying adds
// nothing.
TEST_F(ClipboardTest, EmptyingTellsThePreviousOwnerEvenWhenItEmptiesItself) {
  RecordingWindow owner(0, 0, 10, 10);
  RecordingWindow other(0, 0, 10, 10);
  Copy(owner.Handle(), CF_TEXT, "a");
  EXPECT_TRUE(owner.Received(WM_DESTROYCLIPBOARD).empty()) << "nobody owned it before";
  Copy(owner.Handle(), CF_TEXT, "b");
  EXPECT_EQ(owner.Received(WM_DESTROYCLIPBOARD).size(), 1u);
  Copy(other.Handle(), CF_TEXT, "c");
  EXPECT_EQ(owner.Received(WM_DESTROYCLIPBOARD).size(), 2u);
  EXPECT_TRUE(other.Received(WM_DESTROYCLIPBOARD).empty());
  ASSERT_TRUE(Platform::Win32::OtherProgramSetsClipboard({{CF_TEXT, "d"}}));
  EXPECT_EQ(other.Received(WM_DESTROYCLIPBOARD).size(), 1u);
  ASSERT_TRUE(Platform::Win32::OtherProgramEmptiesClipboard());
  EXPECT_EQ(owner.Received(WM_DESTROYCLIPBOARD).size(), 2u) << "another program's own emptying tells nobody";
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(ClipboardTest, TheSequenceNumberCountsEveryChange) {
  RecordingWindow owner(0, 0, 10, 10);
  // The number starts above 0, so a count of 0 never stands for "no changes yet".
  const DWORD start = GetClipboardSequenceNumber();
  EXPECT_GT(start, 0u);
  ASSERT_TRUE(OpenClipboard(owner.Handle()));
  EXPECT_EQ(GetClipboardSequenceNumber(), start) << "opening changes nothing";
  ASSERT_TRUE(EmptyClipboard());
  const DWORD emptied = GetClipboardSequenceNumber();
  EXPECT_GT(emptied, start);
  // Putting data is a second change after the emptying, so a copy counts twice.
  SetClipboardData(CF_TEXT, Block("x"));
  EXPECT_GT(GetClipboardSequenceNumber(), emptied);
  const DWORD written = GetClipboardSequenceNumber();
  GetClipboardData(CF_TEXT);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardSequenceNumber(), written) << "reading and closing change nothing";
  ASSERT_TRUE(Platform::Win32::OtherProgramEmptiesClipboard());
  EXPECT_GT(GetClipboardSequenceNumber(), written);
}

TEST_F(ClipboardTest, AFormatAnnouncedWithoutDataAsksTheOwnerToRenderIt) {
  RecordingWindow owner(0, 0, 10, 10);
  ASSERT_TRUE(OpenClipboard(owner.Handle()));
  ASSERT_TRUE(EmptyClipboard());
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_PRIVATEFIRST, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 0) << "announcing is no failure";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_PRIVATEFIRST));
  EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST), nullptr);
  ASSERT_EQ(owner.Received(WM_RENDERFORMAT).size(), 1u);
  EXPECT_EQ(owner.Received(WM_RENDERFORMAT)[0].wParam, CF_PRIVATEFIRST);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(Platform::Win32::OtherProgramReadsClipboard(CF_PRIVATEFIRST), std::string());
}

// The count is taken after the window exists. Of the two blocks made, the old one is freed when
// the new one replaces it, so one more block remains.
TEST_F(ClipboardTest, ANewBlockReplacesAndFreesTheFormatsOldOne) {
  RecordingWindow owner(0, 0, 10, 10);
  const size_t before = Platform::Win32::GlobalBlockCount();
  ASSERT_TRUE(OpenClipboard(owner.Handle()));
  ASSERT_TRUE(EmptyClipboard());
  SetClipboardData(CF_TEXT, Block("old"));
  SetClipboardData(CF_TEXT, Block("new"));
  EXPECT_EQ(Platform::Win32::GlobalBlockCount(), before + 1);
  EXPECT_EQ(BytesOf(GetClipboardData(CF_TEXT)), "new");
  ASSERT_TRUE(CloseClipboard());
}

// Threads copying at once, each retrying its open while another has it: each reads back what it
// put, and every change is counted.
TEST_F(ClipboardTest, ThreadsTakeTheClipboardInTurn) {
  // Each copy empties and puts, two changes, so 4 threads times 100 copies give 800 at the end.
  constexpr int kThreads = 4;
  constexpr int kCopies = 100;
  const DWORD start = GetClipboardSequenceNumber();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      RecordingWindow owner(0, 0, 10, 10);
      const UINT format = CF_PRIVATEFIRST + static_cast<UINT>(t);
      // Waiting on the open must still let messages sent to this thread's window in, or two
      // threads could each wait on the other's answer to WM_DESTROYCLIPBOARD.
      for (int copy = 0; copy < kCopies; ++copy) {
        // Whoever empties the clipboard sends WM_DESTROYCLIPBOARD to this thread's window.
        MSG message{};
        while (!OpenClipboard(owner.Handle())) PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        const std::string bytes = std::to_string(t) + ":" + std::to_string(copy);
        EmptyClipboard();
        SetClipboardData(format, Block(bytes));
        // Reading back before closing means no other thread can have changed the format in
        // between.
        if (BytesOf(GetClipboardData(format)) != bytes) ++mismatches;
        CloseClipboard();
      }
      // The last sender may still wait for this window.
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    });
  }
  // Every window is destroyed on its own thread before join returns, so no sender is left waiting
  // once the counts are checked.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(GetClipboardSequenceNumber() - start, static_cast<DWORD>(kThreads * kCopies * 2));
}

}  // namespace
