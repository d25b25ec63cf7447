// The Panel program: its one application object and its entry.
#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/CommandLine.h"

#include <malloc.h>

namespace {

Qv::MFCFrameworkApp<LApplication> theApp;

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  return theApp.Main(instance, previous, commandLine, show);
}

// What Windows' start-up code does before the entry: the program's module and its command line.
int main() {
  // Drawing takes and frees window-sized buffers (a few hundred kilobytes) many times a frame. Left
  // to itself the C library hands such blocks back to the system, and the next one faults its pages
  // in anew: some 450 faults before the first frame, about 4 ms. Kept in the heap, they are reused.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
