/*
 * Checks what the driver's controlPanel() does. If a window of the panel's class already exists,
 * it is shown and brought to the foreground and nothing is started. Otherwise the program named by
 * the SoftwarePath and ControlPanelApp text values is started by its absolute path. A missing
 * value, a relative folder or a path too long to fit starts nothing, and the call still returns
 * ASE_OK. Each test writes those values in the driver key's 32-bit view and places the program
 * file, so a start would succeed. It then calls controlPanel() and reads the record of started
 * processes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Platform/Win32/Modules/Processes.h"
#include "Platform/Win32/Windows/Windows.h"

namespace {

using AsioTesting::AsioMachineTest;
using Platform::Win32::StartedProcess;
using Platform::Win32::TakeStartedProcesses;

// The window class the driver searches for; a test creates a window of this class to play a panel
// that is already running.
constexpr const char16_t* PanelClass = u"{56741447-a527-415f-bdb6-8538c7e05d71}_ControlPanel";

class ControlPanelTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    // Empties the record of started processes, so each test's TakeStartedProcesses() sees only the
    // starts its own calls caused.
    TakeStartedProcesses();
  }


  // A text value of the driver key in the 32-bit view, where the installer writes the panel's.
  static void WriteDriverText(const char* name, const std::string& text) {
    HKEY key = nullptr;
    // ASSERT_EQ inside a void helper returns only from this helper, so a failed open here does not
    // stop the calling test.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, AsioTesting::AsioDriverKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, so the stored REG_SZ value is a terminated string.
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // An empty file at a Windows path, so that starting it would succeed.
  void PlaceProgram(const std::string& windowsPath) const {
    const std::filesystem::path host = Host(Platform::ToUtf16(windowsPath));
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "panel";
  }
};

TEST_F(ControlPanelTest, ARunningPanelIsBroughtForwardAndNothingStarts) {
  IASIO* driver = OpenDriver();
  WriteDriverText("SoftwarePath", "C:\\Program Files\\Orvanta");
  WriteDriverText("ControlPanelApp", "Panel.exe");
  PlaceProgram("C:\\Program Files\\Orvanta\\Panel.exe");
  // A visible window of another class takes the foreground first, so the later foreground check
  // can only pass if controlPanel() moved it to the panel.
  HWND other = CreateWindowExW(0, u"OtherProgram", u"Other", WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  // Style 0 leaves the panel hidden; IsWindowVisible afterwards shows that controlPanel() showed
  // it and did not just raise it.
  HWND panel = CreateWindowExW(0, PanelClass, u"Kestrel", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(panel, nullptr);
  SetForegroundWindow(other);
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(GetForegroundWindow(), panel);
  // The program file exists, so an empty record means no start was tried, not that one failed.
  EXPECT_TRUE(TakeStartedProcesses().empty());
  DestroyWindow(panel);
  DestroyWindow(other);
  driver->Release();
}

// The program is named on its own and quoted in the command line: started from its command line
// alone, "C:\Program Files\..." would start "C:\Program" with the rest as arguments.
TEST_F(ControlPanelTest, StartsThePanelByItsAbsolutePathWithAQuotedCommandLine) {
  IASIO* driver = OpenDriver();
  WriteDriverText("SoftwarePath", "C:\\Program Files\\Orvanta");
  WriteDriverText("ControlPanelApp", "Panel.exe");
  PlaceProgram("C:\\Program Files\\Orvanta\\Panel.exe");
  // A file at "C:\Program" exists, so a command line split at the first space would have something
  // to start and the wrong record would show up.
  PlaceProgram("C:\\Program");
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_EQ(TakeStartedProcesses(), (std::vector<StartedProcess>{{"C:\\Program Files\\Orvanta\\Panel.exe",
                                                                  "\"C:\\Program Files\\Orvanta\\Panel.exe\""}}));
  driver->Release();
}

// The first call runs with no ControlPanelApp value. The same driver object then starts the panel
// once the value is written, so the failed read was not kept.
TEST_F(ControlPanelTest, AMissingValueStartsNothingAndIsReadAgain) {
  IASIO* driver = OpenDriver();
  WriteDriverText("SoftwarePath", "C:\\Program Files\\Orvanta");
  PlaceProgram("C:\\Program Files\\Orvanta\\Panel.exe");
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_TRUE(TakeStartedProcesses().empty());
  WriteDriverText("ControlPanelApp", "Panel.exe");
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_EQ(TakeStartedProcesses().size(), 1u) << "the registry is read again after a failed read";
  driver->Release();
}

// A relative path would be found from the host's current folder; a cut one names another file.
TEST_F(ControlPanelTest, ARelativePathOrOneThatDoesNotFitStartsNothing) {
  // The folder is 3 + 247 = 250 characters; joined with a backslash and the 9-character
  // "Panel.exe" it makes a 260-character path.
  const std::string longFolder = "C:\\" + std::string(247, 'p');
  const struct {
    const char* name;
    std::string folder;
    std::string file;
  } cases[] = {
      {"relative folder", "Program Files\\Orvanta", "Panel.exe"},
      {"folder without drive", "\\Program Files\\Orvanta", "Panel.exe"},
      {"260 bytes with the terminator", longFolder, "Panel.exe"},
  };
  IASIO* driver = OpenDriver();
  // One driver object serves every case. Each case overwrites both values and places the file, so
  // only the path's shape can keep the panel from starting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDriverText("SoftwarePath", c.folder);
    WriteDriverText("ControlPanelApp", c.file);
    PlaceProgram(c.folder + "\\" + c.file);
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(TakeStartedProcesses().empty());
  }
  // One character shorter: 249 + 1 + 9 = 259 characters, which with the terminator fill 260 bytes.
  WriteDriverText("SoftwarePath", longFolder.substr(0, longFolder.size() - 1));
  PlaceProgram(longFolder.substr(0, longFolder.size() - 1) + "\\Panel.exe");
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_EQ(TakeStartedProcesses().size(), 1u) << "259 bytes and the terminator fit";
  driver->Release();
}

}  // namespace
