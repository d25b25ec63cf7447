// The routing conversions capture and render perform, 8 interleaved channels routed whole through
// ConvertSegments, measured against an SSE2 copy of the same destination bytes in the same
// benchmark: the driver's audio code may use SSE only, so the baseline is an explicit SSE2 loop
// rather than memcpy, which glibc runs with AVX. Each iteration times a batch of routes and a batch
// of copies alternately; "vs_sse_copy" is the route's bytes per second as a share of the copy's.
// Where libswresample has the conversion (16->32, 32->16), swr_convert runs the same way and its
// benchmark reports its own share, so both can be read side by side. Buffers are 64-byte aligned
// so that the baseline does not move with where the allocator places them.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Device/Streaming/Audio/ChannelRouting.h"

#include <benchmark/benchmark.h>

#ifdef KESTREL_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#endif

#include <emmintrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kChannels = 8;
constexpr int kBatch = 16;  // routes (and copies) per timed batch: one clock read per batch

struct Case {
  const char* name;
  SampleFormat source;
  SampleFormat destination;
};

constexpr Case kCases[] = {
    {"16_to_32", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
    {"32_to_32", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
    {"32_to_16", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN},
    {"24_to_32", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
    {"32_to_24", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN},
};

struct FreeAligned {
  void operator()(UCHAR* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<UCHAR, FreeAligned>;

// A 64-byte-aligned buffer of noise; the size rounds up to whole cache lines.
AlignedBuffer AlignedNoise(size_t bytes) {
  const size_t rounded = (bytes + 63) / 64 * 64;
  AlignedBuffer buffer(static_cast<UCHAR*>(std::aligned_alloc(64, rounded)));
  const std::vector<UCHAR> noise = Noise(rounded);
  memcpy(buffer.get(), noise.data(), rounded);
  return buffer;
}

// Copies whole cache lines with aligned SSE2 loads and stores. The empty asm keeps the compiler from
// turning the loop back into a memcpy call.
__attribute__((noinline)) void SseCopy(UCHAR* out, const UCHAR* in, size_t bytes) {
  for (const UCHAR* end = in + bytes; in != end; in += 64, out += 64) {
    asm("" : "+r"(in));
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 48));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 16), b);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 32), c);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 48), d);
  }
}

// Runs `convert` and the SSE2 copy of `bytes` in alternating batches; the benchmark's time is the
// conversion's, and vs_sse_copy its share of the copy's speed.
template <typename Convert>
void AgainstSseCopy(benchmark::State& state, size_t bytes, ULONG frames, Convert convert) {
  const size_t lines = (bytes + 63) / 64 * 64;
  const AlignedBuffer copyIn = AlignedNoise(lines);
  const AlignedBuffer copyOut = AlignedNoise(lines);
  using Clock = std::chrono::steady_clock;
  Clock::duration converting{};
  Clock::duration copying{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      convert();
      benchmark::ClobberMemory();
    }
    const auto converted = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      SseCopy(copyOut.get(), copyIn.get(), lines);
      benchmark::ClobberMemory();
    }
    const auto copied = Clock::now();
    converting += converted - start;
    copying += copied - converted;
    state.SetIterationTime(std::chrono::duration<double>(converted - start).count() / kBatch);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["frames"] = frames;
  state.counters["vs_sse_copy"] =
      static_cast<double>(copying.count()) * static_cast<double>(bytes) / lines / static_cast<double>(converting.count());
}

StreamSegment Interleaved(SampleFormat format) {
  StreamSegment segment{};
  segment.Format = format;
  segment.ChannelCount = kChannels;
  return segment;
}

void Route(benchmark::State& state, const Case& c) {
  const auto frames = static_cast<ULONG>(state.range(0));
  const StreamSegment sourceSegment = Interleaved(c.source);
  const StreamSegment destinationSegment = Interleaved(c.destination);
  const SegmentList source{1, &sourceSegment};
  const SegmentList destination{1, &destinationSegment};
  const size_t bytes = static_cast<size_t>(kChannels) * frames * BytesPerSample(c.destination);
  const AlignedBuffer in = AlignedNoise(static_cast<size_t>(kChannels) * frames * BytesPerSample(c.source));
  const AlignedBuffer out = AlignedNoise(bytes);
  const void* sourceBuffers[] = {in.get()};
  void* destinationBuffers[] = {out.get()};
  AgainstSseCopy(state, bytes, frames, [&] {
    ConvertSegments(frames, kChannels, 0, source, sourceBuffers, 0, 0, destination, destinationBuffers, 0, 0, nullptr);
  });
}

#ifdef KESTREL_HAVE_SWRESAMPLE
// swr_convert between interleaved sample formats at one rate, as a format converter.
void Swresample(benchmark::State& state, AVSampleFormat from, AVSampleFormat to) {
  const auto frames = static_cast<ULONG>(state.range(0));
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, kChannels);
  SwrContext* context = nullptr;
  if (swr_alloc_set_opts2(&context, &layout, to, 48000, &layout, from, 48000, 0, nullptr) < 0 ||
      swr_init(context) < 0) {
    swr_free(&context);
    state.SkipWithError("libswresample refused the conversion");
    return;
  }
  const size_t bytes = static_cast<size_t>(kChannels) * frames * av_get_bytes_per_sample(to);
  const AlignedBuffer in = AlignedNoise(static_cast<size_t>(kChannels) * frames * av_get_bytes_per_sample(from));
  const AlignedBuffer out = AlignedNoise(bytes);
  const uint8_t* inPlanes[] = {in.get()};
  uint8_t* outPlanes[] = {out.get()};
  AgainstSseCopy(state, bytes, frames, [&] {
    swr_convert(context, outPlanes, static_cast<int>(frames), inPlanes, static_cast<int>(frames));
  });
  swr_free(&context);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (const auto& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Route/") + c.name).c_str(), Route, c)
        ->ArgName("frames")
        ->Arg(192)
        ->Arg(4096)
        ->UseManualTime();
  }
#ifdef KESTREL_HAVE_SWRESAMPLE
  benchmark::RegisterBenchmark("Swresample/16_to_32", Swresample, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32)
      ->ArgName("frames")
      ->Arg(192)
      ->Arg(4096)
      ->UseManualTime();
  benchmark::RegisterBenchmark("Swresample/32_to_16", Swresample, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16)
      ->ArgName("frames")
      ->Arg(192)
      ->Arg(4096)
      ->UseManualTime();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
