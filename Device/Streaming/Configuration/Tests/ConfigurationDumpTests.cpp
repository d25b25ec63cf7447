/*
 * Checks the text that the configuration records print through the kernel debug output. The debug
 * output is routed into a string, and that string is compared whole against the expected dumps.
 * Each comparison sees only the output of its own Dump call or frame, because the buffer starts
 * empty or is cleared first. The audio test runs a table of channel shapes through one record
 * setup. The MIDI test covers ports with groups, spies and byte-rate limits, and also an empty
 * record. The frame test checks the banner lines printed around the records.
 */
#include "Device/Streaming/Configuration/ConfigurationDump.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Platform/Kernel/Debug.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConfigurationDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every debug message is appended to text_ for the rest of the test; the lambda captures this.
    Platform::Kernel::SetDebugSink([this](std::string_view message) { text_ += message; });
  }
  // An empty sink detaches the lambda, which would otherwise keep pointing at this fixture's text_
  // after the test.
  void TearDown() override { Platform::Kernel::SetDebugSink({}); }

  std::string text_;
};

TEST_F(ConfigurationDumpTest, AudioRecordListsItsChannelsCaptureFirst) {
  const struct {
    const char* shape;
    ULONG captureChannels;
    ULONG renderChannels;
    std::string expected;
  } cases[] = {
      {"both directions", 2, 1,
       "\n\nAudioStreamerConfiguration: 3\n"
       "ConfigurationID: 17\n"
       "NumHardwareCaptureChannels: 2\n"
       "Capture Sample Format: SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN\n"
       "Capture Channel 0 FriendlyName: In 1\n"
       "Capture Channel 1 FriendlyName: In 2\n"
       "NumHardwareRenderChannels: 1\n"
       "Render Sample Format: SAMPLE_FORMAT_AM824\n"
       "Render Channel 0 FriendlyName: In 1\n"
       "The Audio Control Interface number for this Configuration is: 4\n"},
      {"no capture", 0, 1,
       "\n\nAudioStreamerConfiguration: 3\n"
       "ConfigurationID: 17\n"
       "NumHardwareCaptureChannels: 0\n"
       "NumHardwareRenderChannels: 1\n"
       "Render Sample Format: SAMPLE_FORMAT_AM824\n"
       "Render Channel 0 FriendlyName: In 1\n"
       "The Audio Control Interface number for this Configuration is: 4\n"},
  };
  // Both directions take their names from this one array, so the single render channel is also
  // named In 1 in the expected text.
  const PCWSTR names[] = {u"In 1", u"In 2"};
  StreamSegment capture{};
  capture.Format = SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN;
  StreamSegment render{};
  render.Format = SAMPLE_FORMAT_AM824;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    AudioStreamerConfiguration record;
    record.SetConfigurationId(17);
    // The segments are shared across cases; only ChannelCount is rewritten before each record
    // takes them.
    capture.ChannelCount = c.captureChannels;
    render.ChannelCount = c.renderChannels;
    record.SetChannelNames(StreamDirection::Capture, c.captureChannels, names);
    record.SetChannelNames(StreamDirection::Render, c.renderChannels, names);
    record.SetSegments(StreamDirection::Capture, 1, &capture);
    record.SetSegments(StreamDirection::Render, 1, &render);
    // Each case is compared against an empty buffer plus only what Dump prints.
    text_.clear();
    // The first argument is printed after the heading and the second on the closing line. With
    // zero capture channels, the capture format and name lines are left out entirely, as the
    // second case expects.
    record.Dump(3, 4);
    EXPECT_EQ(text_, c.expected);
  }
}

TEST_F(ConfigurationDumpTest, MidiRecordListsPortsWithGroupsAndLimits) {
  MidiStreamerConfiguration record;
  record.SetConfigurationId(0);
  const PCWSTR render[] = {u"Out A", u"Out B"};
  record.SetRenderPorts(2, render);
  const ULONG limits[] = {0, 3125};
  record.SetRenderMaxBytesPerSec(2, limits);
  const PCWSTR capture[] = {u"In"};
  // This gives one real capture port plus two spies. The spies take the render port names and
  // group IDs -201 and -202, while the real port gets 100. The limit of 0 on render port 0 prints
  // as Unlimited.
  record.SetCapturePorts(1, capture, 2, nullptr);
  record.Dump(0);
  EXPECT_EQ(text_,
            "\n\nMidiStreamerConfiguration: 0\n"
            "ConfigurationID: 0\n"
            "HasSpyPorts: True\n"
            "NumCapturePorts: 3\n"
            "CapturePort 0 FriendlyName: In\n"
            "CapturePort 0 GroupID: 100\n"
            "CapturePort 1 FriendlyName: Out A\n"
            "CapturePort 1 GroupID: -201\n"
            "CapturePort 2 FriendlyName: Out B\n"
            "CapturePort 2 GroupID: -202\n"
            "NumRenderPorts: 2\n"
            "RenderPort 0 FriendlyName: Out A\n"
            "RenderPort 0 GroupID: 1\n"
            "RenderPort 0 MaxBytesPerSec: Unlimited\n"
            "RenderPort 1 FriendlyName: Out B\n"
            "RenderPort 1 GroupID: 2\n"
            "RenderPort 1 MaxBytesPerSec: 3125\n");

  text_.clear();
  MidiStreamerConfiguration empty;
  // A record with nothing set prints ID 4294967295 and no per-port lines.
  empty.Dump(1);
  EXPECT_EQ(text_,
            "\n\nMidiStreamerConfiguration: 1\n"
            "ConfigurationID: 4294967295\n"
            "HasSpyPorts: False\n"
            "NumCapturePorts: 0\n"
            "NumRenderPorts: 0\n");
}

TEST_F(ConfigurationDumpTest, FrameBracketsTheRecords) {
  {
    // Building the frame prints the opening banner. Leaving the block destroys it, which prints
    // the closing dashes after whatever was logged in between.
    ConfigurationDump frame;
    DbgPrint("records\n");
  }
  const std::string dashes(89, '-');
  // The opening line is as wide as the closing one: 29 dashes, the 29-character title and 31
  // dashes make 89.
  const std::string opening = dashes.substr(0, 29) + "USBDescriptorsToDriverConfigs" + dashes.substr(0, 31) + "\n";
  EXPECT_EQ(text_, opening + "records\n" + dashes + "\n");
}

}  // namespace
