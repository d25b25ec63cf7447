/*
 * Tests for CWnd, run on the Win32 test base. They check that an object is attached to its window
 * before the first message, and that messages it leaves unhandled reach the class procedure. They
 * also cover self-deletion in PostNcDestroy, detaching on DestroyWindow, the modal loop's idle and
 * quit handling, and CPaintDC painting. Each test drives a RecordingWnd, whose handler lambda
 * decides per message whether the map handled it.
 */
#include "Platform/Mfc/PaintDC.h"
#include "Platform/Mfc/Wnd.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Platform::Win32::Testing::RunUntilIdle;

class WndTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void TearDown() override {
    MSG message{};
    // Drains whatever the test left posted, such as the WM_NULL that EndModalLoop posts, so the
    // next test starts with an empty queue. The cap of 1000 keeps a window that keeps posting from
    // stalling teardown.
    for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    Win32Test::TearDown();
  }
};

// Records the messages its map sees and hands chosen ones to a handler.
class RecordingWnd : public CWnd {
 public:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    seen.push_back(message);
    // Taking m_hWnd at WM_NCCREATE proves the creation hook set the handle before the window's
    // first message.
    if (message == WM_NCCREATE) handleAtFirstMessage = m_hWnd;
    // With no handler every message is unhandled, so WindowProc passes it on to DefWindowProc and
    // the class procedure; *result is what the handler writes when it answers true.
    return handler && handler(message, wParam, lParam, *result) ? TRUE : FALSE;
  }
  void PostNcDestroy() override {
    ++postNcDestroys;
    if (onPostNcDestroy) onPostNcDestroy();
  }
  BOOL Make(DWORD style = 0, HWND parent = nullptr, LPCWSTR className = nullptr) {
    // A null class name lets PreCreateWindow choose the library's own class; the 40 by 30 size is
    // what the paint test expects back.
    return CreateEx(0, className, u"wnd", style, 0, 0, 40, 30, parent, nullptr);
  }
  size_t Count(UINT message) const { return static_cast<size_t>(std::count(seen.begin(), seen.end(), message)); }

  std::vector<UINT> seen;
  HWND handleAtFirstMessage = nullptr;
  int postNcDestroys = 0;
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> handler;
  std::function<void()> onPostNcDestroy;
};

TEST_F(WndTest, TheObjectIsAttachedBeforeTheFirstMessage) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.Make());
  ASSERT_FALSE(wnd.seen.empty());
  EXPECT_EQ(wnd.seen.front(), WM_NCCREATE);
  EXPECT_EQ(wnd.handleAtFirstMessage, wnd.m_hWnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // The library's class exists once any CWnd has been made without a class name, since OwnClass
  // registers it on first use.
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"KestrelMfcWnd", &windowClass));
  EXPECT_EQ(windowClass.style, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
}

int classProcedureCalls = 0;
// Counts only the WM_USER messages that get past the object's map to the class procedure, which
// CWnd saved when it put AfxWndProc in front.
LRESULT CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) ++classProcedureCalls;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WndTest, UnhandledMessagesReachTheClassProcedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = CountingProcedure;
  windowClass.lpszClassName = u"KestrelMfcCounting";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  // The counter is global, so it is reset before each use.
  classProcedureCalls = 0;
  {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.Make(0, nullptr, u"KestrelMfcCounting"));
    wnd.SendMessage(WM_USER);
    EXPECT_EQ(wnd.Count(WM_USER), 1u);
    EXPECT_EQ(classProcedureCalls, 1);
    wnd.handler = [](UINT message, WPARAM, LPARAM, LRESULT&) { return message == WM_USER; };
    wnd.SendMessage(WM_USER);
    // The second send is answered by the handler, so DefWindowProc and CountingProcedure never see
    // it.
    EXPECT_EQ(classProcedureCalls, 1) << "a handled message goes no further";
  }
  // Runs after the inner scope has destroyed the window, since a class cannot be unregistered
  // while windows of it exist.
  UnregisterClassW(u"KestrelMfcCounting", nullptr);
}

TEST_F(WndTest, AnObjectMayDeleteItselfAfterItsLastMessage) {
  auto* wnd = new RecordingWnd;
  ASSERT_TRUE(wnd->Make(WS_VISIBLE));
  const HWND window = wnd->m_hWnd;
  bool deleted = false;
  // AfxWndProc has already detached the object and cleared m_hWnd when PostNcDestroy runs, so the
  // destructor finds no window left to destroy.
  wnd->onPostNcDestroy = [&deleted, wnd] {
    deleted = true;
    delete wnd;
  };
  // WM_CLOSE goes to the default procedure, which destroys the window; RunUntilIdle delivers it.
  PostMessageW(window, WM_CLOSE, 0, 0);
  RunUntilIdle();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST_F(WndTest, DestroyWindowDetachesTheObject) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.Make());
  const HWND window = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(wnd.postNcDestroys, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
  // m_hWnd was cleared at WM_NCDESTROY, so a second call returns FALSE without touching any
  // window.
  EXPECT_FALSE(wnd.DestroyWindow());
}

TEST_F(WndTest, ModalLoopKicksIdleUntilToldToStopThenRunsToItsEnd) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make(WS_VISIBLE));
  RecordingWnd dialog;
  // The dialog is made hidden with parent as its parent, so MLF_SHOWONIDLE has something to show
  // and WM_ENTERIDLE has a window to go to.
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, u"dialog", 0, 0, 0, 10, 10, parent.m_hWnd, nullptr));
  // Flushes creation traffic so the modal loop finds an empty queue and starts by idling.
  RunUntilIdle();
  std::vector<LPARAM> idleCounts;
  dialog.handler = [&](UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message == WM_KICKIDLE) {
      idleCounts.push_back(lParam);
      // Trace: counts 0 and 1 answer 1, so idling goes on. Count 2 answers 0 and posts WM_USER,
      // which ends idling. Pumping WM_USER calls EndModalLoop(5), and the loop then returns 5.
      result = lParam < 2 ? 1 : 0;
      if (lParam == 2) dialog.PostMessage(WM_USER);
      return true;
    }
    if (message == WM_USER) {
      dialog.EndModalLoop(5);
      return true;
    }
    return false;
  };
  EXPECT_EQ(dialog.RunModalLoop(MLF_SHOWONIDLE), 5);
  EXPECT_EQ(idleCounts, (std::vector<LPARAM>{0, 1, 2}));
  EXPECT_TRUE(dialog.IsWindowVisible()) << "shown at the first idle";
  // WM_ENTERIDLE goes out only at idle count 0, and idling ran once from 0 to 2.
  EXPECT_EQ(parent.Count(WM_ENTERIDLE), 1u);
  EXPECT_EQ(dialog.m_nFlags & (CWnd::WF_MODALLOOP | CWnd::WF_CONTINUEMODAL), 0u);
}

TEST_F(WndTest, QuitEndsTheModalLoopAndIsPostedAgain) {
  RecordingWnd dialog;
  ASSERT_TRUE(dialog.Make());
  dialog.handler = [](UINT message, WPARAM, LPARAM, LRESULT& result) {
    result = 0;
    // Answering 0 to WM_KICKIDLE stops idling after one step so the loop goes to pumping.
    return message == WM_KICKIDLE;
  };
  PostMessageW(dialog.m_hWnd, WM_USER, 0, 0);
  // The posted WM_USER is retrieved before the quit, so the loop dispatches it and only then sees
  // WM_QUIT.
  PostQuitMessage(3);
  // RunModalLoop answers -1 on the quit and posts it again, which the peek below finds.
  EXPECT_EQ(dialog.RunModalLoop(), -1);
  EXPECT_EQ(dialog.Count(WM_USER), 1u) << "what was posted before the quit is handled first";
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u) << "the outer loop gets the quit with its code";
}

TEST_F(WndTest, PaintDcPaintsTheUpdateRegionAndValidatesIt) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.Make(WS_VISIBLE));
  RECT paintRect{};
  wnd.handler = [&](UINT message, WPARAM, LPARAM, LRESULT& result) {
    // Only WM_PAINT is taken; everything else goes on to the default procedure.
    if (message != WM_PAINT) return false;
    CPaintDC dc(&wnd);
    EXPECT_NE(dc.GetSafeHdc(), nullptr);
    paintRect = dc.m_ps.rcPaint;
    result = 0;
    return true;
  };
  RunUntilIdle();
  EXPECT_EQ(paintRect.right, 40);
  EXPECT_EQ(paintRect.bottom, 30);
  // A second run that processes nothing shows the paint validated the update region, so no
  // WM_PAINT came again.
  EXPECT_EQ(RunUntilIdle(), 0);
}

}  // namespace
