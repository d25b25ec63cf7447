// The requests that reach the device stream buffer and the stream client registry with sizes,
// positions, channel offsets, frame counts and ids from user mode (through the pins' and the
// control filter's property sets), mixed with the packets the USB side delivers and asks for.
// Every request must answer a status and touch nothing outside the ring or the caller's buffers
// (each buffer is exactly as large as the request says), and a client must never be left
// half-registered.
//
// Input: records of an operation byte and up to 12 argument bytes (little-endian), until the input
// runs out.
#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Audio/Testing/StreamBufferDoubles.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Fuzz/KernelChecks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr ULONG Rates[] = {44100, 48000, 96000};
constexpr ULONG ConfigurationId = 9;
constexpr ULONG CaptureChannels = 8;
constexpr ULONG RenderChannels = 4;
constexpr ULONG MaxPacketFrames = 512;
// Past the ring (780 frames here) and the maximum host buffer (2048), and small enough to run fast.
constexpr ULONG MaxRequestFrames = 4096;
constexpr SampleFormat Formats[] = {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN,
                                    SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_FLOAT, SAMPLE_FORMAT_AM824};

class QuietOwner : public CaptureClientOwner {
 public:
  void OnChunkComplete(CaptureStreamClient&) override {}
  void OnFormatChange(CaptureStreamClient&, ULONG) override {}
  void AddStatusFlags(CaptureStreamClient&, ULONG) override {}
};

// The argument bytes of one record, read in order; missing bytes read as 0.
class Arguments {
 public:
  explicit Arguments(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ULONG Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  ULONG Word() { return Byte() | Byte() << 8; }
  ULONG Long() { return Word() | Word() << 16; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// A host buffer set of `buffers` buffers of `bytes` each, kept while a client may hold it.
struct HostBuffers {
  std::vector<std::vector<UCHAR>> Memory;
  std::vector<PVOID> Pointers;

  HostBuffers(ULONG buffers, size_t bytes) : Memory(buffers, std::vector<UCHAR>(bytes, 0x5A)) {
    for (auto& m : Memory) Pointers.push_back(m.data());
  }
};

struct Harness {
  AudioStreamerConfiguration record;
  StreamConfigurationBlock block{};
  StreamBufferDoubles::FakeBufferEngine engine;
  RingStreamBuffer buffer{&engine};
  StreamClientRegistry registry{buffer};
  QuietOwner owner;
  // A capture client and an ASIO client, each with the host buffers it may hold.
  CaptureStreamClient* clients[2] = {};
  AsioStreamClient* asio = nullptr;
  std::unique_ptr<HostBuffers> hostBuffers[2];
  ULONG frame = 0;

  Harness() {
    const PCWSTR names[CaptureChannels] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
    record.SetChannelNames(StreamDirection::Render, RenderChannels, names);
    record.SetChannelNames(StreamDirection::Capture, CaptureChannels, names);
    const StreamSegment render{SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, RenderChannels, 0, 0, 0};
    const StreamSegment capture{SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, CaptureChannels, 1, 0x80, 0};
    record.SetSegments(StreamDirection::Render, 1, &render);
    record.SetSegments(StreamDirection::Capture, 1, &capture);
    record.SetRates(3, Rates);
    record.SetMinBufferFrames(64);
    record.SetConfigurationId(ConfigurationId);
    record.CopyBlock(&block);
    buffer.SetConfiguration(block, 1);
    buffer.Reset(false, 50);
  }

  ~Harness() {
    for (CaptureStreamClient* client : clients) {
      if (client != nullptr) FUZZ_CHECK(registry.RemoveCaptureClient(client) == S_OK, "a client was lost");
    }
    FUZZ_CHECK(registry.GetRunningCount() == 0, "running count %d with no client", registry.GetRunningCount());
  }

  void WriteRender(Arguments& a) {
    const ULONG id = (a.Byte() & 1) != 0 ? ConfigurationId : ConfigurationId - 1;
    auto position = static_cast<LONG>(a.Long());
    const ULONG frames = a.Word() % MaxRequestFrames;
    const SampleFormat format = Formats[a.Byte() % std::size(Formats)];
    const ULONG channels = a.Byte() % 40;
    const ULONG first = a.Byte();
    const ULONG buffers = channels == 0 ? RenderChannels : 1;
    HostBuffers source(buffers, static_cast<size_t>(frames) * (channels == 0 ? 1 : channels) * BytesPerSample(format));
    const LONG before = position;
    const LONG result = buffer.WriteRenderData(id, &position, source.Pointers.data(), frames, format, channels, first);
    const auto ringFrames = static_cast<LONG>(buffer.GetRingFrames());
    if (result == E_PENDING || result == E_INVALIDARG) {
      FUZZ_CHECK(position == before, "a refused write moved the position from %d to %d", before, position);
    } else {
      FUZZ_CHECK(position >= 0 && position < ringFrames, "position %d outside a ring of %d", position, ringFrames);
    }
  }

  void Capture(Arguments& a) {
    const ULONG frames = a.Word() % (MaxPacketFrames + 1);
    std::vector<UCHAR> packet(static_cast<size_t>(frames) * CaptureChannels * 4 + 1, 0x33);
    PVOID table[2] = {packet.data(), nullptr};
    buffer.WriteCaptureData(frame, table, frames, a.Byte() << 8, frames, a.Word() % 600);
  }

  void Render(Arguments& a) {
    const ULONG key = frame + (a.Byte() % 8) - 4;
    const ULONG frames = a.Word() % (MaxPacketFrames + 1);
    const ULONG segment = a.Byte() % 3;
    const ULONG copy = a.Byte() & 1;
    const ULONG previous = key - 1 - (a.Byte() % 3);
    const ULONG previousSamples = a.Word() % (MaxPacketFrames + 1);
    std::vector<UCHAR> own(static_cast<size_t>(frames) * RenderChannels * 3 + 1);
    PVOID sent = own.data();
    buffer.ProvideRenderData(key, frames, segment, &sent, copy, previous, previousSamples);
    if (sent != nullptr && sent != own.data()) {
      // Sent from the ring: the whole packet must lie inside the ring and its mirror.
      const volatile UCHAR* bytes = static_cast<const UCHAR*>(sent);
      for (size_t b = 0; b < static_cast<size_t>(frames) * RenderChannels * 3; b += 97) (void)bytes[b];
    }
    buffer.CompleteRenderData(segment, own.data());
    ++frame;
  }

  void Matrix(Arguments& a) {
    const ULONG row = a.Long();
    const ULONG first = a.Long();
    const ULONG count = a.Byte() % 40;
    std::vector<ULONGLONG> cells(count, SAMPLE_GAIN_UNITY);
    if ((a.Byte() & 1) != 0) {
      buffer.SetMatrixRow(row, first, count, cells.data());
    } else {
      buffer.GetMatrixRow(row, first, count, cells.data());
    }
  }

  void Levels(Arguments& a) {
    ULONG count = a.Byte() % 80;
    std::vector<ULONG> levels(count);
    const ULONG room = count;
    if ((a.Byte() & 1) != 0) {
      buffer.GetInputLevels(levels.data(), &count);
    } else {
      buffer.GetOutputLevels(levels.data(), &count);
    }
    FUZZ_CHECK(count <= room, "%u levels answered into room for %u", count, room);
  }

  void CaptureClient(Arguments& a) {
    const ULONG kind = a.Byte() & 1;
    CaptureStreamClient*& client = clients[kind];
    switch (a.Byte() % 4) {
      case 0:
        if (client != nullptr) {
          FUZZ_CHECK(registry.RemoveCaptureClient(client) == S_OK, "a held client was not removed");
          client = nullptr;
          if (kind == 1) asio = nullptr;
        } else if (kind == 1) {
          client = asio = registry.CreateAsioClient(&owner);
        } else {
          client = registry.CreateCaptureClient(&owner);
        }
        return;
      case 1: {
        if (client == nullptr) return;
        const ULONG frames = a.Word() % MaxRequestFrames;
        const ULONG bytes = a.Byte() % 6;
        const ULONG channels = a.Byte() % 12;
        const ULONG first = a.Byte() % 12;
        if (client->SetFormat(block, frames, bytes, channels, first, a.Byte() % 6, 0) >= 0) {
          hostBuffers[kind] = std::make_unique<HostBuffers>(
              channels == 0 ? CaptureChannels : 1, static_cast<size_t>(frames) * (channels == 0 ? 1 : channels) * bytes);
        }
        return;
      }
      case 2:
        if (client == nullptr || hostBuffers[kind] == nullptr) return;
        client->SubmitBuffers(hostBuffers[kind]->Pointers.data(), 0);
        return;
      default:
        if (client == nullptr) return;
        registry.SetClientRunning(client, (a.Byte() & 1) != 0);
        if (asio != nullptr) registry.AdvanceClientPosition(asio, a.Word());
        return;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (Fuzz::StartPumpedKernel(), true);
  (void)started;
  {
    Harness harness;
    std::span<const uint8_t> input(data, size);
    while (!input.empty()) {
      const uint8_t operation = input[0];
      const size_t take = std::min<size_t>(12, input.size() - 1);
      Arguments arguments(input.subspan(1, take));
      input = input.subspan(1 + take);
      switch (operation % 7) {
        case 0: harness.WriteRender(arguments); break;
        case 1: harness.Capture(arguments); break;
        case 2: harness.Render(arguments); break;
        case 3: harness.Matrix(arguments); break;
        case 4: harness.Levels(arguments); break;
        default: harness.CaptureClient(arguments); break;
      }
    }
  }
  Fuzz::ExpectNothingLeft();
  return 0;
}
