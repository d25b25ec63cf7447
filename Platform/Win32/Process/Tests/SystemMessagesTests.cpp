/*
 * Checks that FormatMessageW hands back allocated system texts with their lengths, that LocalFree
 * releases them without leaking a block, and that unknown codes or unsupported flags yield
 * nothing.
 */
#include "Platform/Win32/Process/SystemMessages.h"

#include "Platform/Win32/Process/GlobalMemory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemMessages, SystemTextOfACodeComesInAnAllocatedBlockEndingInALineBreak) {
  const size_t blocksBefore = Platform::Win32::GlobalBlockCount();
  const struct {
    DWORD code;
    std::u16string text;
  } cases[] = {{6, u"The handle is invalid.\r\n"},
               {127, u"The specified procedure could not be found.\r\n"},
               {2000, u"The pixel format is invalid.\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    LPWSTR message = nullptr;
    // The pointer's address goes in cast as the buffer, which is the ALLOCATE_BUFFER convention;
    // 0x400 is passed as the language but never looked at.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, c.code,
                                        0x400, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::u16string(message), c.text);
    // The length counts the line break but not the terminator.
    EXPECT_EQ(length, c.text.size());
    EXPECT_EQ(LocalFree(message), nullptr);
  }
  EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocksBefore);
}

TEST(SystemMessages, UnknownCodeOrUnsupportedFlagsGiveNoMessage) {
  LPWSTR message = nullptr;
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 0x7FFF, 0,
                           reinterpret_cast<LPWSTR>(&message), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(message, nullptr);
  WCHAR buffer[64] = {};
  // Without ALLOCATE_BUFFER the call is refused, even with a real buffer.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 6, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
