/*
 * Checks that GuidLiteral, evaluated as a constant, and ParseGuid build the same GUID field by
 * field. It also checks that FormatGuid and FormatGuidWide write the braced form in lower case, or
 * in upper case when asked, and that ParseGuid refuses malformed text while accepting text without
 * braces.
 */
#include "Platform/Base/Guid.h"

#include <gtest/gtest.h>

namespace {

// Declared constexpr, so GuidLiteral is also checked as a constant expression.
constexpr GUID ControlFilterReference = Platform::GuidLiteral("56741447-A527-415F-BDB6-8538C7E05D71");

TEST(Guid, LiteralAndParserAgreeOnEveryField) {
  auto parsed = Platform::ParseGuid("{56741447-a527-415f-bdb6-8538c7e05d71}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, ControlFilterReference);
  // Data1 holds the first eight hex digits, and Data2 and Data3 the next two groups. Data4 takes
  // the last two groups byte by byte: first 0xBD from "bdb6", last 0x71.
  EXPECT_EQ(ControlFilterReference.Data1, 0x56741447u);
  EXPECT_EQ(ControlFilterReference.Data2, 0xA527);
  EXPECT_EQ(ControlFilterReference.Data3, 0x415F);
  EXPECT_EQ(ControlFilterReference.Data4[0], 0xBD);
  EXPECT_EQ(ControlFilterReference.Data4[7], 0x71);
}

TEST(Guid, FormatsInRegistryFormBothCases) {
  EXPECT_EQ(Platform::FormatGuid(ControlFilterReference), "{56741447-a527-415f-bdb6-8538c7e05d71}");
  EXPECT_EQ(Platform::FormatGuid(ControlFilterReference, true), "{56741447-A527-415F-BDB6-8538C7E05D71}");
  EXPECT_EQ(Platform::FormatGuidWide(ControlFilterReference), u"{56741447-a527-415f-bdb6-8538c7e05d71}");
}

TEST(Guid, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "{56741447-a527-415f-bdb6-8538c7e05d71",   // missing brace
      "56741447-a527-415f-bdb6-8538c7e05d7",     // short
      "56741447-a527-415f-bdb6x8538c7e05d71",    // dash replaced
      "5674144g-a527-415f-bdb6-8538c7e05d71",    // not hex
      "(56741447-a527-415f-bdb6-8538c7e05d71)",  // wrong brackets
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Platform::ParseGuid(text).has_value());
  }
  // Text without braces parses, as do upper-case hex digits and UTF-16 input.
  EXPECT_TRUE(Platform::ParseGuid(u"56741447-A527-415F-BDB6-8538C7E05D71").has_value());
}

}  // namespace
