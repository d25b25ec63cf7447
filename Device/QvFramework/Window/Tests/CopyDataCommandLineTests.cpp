/*
 * Tests Qv::CommandLineFromCopyData. It accepts only identifier 1125 and a block that ends in a
 * zero within its size, and it cuts the text at the first zero. It reads the bytes as UTF-8, with
 * U+FFFD for each ill-formed piece, and refusals come back as no value rather than an empty
 * string.
 */
#include "Device/QvFramework/Window/CopyDataCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

TEST(CopyDataCommandLineTest, TakesOnlyZeroEndedBlocksOfTheCommandLineIdentifier) {
  const struct {
    const char* name;
    ULONG_PTR identifier;
    std::string block;
    std::optional<std::u16string> expected;
  } cases[] = {
      {"command line", 1125, std::string("-open x\0", 8), u"-open x"},
      {"other identifier", 1124, std::string("-open x\0", 8), std::nullopt},
      {"no zero at the end", 1125, "-open x", std::nullopt},
      {"empty", 1125, "", std::nullopt},
      {"only the zero", 1125, std::string("\0", 1), u""},
      {"stops at the first zero", 1125, std::string("a\0b\0", 4), u"a"},
      {"ill-formed UTF-8", 1125, std::string("a\xFF\xC3\0", 4), u"a\uFFFD\uFFFD"},
      {"well-formed UTF-8", 1125, std::string("\xC3\xA9\xF0\x9D\x84\x9E\0", 7), u"\u00E9\U0001D11E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is the string's own length, so a literal built as std::string(text, n) brings its
    // trailing zero into the block, while a plain literal does not.
    EXPECT_EQ(Qv::CommandLineFromCopyData(c.identifier, static_cast<DWORD>(c.block.size()), c.block.data()), c.expected);
  }
  // A null pointer with a nonzero size is refused.
  EXPECT_EQ(Qv::CommandLineFromCopyData(1125, 4, nullptr), std::nullopt);
}

// The sender's block is only its size long: nothing past it is read, whatever follows in memory.
TEST(CopyDataCommandLineTest, ReadsNothingPastTheBlocksSize) {
  // Exactly three bytes are allocated, so no zero lies past the block for the function to find.
  const auto exact = std::make_unique<char[]>(3);
  std::copy_n("abc", 3, exact.get());
  EXPECT_EQ(Qv::CommandLineFromCopyData(1125, 3, exact.get()), std::nullopt) << "the block does not end in 0";
  // Here a zero does follow in memory, and only the size passed decides whether it belongs to the
  // block.
  const char memory[] = {'a', 'b', 'c', '\0'};
  EXPECT_EQ(Qv::CommandLineFromCopyData(1125, 3, memory), std::nullopt);
  EXPECT_EQ(Qv::CommandLineFromCopyData(1125, 4, memory), u"abc");
}

}  // namespace
