// The MFC window class of the stand-in: CWnd attaches an object to a window from the window's
// first message on (through the creation hook, as MFC does), hands every message to one virtual,
// OnWndMsg, which stands for the message map, and runs the modal loop. Default() passes the message
// being handled on to the default procedure.
//
// Ownership: the object owns nothing but its window. After WM_NCDESTROY the object is detached and
// PostNcDestroy runs; a class that deletes itself there must touch nothing afterwards.
//
// UI thread only. Left out: command routing beyond the hook OnCmdMsg, frames, dialogs, control
// bars, message reflection and the temporary-object map (FromHandlePermanent finds only objects
// attached by CreateEx).
#pragma once

#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Painting.h"

inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_SYSTIMER = 0x0118;
inline constexpr UINT WM_KICKIDLE = 0x036A;
inline constexpr WPARAM MSGF_DIALOGBOX = 0;

inline constexpr DWORD MLF_NOIDLEMSG = 0x0001;
inline constexpr DWORD MLF_NOKICKIDLE = 0x0002;
inline constexpr DWORD MLF_SHOWONIDLE = 0x0004;

class CWnd {
 public:
  static constexpr DWORD WF_MODALLOOP = 0x0008;
  static constexpr DWORD WF_CONTINUEMODAL = 0x0010;

  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  // Destroys a window still attached.
  virtual ~CWnd();

  // The object attached to the window; null for none.
  static CWnd* FromHandlePermanent(HWND window);
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Makes the window through PreCreateWindow; the object is attached before WM_NCCREATE. FALSE when
  // PreCreateWindow or the window's creation fails.
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU menu, LPVOID parameter = nullptr);
  // Without a class name, the class library's own window class (double-clicks, redraw on size).
  virtual BOOL PreCreateWindow(CREATESTRUCTW& create);
  virtual BOOL DestroyWindow();
  // The message map: TRUE when the message was handled, with the answer in *result.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
  // After the window's last message; the object is detached already.
  virtual void PostNcDestroy() {}
  // The message being handled, given to the default procedure.
  LRESULT Default();

  // The modal loop: idles with WM_KICKIDLE (count in lParam) while nothing waits, pumps messages
  // until EndModalLoop. On WM_QUIT the quit is posted again and the answer is -1.
  virtual int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);
  // Around a modal run of another window.
  virtual void BeginModalState() {}
  virtual void EndModalState() {}

  // The nearest ancestor (by GetParent) that is a frame; null without.
  CWnd* GetParentFrame() const;
  virtual BOOL IsFrameWnd() const { return FALSE; }

  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return PostMessageW(m_hWnd, message, wParam, lParam);
  }

  HWND m_hWnd = nullptr;
  DWORD m_nFlags = 0;
  int m_nModalResult = -1;

 private:
  // Attaches the object CreateEx is making to the new window and puts AfxWndProc in front of the
  // class's procedure.
  static LRESULT CreationHook(int code, WPARAM wParam, LPARAM lParam);
  // The procedure the window had before it was attached (the class's), for DefWindowProc.
  WNDPROC superProcedure_ = nullptr;
};

// The procedure of every attached window.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes one message (waiting for it) and dispatches it; FALSE for WM_QUIT, which is left taken.
BOOL AfxPumpMessage();
// The message AfxPumpMessage took last on this thread.
const MSG& AfxGetCurrentMessage();
// Whether the message should restart idle work: not WM_PAINT, not WM_SYSTIMER and not a mouse move
// to where the pointer was.
BOOL AfxIsIdleMessage(const MSG* message);
