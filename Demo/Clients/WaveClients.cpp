/*
 * Writes and reads RIFF WAVE files of integer PCM, and drives the streaming pin of an audio filter
 * from user mode. FormWaveFile and ParseWaveFile convert between a WaveData and file bytes, and
 * WriteWaveFile and ReadWaveFile add the file I/O around them. WaveStream finds an enabled audio
 * interface by the end of its path and opens it. It takes either the caller's format or one
 * obtained by data intersection on pin 0, then creates the pin. Its requests sit in a FIFO deque
 * and TakeCompleted only ever examines the front one, so completions are handled in queue order.
 * WaveRecorder and WavePlayer call Start after Open and then Pump repeatedly: the recorder
 * requeues each finished read, and the player replaces each finished write with the next slice of
 * its buffer.
 */
#include "Demo/Clients/WaveClients.h"

#include <cstdio>
#include <cstring>

namespace WaveClients {

namespace {

constexpr ULONG StreamingPinId = 0;
// The bytes an extensible header adds beyond WAVEFORMATEX; ParseWaveFile refuses an extensible
// format whose cbSize is smaller than this.
constexpr USHORT ExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
constexpr ULONG PcmChunkBytes = 16;  // a WAVEFORMATEX without cbSize

// Appends only the four tag characters; the literal's terminating fifth element is left out.
void PutTag(std::vector<unsigned char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// Little-endian, as RIFF stores every length: 0x12345678 goes out as 78 56 34 12.
void PutLong(std::vector<unsigned char>& out, ULONG value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Inverse of PutLong; the caller must guarantee four readable bytes at `at`.
ULONG ReadLong(const unsigned char* at) {
  return static_cast<ULONG>(at[0]) | static_cast<ULONG>(at[1]) << 8 | static_cast<ULONG>(at[2]) << 16 |
         static_cast<ULONG>(at[3]) << 24;
}

bool IsTag(const unsigned char* at, const char (&tag)[5]) { return std::memcmp(at, tag, 4) == 0; }

// A format whose frames a client can walk: integer PCM, whole blocks of 2- or 4-byte containers.
bool HoldsWholeBlocks(const WAVEFORMATEX& wave) {
  // Integer division: 20 bits would give 2 here, so the modulo check below is what rejects such
  // sizes.
  const ULONG containerBytes = wave.wBitsPerSample / 8u;
  // Example: 2 channels of 16 bits at 48000 Hz need nBlockAlign 4 and nAvgBytesPerSec 192000. The
  // product is taken in 64 bits so a large rate cannot wrap past the comparison.
  return wave.wBitsPerSample % 8 == 0 && (containerBytes == 2 || containerBytes == 4) && wave.nChannels != 0 &&
         wave.nBlockAlign == wave.nChannels * containerBytes && wave.nSamplesPerSec != 0 &&
         static_cast<ULONGLONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

// The plain PCM header says all for up to two channels of at most 16 bits that fill their
// containers; readers such as Python's wave module take no other there.
bool PlainPcmSuffices(const WAVEFORMATEXTENSIBLE& format) {
  const WAVEFORMATEX& wave = format.Format;
  // More than two channels or more than 16 bits keeps whatever tag the format has.
  if (wave.nChannels > 2 || wave.wBitsPerSample > 16) return false;
  if (wave.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return true;
  // An extensible header narrows only when it is PCM and its valid bits fill the container; 12
  // valid bits in a 16-bit container stay extensible.
  return format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM && format.Samples.wValidBitsPerSample == wave.wBitsPerSample;
}

// Laid out as the pin data-intersection property reads its input: the pin property, then a
// multiple-item header, then the single audio range.
struct IntersectionRequest {
  KSP_PIN Pin;
  KSMULTIPLE_ITEM Head;
  KSDATARANGE_AUDIO Range;
};

}  // namespace

// ---- files ----

std::vector<unsigned char> FormWaveFile(const WaveData& data) {
  // A copy, so narrowing the tag to plain PCM never changes the caller's format.
  WAVEFORMATEXTENSIBLE written = data.Format;
  if (PlainPcmSuffices(written)) written.Format.wFormatTag = WAVE_FORMAT_PCM;
  const bool extensible = written.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
  // The plain header is written as its first 16 bytes, without cbSize; the extensible one as the
  // whole 40-byte structure.
  const ULONG formatBytes = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : PcmChunkBytes;
  std::vector<unsigned char> out;
  PutTag(out, "RIFF");
  // The RIFF length counts everything after its own 8-byte header: "WAVE" (4), the fmt header and
  // body (8 + formatBytes) and the data header and samples. A 16-byte format and 1000 data bytes
  // give 1036.
  PutLong(out, static_cast<ULONG>(4 + 8 + formatBytes + 8 + data.Bytes.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLong(out, formatBytes);
  const auto* format = reinterpret_cast<const unsigned char*>(&written);
  out.insert(out.end(), format, format + formatBytes);
  PutTag(out, "data");
  PutLong(out, static_cast<ULONG>(data.Bytes.size()));
  out.insert(out.end(), data.Bytes.begin(), data.Bytes.end());
  return out;
}

bool ParseWaveFile(const unsigned char* bytes, size_t size, WaveData* data) {
  // The RIFF length field is never read; the chunk walk is bounded by `size` instead.
  if (size < 12 || !IsTag(bytes, "RIFF") || !IsTag(bytes + 8, "WAVE")) return false;
  WAVEFORMATEXTENSIBLE format{};
  bool haveFormat = false;
  size_t offset = 12;
  // `offset` never exceeds `size` here (checked at the loop's end), so the subtraction cannot
  // wrap.
  while (size - offset >= 8) {
    const unsigned char* chunk = bytes + offset;
    const ULONG chunkBytes = ReadLong(chunk + 4);
    // Written as a subtraction so a huge declared length cannot overflow `offset + 8 +
    // chunkBytes`.
    if (chunkBytes > size - offset - 8) return false;
    const unsigned char* body = chunk + 8;
    if (IsTag(chunk, "fmt ")) {
      if (chunkBytes < PcmChunkBytes) return false;
      // Only the 16 common bytes are read first, so the tag decides whether the extensible
      // remainder is needed.
      std::memcpy(&format, body, PcmChunkBytes);
      if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (chunkBytes < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        std::memcpy(&format, body, sizeof(WAVEFORMATEXTENSIBLE));
        // Formats other than integer PCM, float among them, are refused even in an extensible
        // header.
        if (format.Format.cbSize < ExtensibleExtraBytes || format.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
      } else if (format.Format.wFormatTag == WAVE_FORMAT_PCM) {
        // Zeroes cbSize, which the 16 copied bytes never included; a value left over from an
        // earlier fmt chunk is cleared with it.
        format.Format.cbSize = 0;
      } else {
        // Any other tag, float or compressed, fails the whole parse.
        return false;
      }
      if (!HoldsWholeBlocks(format.Format)) return false;
      // A later fmt chunk overwrites this one, because both are copied into the same `format`.
      haveFormat = true;
    } else if (IsTag(chunk, "data")) {
      // A data chunk before any fmt chunk fails. nBlockAlign is nonzero once HoldsWholeBlocks
      // passed, so the modulo is defined.
      if (!haveFormat || chunkBytes % format.Format.nBlockAlign != 0) return false;
      // `*data` is written only here, on success; chunks after the first data chunk are never
      // looked at.
      data->Format = format;
      data->Bytes.assign(body, body + chunkBytes);
      return true;
    }
    // Odd-sized chunks carry one pad byte: a 5-byte chunk at offset 12 puts the next header at 12
    // + 8 + 5 + 1 = 26.
    offset += 8 + chunkBytes + (chunkBytes & 1);
    // Only the pad byte can reach past the end, because the body was already bounded at the length
    // check.
    if (offset > size) return false;
  }
  // Running out of chunks without a data chunk fails.
  return false;
}

bool WriteWaveFile(const std::string& path, const WaveData& data) {
  const std::vector<unsigned char> bytes = FormWaveFile(data);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write. A failing fclose, which may flush buffered bytes,
  // also makes the call fail.
  return std::fclose(file) == 0 && written;
}

bool ReadWaveFile(const std::string& path, WaveData* data) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<unsigned char> bytes;
  // 64 KiB on the stack for each call.
  unsigned char block[65536];
  // Reads until fread returns 0, at end of file or on a read error. An error is not told apart and
  // just leaves a shorter buffer for the parser to judge.
  for (size_t got; (got = std::fread(block, 1, sizeof(block), file)) != 0;) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return ParseWaveFile(bytes.data(), bytes.size(), data);
}

// ---- streams ----

std::u16string FilterPath(std::u16string_view reference) {
  // The first matching interface in list order wins. An empty reference matches the first audio
  // interface, since every string ends with an empty one.
  for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.Category == KSCATEGORY_AUDIO && item.Path.ends_with(reference)) return item.Path;
  }
  return {};
}

WaveStream::~WaveStream() { Close(); }

DWORD WaveStream::Open(std::u16string_view reference, ULONG channels, ULONG bits, const WAVEFORMATEXTENSIBLE* format) {
  const std::u16string path = FilterPath(reference);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  filter_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // On failure filter_ stays INVALID_HANDLE_VALUE, so Close has nothing to close.
  if (filter_ == INVALID_HANDLE_VALUE) return GetLastError();
  // Sized for the intersection's answer: a KSDATAFORMAT header followed by the wave format.
  struct {
    KSDATAFORMAT Format;
    WAVEFORMATEXTENSIBLE Wave;
  } answer{};
  if (format != nullptr) {
    // A given format skips the intersection; only the Wave part is read afterwards.
    answer.Wave = *format;
  } else {
    IntersectionRequest request{};
    request.Pin = {{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, StreamingPinId, 0};
    // The multiple-item header's size counts itself plus its one range.
    request.Head = {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1};
    request.Range.DataRange = {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                               KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    request.Range.MaximumChannels = channels;
    // With rates from 1 to 1,000,000 Hz, only the channel and bit limits constrain the pin's
    // choice.
    request.Range.MinimumBitsPerSample = 16;
    request.Range.MaximumBitsPerSample = bits;
    request.Range.MinimumSampleFrequency = 1;
    request.Range.MaximumSampleFrequency = 1'000'000;
    DWORD returned = 0;
    // On failure the filter handle stays open until Close or the destructor.
    if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), &answer, sizeof(answer), &returned,
                         nullptr)) {
      return GetLastError();
    }
  }
  // Stored before the pin is made, so Format() reports it even if KsCreatePin fails.
  format_ = answer.Wave;
  // The connect request as KsCreatePin reads it: KSPIN_CONNECT immediately followed by the data
  // format.
  struct {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT Format;
    WAVEFORMATEXTENSIBLE Wave;
  } connect{};
  connect.Connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  connect.Connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  connect.Connect.PinId = StreamingPinId;
  const bool extensible = format_.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
  // FormatSize covers the header plus either the full extensible structure or only WAVEFORMATEX,
  // so a plain format's trailing extensible fields lie outside the declared size.
  connect.Format = {static_cast<ULONG>(sizeof(KSDATAFORMAT) + (extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX))),
                    0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
  connect.Wave = format_;
  // Fills pin_ and returns KsCreatePin's code, ERROR_SUCCESS on success.
  return KsCreatePin(filter_, &connect.Connect, GENERIC_READ | GENERIC_WRITE, &pin_);
}

DWORD WaveStream::SetState(KSSTATE state) { return Platform::Ks::SetPinState(pin_, state); }

// The pin is closed before the queue is cleared, so the buffers and OVERLAPPED structures go away
// only after their requests were cancelled with the pin. Resetting both handles makes a second
// call, such as the destructor's, do nothing.
void WaveStream::Close() {
  if (pin_ != INVALID_HANDLE_VALUE) CloseHandle(pin_);
  pin_ = INVALID_HANDLE_VALUE;
  queue_.clear();
  if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
  filter_ = INVALID_HANDLE_VALUE;
}

bool WaveStream::Queue(std::unique_ptr<Request> request) {
  // Reset on each call because requests are reused. With no event set, completion is later checked
  // through the pin handle in GetOverlappedResult.
  request->Overlapped = OVERLAPPED{};
  const BOOL done = capture_ ? Platform::Ks::ReadStream(pin_, request->Frames, &request->Overlapped)
                             : Platform::Ks::WriteStream(pin_, request->Frames, &request->Overlapped);
  // Both immediate completion and pending I/O count as queued. On any other error the request is
  // dropped with the unique_ptr, and the error is left for GetLastError.
  if (!done && GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) return false;
  queue_.push_back(std::move(request));
  return true;
}

std::unique_ptr<WaveStream::Request> WaveStream::TakeCompleted(bool wait, DWORD* error) {
  // An empty queue returns null and leaves `*error` as it was.
  if (queue_.empty()) return nullptr;
  DWORD bytes = 0;
  // Only the oldest request is checked; requests finished behind it wait their turn, which keeps
  // completions in order.
  if (GetOverlappedResult(pin_, &queue_.front()->Overlapped, &bytes, wait ? TRUE : FALSE)) {
    *error = ERROR_SUCCESS;
  } else {
    *error = GetLastError();
    // Still pending: null, and the request stays queued. Any other failure hands the request back
    // with its error.
    if (*error == static_cast<DWORD>(ERROR_IO_INCOMPLETE)) return nullptr;
  }
  std::unique_ptr<Request> request = std::move(queue_.front());
  queue_.pop_front();
  return request;
}

// ---- recorder ----

DWORD WaveRecorder::Start(ULONG frameBytes, ULONG queued) {
  const DWORD error = SetState(KSSTATE_RUN);
  // If RUN fails, no read is queued.
  if (error != ERROR_SUCCESS) return error;
  for (ULONG i = 0; i < queued; ++i) {
    // Reads queued before a refusal stay queued; the error returned is the one the refused read
    // left.
    if (!Queue(std::make_unique<Request>(frameBytes))) return GetLastError();
  }
  return ERROR_SUCCESS;
}

void WaveRecorder::Pump(bool wait) {
  DWORD error = ERROR_SUCCESS;
  // Ends when the queue is empty or its front request is still pending.
  while (std::unique_ptr<Request> request = TakeCompleted(wait, &error)) {
    KSSTREAM_HEADER& header = request->Frames.Header(0);
    // The header and error are recorded before the header is cleared for reuse.
    frames_.push_back({header, error});
    if (error == ERROR_SUCCESS) {
      // Only successful reads add samples, DataUsed bytes of each.
      bytes_.insert(bytes_.end(), request->Frames.Data(0), request->Frames.Data(0) + header.DataUsed);
    }
    // Cleared so the reused request starts its next read as an empty frame.
    header.DataUsed = 0;
    header.OptionsFlags = 0;
    header.PresentationTime = {};
    // After a failed read or a refused requeue, pumping stops and the request is freed, so one
    // fewer read stays queued.
    if (error != ERROR_SUCCESS || !Queue(std::move(request))) return;
    // Only the first take may block; the rest drain what already finished.
    wait = false;
  }
}

// ---- player ----

DWORD WavePlayer::Start(const std::vector<unsigned char>& bytes, ULONG frameBytes, ULONG queued) {
  bytes_ = bytes;
  // next_ is the offset of the first byte not yet queued.
  next_ = 0;
  frameBytes_ = frameBytes;
  const DWORD error = SetState(KSSTATE_RUN);
  if (error != ERROR_SUCCESS) return error;
  // Stops early when the data runs out. 10000 bytes at frameBytes 4096 with queued 4 queue three
  // writes: 4096, 4096 and 1808 bytes.
  for (ULONG i = 0; i < queued && next_ < bytes_.size(); ++i) QueueNext();
  return ERROR_SUCCESS;
}

void WavePlayer::QueueNext() {
  // The final slice is whatever remains, so it may be shorter than frameBytes_.
  const size_t bytes = std::min<size_t>(frameBytes_, bytes_.size() - next_);
  auto request = std::make_unique<Request>(static_cast<ULONG>(bytes));
  std::memcpy(request->Frames.Data(0), bytes_.data() + next_, bytes);
  request->Frames.Header(0).DataUsed = static_cast<ULONG>(bytes);
  next_ += bytes;
  // After a refusal nothing more is queued, and Done turns true once the queue drains.
  if (!Queue(std::move(request))) next_ = bytes_.size();
}

void WavePlayer::Pump(bool wait) {
  DWORD error = ERROR_SUCCESS;
  while (std::unique_ptr<Request> request = TakeCompleted(wait, &error)) {
    frames_.push_back({request->Frames.Header(0), error});
    // A failed write ends the feeding; writes already queued still complete.
    if (error != ERROR_SUCCESS) next_ = bytes_.size();
    // One new write per completed one keeps the queue depth steady while data remains.
    if (next_ < bytes_.size()) QueueNext();
    wait = false;
  }
}

}  // namespace WaveClients
