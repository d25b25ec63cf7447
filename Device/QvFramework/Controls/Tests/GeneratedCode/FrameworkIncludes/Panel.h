// A skeleton whose base is the framework's panel includes it by its bare name.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"
