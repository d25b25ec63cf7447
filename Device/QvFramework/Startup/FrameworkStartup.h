// The framework's part of the application's start-up and shut-down, which names the control
// classes and so lives above them: the application's RunApplicationStartup and Shutdown run these
// on themselves. UI thread, once each.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"

namespace Qv {

class LFrameworkApp;

// Switches notification pooling on; registers the framework's templates with the application's
// control factory and appends the framework's class names to its registered ones; loads its
// global hot keys from the "GHK" entries of its skin string table (none without table); initialises
// its clipboard; shows the skin it saved, clamped into the factory's skins (ChooseInitialSkin). 0;
// E_FAIL when a step threw an exception of the standard family, the later steps then not done.
QVRESULT RunFrameworkStartup(LFrameworkApp& app);

// Drops the application's hold on its control factory and its global hot keys; each goes with its
// last holder. 0.
QVRESULT ShutdownFramework(LFrameworkApp& app);

}  // namespace Qv
