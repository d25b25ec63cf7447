/*
 * Checks the control filter view against DriverOnKestrel, started with hardware id
 * USB\KESTREL_REPORT on a reset registry. The tests cover the view's lines and their identical
 * output in a 32-bit thread, a session that sets a rate and sees both events up to an unplug, and
 * the text once no control filter exists.
 */
#include "Demo/Views/ControlFilterView.h"

#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Registry/RegistryStore.h"

#include <string>

namespace {

class ControlFilterViewTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(u"USB\\KESTREL_REPORT"), STATUS_SUCCESS);
  }

  void TearDown() override {
    // Resets the width so a test's switch to 32 bits never carries into the next test.
    Platform::Ks::SetThreadIs32Bit(false);
    driver.Stop();
    KernelTest::TearDown();
  }

  DriverOnKestrel driver;
};

TEST_F(ControlFilterViewTest, ShowsTheKestrelsAnswersAlikeToBothWidths) {
  const std::string text = ViewControlFilter();
  const char* const lines[] = {
      "descriptor: 8 inputs, 4 outputs, product 0x0101, name \"Kestrel\"\n",
      "  input groups: line line line line line line line line\n",
      "version: 7 0 0 3507 0 ",
      "clock selection: 0 1 0\n",
      "rate state: configuration 1, 6 rates, current index 0, locked index -1\n",
      "  rate 5: 192000 Hz (configuration 1)\n",
      "device flag (17): ",
      "engine flag (18): ",
      "value (20): 0\n",
      "status block: 0 bytes set\n",
      "input levels:",
      // Each output channel plays its own client channel at unity.
      "matrix rows 0-3, columns 0-3: 1.0 0.0 0.0 0.0 | 0.0 1.0 0.0 0.0 | 0.0 0.0 1.0 0.0 | 0.0 0.0 0.0 1.0\n",
  };
  // Lines are matched as substrings; those ending at a colon leave their values open.
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // In a 32-bit thread the whole view must match the 64-bit text byte for byte.
  Platform::Ks::SetThreadIs32Bit(true);
  EXPECT_EQ(ViewControlFilter(), text);
}

TEST_F(ControlFilterViewTest, SessionSetsTheNextRateAndSeesBothEvents) {
  // The callback unplugs the device partway through, and the session's own lines are compared as
  // the text's tail.
  const std::string text = ShowControlFilterSession([this] { driver.pnp.SurpriseRemove(driver.device); });
  const std::string session =
      "device event: enabled\n"
      "notification event (id 7): registered\n"
      "set rate 48000 Hz (id 4): done\n"
      "device event: set\n"
      "rate state: configuration 1, 6 rates, current index 1, locked index -1\n"
      "unplugged\n"
      "notification event: set\n";
  // Guards the substr below, which throws when its start lies past the end of a shorter text.
  ASSERT_GE(text.size(), session.size()) << text;
  EXPECT_EQ(text.substr(text.size() - session.size()), session) << text;
  EXPECT_NE(text.find("descriptor: 8 inputs, 4 outputs, product 0x0101, name \"Kestrel\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  rate 1: 48000 Hz (configuration 1)\n"), std::string::npos) << text;
  // After the surprise removal, the view finds no control filter.
  EXPECT_EQ(ViewControlFilter(), "Control filter: none\n") << "the unplugged device's filter is gone";
}

TEST_F(ControlFilterViewTest, SaysSoWithoutAControlFilter) {
  driver.pnp.SurpriseRemove(driver.device);
  EXPECT_EQ(ViewControlFilter(), "Control filter: none\n");
}

}  // namespace
