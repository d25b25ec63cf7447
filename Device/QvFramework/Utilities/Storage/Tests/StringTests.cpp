/*
 * Exercises WideString and NarrowString, strings that keep their text in reference-counted buffers
 * that copies share. Empty strings share the one buffer from GetEmpty, and copies of unlocked
 * strings share a buffer, while Lock and ReplaceAny first give the changed string a buffer of its
 * own. Lock hands out a private writable buffer of a chosen capacity; while it lasts, copies take
 * their own exactly sized buffers and edits grow the buffer as needed, and Unlock trims it back to
 * the length plus a terminator. The remaining tests cover editing, searching, comparing and case
 * mapping, strings built over raw byte buffers, and copying from two threads.
 */
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include "Device/QvFramework/Utilities/Storage/BufferT.h"

#include <cstring>
#include <thread>
#include <vector>

namespace QvTests {

// Default, empty and null construction all point at the shared empty buffer.
TEST(String, EmptyStringsShareOneBufferExceptTheZeroCharacter) {
  WideString a;
  WideString b(u"");
  WideString c(static_cast<const WCHAR*>(nullptr));
  const WideString& empty = WideString::GetEmpty();
  for (const WideString* s : {&a, &b, &c}) {
    EXPECT_EQ(s->GetBuffer(), empty.GetBuffer());
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->GetLength(), 0u);
  }
  // The zero-character constructor makes a one-unit buffer of its own that is still empty by
  // length, while a single letter takes two units: the letter and its terminator.
  WideString zero(u'\0');
  EXPECT_NE(zero.GetBuffer(), empty.GetBuffer());
  EXPECT_EQ(BufferUnits(zero), 1u);
  EXPECT_TRUE(zero.IsEmpty());
  WideString letter(u'x');
  EXPECT_EQ(BufferUnits(letter), 2u);
  EXPECT_EQ(letter, u"x");
  EXPECT_EQ(NarrowString().GetBuffer(), NarrowString::GetEmpty().GetBuffer());
}

TEST(String, NormalStringsHaveExactBuffersAndShareThemOnCopy) {
  WideString text(u"abc");
  EXPECT_EQ(BufferUnits(text), 4u);
  EXPECT_EQ(text.GetLength(), 3u);
  WideString copy(text);
  WideString assigned;
  assigned = text;
  EXPECT_EQ(copy.GetBuffer(), text.GetBuffer());
  EXPECT_EQ(assigned.GetBuffer(), text.GetBuffer());
  // Three strings hold the buffer: text, copy and assigned.
  EXPECT_EQ(text.GetBuffer()->GetRefCount(), 3);
}

TEST(String, CopyingALockedStringCopiesItsText) {
  WideString locked(u"abc");
  WCHAR* text = locked.Lock(10);
  ASSERT_NE(text, nullptr);
  // A locked buffer is never shared: copying or assigning from it makes a new buffer sized to the
  // text, 4 units for abc, so the locked buffer's count stays 1.
  WideString copy(locked);
  WideString assigned;
  assigned = locked;
  for (const WideString* s : {&copy, &assigned}) {
    EXPECT_NE(s->GetBuffer(), locked.GetBuffer());
    EXPECT_EQ(*s, u"abc");
    EXPECT_EQ(BufferUnits(*s), 4u) << "a copy is a normal, exactly sized string";
  }
  EXPECT_EQ(locked.GetBuffer()->GetRefCount(), 1);
}

TEST(String, LockGivesAPrivateBufferAndUnlockTrimsIt) {
  WideString text(u"abc");
  // Lock(0) keeps the current size, 4 units for abc, and returns a pointer that writes in place.
  WCHAR* data = text.Lock(0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(BufferUnits(text), 4u);
  data[0] = u'x';
  data[1] = u'y';
  data[2] = 0;
  // While locked, the length is found by scanning for the first zero, so the zero written at index
  // 2 shortens it to 2.
  EXPECT_EQ(text.GetLength(), 2u) << "a locked string's length is measured";
  EXPECT_EQ(text.Lock(5), nullptr) << "already locked";
  // Unlock answers 0 when it unlocks and trims the buffer to 3 units for xy; a second Unlock
  // answers 1 because nothing is locked.
  EXPECT_EQ(text.Unlock(), 0);
  EXPECT_EQ(text, u"xy");
  EXPECT_EQ(BufferUnits(text), 3u);
  EXPECT_EQ(text.Unlock(), 1);
}

TEST(String, LockingASharedBufferLeavesTheOtherStringAlone) {
  WideString original(u"shared");
  WideString writer(original);
  // Locking a buffer that two strings share first gives writer its own copy, so writing through
  // data cannot reach original.
  WCHAR* data = writer.Lock(0);
  EXPECT_NE(writer.GetBuffer(), original.GetBuffer());
  data[0] = u'S';
  writer.Unlock();
  EXPECT_EQ(original, u"shared");
  EXPECT_EQ(writer, u"Shared");
}

TEST(String, LockKeepsTheFirstCapacityMinusOneUnits) {
  struct Case {
    ULONG capacity;
    const WCHAR* expected;
  } cases[] = {
      {1, u""},
      {3, u"ab"},
      {4, u"abc"},
      {9, u"abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    WideString text(u"abcdef");
    // Lock(capacity) sizes the buffer to exactly capacity units and keeps at most capacity minus
    // one units of text, followed by a zero. Capacity 3 keeps ab, while 9 exceeds the 7 units that
    // abcdef needs and keeps it whole in a 9-unit buffer.
    WCHAR* data = text.Lock(c.capacity);
    EXPECT_EQ(BufferUnits(text), c.capacity);
    EXPECT_EQ(data[c.capacity - 1], 0);
    EXPECT_EQ(text, c.expected);
    text.Unlock();
    EXPECT_EQ(text, c.expected);
  }
  // Locking to 1 empties the text, and unlocking an empty string moves it back onto the shared
  // empty buffer.
  WideString emptied(u"abc");
  emptied.Lock(1);
  emptied.Unlock();
  EXPECT_EQ(emptied.GetBuffer(), WideString::GetEmpty().GetBuffer()) << "an empty unlocked string shares";
}

// A locked buffer holds its capacity: a longer text makes it grow instead of running past it.
TEST(String, AssigningALongTextToALockedStringGrowsItsBuffer) {
  const WCHAR* longText = u"a text much longer than the capacity";
  // Thirty-six units, so the grown buffer needs at least 37 while locked and exactly 37 once
  // Unlock trims it.
  const ULONG longLength = 36;
  struct Case {
    const char* name;
    std::function<void(WideString&)> assign;
  } cases[] = {
      {"Assign", [&](WideString& s) { s.Assign(longText, WideString::WholeText); }},
      {"operator=", [&](WideString& s) { s = WideString(longText); }},
      {"AssignNarrow", [](WideString& s) { s.AssignNarrow("a text much longer than the capacity", 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString text;
    // A capacity of 4 holds at most three units, far short of what each way of assigning writes.
    text.Lock(4);
    c.assign(text);
    EXPECT_EQ(text, longText);
    EXPECT_GE(BufferUnits(text), longLength + 1);
    EXPECT_EQ(text.Lock(1), nullptr) << "still locked";
    text.Unlock();
    EXPECT_EQ(BufferUnits(text), longLength + 1);
  }
}

TEST(String, AssignIntoALockedStringWritesInPlace) {
  WideString text;
  WCHAR* data = text.Lock(20);
  // With room in the locked buffer, Assign copies at most 3 units into the same memory, so
  // GetCString still returns the pointer Lock gave.
  text.Assign(u"abcdef", 3);
  EXPECT_EQ(text.GetCString(), data);
  EXPECT_EQ(text, u"abc");
  text.Assign(text.GetCString() + 1, WideString::WholeText);  // its own text
  EXPECT_EQ(text, u"bc");
  // Clear empties the text but keeps the locked 20-unit buffer.
  text.Clear();
  EXPECT_EQ(text.GetCString(), data);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(BufferUnits(text), 20u);
  text.Unlock();
}

// Assign takes at most maxLength units, treats a null source as empty, and leaves an unlocked
// string with an exactly sized buffer.
TEST(String, AssignTakesAtMostMaxLengthUnits) {
  struct Case {
    const WCHAR* text;
    ULONG maxLength;
    const WCHAR* expected;
  } cases[] = {
      {u"abcdef", 3, u"abc"},
      {u"abc", 10, u"abc"},
      {u"abc", 0, u""},
      {nullptr, 5, u""},
  };
  for (const Case& c : cases) {
    WideString text(u"old");
    text.Assign(c.text, c.maxLength);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(BufferUnits(text), text.GetLength() + 1);
  }
}

TEST(String, AppendGrowsALockedStringAndGivesANormalOneAnExactBuffer) {
  WideString normal(u"ab");
  // Appending to an unlocked string leaves an exactly sized buffer, 5 units for abcd; appending an
  // empty string changes nothing, and appending the string to itself doubles it.
  normal += WideString(u"cd");
  EXPECT_EQ(normal, u"abcd");
  EXPECT_EQ(BufferUnits(normal), 5u);
  normal += WideString();
  EXPECT_EQ(normal, u"abcd");
  normal += normal;
  EXPECT_EQ(normal, u"abcdabcd");

  WideString locked(u"ab");
  // Capacity 3 holds only ab, so appending cdef grows the locked buffer to at least 7 units and
  // keeps it locked; after doubling to 12 units of text, Unlock trims the buffer to 13.
  locked.Lock(3);
  locked += WideString(u"cdef");
  EXPECT_EQ(locked.Lock(1), nullptr) << "still locked";
  EXPECT_EQ(locked, u"abcdef");
  EXPECT_GE(BufferUnits(locked), 7u);
  locked += locked;
  EXPECT_EQ(locked, u"abcdefabcdef");
  EXPECT_EQ(locked.Unlock(), 0);
  EXPECT_EQ(BufferUnits(locked), 13u);
  EXPECT_EQ(WideString(u"x") + WideString(u"yz"), u"xyz");
}

TEST(String, SubstringCountsNegativeStartsFromTheEndAndClamps) {
  // A negative start counts from the end, and the run is then cut to the text. With length 6,
  // start -2 becomes 4 and count 5 is cut to 2, giving ef. Start -8 becomes -2, so count 3 covers
  // -2 through 0 and only a survives, while -10 with count 3 ends before the text and gives empty.
  // Count 0xFFFFFFFF from -1 gives f, so the end is cut rather than wrapping.
  const WideString text(u"abcdef");
  struct Case {
    int start;
    ULONG count;
    const WCHAR* expected;
  } cases[] = {
      {-2, 5, u"ef"},  {-8, 3, u"a"},   {-10, 3, u""},   {6, 1, u""},     {0, 0, u""},
      {0, 6, u"abcdef"}, {2, 100, u"cdef"}, {1, 2, u"bc"}, {-6, 1, u"a"}, {-1, 0xFFFFFFFF, u"f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
    EXPECT_EQ(text.Substring(c.start, c.count), c.expected);
  }
  EXPECT_EQ(text.Substring(0, 6).GetBuffer(), text.GetBuffer()) << "the whole text shares";
  EXPECT_EQ(text.SubstringFrom(4), u"ef");
  EXPECT_EQ(text.SubstringFrom(-2), u"ef");
  // A start past the end gives the empty text.
  EXPECT_EQ(text.SubstringFrom(7), u"");
}

TEST(String, InsertAnswersInvalidArgPastTheEnd) {
  struct Case {
    ULONG pos;
    const WCHAR* text;
    QVRESULT result;
    const WCHAR* expected;
  } cases[] = {
      {4, u"d", E_INVALIDARG, u"abc"},
      {3, u"d", 0, u"abcd"},
      {0, u"d", 0, u"dabc"},
      {1, u"XY", 0, u"aXYbc"},
      {1, u"", 0, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    WideString text(u"abc");
    // Insert accepts positions from 0 through the length, and inserting at the length appends; one
    // past it answers E_INVALIDARG and leaves the text as it was. An empty insert answers 0 and
    // changes nothing.
    EXPECT_EQ(text.Insert(c.pos, WideString(c.text)), c.result);
    EXPECT_EQ(text, c.expected);
  }
  WideString limited(u"ab");
  // The count limits how much of the source goes in: 2 units of xyz put xy at position 1.
  EXPECT_EQ(limited.Insert(1, u"xyz", 2), 0);
  EXPECT_EQ(limited, u"axyb");
  NarrowString narrow("ab");
  EXPECT_EQ(narrow.Insert(2, "cd", NarrowString::WholeText), 0);
  EXPECT_EQ(narrow, "abcd");
}

TEST(String, InsertIntoALockedStringKeepsItLocked) {
  WideString text(u"ad");
  // Lock(0) keeps the current size, yet Insert still fits bc, and the second Lock answering
  // nullptr shows the string stayed locked.
  text.Lock(0);
  EXPECT_EQ(text.Insert(1, WideString(u"bc")), 0);
  EXPECT_EQ(text, u"abcd");
  EXPECT_EQ(text.Lock(0), nullptr);
  text.Unlock();
}

// RemoveAll answers the number of removals and resumes after each removed run, so matches never
// overlap: aaa loses one aa and keeps a, and abab loses the ba at index 1 to give ab. An empty
// pattern, or one longer than the text, removes nothing.
TEST(String, RemoveAllScansOnAfterEachRemoval) {
  const struct {
    const WCHAR* text;
    const WCHAR* removed;
    ULONG count;
    const WCHAR* expected;
  } cases[] = {
      {u"a\r\nb\r", u"\r", 2, u"a\nb"}, {u"aaaa", u"aa", 2, u""},   {u"aaa", u"aa", 1, u"a"},
      {u"abab", u"ba", 1, u"ab"},        {u"abc", u"", 0, u"abc"},  {u"abc", u"x", 0, u"abc"},
      {u"", u"a", 0, u""},               {u"abc", u"abcd", 0, u"abc"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << WideString(each.text).ToNarrow().GetCString());
    WideString text(each.text);
    EXPECT_EQ(text.RemoveAll(each.removed), each.count);
    EXPECT_EQ(text, each.expected);
  }
}

// Remove answers true only when pos lies inside the text and pos plus count stays within it. Pos 3
// on abc is refused even with count 0, 2 plus 2 overruns, and count 0xFFFFFFFF is refused rather
// than wrapping; pos 0 with count 0 succeeds and changes nothing.
TEST(String, RemoveRefusesRunsOutsideTheText) {
  struct Case {
    ULONG pos;
    ULONG count;
    bool removed;
    const WCHAR* expected;
  } cases[] = {
      {3, 0, false, u"abc"}, {2, 2, false, u"abc"}, {0, 0xFFFFFFFF, false, u"abc"},
      {1, 1, true, u"ac"},   {0, 3, true, u""},     {0, 0, true, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << ", " << c.count);
    WideString text(u"abc");
    EXPECT_EQ(text.Remove(c.pos, c.count), c.removed);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(String, ReplaceAnyChangesACopyNeverTheSharedBuffer) {
  const WideString original(u"a-b_c");
  WideString text(original);
  // text shares original's buffer, so replacing gives text its own buffer first.
  text.ReplaceAny(u"-_", u' ');
  EXPECT_EQ(text, u"a b c");
  EXPECT_EQ(original, u"a-b_c");
  WideString unchanged(original);
  unchanged.ReplaceAny(u"-_", 0);
  EXPECT_EQ(unchanged.GetBuffer(), original.GetBuffer()) << "a zero replacement changes nothing";
  unchanged.ReplaceAny(u"xyz", u'!');
  EXPECT_EQ(unchanged.GetBuffer(), original.GetBuffer()) << "nothing matched, nothing copied";
}

TEST(String, TrimmingFollowsItsBlankRules) {
  struct Case {
    const WCHAR* text;
    const WCHAR* left;
    const WCHAR* both;
  } cases[] = {
      {u"   ", u"   ", u""},  // a text of blanks only survives TrimLeft, not Trim
      {u" \t\r\nab c \n", u"ab c \n", u"ab c"},
      {u"abc", u"abc", u"abc"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.text)));
    // Trim strips spaces, tabs, carriage returns and line feeds from both ends.
    EXPECT_EQ(WideString(c.text).TrimLeft(), c.left);
    EXPECT_EQ(WideString(c.text).Trim(), c.both);
  }
  // TrimRight with an argument strips only the given units from the end and may leave nothing.
  EXPECT_EQ(WideString(u"a;;").TrimRight(WideString(u";")), u"a");
  EXPECT_EQ(WideString(u";;").TrimRight(WideString(u";")), u"");
  EXPECT_EQ(NarrowString("  x  ").Trim(), "x");
}

TEST(String, TokenizeKeepsTheFirstTokenAndAnswersTheRest) {
  struct Case {
    const WCHAR* text;
    const WCHAR* delimiters;
    const WCHAR* token;
    const WCHAR* rest;
  } cases[] = {
      {u"key:value:x", u":", u"key", u"value:x"},
      {u"key", u":", u"key", u""},
      {u"::key::rest", u":", u"key", u":rest"},
      {u":::", u":", u"", u""},
      {u"", u":", u"", u""},
      {u"a b,c", u" ,", u"a", u"b,c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.text)));
    WideString text(c.text);
    // Tokenize skips leading delimiters, keeps the first token in the string and answers what
    // follows the single delimiter that ends it. So ::key::rest keeps key and answers :rest,
    // because only one of the two colons after key is consumed; a text of delimiters only leaves
    // both parts empty.
    EXPECT_EQ(text.Tokenize(WideString(c.delimiters)), c.rest);
    EXPECT_EQ(text, c.token);
  }
  NarrowString narrow("name=value");
  EXPECT_EQ(narrow.Tokenize(NarrowString("=")), "value");
  EXPECT_EQ(narrow, "name");
}

// Comparing with a null pointer behaves like comparing with the empty text, and a length
// difference in either direction makes strings unequal.
TEST(String, EqualityTreatsNullAsTheEmptyText) {
  EXPECT_TRUE(WideString() == static_cast<const WCHAR*>(nullptr));
  EXPECT_TRUE(WideString() == u"");
  EXPECT_FALSE(WideString(u"a") == static_cast<const WCHAR*>(nullptr));
  EXPECT_FALSE(WideString(u"ab") == u"abc");
  EXPECT_FALSE(WideString(u"abc") == u"ab");
  EXPECT_TRUE(WideString(u"abc").Equals(WideString(u"abc")));
  EXPECT_FALSE(WideString(u"abc") == WideString(u"abd"));
}

TEST(String, OrderingAndSearchWorkByCodeUnit) {
  struct Case {
    const WCHAR* left;
    const WCHAR* right;
    bool less;
    int sensitive;  // sign of CompareTo(right, true)
    int insensitive;
  } cases[] = {
      {u"abc", u"abd", true, -1, -1},  {u"ab", u"abc", true, -1, -1},     {u"abc", u"abc", false, 0, 0},
      {u"B", u"a", true, -1, 1},       {u"Straße", u"STRASSE", false, 1, 1}, {u"\u00c4b", u"\u00e4B", true, -1, 0},
      {u"\uffff", u"a", false, 1, 1},
  };
  // Reduces CompareTo results to -1, 0 or 1 so that only the sign is checked.
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.left)) + " " + testing::PrintToString(WideString(c.right)));
    const WideString left(c.left);
    const WideString right(c.right);
    EXPECT_EQ(left.Less(right), c.less);
    EXPECT_EQ(sign(left.CompareTo(right, true)), c.sensitive);
    EXPECT_EQ(sign(left.CompareTo(right, false)), c.insensitive);
  }
  const WideString text(u"abcabc");
  EXPECT_FALSE(text.Less(text));
  EXPECT_EQ(text.CompareTo(WideString(text), true), 0);
  // Find answers the first index of the pattern, or -1 when it is absent.
  EXPECT_EQ(text.Find(WideString(u"ca")), 2);
  EXPECT_EQ(text.Find(WideString(u"x")), -1);
  EXPECT_EQ(NarrowString("abcabc").Find(NarrowString("bc")), 1);
  // StartsWith is true for the empty prefix and false when the prefix is longer than the text.
  EXPECT_TRUE(text.StartsWith(WideString(u"abc")));
  EXPECT_TRUE(text.StartsWith(WideString()));
  EXPECT_FALSE(text.StartsWith(WideString(u"b")));
  EXPECT_FALSE(WideString(u"ab").StartsWith(WideString(u"abc")));
}

TEST(String, FindFromSearchesAtOrAfterTheStartInsideTheText) {
  // Eight units, a b ESC [ 1 m a b, with ab at indexes 0 and 6.
  const WideString text(u"ab\u001b[1mab");
  const struct {
    const WCHAR* pattern;
    int start;
    LONG found;
  } cases[] = {
      {u"ab", 0, 0},        {u"ab", 1, 6}, {u"ab", 6, 6}, {u"ab", 7, -1},   {u"ab", -3, 0}, {u"\u001b[", 0, 2},
      {u"b\u001b", 2, -1}, {u"", 3, 3},   {u"", 8, 8},   {u"", 9, -1},     {u"abx", 6, -1}, {u"m", 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.pattern)) + " from " + std::to_string(c.start));
    // FindFrom answers a match that starts at or after start, and a negative start searches from
    // 0. So ab from 1 finds 6, and from 7 finds nothing because only b remains. An empty pattern
    // matches at any start up to the length, so a start of 8 finds 8 and 9 finds -1.
    EXPECT_EQ(text.FindFrom(WideString(c.pattern), c.start), c.found);
    // For one-unit patterns, the character overload must agree with the string overload.
    if (WideString(c.pattern).GetLength() == 1) EXPECT_EQ(text.FindFrom(c.pattern[0], c.start), c.found);
  }
  EXPECT_EQ(text.FindFrom(u'a', 1), 6);
  EXPECT_EQ(text.FindFrom(u'x', 0), -1);
  // Searching an empty string finds nothing.
  EXPECT_EQ(WideString().FindFrom(u'a', 0), -1);
  EXPECT_EQ(NarrowString("abcabc").FindFrom(NarrowString("bc"), 2), 4);
  EXPECT_EQ(NarrowString("abcabc").FindFrom('c', 3), 5);
}

TEST(String, CaseMappingIsFixedAndLeavesUtf8SequencesAlone) {
  // WideString maps letters beyond ASCII, such as ü, Å, Σ and Ж, in both directions but leaves ß
  // unchanged. NarrowString maps the ASCII letters and leaves the UTF-8 bytes of ü and ß as they
  // are.
  EXPECT_EQ(WideString(u"Grüße, ÅΣΩ Жж").ToUpper(), u"GRÜßE, ÅΣΩ ЖЖ");
  EXPECT_EQ(WideString(u"Grüße, ÅΣΩ Жж").ToLower(), u"grüße, åσω жж");
  EXPECT_EQ(NarrowString("gr\xC3\xBC\xC3\x9F" "e 1a").ToUpper(), "GR\xC3\xBC\xC3\x9F" "E 1A");
  EXPECT_EQ(NarrowString("MiXeD").ToLower(), "mixed");
}

TEST(String, NarrowStringOverBytesNeverChangesTheBytesOthersSee) {
  using Bytes = Qv::LBufferT<1, 16, 8, char*>;
  // Copies size bytes of a literal into a new buffer; with size 4, abc brings along the literal's
  // terminating zero.
  auto make = [](const char* bytes, ULONG size) {
    Qv::ConstRCPtr<Qv::LIBuffer> buffer = Bytes::Create(size, 0, false);
    std::memcpy(buffer->GetData(), bytes, size);
    return buffer;
  };
  Qv::ConstRCPtr<Qv::LIBuffer> exact = make("abc", 4);
  NarrowString shared(exact);
  EXPECT_EQ(shared.GetBuffer(), exact) << "a buffer already in text form is shared";
  EXPECT_EQ(shared, "abc");

  Qv::ConstRCPtr<Qv::LIBuffer> file = make("line\0rest", 9);
  // An embedded zero ends the text, so the string takes its own copy of line, and the nine source
  // bytes stay as they were.
  NarrowString cut(file);
  EXPECT_EQ(cut, "line");
  EXPECT_NE(cut.GetBuffer(), file);
  EXPECT_EQ(file->GetSize(), 9u);
  EXPECT_EQ(std::memcmp(file->GetData(), "line\0rest", 9), 0);

  Qv::ConstRCPtr<Qv::LIBuffer> unterminated = make("xyz", 3);
  // A buffer that has no terminating zero is copied into a new one that has it, which leaves the
  // source at 3 bytes.
  NarrowString terminated(unterminated);
  EXPECT_EQ(terminated, "xyz");
  EXPECT_EQ(unterminated->GetSize(), 3u) << "the file contents did not grow a terminator";
  // A null buffer gives an empty string.
  EXPECT_TRUE(NarrowString(Qv::ConstRCPtr<Qv::LIBuffer>()).IsEmpty());
}

TEST(String, StringsSharingABufferLiveOnDifferentThreads) {
  const WideString shared(u"shared text");
  // Each of two threads copies and assigns from the same buffer ten thousand times; a final count
  // of 1 after both join shows that every hold taken was released.
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      WideString copy(shared);
      WideString other;
      other = copy;
      ASSERT_EQ(other, u"shared text");
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(shared.GetBuffer()->GetRefCount(), 1);
}

}  // namespace QvTests
