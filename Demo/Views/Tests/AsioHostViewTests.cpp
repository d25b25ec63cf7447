/*
 * Checks the ASIO host view on the AsioMachineTest fixture. The tests cover the driver list and
 * the figures the driver reports at each wire width, the Panel's own figures, and what the driver
 * reports with no hardware.
 */
#include "Demo/Views/AsioHostView.h"

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"

#include <string>

namespace {

class AsioHostViewTest : public AsioTesting::AsioMachineTest {};

TEST_F(AsioHostViewTest, ListsTheDriverAndShowsWhatItReportsToBothWidths) {
  // The same body runs once for each width, with wire32 telling BringUp which one.
  ForBothWidths([&](bool wire32) {
    BringUp(2, wire32);
    const std::vector<Demo::AsioDriverEntry> drivers = Demo::ListAsioDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].description, "Kestrel ASIO");
    EXPECT_EQ(drivers[0].classId, AsioTesting::DriverClassId);
    const std::string text = Demo::ViewAsioDriver(drivers[0].classId);
    // Lines are matched as substrings, so the sample rate's value is left open.
    for (const char* line : {"init: true\n", "name: Kestrel ASIO\n", "version: 3507\n", "error text: \"\"\n",
                             "channels: 16 inputs, 8 outputs\n", "sample rate: "}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
  });
}

TEST_F(AsioHostViewTest, ShowsThePanelsFiguresAndWhyTheyAreNotTheDrivers) {
  BringUp(1);
  const std::string text = Demo::ViewPanelDevice(linkbay_);
  for (const char* line : {"panel view: sample rate 48000 Hz, buffer sizes 64 to 4096 in powers of two\n",
                           "ASIO rates and buffer sizes are the driver's"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(AsioHostViewTest, ShowsTheDriverWithoutHardware) {
  // The driver is installed without BringUp, so it initializes with no device and reports zero
  // channels.
  InstallDriver();
  const std::string text = Demo::ViewAsioDriver(AsioTesting::DriverClassId);
  for (const char* line : {"init: false\n", "name: Kestrel ASIO\n", "version: 0\n",
                           "error text: \"No hardware was found.\"\n", "channels: 0 inputs, 0 outputs\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
