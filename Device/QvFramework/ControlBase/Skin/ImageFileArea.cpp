/*
 * Compares, prints and loads a rectangle of a picture. Equality and ordering both compare file
 * names without case and drop the rectangle when there is no file. Printing widens the edge sums
 * so they cannot wrap.
 */
#include "Device/QvFramework/ControlBase/Skin/ImageFileArea.h"

#include "Device/QvFramework/Utilities/Storage/QvFile.h"

#include <algorithm>
#include <limits>

namespace Qv {
namespace {

// The sum is taken in LONGLONG and clamped to LONG's range, so an edge past the maximum prints as
// the maximum instead of wrapping negative.
LONG SaturatedSum(LONG a, LONG b) {
  return static_cast<LONG>(
      std::clamp<LONGLONG>(LONGLONG{a} + b, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

}  // namespace

bool ImageFileSpec::Equals(const ImageFileSpec& other) const {
  // The same buffer means the same text, so the case-blind compare is skipped.
  if (file.GetBuffer() != other.file.GetBuffer() && file.CompareTo(other.file, false) != 0) return false;
  if (file.IsEmpty()) return true;
  return x == other.x && y == other.y && width == other.width && height == other.height;
}

bool ImageFileSpec::IsLessThan(const ImageFileSpec& other) const {
  if (const int order = file.CompareTo(other.file, false); order != 0) return order < 0;
  if (file.IsEmpty() && other.file.IsEmpty()) return false;
  if (width == other.width && height == other.height) return x != other.x ? x < other.x : y < other.y;
  // Areas are multiplied in LONGLONG: 100000 by 100000 is 10^10, which does not fit in 32 bits.
  const LONGLONG area = LONGLONG{width} * height;
  const LONGLONG otherArea = LONGLONG{other.width} * other.height;
  if (area != otherArea) return area < otherArea;
  return width != other.width ? width < other.width : height < other.height;
}

StringT<WCHAR, char> ImageFileSpec::ToString() const {
  // The file name followed by y, x, bottom and right: x 2, y 3, width 10 and height 5 give
  // ":3:2:8:12".
  return File::GetFileName(file) +
         StringT<WCHAR, char>::Format(u":%d:%d:%d:%d", y, x, SaturatedSum(y, height), SaturatedSum(x, width));
}

ConstRCPtr<LBitmap> ImageFileSpec::LoadBitmap() const {
  // A picture that cannot be loaded gives no bitmap, not a cut of nothing.
  const ConstRCPtr<LBitmap> picture = LBitmap::GetCachedBitmap(file);
  if (!picture) return picture;
  return picture->GetSubBitmap(x, y, width, height);
}

}  // namespace Qv
