// How a part of one size fills a rectangle of another. The renderers' DrawBitmap takes the same
// numbers; the storage forms name only the first three.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

enum ResizeType : LONG {
  Stretch = 0,  // scaled to the rectangle
  Tile = 1,     // repeated from the top-left corner
  Center = 2,   // kept at its size, centred
  Fit = 3,      // scaled uniformly to fit inside, centred
};

}  // namespace Qv
