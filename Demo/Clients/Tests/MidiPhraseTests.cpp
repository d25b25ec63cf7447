// The demo's MIDI run on the whole driver and the simulated Kestrel: what the render pin is given
// reaches the device as USB-MIDI packets, and what the device sends comes out of the capture pin
// with its time.
#include "Demo/Clients/MidiPhrase.h"

#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"

#include <vector>

namespace {

using Bytes = std::vector<UCHAR>;

class MidiPhraseTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
  }
  void TearDown() override {
    driver.Stop();
    Platform::Kernel::RunPending();
    KernelTest::TearDown();
  }

  DriverOnKestrel driver;
};

TEST_F(MidiPhraseTest, TheChordAndSysExReachTheDeviceAndThePhraseComesBackTimed) {
  const MidiPhraseResult result = RunMidiPhrase(driver.device, *driver.simulated);
  ASSERT_EQ(result.Error, 0u);
  const Bytes expected = {0x09, 0x90, 0x3C, 0x64, 0x09, 0x90, 0x40, 0x64, 0x09, 0x90, 0x43, 0x64,  // the chord
                          0x04, 0xF0, 0x7D, 0x01, 0x04, 0x02, 0x03, 0x04, 0x04, 0x05, 0x06, 0x07,  // the SysEx
                          0x05, 0xF7, 0x00, 0x00,
                          0x08, 0x80, 0x3C, 0x00, 0x08, 0x80, 0x40, 0x00, 0x08, 0x80, 0x43, 0x00};
  EXPECT_EQ(result.DevicePackets, expected);
  ASSERT_EQ(result.Phrase.size() * 4, result.PhrasePackets.size());
  const ULONG sentAtMs[] = {10, 250, 260, 500, 510, 900};
  for (size_t i = 0; i < result.Phrase.size(); ++i) {
    SCOPED_TRACE(i);
    const UCHAR* packet = &result.PhrasePackets[i * 4];
    EXPECT_EQ(result.Phrase[i].Bytes, Bytes(packet + 1, packet + 4));
    // The engine stamps a message back by the MIDI input's latency, a few milliseconds; the gaps
    // between messages are kept to the millisecond.
    EXPECT_NEAR(static_cast<double>(result.Phrase[i].DeltaMs), sentAtMs[i], 3.0);
    EXPECT_NEAR(static_cast<double>(result.Phrase[i].DeltaMs - result.Phrase[0].DeltaMs), sentAtMs[i] - sentAtMs[0],
                1.0);
  }
}

}  // namespace
