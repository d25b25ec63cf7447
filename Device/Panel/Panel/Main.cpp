// The Panel program: its one application object and its entry.
#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/CommandLine.h"

namespace {

Qv::MFCFrameworkApp<LApplication> theApp;

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  return theApp.Main(instance, previous, commandLine, show);
}

// What Windows' start-up code does before the entry: the program's module and its command line.
int main() {
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
