// User-mode clients of the driver's wave filters, as a recording or a playing program would be:
// a filter opened by its interface, a format taken by intersection, a pin made with it and run,
// and a few stream requests kept queued: the recorder reads frames and keeps their samples, the
// player writes a WAV file's samples frame by frame. Pump serves the requests that completed (or,
// asked to wait, waits for the oldest), so a pumped test steps virtual time between calls and a
// threaded one calls it with waiting from a thread of its own.
#pragma once

#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace WaveClients {

// A format and the frames in it, as a WAV file holds them.
struct WaveData {
  WAVEFORMATEXTENSIBLE Format{};
  std::vector<unsigned char> Bytes;
};

// The bytes of a RIFF WAVE file of `data`: a "fmt " chunk of 16 bytes (PCM, also for an extensible
// format of up to two channels of at most 16 bits) or 40 (an extensible format), then the "data"
// chunk.
std::vector<unsigned char> FormWaveFile(const WaveData& data);
// Reads what FormWaveFile writes, or any WAVE file of integer PCM: false, `*data` untouched, for
// anything else (chunks that run past the end, a format chunk shorter than its tag needs, data
// not in whole blocks, block align other than channels x container bytes).
bool ParseWaveFile(const unsigned char* bytes, size_t size, WaveData* data);
bool WriteWaveFile(const std::string& path, const WaveData& data);
bool ReadWaveFile(const std::string& path, WaveData* data);

// The enabled audio interface whose reference string ends in `reference`; empty when none.
std::u16string FilterPath(std::u16string_view reference);

// One stream client on a wave filter's streaming pin (pin 0).
class WaveStream {
 public:
  struct Frame {
    KSSTREAM_HEADER Header;
    DWORD Error;
  };

  explicit WaveStream(bool capture) : capture_(capture) {}
  ~WaveStream();
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  // Opens the filter and takes the format the pin gives for `channels` channels of up to `bits`
  // bits (by intersection) unless `format` is given; then makes the pin. ERROR_SUCCESS or the error.
  DWORD Open(std::u16string_view reference, ULONG channels, ULONG bits, const WAVEFORMATEXTENSIBLE* format = nullptr);
  DWORD SetState(KSSTATE state);
  const WAVEFORMATEXTENSIBLE& Format() const { return format_; }
  HANDLE Pin() const { return pin_; }
  // Closes pin and filter; requests still queued are cancelled with the pin.
  void Close();

 protected:
  struct Request {
    Request(ULONG frameBytes) : Frames(1, frameBytes) {}
    Platform::Ks::StreamFrames Frames;
    OVERLAPPED Overlapped{};
  };

  // Queues `request` (read or write by the direction); false when the pin refused it.
  bool Queue(std::unique_ptr<Request> request);
  // The oldest request once it completed (waiting for it with `wait`), else null.
  std::unique_ptr<Request> TakeCompleted(bool wait, DWORD* error);
  size_t Queued() const { return queue_.size(); }

  bool capture_;
  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE pin_ = INVALID_HANDLE_VALUE;
  WAVEFORMATEXTENSIBLE format_{};
  std::deque<std::unique_ptr<Request>> queue_;
};

// Records from a capture filter: every completed frame's bytes in order, and its header.
class WaveRecorder : public WaveStream {
 public:
  WaveRecorder() : WaveStream(true) {}

  // RUN, with `queued` reads of `frameBytes` each kept queued.
  DWORD Start(ULONG frameBytes, ULONG queued);
  void Pump(bool wait);
  WaveData Recording() const { return {format_, bytes_}; }
  const std::vector<Frame>& Frames() const { return frames_; }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<Frame> frames_;
};

// Plays `data` (in the pin's format) through a render filter, frame by frame.
class WavePlayer : public WaveStream {
 public:
  WavePlayer() : WaveStream(false) {}

  // RUN, with up to `queued` writes of `frameBytes` each kept queued until the data runs out.
  DWORD Start(const std::vector<unsigned char>& bytes, ULONG frameBytes, ULONG queued);
  void Pump(bool wait);
  bool Done() const { return next_ >= bytes_.size() && Queued() == 0; }
  const std::vector<Frame>& Frames() const { return frames_; }

 private:
  void QueueNext();

  std::vector<unsigned char> bytes_;
  size_t next_ = 0;
  ULONG frameBytes_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace WaveClients
