/*
 * Ties CWnd objects to windows through a per-thread map from handle to object. CreateEx installs a
 * CBT hook that attaches the object and swaps in AfxWndProc before the window's first message.
 * AfxWndProc hands each message to WindowProc, so to OnWndMsg and then DefWindowProc, which calls
 * the saved class procedure, and it detaches the object at WM_NCDESTROY. AfxPumpMessage and
 * AfxIsIdleMessage serve both CWinApp::Run and RunModalLoop. RunModalLoop idles with WM_KICKIDLE
 * and pumps until EndModalLoop clears WF_CONTINUEMODAL.
 */
#include "Platform/Mfc/Wnd.h"

#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <map>
#include <utility>

namespace {

constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
constexpr const WCHAR* kOwnClassName = u"KestrelMfcWnd";

// Thread-local, because windows and their messages belong to the thread that made them.
struct ThreadState {
  // Entries are added by CreationHook and removed at WM_NCDESTROY or by the destructor.
  std::map<HWND, CWnd*> attached;
  // Set by CreateEx for the creation hook, which attaches it to the new window.
  CWnd* creating = nullptr;
  // The message the innermost WindowProc handles, for Default().
  MSG current{};
  // The last message AfxPumpMessage took, left in place so WM_QUIT's wParam can be read
  // afterwards.
  MSG pumped{};
  // Starts off-screen, so the first mouse move counts as a move unless it is at exactly (-1, -1).
  POINT lastMousePoint{-1, -1};
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

ATOM OwnClass() {
  // Registered once per process on first use; the atom from that single attempt is reused
  // thereafter.
  static const ATOM atom = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kOwnClassName;
    return RegisterClassExW(&windowClass);
  }();
  return atom;
}

}  // namespace

LRESULT CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  ThreadState& state = State();
  // Other CBT notifications, and creations that no CreateEx is waiting for, are passed on
  // untouched.
  if (code != HCBT_CREATEWND || state.creating == nullptr) return CallNextHookEx(nullptr, code, wParam, lParam);
  // Clearing creating at once keeps windows made while this one is being created, such as children
  // made in WM_CREATE, from being attached to the same object.
  CWnd* wnd = std::exchange(state.creating, nullptr);
  const auto window = reinterpret_cast<HWND>(wParam);
  wnd->m_hWnd = window;
  state.attached[window] = wnd;
  // The previous procedure is kept as superProcedure_ so DefWindowProc can still reach the class's
  // procedure.
  wnd->superProcedure_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  // Returning 0 to HCBT_CREATEWND lets the creation go on.
  return 0;
}

CWnd::~CWnd() {
  // Destroying here sends WM_NCDESTROY through AfxWndProc, which detaches the object and clears
  // m_hWnd. Because this runs in the destructor, only CWnd's own virtuals are reached.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (m_hWnd != nullptr) State().attached.erase(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  auto& attached = State().attached;
  auto found = attached.find(window);
  return found == attached.end() ? nullptr : found->second;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& create) {
  // MAKEINTATOM passes the registered atom where a class name is expected.
  if (create.lpszClass == nullptr) create.lpszClass = MAKEINTATOM(OwnClass());
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID parameter) {
  // The struct's field order puts height before width and y before x, which is the reverse of the
  // parameter order.
  CREATESTRUCTW create{parameter, nullptr, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                       className, exStyle};
  if (!PreCreateWindow(create)) return FALSE;
  ThreadState& state = State();
  // The hook covers only this thread and is in place before creation starts, so it sees
  // HCBT_CREATEWND before WM_NCCREATE.
  HHOOK hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
  state.creating = this;
  const HWND window =
      CreateWindowExW(create.dwExStyle, create.lpszClass, create.lpszName, static_cast<DWORD>(create.style), create.x,
                      create.y, create.cx, create.cy, create.hwndParent, create.hMenu, nullptr, create.lpCreateParams);
  // Cleared again in case the hook never fired, so a later creation is not attached to this
  // object.
  state.creating = nullptr;
  UnhookWindowsHookEx(hook);
  return window != nullptr ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  UNREFERENCED_PARAMETER(message);
  UNREFERENCED_PARAMETER(wParam);
  UNREFERENCED_PARAMETER(lParam);
  UNREFERENCED_PARAMETER(result);
  return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // When the map handles the message, its *result is the answer and DefWindowProc is never called.
  if (OnWndMsg(message, wParam, lParam, &result)) return result;
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A null super procedure falls back to the system default.
  const WNDPROC super = superProcedure_ != nullptr ? superProcedure_ : DefWindowProcW;
  return CallWindowProcW(super, m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  UNREFERENCED_PARAMETER(id);
  UNREFERENCED_PARAMETER(code);
  UNREFERENCED_PARAMETER(extra);
  UNREFERENCED_PARAMETER(handlerInfo);
  return FALSE;
}

LRESULT CWnd::Default() {
  // Holds the message of the innermost AfxWndProc call, so it only means something while a message
  // is being handled.
  const MSG& current = State().current;
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

CWnd* CWnd::GetParentFrame() const {
  // Walks the ancestors by GetParent; ancestors without an attached object are skipped.
  for (HWND parent = ::GetParent(m_hWnd); parent != nullptr; parent = ::GetParent(parent)) {
    CWnd* wnd = FromHandlePermanent(parent);
    if (wnd != nullptr && wnd->IsFrameWnd()) return wnd;
  }
  return nullptr;
}

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  // Windows without an object get the system default.
  if (wnd == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  ThreadState& state = State();
  // The outer message is saved and restored, so a handler that sends another message still has its
  // own message for Default afterwards.
  const MSG outer = std::exchange(state.current, MSG{window, message, wParam, lParam, 0, {}});
  const LRESULT result = wnd->WindowProc(message, wParam, lParam);
  state.current = outer;
  // Detaching comes after WindowProc, so the object still handles WM_NCDESTROY itself.
  // PostNcDestroy comes last because the object may delete itself there.
  if (message == WM_NCDESTROY) {
    state.attached.erase(window);
    wnd->m_hWnd = nullptr;
    // The object may delete itself next: the application must not keep it as its main window.
    if (CWinApp* application = AfxGetApp(); application != nullptr && application->m_pMainWnd == wnd) {
      application->m_pMainWnd = nullptr;
    }
    wnd->PostNcDestroy();
  }
  return result;
}

BOOL AfxPumpMessage() {
  MSG& message = State().pumped;
  // GetMessageW returns 0 for WM_QUIT, which stays taken in pumped.
  if (!GetMessageW(&message, nullptr, 0, 0)) return FALSE;
  // Turns key messages into character messages before dispatch.
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return TRUE;
}

const MSG& AfxGetCurrentMessage() { return State().pumped; }

BOOL AfxIsIdleMessage(const MSG* message) {
  // WM_PAINT and WM_SYSTIMER never restart idle work.
  if (message->message == WM_PAINT || message->message == WM_SYSTIMER) return FALSE;
  if (message->message != WM_MOUSEMOVE) return TRUE;
  POINT& last = State().lastMousePoint;
  const bool moved = message->pt.x != last.x || message->pt.y != last.y;
  last = message->pt;
  // Two moves to (5, 5) in a row give TRUE for the first and FALSE for the second.
  return moved ? TRUE : FALSE;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0 ? TRUE : FALSE; }

void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  // The result is stored even with no loop running; WM_NULL is posted only when a loop was still
  // going.
  if ((m_nFlags & WF_CONTINUEMODAL) == 0) return;
  m_nFlags &= ~WF_CONTINUEMODAL;
  // Wakes the loop should it wait for a message.
  PostMessage(WM_NULL);
}

int CWnd::RunModalLoop(DWORD flags) {
  bool idle = true;
  LPARAM idleCount = 0;
  // A window that is already visible is never shown again by the loop.
  bool showOnIdle = (flags & MLF_SHOWONIDLE) != 0 && !IsWindowVisible();
  const HWND parent = ::GetParent(m_hWnd);
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  const auto showNow = [&] {
    ShowWindow(SW_SHOWNORMAL);
    UpdateWindow();
    showOnIdle = false;
  };
  MSG waiting{};
  for (;;) {
    while (idle && !PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE)) {
      if (showOnIdle) showNow();
      // WM_ENTERIDLE goes out once per idle stretch, at count 0, and only to a parent.
      if ((flags & MLF_NOIDLEMSG) == 0 && parent != nullptr && idleCount == 0) {
        SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      }
      // Under MLF_NOKICKIDLE one idle pass is made and idling stops; otherwise a 0 answer to
      // WM_KICKIDLE stops it, and the count rises by one per send.
      if ((flags & MLF_NOKICKIDLE) != 0 || SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++) == 0) idle = false;
    }
    do {
      if (!AfxPumpMessage()) {
        // The quit belongs to the loop outside: it gets it again, with its exit code.
        PostQuitMessage(static_cast<int>(AfxGetCurrentMessage().wParam));
        return -1;
      }
      const UINT pumped = AfxGetCurrentMessage().message;
      // A hidden window waiting for its first idle is also shown on a system timer or system key
      // message.
      if (showOnIdle && (pumped == WM_SYSTIMER || pumped == WM_SYSKEYDOWN)) showNow();
      // Checked after each dispatch, so a handler's EndModalLoop ends the loop right after that
      // message; the WM_NULL it posted stays queued.
      if (!ContinueModal()) {
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return m_nModalResult;
      }
      // An idle message restarts idling with count 0, so WM_ENTERIDLE is sent again.
      if (AfxIsIdleMessage(&AfxGetCurrentMessage())) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE));
  }
}
