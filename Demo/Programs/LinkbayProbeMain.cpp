// The device-control library as the Panel sees it (Demo/Views/LinkbayProbe.h), over the library
// stand-in installed into the Windows root and named in the registry.
#include "Demo/Machine/InstalledLinkbay.h"
#include "Demo/Views/LinkbayProbe.h"
#include "Platform/Win32/Process/ProcessBitness.h"

namespace {

// How long the probe waits for each answer of the device.
constexpr DWORD ProbeWaitMs = 5000;

}  // namespace

int main() {
  Platform::Win32::SetProcessIs32Bit(true);
  if (!Demo::InstallLinkbay(LINKBAY_LIBRARY)) return 1;
  return Demo::RunLinkbayProbe(stdout, stderr, ProbeWaitMs);
}
