// The connection format a client makes a wave pin with, checked and copied as the pin does: the
// check and the copy read nothing past the format's FormatSize, and a format the check takes has
// whole blocks (block align = channels x container bytes, byte rate = block align x rate) and a
// copy of the size its tag names.
//
// Input: a byte whose bit 0 makes the pin a capture pin and bit 1 the device busy elsewhere; then
// the format, whose FormatSize must lie between a KSDATAFORMAT and the bytes given (as KS checks);
// the pin sees exactly FormatSize bytes.
#include "Device/Streaming/KernelStreaming/WaveFormat.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Device final : WaveFormatDevice {
  bool IsSampleRateSupported(ULONG rate) override { return rate == 44100 || rate == 48000 || rate == 96000; }
  bool IsStreamingElsewhere() override { return busy; }
  bool busy = false;
};

KSDATARANGE_AUDIO Range() {
  KSDATARANGE_AUDIO range{};
  range.DataRange.FormatSize = sizeof(range);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  range.MaximumChannels = 8;
  range.MinimumBitsPerSample = 8;
  range.MaximumBitsPerSample = 32;
  range.MinimumSampleFrequency = 44100;
  range.MaximumSampleFrequency = 192000;
  return range;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + sizeof(KSDATAFORMAT)) return 0;
  const bool capture = (data[0] & 1) != 0;
  Device device;
  device.busy = (data[0] & 2) != 0;
  ULONG formatSize = 0;
  std::memcpy(&formatSize, data + 1, sizeof(formatSize));
  if (formatSize < sizeof(KSDATAFORMAT) || formatSize > size - 1) return 0;
  // Exactly the format's bytes, aligned as KS keeps them, so a read beyond them is caught.
  auto* bytes = static_cast<unsigned char*>(::operator new(formatSize, std::align_val_t{8}));
  std::memcpy(bytes, data + 1, formatSize);
  const auto& format = *reinterpret_cast<const KSDATAFORMAT*>(bytes);

  WAVEFORMATEXTENSIBLE copy;
  const ULONG copied = CopyWaveFormat(format, &copy);
  FUZZ_CHECK(copied == 0 || copied == sizeof(WAVEFORMATEX) || copied == sizeof(WAVEFORMATEXTENSIBLE),
             "%u bytes copied", copied);
  FUZZ_CHECK(copied + sizeof(KSDATAFORMAT) <= formatSize, "%u bytes copied from a format of %u", copied, formatSize);

  const KSDATARANGE_AUDIO range = Range();
  const NTSTATUS status = CheckWaveFormat(format, range.DataRange, capture, device);
  FUZZ_CHECK(status == STATUS_SUCCESS || status == STATUS_NO_MATCH, "status 0x%08X", static_cast<unsigned>(status));
  if (status == STATUS_SUCCESS) {
    const WAVEFORMATEX& wave = copy.Format;
    FUZZ_CHECK(copied != 0, "a format taken without a copy");
    FUZZ_CHECK(wave.nChannels != 0 && wave.nBlockAlign == wave.nChannels * ((wave.wBitsPerSample + 7u) / 8u),
               "block align %u for %u channels of %u bits", wave.nBlockAlign, wave.nChannels, wave.wBitsPerSample);
    FUZZ_CHECK(static_cast<uint64_t>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec,
               "byte rate %u for block %u at %u", wave.nAvgBytesPerSec, wave.nBlockAlign, wave.nSamplesPerSec);
    FUZZ_CHECK(!capture || format.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, "a capture pin took another specifier");
  }
  ::operator delete(bytes, std::align_val_t{8});
  return 0;
}
