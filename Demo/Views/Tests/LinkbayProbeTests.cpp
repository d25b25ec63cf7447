#include "Demo/Views/LinkbayProbe.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A text the probe writes, as a file in memory.
class Capture {
 public:
  Capture() : m_file(open_memstream(&m_text, &m_size)) {}
  ~Capture() {
    std::fclose(m_file);
    std::free(m_text);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* File() const { return m_file; }
  std::string Text() {
    std::fflush(m_file);
    return std::string(m_text, m_size);
  }

 private:
  char* m_text = nullptr;
  size_t m_size = 0;
  std::FILE* const m_file;
};

// The probe over the installed library stand-in, named in the registry as the installer leaves it.
class LinkbayProbeTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  void SetUp() override {
    InstalledLinkbay::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    Platform::Win32::SetProcessIs32Bit(true);
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
  }
  void TearDown() override {
    Platform::Win32::SetProcessIs32Bit(false);
    InstalledLinkbay::TearDown();
  }

  // Long enough for the stand-in's thread on a loaded machine; the refusals never wait for it.
  static constexpr DWORD WaitMs = 30000;
  Capture out;
  Capture err;
};

TEST_F(LinkbayProbeTest, ASessionShowsTheDeviceItsValuesAndTheRateEcho) {
  EXPECT_EQ(Demo::RunLinkbayProbe(out.File(), err.File(), WaitMs), 0) << err.Text();
  const std::string shown = out.Text();
  for (const char* expected : {"device 0: id", "connect: 0", "batch 1:", "set sample rate 96000: 0", "batch 2:"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << " in\n" << shown;
  }
  EXPECT_EQ(err.Text(), "");
}

// Each refusal stops the probe at once with its reason, where it used to wait for a batch for ever.
TEST_F(LinkbayProbeTest, ARefusalStopsTheProbeWithItsReason) {
  const struct {
    const char* name;
    bool refuseConnect;
    bool unplugged;
    const char* reason;
  } cases[] = {{"refused connection", true, false, "the library refused the connection to device 0 (-1)\n"},
               {"no device", false, true, "no device found\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(1, false);
    setFailures(c.refuseConnect, 1, 0, 0);
    if (c.unplugged) plug(0, false);
    Capture caseErr;
    EXPECT_EQ(Demo::RunLinkbayProbe(out.File(), caseErr.File(), WaitMs), 1);
    EXPECT_EQ(caseErr.Text(), c.reason);
  }
}

}  // namespace
