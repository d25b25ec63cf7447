/*
 * MFC's application object, kept in one process-wide pointer that AfxGetApp reads. AfxWinMain
 * picks the window back end from $DISPLAY, hands the instance to the application and then runs
 * InitApplication, InitInstance and Run in that order. Run idles through OnIdle while the queue is
 * empty and pumps messages until WM_QUIT. The quit's wParam is stored as m_exitCode and returned
 * through ExitInstance. Profile values are binary registry values under a key derived from the
 * registry key and profile name, and each write is also saved to the profile file.
 */
#include "Platform/Mfc/WinApp.h"

#include "Platform/Com/DragDrop.h"
#include "Platform/Mfc/ProfileFile.h"
#include "Platform/Mfc/Wnd.h"
#include "Platform/Registry/RegistryTypes.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstdlib>

namespace {

// Set by each constructor; the destructor clears it only while it still points at that object.
CWinApp* g_application = nullptr;

// Closes the key when it goes out of scope.
struct KeyCloser {
  HKEY key = nullptr;
  // Closes on every return path of the profile functions, including each early FALSE.
  ~KeyCloser() {
    if (key != nullptr) RegCloseKey(key);
  }
};

// The program file's name without its folder and extension; empty when it cannot be read.
std::u16string ProgramFileName() {
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH or more means the path was truncated, so no name is taken from it.
  if (length == 0 || length >= MAX_PATH) return u"";
  std::u16string name(path, length);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so nothing is erased.
  name.erase(0, name.find_last_of(u"\\/") + 1);
  const size_t dot = name.rfind(u'.');
  // A dot at position 0 is kept, so a name like ".cfg" stays whole; "C:\dir\kit.v2.exe" gives
  // "kit.v2".
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// A null name leaves the profile name empty until SetCurrentHandles fills it from the program
// file.
CWinApp::CWinApp(LPCWSTR appName) : m_profileName(appName != nullptr ? appName : u"") { g_application = this; }

CWinApp::~CWinApp() {
  if (g_application == this) g_application = nullptr;
}

CWinApp* AfxGetApp() { return g_application; }

int CWinApp::Run() {
  bool idle = true;
  LONG idleCount = 0;
  MSG waiting{};
  for (;;) {
    // PM_NOREMOVE only looks at the queue. OnIdle runs with counts 0, 1, 2 and so on until it
    // returns FALSE or a message arrives, and then idling stays off until an idle message turns it
    // on again.
    while (idle && !PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      // FALSE only for WM_QUIT, after PumpMessage has stored its exit code.
      if (!PumpMessage()) return ExitInstance();
      // The virtual takes a non-const MSG*, while the pumped message is const; the base version
      // hands it on to AfxIsIdleMessage as const.
      if (IsIdleMessage(const_cast<MSG*>(&AfxGetCurrentMessage()))) {
        idle = true;
        // Each idle message restarts the count, so OnIdle sees 0 again at the next idle stretch.
        idleCount = 0;
      }
    } while (PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinApp::PumpMessage() {
  if (AfxPumpMessage()) return TRUE;
  // WM_QUIT's wParam carries the code given to PostQuitMessage.
  m_exitCode = static_cast<int>(AfxGetCurrentMessage().wParam);
  return FALSE;
}

BOOL CWinApp::IsIdleMessage(MSG* message) { return AfxIsIdleMessage(message); }

int CWinApp::ExitInstance() { return m_exitCode; }

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // Only a non-empty $DISPLAY selects X11 windows.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    Platform::Win32::UseX11Windows(display);
  }
  if (g_application != nullptr) g_application->SetCurrentHandles(instance);
  return TRUE;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  CWinApp* application = AfxGetApp();
  if (application == nullptr || !AfxWinInit(instance, previous, commandLine, show)) return -1;
  if (!application->InitApplication()) return -1;
  if (!application->InitInstance()) {
    // The main window set during a failed InitInstance is destroyed; WM_NCDESTROY then clears
    // m_pMainWnd.
    if (application->m_pMainWnd != nullptr) application->m_pMainWnd->DestroyWindow();
    return application->ExitInstance();
  }
  return application->Run();
}

BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)) ? TRUE : FALSE; }

void CWinApp::SetCurrentHandles(HINSTANCE instance) {
  m_hInstance = instance;
  // Runs after the constructor, so an application made without a name gets its program file's name
  // here.
  if (m_profileName.empty()) m_profileName = ProgramFileName();
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  m_registryKey = key != nullptr ? key : u"";
  // An empty key leaves the profile unset, and then every profile write returns FALSE.
  if (!m_registryKey.empty()) Platform::Mfc::LoadProfile(Platform::Mfc::ProfileKeyPath(m_registryKey, m_profileName));
}

std::u16string CWinApp::SectionKey(LPCWSTR section) const {
  // For key K, profile P and section S, this is Software\K\P\S under the current user.
  return Platform::Mfc::ProfileKeyPath(m_registryKey, m_profileName) + u"\\" + section;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes) {
  if (m_registryKey.empty() || section == nullptr || entry == nullptr) return FALSE;
  KeyCloser opened;
  // RegCreateKeyExW creates any missing section key, so the first write to a section succeeds.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &opened.key, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  if (RegSetValueExW(opened.key, entry, 0, REG_BINARY, data, bytes) != ERROR_SUCCESS) return FALSE;
  // The file copy is saved after each write, so a write returns TRUE only when both stores took
  // it.
  return Platform::Mfc::SaveProfile(Platform::Mfc::ProfileKeyPath(m_registryKey, m_profileName)) ? TRUE : FALSE;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, std::unique_ptr<BYTE[]>& data, UINT& bytes) const {
  // The outputs are cleared first, so each FALSE path leaves no data and a count of 0.
  data.reset();
  bytes = 0;
  if (m_registryKey.empty() || section == nullptr || entry == nullptr) return FALSE;
  KeyCloser opened;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, KEY_READ, &opened.key) != ERROR_SUCCESS) {
    return FALSE;
  }
  DWORD type = 0;
  DWORD size = 0;
  // The first query has no buffer and only asks for the type and size; a value that is not
  // REG_BINARY is refused.
  if (RegQueryValueExW(opened.key, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY) {
    return FALSE;
  }
  // At least one byte is allocated, so a zero-length value still yields a non-null buffer while
  // bytes stays 0.
  auto stored = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
  // The second query writes the bytes and updates size to the count actually stored.
  if (RegQueryValueExW(opened.key, entry, nullptr, &type, stored.get(), &size) != ERROR_SUCCESS) return FALSE;
  data = std::move(stored);
  bytes = size;
  return TRUE;
}
