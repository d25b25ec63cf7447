// Point lists and coloured rectangle lists that controls and looks hand to a renderer. Renderers
// cache work for them under their handles (their addresses) and rebuild it while the changed flag
// is set. A new object starts changed: it may sit at the address of a freed one whose cached work
// must not be replayed.
#pragma once

#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"

#include <cstdint>

namespace Qv {

template <class T>
class PolylineT {
 public:
  static intptr_t GetHandle(const PolylineT* polyline) { return reinterpret_cast<intptr_t>(polyline); }

  Array<PointT<T>> points;
  float lineWidth = 1.0f;
  // Renderers clear it when they rebuild, on the polyline they were lent as const.
  mutable bool changed = true;
};

template <class T>
class ColorRectListT {
 public:
  struct Item {
    RectT<T> rect;
    ULONG color;  // ARGB
  };
  static intptr_t GetHandle(const ColorRectListT* list) { return reinterpret_cast<intptr_t>(list); }

  // The item's rectangle times the scales, each value rounded half away from zero and saturated to
  // 32 bits.
  RectT<LONG> ScaledRect(const Item& item) const {
    return {RoundToInt32(static_cast<double>(item.rect.x) * scaleX),
            RoundToInt32(static_cast<double>(item.rect.y) * scaleY),
            RoundToInt32(static_cast<double>(item.rect.width) * scaleX),
            RoundToInt32(static_cast<double>(item.rect.height) * scaleY)};
  }

  Array<Item> items;
  T scaleX = 1;
  T scaleY = 1;
  // Renderers clear it when they rebuild, on the list they were lent as const.
  mutable bool changed = true;
};

}  // namespace Qv
