// An application's build reaches the framework's base headers by their bare names: a skeleton
// whose base is the plain control (not one of the framework's listed control classes, whose
// include lines the generator drops) includes "Control.h".
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
