// A rectangle of a picture that a visual part shows or takes as its mask: the picture's location
// as bitmaps load it ("::" and a resource name, or a path; empty for none) and the rectangle in its
// pixels.
#pragma once

#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

struct ImageFileSpec {
  StringT<WCHAR, char> file;
  LONG x = 0;
  LONG y = 0;
  LONG width = 0;
  LONG height = 0;

  // The files equal ignoring case and, unless this file is empty, the same rectangle.
  bool Equals(const ImageFileSpec& other) const;
  // By file ignoring case (no file first), then for one file the smaller area first (equal areas by
  // width, then height) and for one size by x, then y. Two areas without file are unordered.
  bool IsLessThan(const ImageFileSpec& other) const;
  // The file's name without its folders and ":y:x:bottom:right".
  StringT<WCHAR, char> ToString() const;
  // The rectangle of the cached picture (a width or height of 0 or less: the whole picture); empty
  // when the picture cannot be loaded.
  ConstRCPtr<LBitmap> LoadBitmap() const;
};

}  // namespace Qv
