// The installer of the device-control library stand-in: copies it into the Windows root of
// $KESTREL_WIN32_ROOT and names it in the machine's registry, committed for the Panel and the other
// programs started after. Exits 1 when that fails.
#include "Demo/Machine/InstalledLinkbay.h"

int main() { return Demo::InstallLinkbay(LINKBAY_LIBRARY) ? 0 : 1; }
