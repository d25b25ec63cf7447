/*
 * Checks which connection formats the wave pins accept and how their wave format is copied out.
 * Each format is placed in a heap block of exactly its FormatSize bytes and passed with an audio
 * data range and a fake device that supports three rates and can report itself busy.
 * CheckWaveFormat is tested over a table of accepted and refused formats, a busy device, and the
 * DirectSound layout; CopyWaveFormat over the length it copies per tag and the zeroing of the
 * rest.
 */
#include "Device/Streaming/KernelStreaming/WaveFormat.h"

#include "Device/Streaming/KernelStreaming/Tests/WavePinFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Supports only 44100, 48000 and 96000 Hz; busy reports the device as streaming elsewhere.
struct FakeDevice final : WaveFormatDevice {
  bool IsSampleRateSupported(ULONG rate) override { return rate == 44100 || rate == 48000 || rate == 96000; }
  bool IsStreamingElsewhere() override { return busy; }
  bool busy = false;
};

// A PCM range of 8 to 32 bits at 44100 to 192000 Hz, with the channel limit the caller gives.
KSDATARANGE_AUDIO Range(ULONG maximumChannels) {
  KSDATARANGE_AUDIO range{};
  range.DataRange.FormatSize = sizeof(range);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  range.MaximumChannels = maximumChannels;
  range.MinimumBitsPerSample = 8;
  range.MaximumBitsPerSample = 32;
  range.MinimumSampleFrequency = 44100;
  range.MaximumSampleFrequency = 192000;
  return range;
}

// A connection format: KSDATAFORMAT then the (extensible) wave format, FormatSize as built.
struct Connection {
  KSDATAFORMAT format;
  WAVEFORMATEXTENSIBLE wave;
};

// Drops the connect record from the fixture's connection, keeping the data format and wave format.
Connection Pcm(USHORT tag, USHORT channels, ULONG rate, USHORT containerBits, USHORT validBits) {
  const WavePinFixture::WaveConnection c = WavePinFixture::Wave(tag, channels, rate, containerBits, validBits);
  return {c.format, c.wave};
}

// AC-3 over S/PDIF as 16-bit stereo at 48000 Hz, with the Dolby Digital IEC 61937 subformat.
Connection Digital() {
  Connection c = Pcm(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, 16);
  c.format.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  return c;
}

// The format alone in a block of exactly FormatSize bytes, so a read past it stops the test.
std::unique_ptr<unsigned char[]> Exact(const Connection& c) {
  auto bytes = std::make_unique<unsigned char[]>(c.format.FormatSize);
  // Copies only FormatSize bytes when that is less than the struct, so shortened formats end where
  // they claim; any bytes past the struct stay zero, as make_unique value-initializes the array.
  std::memcpy(bytes.get(), &c, std::min<size_t>(c.format.FormatSize, sizeof(c)));
  return bytes;
}

NTSTATUS Check(const Connection& c, bool capture, FakeDevice& device, ULONG maximumChannels = 8) {
  auto bytes = Exact(c);
  const KSDATARANGE_AUDIO range = Range(maximumChannels);
  // The block is read as a KSDATAFORMAT followed by what FormatSize covers.
  return CheckWaveFormat(*reinterpret_cast<const KSDATAFORMAT*>(bytes.get()), range.DataRange, capture, device);
}

TEST(WaveFormatTest, TakesWholeBlocksOfTwoOrFourByteContainersAtASupportedRate) {
  FakeDevice device;
  struct Case {
    const char* name;
    Connection connection;
    bool capture;
    NTSTATUS expected;
  };
  // 88200 Hz lies inside the range but not in the device's list, while 384000 Hz passes 192000,
  // the range's top; with a limit of 8, 4 channels are refused.
  std::vector<Case> cases = {
      {"16-bit stereo capture", Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16), true, STATUS_SUCCESS},
      {"8 channels of 24 in 32, capture", Pcm(WAVE_FORMAT_EXTENSIBLE, 8, 48000, 32, 24), true, STATUS_SUCCESS},
      {"16-bit stereo render", Pcm(WAVE_FORMAT_PCM, 2, 44100, 16, 16), false, STATUS_SUCCESS},
      {"8-bit stereo capture", Pcm(WAVE_FORMAT_PCM, 2, 48000, 8, 8), true, STATUS_SUCCESS},
      {"8-bit stereo render", Pcm(WAVE_FORMAT_PCM, 2, 48000, 8, 8), false, STATUS_NO_MATCH},
      {"24-bit stereo: 3-byte containers", Pcm(WAVE_FORMAT_PCM, 2, 48000, 24, 24), true, STATUS_NO_MATCH},
      {"4 channels, neither stereo nor the range's 8", Pcm(WAVE_FORMAT_EXTENSIBLE, 4, 48000, 32, 24), true,
       STATUS_NO_MATCH},
      {"a rate the device lacks", Pcm(WAVE_FORMAT_PCM, 2, 88200, 16, 16), true, STATUS_NO_MATCH},
      {"a rate beyond the range", Pcm(WAVE_FORMAT_PCM, 2, 384000, 16, 16), true, STATUS_NO_MATCH},
      {"a rate of 0", Pcm(WAVE_FORMAT_PCM, 2, 0, 16, 16), true, STATUS_NO_MATCH},
      {"a tag the pins do not copy", Pcm(3, 2, 48000, 32, 32), true, STATUS_NO_MATCH},
      {"digital to a capture pin", Digital(), true, STATUS_NO_MATCH},
      {"digital to a render pin", Digital(), false, STATUS_SUCCESS},
  };
  Connection wideBlock = Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16);
  // The byte rate is kept consistent with the wider block, so only the block align is wrong.
  wideBlock.wave.Format.nBlockAlign = 8;
  wideBlock.wave.Format.nAvgBytesPerSec = 8 * 48000;
  cases.push_back({"block align beyond channels x container", wideBlock, false, STATUS_NO_MATCH});
  Connection narrowBlock = Pcm(WAVE_FORMAT_EXTENSIBLE, 8, 48000, 32, 24);
  narrowBlock.wave.Format.nBlockAlign = 4;
  narrowBlock.wave.Format.nAvgBytesPerSec = 4 * 48000;
  cases.push_back({"block align of one sample for 8 channels", narrowBlock, true, STATUS_NO_MATCH});
  Connection byteRate = Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16);
  // 48000 * 4 = 192000 less 4 gives 191996, one block's worth short.
  byteRate.wave.Format.nAvgBytesPerSec -= 4;
  cases.push_back({"byte rate other than block x rate", byteRate, true, STATUS_NO_MATCH});
  Connection noChannels = Pcm(WAVE_FORMAT_PCM, 0, 48000, 16, 16);
  cases.push_back({"no channels", noChannels, true, STATUS_NO_MATCH});
  Connection shortExtra = Pcm(WAVE_FORMAT_EXTENSIBLE, 8, 48000, 32, 24);
  // One byte short of the 22 extra bytes an extensible format carries.
  shortExtra.wave.Format.cbSize = 21;
  cases.push_back({"extensible with 21 extra bytes", shortExtra, true, STATUS_NO_MATCH});
  Connection shortFormat = Pcm(WAVE_FORMAT_EXTENSIBLE, 8, 48000, 32, 24);
  // The tag says extensible but FormatSize covers only an 18-byte WAVEFORMATEX.
  shortFormat.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  cases.push_back({"extensible in a plain wave format's size", shortFormat, true, STATUS_NO_MATCH});
  Connection noWave = Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16);
  // One byte short of a WAVEFORMATEX, so its last byte lies outside the block.
  noWave.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX) - 1;
  cases.push_back({"a wave format cut short", noWave, true, STATUS_NO_MATCH});
  Connection dsound = Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16);
  // A DirectSound layout refused for capture; the test below accepts it for render.
  dsound.format.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
  cases.push_back({"DirectSound specifier to a capture pin", dsound, true, STATUS_NO_MATCH});
  Connection digitalWide = Digital();
  // Block align and byte rate follow the 4 channels, so only the channel count is refused.
  digitalWide.wave.Format.nChannels = 4;
  digitalWide.wave.Format.nBlockAlign = 8;
  digitalWide.wave.Format.nAvgBytesPerSec = 8 * 48000;
  cases.push_back({"digital with 4 channels", digitalWide, false, STATUS_NO_MATCH});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.connection, c.capture, device), c.expected);
  }
}

TEST(WaveFormatTest, DigitalFormatsNeedTheDeviceAlone) {
  FakeDevice device;
  // A busy device refuses digital formats but still takes PCM.
  device.busy = true;
  EXPECT_EQ(Check(Digital(), false, device), STATUS_NO_MATCH);
  EXPECT_EQ(Check(Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16), false, device), STATUS_SUCCESS);
}

TEST(WaveFormatTest, DirectSoundFormatsFindTheWaveFormatAfterTheBufferDescription) {
  // The DirectSound layout puts 8 bytes, two ULONGs, between the KSDATAFORMAT and the
  // WAVEFORMATEX, as FormatSize counts.
  struct DsoundConnection {
    KSDATAFORMAT format;
    ULONG flags;
    ULONG control;
    WAVEFORMATEX wave;
  } c{};
  c.format.FormatSize = sizeof(KSDATAFORMAT) + 8 + sizeof(WAVEFORMATEX);
  c.format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  c.format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  c.format.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
  c.wave = Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16).wave.Format;
  WAVEFORMATEXTENSIBLE copy;
  // Copies the 18 bytes of a WAVEFORMATEX found past those 8 bytes.
  ASSERT_EQ(CopyWaveFormat(c.format, &copy), sizeof(WAVEFORMATEX));
  EXPECT_EQ(copy.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(copy.Format.nBlockAlign, 4u);
  FakeDevice device;
  const KSDATARANGE_AUDIO range = Range(8);
  EXPECT_EQ(CheckWaveFormat(c.format, range.DataRange, false, device), STATUS_SUCCESS);
}

TEST(WaveFormatTest, CopiesEighteenOrFortyBytesAndNothingForOtherTags) {
  struct Case {
    const char* name;
    Connection connection;
    ULONG expected;
  };
  // Tag 3 is not among the tags copied, so nothing is.
  const Case cases[] = {
      {"PCM", Pcm(WAVE_FORMAT_PCM, 2, 48000, 16, 16), sizeof(WAVEFORMATEX)},
      {"extensible", Pcm(WAVE_FORMAT_EXTENSIBLE, 8, 48000, 32, 24), sizeof(WAVEFORMATEXTENSIBLE)},
      {"AC-3 over S/PDIF", Digital(), sizeof(WAVEFORMATEX)},
      {"IEEE float", Pcm(3, 2, 48000, 32, 32), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Exact(c.connection);
    WAVEFORMATEXTENSIBLE copy;
    // Filling with 0xCD shows that any zero found past the copy was written by CopyWaveFormat.
    std::memset(&copy, 0xCD, sizeof(copy));
    EXPECT_EQ(CopyWaveFormat(*reinterpret_cast<const KSDATAFORMAT*>(bytes.get()), &copy), c.expected);
    // What is not copied is zero.
    const auto* raw = reinterpret_cast<const unsigned char*>(&copy);
    // For tag 3 this covers the whole struct.
    for (size_t i = c.expected; i < sizeof(copy); ++i) ASSERT_EQ(raw[i], 0) << i;
    if (c.expected != 0) {
      // The copied prefix must match the source's wave format byte for byte.
      EXPECT_EQ(std::memcmp(&copy, &c.connection.wave, c.expected), 0);
    }
  }
}

}  // namespace
