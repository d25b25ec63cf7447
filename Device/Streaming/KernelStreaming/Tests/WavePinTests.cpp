/*
 * Tests the wave pins of the kernel-streaming filters through their handles. They cover which
 * connection formats a pin can be created with, that a pin keeps a byte-for-byte copy of its wave
 * format, and how the audio position property rounds and checks offsets. The two helpers send
 * KSPROPERTY_AUDIO_POSITION get and set requests with DeviceIoControl and turn a failed call into
 * the Win32 error from GetLastError. Each table case runs under SCOPED_TRACE, so a failure names
 * its case.
 */
#include "Device/Streaming/KernelStreaming/Tests/WavePinFixture.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"

#include <cstring>

namespace {

using namespace WavePinFixture;

// Reads the pin's play and write offsets into `position`, returning ERROR_SUCCESS or the error
// GetLastError reports.
DWORD GetPosition(HANDLE pin, KSAUDIO_POSITION* position) {
  KSPROPERTY request{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET};
  DWORD returned = 0;
  return DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), position, sizeof(*position), &returned,
                         nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

// The new offsets travel in the request's output buffer, the way KS property values are passed for
// both get and set.
DWORD SetPosition(HANDLE pin, KSAUDIO_POSITION position) {
  KSPROPERTY request{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_SET};
  DWORD returned = 0;
  return DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &position, sizeof(position), &returned,
                         nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

TEST_F(WavePinTest, PinsAreMadeOnlyWithWholeBlocksOfATakenFormat) {
  HANDLE capture = OpenFilter(CaptureReference);  // 8 channels
  HANDLE render = OpenFilter(RenderReference);    // 4 channels
  ASSERT_NE(capture, INVALID_HANDLE_VALUE);
  ASSERT_NE(render, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    bool capture;
    WaveConnection connection;
    DWORD expected;
  };
  // The first four formats fit the filters' channel counts and are accepted. The refused ones each
  // break a single rule: 3-byte containers, a channel count of 3, or a rate of 8000.
  std::vector<Case> cases = {
      {"capture, 16-bit stereo", true, Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16), ERROR_SUCCESS},
      {"capture, 8 channels of 24 in 32", true, Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24), ERROR_SUCCESS},
      {"render, 16-bit stereo", false, Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16), ERROR_SUCCESS},
      {"render, 4 channels of 24 in 32", false, Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24), ERROR_SUCCESS},
      {"capture, 3-byte containers", true, Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 24, 24), ERROR_NO_MATCH},
      {"render, 3 channels", false, Wave(WAVE_FORMAT_EXTENSIBLE, 3, rate, 32, 24), ERROR_NO_MATCH},
      {"capture, a rate out of range", true, Wave(WAVE_FORMAT_PCM, 2, 8000, 16, 16), ERROR_NO_MATCH},
  };
  // The formats below start from a valid one and break exactly one field. Here the byte rate is
  // kept at 64 x rate, so only the block alignment is wrong.
  WaveConnection wideBlock = Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16);
  wideBlock.wave.Format.nBlockAlign = 64;
  wideBlock.wave.Format.nAvgBytesPerSec = 64 * rate;
  cases.push_back({"render, block align beyond the frame", false, wideBlock, ERROR_NO_MATCH});
  // Block alignment stays 4 bytes, so only the byte rate disagrees with block x rate.
  WaveConnection byteRate = Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16);
  byteRate.wave.Format.nAvgBytesPerSec = 1;
  cases.push_back({"capture, byte rate other than block x rate", true, byteRate, ERROR_NO_MATCH});
  WaveConnection shortExtra = Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24);
  shortExtra.wave.Format.cbSize = 0;
  cases.push_back({"render, extensible without its extra bytes", false, shortExtra, ERROR_NO_MATCH});
  // FormatSize is shrunk to fit a plain WAVEFORMATEX, so the extensible part lies beyond the
  // declared size.
  WaveConnection shortFormat = Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24);
  shortFormat.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  cases.push_back({"render, extensible in a plain wave format's size", false, shortFormat, ERROR_NO_MATCH});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE pin = INVALID_HANDLE_VALUE;
    EXPECT_EQ(CreatePin(c.capture ? capture : render, c.connection, &pin), c.expected);
    // A pin is closed only when one was made, so each case starts with no pin open on the filter.
    if (pin != INVALID_HANDLE_VALUE) ClosePin(pin);
  }
}

TEST_F(WavePinTest, PinsCopyTheirConnectionFormat) {
  HANDLE pin = INVALID_HANDLE_VALUE;
  const WaveConnection connection = Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24);
  ASSERT_EQ(CreatePin(OpenFilter(RenderReference), connection, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  const WavePin& context = ContextOf<WavePin>(pin);
  ASSERT_NE(context.Format(), nullptr);
  // Compares the whole extensible wave structure, not just its WAVEFORMATEX head.
  EXPECT_EQ(std::memcmp(context.Format(), &connection.wave, sizeof(connection.wave)), 0);
  EXPECT_FALSE(context.IsCapture());
  EXPECT_EQ(context.ChannelCount(), 4u);
}

TEST_F(WavePinTest, PositionTakesWholeBlocksAndRefusesAWriteOffsetBelowThePlayOffset) {
  HANDLE pin = INVALID_HANDLE_VALUE;
  ASSERT_EQ(CreatePin(OpenFilter(CaptureReference), Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24), &pin),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Seeded with 1 so that reading zeros proves the get wrote both offsets.
  KSAUDIO_POSITION position{1, 1};
  ASSERT_EQ(GetPosition(pin, &position), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(position.PlayOffset, 0u);
  EXPECT_EQ(position.WriteOffset, 0u);
  struct Case {
    const char* name;
    KSAUDIO_POSITION set;
    DWORD expected;
    KSAUDIO_POSITION after;
  };
  // For 8 channels of 32-bit containers a block is 32 bytes: 64 is 2 blocks and 320 is 10. 333
  // rounds down to 320. The cases run in order on one pin, and a refused set leaves the previous
  // {64, 320}.
  const Case cases[] = {
      {"whole blocks", {64, 320}, ERROR_SUCCESS, {64, 320}},
      {"a write offset inside a block", {64, 333}, ERROR_SUCCESS, {64, 320}},
      {"a write offset below the play offset", {640, 320}, ERROR_INVALID_PARAMETER, {64, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetPosition(pin, c.set), c.expected);
    ASSERT_EQ(GetPosition(pin, &position), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(position.PlayOffset, c.after.PlayOffset);
    EXPECT_EQ(position.WriteOffset, c.after.WriteOffset);
  }
}

}  // namespace
