#include "Platform/Mfc/WinApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(WinAppTest, ProfileBytesComeBackAsWrittenOnlyOnceARegistryKeyIsSet) {
  CWinApp application(u"Panel");
  EXPECT_EQ(AfxGetApp(), &application);
  const BYTE bytes[] = {1, 0, 2, 0xFF};
  std::unique_ptr<BYTE[]> read;
  UINT size = 7;
  EXPECT_FALSE(application.WriteProfileBinary(u"Section", u"Entry", bytes, sizeof bytes)) << "no registry key yet";
  application.SetRegistryKey(u"KestrelProfileTest");
  EXPECT_FALSE(application.GetProfileBinary(u"Section", u"Entry", read, size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(application.WriteProfileBinary(u"Section", u"Entry", bytes, sizeof bytes));
  ASSERT_TRUE(application.GetProfileBinary(u"Section", u"Entry", read, size));
  ASSERT_EQ(size, sizeof bytes);
  for (UINT i = 0; i < size; ++i) EXPECT_EQ(read[i], bytes[i]) << "byte " << i;
  EXPECT_FALSE(application.GetProfileBinary(u"Other", u"Entry", read, size));
}

TEST(WinAppTest, TheApplicationIsPublishedWhileItLives) {
  { CWinApp application(u"Panel"); }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
