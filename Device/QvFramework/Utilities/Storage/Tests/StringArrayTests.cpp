/*
 * Tests the wide string array: splitting text into pieces, finding an element, sorted insertion
 * without duplicates, adding, swapping, inserting and removing elements, and sharing a wrapped
 * array through reference-counted holders. Elements copies an array's contents into standard
 * strings so that whole arrays compare in one expectation, and Make builds an array from literals.
 */
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvTests {
namespace {

using StringArray = Qv::StringArrayT<WCHAR, char>;

// Each element is copied with its length, not up to a null.
std::vector<std::u16string> Elements(const StringArray& array) {
  std::vector<std::u16string> elements;
  for (ULONG i = 0; i < array.GetCount(); ++i) {
    elements.emplace_back(array.GetAt(i).GetCString(), array.GetAt(i).GetLength());
  }
  return elements;
}

StringArray Make(std::initializer_list<const char16_t*> texts) {
  StringArray array;
  for (const char16_t* text : texts) array.Add(text);
  return array;
}

TEST(StringArray, SplitKeepsEmptyPiecesExceptAfterATrailingDelimiter) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    bool keepTrailingEmpty;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"a,,b", u",", false, {u"a", u"", u"b"}},
      {u",a", u",", false, {u"", u"a"}},
      {u"a,b,", u",", false, {u"a", u"b"}},
      {u"a,b,", u",", true, {u"a", u"b", u""}},
      {u"abc", u",", false, {u"abc"}},
      {u"abc", u",", true, {u"abc"}},
      {u"", u",", false, {u""}},
      {u",", u",", false, {u""}},
      {u",", u",", true, {u"", u""}},
      {u",,", u",", true, {u"", u"", u""}},
      {u"one two;three", u" ;", false, {u"one", u"two", u"three"}},
      {u"line 1\r\nline 2\r\n", u"\r\n", true, {u"line 1", u"", u"line 2", u"", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(WideString(c.text)) << " at "
                                    << testing::PrintToString(WideString(c.delimiters))
                                    << (c.keepTrailingEmpty ? " keeping the trailing empty piece" : ""));
    // The array starts with an element, so the expected pieces also show that Split replaces what
    // was there instead of appending.
    StringArray array = Make({u"left over"});
    // Split answers the number of pieces as a LONG.
    EXPECT_EQ(array.Split(c.text, c.delimiters, false, c.keepTrailingEmpty), static_cast<LONG>(c.pieces.size()));
    EXPECT_EQ(Elements(array), c.pieces);
  }
}

TEST(StringArray, SplitWithoutDelimiterSharesTheTextsBuffer) {
  const WideString text(u"no delimiter here");
  StringArray array;
  array.Split(text, u",", false, false);
  ASSERT_EQ(array.GetCount(), 1u);
  // Comparing buffer pointers shows the single piece shares the text's buffer.
  EXPECT_EQ(array.GetAt(0).GetBuffer().Get(), text.GetBuffer().Get()) << "a copy of the text, not of its units";
}

TEST(StringArray, SplitOfALongTextGivesEveryLine) {
  std::u16string lines;
  // WideString(i, 0) is the number i as text, so line i holds i; the final newline leaves a
  // trailing empty piece that is dropped, giving 5000 pieces rather than 5001.
  for (int i = 0; i < 5000; ++i) lines += WideString(i, 0).GetCString() + std::u16string(u"\n");
  const WideString text(lines.c_str());
  StringArray array;
  EXPECT_EQ(array.Split(text, u"\n", false, false), 5000);
  EXPECT_EQ(array.GetAt(0), WideString(u"0"));
  EXPECT_EQ(array.GetAt(4999), WideString(u"4999"));
}

TEST(StringArray, FindAnswersTheFirstMatchFromStart) {
  const StringArray array = Make({u"x", u"abc", u"ABC", u"abc", u""});
  // Against x, abc, ABC, abc and the empty text: a case-blind ABC stops at index 1 and a
  // case-sensitive one at 2; from start 2 a case-sensitive abc skips ABC to reach 3. A start of 4,
  // of the count 5 or of -1 gives -1, and the empty text matches the last element, index 4.
  struct Case {
    const char16_t* text;
    bool caseSensitive;
    int start;
    int index;
  } cases[] = {
      {u"ABC", false, 0, 1}, {u"ABC", true, 0, 2},  {u"abc", true, 2, 3},  {u"abc", false, 2, 2},
      {u"abc", true, 4, -1}, {u"abc", true, 5, -1}, {u"abc", true, -1, -1}, {u"", true, 0, 4},
      {u"y", false, 0, -1},  {u"X", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(WideString(c.text)) << " from " << c.start
                                    << (c.caseSensitive ? " case-sensitive" : ""));
    EXPECT_EQ(array.Find(c.text, c.caseSensitive, c.start), c.index);
  }
}

TEST(StringArray, FindInAnEmptyArrayAnswersMinusOne) {
  const StringArray array;
  EXPECT_EQ(array.Find(u"", true, 0), -1);
  EXPECT_EQ(array.Find(u"a", false, 0), -1);
}

TEST(StringArray, InsertSortedOnceKeepsCodeUnitOrderAndSkipsATextThatIsThere) {
  StringArray array;
  // The second b and a are skipped, so seven inserts leave five elements; upper case sorts before
  // lower because its code units are smaller.
  for (const char16_t* text : {u"b", u"a", u"B", u"\uE000", u"b", u"", u"a"}) array.InsertSortedOnce(text);
  // Above 0x7FFF orders last: code units compare unsigned.
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"", u"B", u"a", u"b", u"\uE000"}));
}

TEST(StringArray, AddAnswersTheNewIndexAndSharesTheText) {
  StringArray array;
  const WideString text(u"first");
  EXPECT_EQ(array.Add(text), 0);
  EXPECT_EQ(array.Add(u"second"), 1);
  // Add keeps the text's buffer rather than copying its units.
  EXPECT_EQ(array.GetAt(0).GetBuffer().Get(), text.GetBuffer().Get());
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"first", u"second"}));
}

TEST(StringArray, ElementOperationsOfTheArrayWorkOnStrings) {
  StringArray array = Make({u"a", u"b", u"c"});
  EXPECT_EQ(array.Swap(0, 2), 0);
  // Index 3 is one past the last of three elements, so the swap is refused.
  EXPECT_EQ(array.Swap(0, 3), E_INVALIDARG);
  // Two empty elements go in at index 1, and the call answers the new count, 5.
  EXPECT_EQ(array.InsertEmptyItems(1, 2), 5);
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"c", u"", u"", u"b", u"a"}));
  EXPECT_EQ(array.RemoveItems(1, 2), 3);
  // Two elements from index 2 would run past the end of three, so the call is refused.
  EXPECT_EQ(array.RemoveItems(2, 2), E_INVALIDARG);
  WideString removed;
  array.RemoveItem(0, removed);
  EXPECT_EQ(removed, WideString(u"c"));
  // Growing from two elements to three adds an empty string at the end.
  EXPECT_EQ(array.SetCount(3), 3);
  EXPECT_EQ(Elements(array), (std::vector<std::u16string>{u"b", u"a", u""}));
}

TEST(StringArray, WrappedArrayIsSharedThroughHolders) {
  using SharedArray = Qv::LWrapper<StringArray>;
  Qv::RCPtr<SharedArray> shared(new SharedArray);
  shared->Split(u"a;b", u";", false, false);
  // Building a const holder from the shared one raises the reference count to 2, as checked below.
  const Qv::ConstRCPtr<SharedArray> reader(shared);
  EXPECT_EQ(reader->GetCount(), 2u);
  EXPECT_EQ(reader->Find(u"B", false, 0), 1);
  EXPECT_EQ(shared->GetRefCount(), 2);
}

}  // namespace
}  // namespace QvTests
