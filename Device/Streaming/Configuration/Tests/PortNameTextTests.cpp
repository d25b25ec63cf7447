/*
 * Checks the port-name text helpers against tables of cases. Trim and Normalise are compared on
 * whitespace, underscores and case. StartsWithWord is checked on which characters may end a
 * matched word. PoolString is checked on joining, moving and running out of pool.
 */
#include "Device/Streaming/Configuration/PortNameText.h"

#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using PortNameTextTest = Platform::Kernel::Testing::KernelTest;

// Trim strips both ends and folds each run of white space, \v and \f included, into one space.
// Normalise also folds underscores and lowers only A to Z, so "_ACME_" becomes "acme".
TEST_F(PortNameTextTest, TrimFoldsWhiteSpaceRuns) {
  struct Case {
    std::u16string text;
    std::u16string trimmed;
    std::u16string normalised;
  } cases[] = {
      {u"Kestrel", u"Kestrel", u"kestrel"},
      {u"  Kestrel  MIDI\t\r\nOut ", u"Kestrel MIDI Out", u"kestrel midi out"},
      {u"acme__keys", u"acme__keys", u"acme keys"},
      {u"_ACME_", u"_ACME_", u"acme"},
      {u"\v\f", u"", u""},
      {u"", u"", u""},
      {u"Ünïcode ÄB", u"Ünïcode ÄB", u"Ünïcode Äb"},  // only A-Z are lowered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(std::u16string(Trim(c.text.c_str()).Text()), c.trimmed);
    EXPECT_EQ(std::u16string(Normalise(c.text.c_str()).Text()), c.normalised);
  }
  EXPECT_TRUE(Trim(nullptr).IsEmpty());
}

// The prefix matches only when it is followed by the end of the text or by one of space, '(', '-',
// '/', ':' or '['. A letter or '.' after it fails. Matching is case-sensitive, and an empty prefix
// never matches.
TEST_F(PortNameTextTest, StartsWithWordNeedsAWordBoundary) {
  struct Case {
    const char16_t* text;
    const char16_t* prefix;
    bool starts;
  } cases[] = {
      {u"kestrel", u"kestrel", true},      {u"kestrel midi", u"kestrel", true}, {u"kestrel(2)", u"kestrel", true},
      {u"kestrel-2", u"kestrel", true},    {u"kestrel/a", u"kestrel", true},    {u"kestrel:a", u"kestrel", true},
      {u"kestrel[a]", u"kestrel", true},   {u"kestrels", u"kestrel", false},    {u"kestrel.", u"kestrel", false},
      {u"kes", u"kestrel", false},         {u"", u"kestrel", false},            {u"kestrel", u"", false},
      {u"Kestrel", u"kestrel", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " / " +
                 std::string(c.prefix, c.prefix + std::char_traits<char16_t>::length(c.prefix)));
    EXPECT_EQ(StartsWithWord(c.text, c.prefix), c.starts);
  }
  EXPECT_FALSE(StartsWithWord(nullptr, u"a"));
}

TEST_F(PortNameTextTest, PoolStringsJoinAndOwnTheirText) {
  PoolString joined = PoolString::Join(u"Kestrel", u" ", u"Port 1");
  EXPECT_EQ(std::u16string(joined.Text()), u"Kestrel Port 1");
  // A null last part adds nothing, separator included: the result is only "Kestrel".
  EXPECT_EQ(std::u16string(PoolString::Join(u"Kestrel", u" ", nullptr).Text()), u"Kestrel");
  PoolString moved = std::move(joined);
  EXPECT_EQ(joined.Get(), nullptr);
  EXPECT_EQ(std::u16string(moved.Text()), u"Kestrel Port 1");
  // The temporary from the second Join is gone by this point and the move hands its block over, so
  // one block remains under the tag.
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(ParserStringTag).blocks, 1u);
}

TEST_F(PortNameTextTest, ExhaustedPoolGivesEmptyText) {
  // With the pool failing, a copy holds no pointer and reads as empty, and Trim gives empty text
  // rather than failing.
  Platform::Kernel::FailPoolAllocations(ParserStringTag, 2);
  PoolString copy = PoolString::Copy(u"Kestrel");
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_TRUE(Trim(u"Kestrel").IsEmpty());
}

}  // namespace
