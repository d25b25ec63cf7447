// The framework's list of wide strings (registry sub-key names, folder listings, font names, the
// lines of a text file, string-table imports): the vector-backed array of strings with adding,
// searching and splitting of its own. Elements are whole strings; copying an element shares a
// normal string's buffer, so filling the array with copies copies no text.
#pragma once

#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <type_traits>

namespace Qv {

template <class C, class Other>
class StringArrayT : public Array<StringT<C, Other>> {
  static_assert(std::is_same_v<C, WCHAR>, "string arrays hold wide strings");

 public:
  using String = StringT<C, Other>;

  // Appends a copy; the new element's index, or the failure of the insertion.
  LONG Add(const String& text);

  // For an array kept in ascending code-unit order: inserts text after every element ordered at
  // or before it, unless the element just before is text. Answers the insertion's result, or the
  // count when text was there.
  LONG InsertSortedOnce(const String& text);

  // The index of the first element from start on that equals text, else -1; -1 at once for an
  // empty array or a start outside it (negative included). Case-sensitive comparison is by code
  // unit (an empty text equals only an empty element); otherwise by _wcsicmp.
  int Find(const String& text, bool caseSensitive, int start) const;

  // Fills the array with the pieces of text between delimiter characters (every character of
  // delimiters ends a piece) and answers the new count. Text without any delimiter, the empty text
  // included, becomes exactly one element. Empty pieces between two delimiters and before a
  // leading one are kept; the empty piece after a trailing delimiter only with keepTrailingEmpty.
  // The third argument is accepted for its callers and has no effect.
  LONG Split(const String& text, const String& delimiters, bool ignored, bool keepTrailingEmpty);
};

extern template class StringArrayT<WCHAR, char>;

}  // namespace Qv
