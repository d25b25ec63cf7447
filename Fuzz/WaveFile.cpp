// WAV files the player reads, parsed as it parses them: nothing is read past the file, and a file
// taken holds whole blocks of a format a client can walk.
//
// Input: the file.
#include "Demo/Clients/WaveClients.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the file's bytes, so a read beyond them is caught.
  const std::vector<unsigned char> file(data, data + size);
  WaveClients::WaveData wave;
  if (!WaveClients::ParseWaveFile(file.data(), file.size(), &wave)) return 0;
  const WAVEFORMATEX& format = wave.Format.Format;
  FUZZ_CHECK(format.nBlockAlign != 0 && wave.Bytes.size() % format.nBlockAlign == 0, "%zu bytes in blocks of %u",
             wave.Bytes.size(), format.nBlockAlign);
  FUZZ_CHECK(format.nBlockAlign == format.nChannels * (format.wBitsPerSample / 8u), "block %u for %u channels of %u bits",
             format.nBlockAlign, format.nChannels, format.wBitsPerSample);
  FUZZ_CHECK(wave.Bytes.size() <= size, "%zu data bytes from a file of %zu", wave.Bytes.size(), size);
  return 0;
}
