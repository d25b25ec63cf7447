// MFC's application object: its start (AfxWinMain), its message loop with the idle hook, and its
// profile: values kept per section and entry in the current user's registry, under
// Software\<registry key>\<profile name>, and in a file in the Windows root so that they outlive the
// run (ProfileFile.h). The object publishes itself as AfxGetApp while it lives.
//
// The loop is MFC's: while no message waits, OnIdle runs with a count counting up from 0 as long as
// it answers TRUE; a message that is not WM_PAINT, WM_SYSTIMER or a mouse move to the same place
// (AfxIsIdleMessage) starts the count again. On WM_QUIT, Run answers ExitInstance's result.
//
// UI thread only. Left out: the INI-file profile MFC uses before SetRegistryKey (writes fail until
// it is set), documents, command-line parsing and the restart manager.
#pragma once

#include "Platform/Win32/Windows/Messages.h"

#include <memory>
#include <string>

class CWnd;

class CWinApp {
 public:
  // The profile name is the application's name; without one, AfxWinInit names the application
  // after its program file.
  explicit CWinApp(LPCWSTR appName);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual ~CWinApp();

  // TRUE to go on with InitInstance.
  virtual BOOL InitApplication() { return TRUE; }
  // TRUE to go on with Run; on FALSE AfxWinMain destroys the main window and runs ExitInstance.
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop; ExitInstance's result after WM_QUIT.
  virtual int Run();
  // One idle step; TRUE for more idle steps before the next message. MFC's own answers TRUE for the
  // count 0 only.
  virtual BOOL OnIdle(LONG count) { return count < 1 ? TRUE : FALSE; }
  // The program's exit code: WM_QUIT's when the loop ended by it, else 0.
  virtual int ExitInstance();
  // Takes and dispatches one message; FALSE for WM_QUIT.
  virtual BOOL PumpMessage();
  // Whether the message should start idle work again.
  virtual BOOL IsIdleMessage(MSG* message);

  // The program's instance; an application made without a name takes the program file's name,
  // without folder and extension, as MFC does, so that its profile has a key of its own.
  void SetCurrentHandles(HINSTANCE instance);

  HINSTANCE m_hInstance = nullptr;
  // The main window; borrowed, the application does not delete it. Null again once that window is
  // destroyed.
  CWnd* m_pMainWnd = nullptr;
  // The quit's exit code once the loop has seen WM_QUIT.
  int m_exitCode = 0;

  // Profile values live under Software\<key>\<profile name> from now on; those the profile file
  // kept from earlier runs are loaded.
  void SetRegistryKey(LPCWSTR key);
  // Stores the bytes as a binary value and saves the profile to the profile file; FALSE without a
  // registry key or when the registry or the file refuses.
  BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes);
  // The stored bytes of a binary value; FALSE (and nothing) when there is none.
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, std::unique_ptr<BYTE[]>& data, UINT& bytes) const;

 private:
  std::u16string SectionKey(LPCWSTR section) const;

  std::u16string m_registryKey;
  std::u16string m_profileName;
};

// The application object; null when there is none.
CWinApp* AfxGetApp();
// Makes the X11 windows of Platform/Win32 the windows of the program when $DISPLAY names a display
// that opens (headless ones otherwise) and gives the application its instance. TRUE.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
// MFC's entry: AfxWinInit, InitApplication, InitInstance, then Run; -1 without an application or
// when InitApplication fails, ExitInstance's result when InitInstance fails.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
// OLE for the thread (OleInitialize); FALSE when it fails.
BOOL AfxOleInit();
