// Pool tags of the routing layer of KestrelUsb.
#pragma once

#include "Platform/Kernel/Pool.h"

inline constexpr ULONG RoutingTag = PoolTag("PcNw");  // matrix blocks, peak arrays, ring run tables
