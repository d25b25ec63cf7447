// What bitmaps need of a colorizer: its fill and its name. Colorizers live with the skin model
// above this folder and implement it; bitmaps tint and fill by it and remember which one they were
// made with.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

struct ColorFill {
  // 0 one colour, 1 linear gradient, 2 radial gradient.
  enum ColorType : LONG { Color = 0, LinearGradient = 1, RadialGradient = 2 };

  LONG colorType = Color;
  RGBAColor color;
  RGBAColor endColor;
  // Gradient points as fractions of the filled size, from its top-left corner.
  float startX = 0.0f;
  float startY = 0.0f;
  float endX = 0.0f;
  float endY = 0.0f;

  // A single colour over the whole area: a solid fill, or a gradient between equal colours.
  bool IsUniform() const { return colorType == Color || endColor == color; }
};

class IColorizer : public virtual LRefCountedObject {
 public:
  virtual ColorFill GetFill() const = 0;
  virtual StringT<WCHAR, char> GetFillName() const = 0;
};

}  // namespace Qv
