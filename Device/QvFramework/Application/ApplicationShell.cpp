/*
 * Supplies the program shell's pieces that do not depend on the application class. These are the
 * start-up error box with string-table texts, a named-mutex single-instance test, and raising a
 * running instance and passing it the command line through WM_COPYDATA. It also holds the set of
 * special start-up results, the process-wide hosted flag and the lookup of a splash image in a
 * folder or in resources.
 */
#include "Device/QvFramework/Application/ApplicationShell.h"

#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Window/CopyDataCommandLine.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv::ApplicationShell {
namespace {

using String = StringT<WCHAR, char>;

// wParam of the hand-over, the same number as its dwData.
constexpr WPARAM CommandLineCopyDataParam = 1125;

// Written only through SetHosted; false until the shell sets it.
bool g_hosted = false;

}  // namespace

void ShowStartupErrorBox(const LStringTable* frameworkStringTable) {
  String text(u"The application encountered problems during startup and will now close.");
  String caption(u"Error");
  if (frameworkStringTable != nullptr) {
    String entry;
    // Each entry replaces its built-in text only when it is found and not empty; the two lookups
    // are independent.
    if (frameworkStringTable->GetString(u"STARTUP_ERROR", &entry) && !entry.IsEmpty()) text = entry;
    if (frameworkStringTable->GetString(u"STARTUP_ERROR_CAPTION", &entry) && !entry.IsEmpty()) caption = entry;
  }
  MessageBoxW(nullptr, text.GetCString(), caption.GetCString(), MB_ICONERROR);
}

bool IsFirstInstance() {
  const String name = String(MainWindowClassName) + String(u"Prevent");
  // CreateMutexW also returns the existing mutex, so GetLastError must be read right after it to
  // tell a second start.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.GetCString());
  const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
  // Initial ownership is given up at once, but the handle is not closed, so the named mutex
  // remains for later starts to find.
  if (mutex != nullptr) ReleaseMutex(mutex);
  return first;
}

bool ForwardToRunningInstance(const String& commandLine) {
  HWND running = FindWindowW(MainWindowClassName, nullptr);
  if (running == nullptr) return false;
  // The pop-up is fetched before raising the main window so it can be put back above it.
  HWND popup = GetLastActivePopup(running);
  BringWindowToTop(running);
  if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
  if (popup != nullptr && popup != running) BringWindowToTop(popup);
  const StringT<char, WCHAR> text = commandLine.ToNarrow();
  // An empty command line only raises the window.
  if (text.IsEmpty()) return true;
  COPYDATASTRUCT block{};
  block.dwData = CommandLineCopyDataId;
  // The count includes the terminating null, so "abc" sends 4 bytes.
  block.cbData = text.GetLength() + 1;
  block.lpData = const_cast<char*>(text.GetCString());
  SendMessageW(running, WM_COPYDATA, CommandLineCopyDataParam, reinterpret_cast<LPARAM>(&block));
  return true;
}

bool IsReservedStartupResult(QVRESULT result) {
  // The cast lets the result values match the unsigned hex cases.
  switch (static_cast<ULONG>(result)) {
    case 0x8000A000:
    case 0x8000A001:
    case 0x8000A002:
    case 0x8000A003:
    case 0x8000A010:
    case 0x8000A020: return true;
    default: return false;
  }
}

void SetHosted(bool hosted) { g_hosted = hosted; }

bool IsHosted() { return g_hosted; }

String FindSplashImage(const String& folder, const String& imageName) {
  // A folder location gets a backslash separator, while a "::" location is joined directly, so
  // "::" and "Splash.png" give "::Splash.png"; _waccess mode 0 tests only for existence.
  if (!folder.StartsWith(u"::")) {
    const String candidate = folder + String(u"\\") + imageName;
    return _waccess(candidate.GetCString(), 0) == 0 ? candidate : String();
  }
  const String candidate = folder + imageName;
  const void* data = nullptr;
  ULONG size = 0;
  // Only S_OK counts as found; the data and size are not used further.
  return FindResourceData(ResourceNameOf(candidate), u"GDIPLUS", data, size) == S_OK ? candidate : String();
}

}  // namespace Qv::ApplicationShell
