/*
 * Implements the string array's own members on top of the inherited array storage, for the single
 * wide instantiation at the end; GetAtUnchecked is only called at indices already bounded by
 * GetCount.
 */
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

#include "Platform/Base/WideString.h"

namespace Qv {

template <class C, class Other>
LONG StringArrayT<C, Other>::Add(const String& text) {
  // A non-negative result from InsertItem is taken as the count after insertion, so the new
  // element's index is one less; a negative result is passed back unchanged.
  const LONG count = this->InsertItem(this->GetCount(), text);
  return count < 0 ? count : count - 1;
}

template <class C, class Other>
LONG StringArrayT<C, Other>::InsertSortedOnce(const String& text) {
  // This is an upper-bound binary search: low ends at the first element ordered after text. For
  // [a, c, c, e] and c, low ends at 3; element 2 equals c, so the count 4 is answered and nothing
  // is inserted. For d, low also ends at 3, and d is inserted there.
  ULONG low = 0;
  ULONG high = this->GetCount();
  while (low < high) {
    const ULONG middle = low + (high - low) / 2;
    if (text.Less(this->GetAtUnchecked(middle))) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low > 0 && this->GetAtUnchecked(low - 1) == text) return static_cast<LONG>(this->GetCount());
  return this->InsertItem(low, text);
}

template <class C, class Other>
int StringArrayT<C, Other>::Find(const String& text, bool caseSensitive, int start) const {
  const ULONG count = this->GetCount();
  if (count == 0 || start < 0 || static_cast<ULONG>(start) >= count) return -1;
  for (ULONG index = static_cast<ULONG>(start); index < count; ++index) {
    const String& element = this->GetAtUnchecked(index);
    const bool equal = caseSensitive ? element == text : _wcsicmp(element.GetCString(), text.GetCString()) == 0;
    if (equal) return static_cast<int>(index);
  }
  return -1;
}

// Walks the text by position instead of cutting a shorter copy after every piece, so splitting a
// whole file into lines stays linear in its length.
template <class C, class Other>
LONG StringArrayT<C, Other>::Split(const String& text, const String& delimiters, bool, bool keepTrailingEmpty) {
  const C* const units = text.GetCString();
  const ULONG length = text.GetLength();
  this->RemoveAll();
  if (wcscspn(units, delimiters.GetCString()) >= length) {
    this->AddItem(text);
    return static_cast<LONG>(this->GetCount());
  }
  ULONG position = 0;
  while (position < length) {
    // For "a,,b," split at ",", the pieces are a, an empty piece and b. Position then reaches 5,
    // the length, and the trailing empty piece is added only with keepTrailingEmpty.
    const auto piece = static_cast<ULONG>(wcscspn(units + position, delimiters.GetCString()));
    this->AddItem(piece > 0 ? text.Substring(static_cast<int>(position), piece) : String());
    if (position + piece >= length) break;
    position += piece + 1;
    if (position == length && keepTrailingEmpty) this->AddItem(String());
  }
  return static_cast<LONG>(this->GetCount());
}

template class StringArrayT<WCHAR, char>;

}  // namespace Qv
