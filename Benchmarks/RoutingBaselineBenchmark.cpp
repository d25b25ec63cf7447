// The routing conversions capture and render perform, 8 interleaved channels routed whole through
// ConvertSegments, measured against an SSE2 copy of the same destination bytes and against
// libswresample's swr_convert of the same samples, in one benchmark: the driver's audio code may use
// SSE only, so the baseline is an explicit SSE2 loop rather than memcpy, which glibc runs with AVX.
// Each iteration times a batch of routes, a batch of swr_convert calls (where libswresample has the
// conversion: 16->32, 32->16) and a batch of copies in turn, so that all three see the same machine.
// Buffers are 64-byte aligned so that the baseline does not move with where the allocator places
// them. After the run a table gives every ratio (medians with --benchmark_repetitions) against its
// goal: the route's speed as a share of the copy's, its lead over swr_convert, and at one period of
// 192 frames the share kept of the 4096-frame ratio.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Benchmarks/MedianRuns.h"
#include "Device/Streaming/Audio/ChannelRouting.h"

#include <benchmark/benchmark.h>

#ifdef KESTREL_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libswresample/swresample.h>
}
#endif

#include <emmintrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kChannels = 8;
constexpr int kBatch = 16;  // calls per timed batch: one clock read per batch
constexpr ULONG kPeriodFrames = 192;
constexpr ULONG kLongFrames = 4096;
constexpr double kPeriodShare = 0.5;  // of the 4096-frame ratio, kept at one period

struct Case {
  const char* name;
  SampleFormat source;
  SampleFormat destination;
  double goal;   // share of the copy's speed at 4096 frames; 0: none set
  int swrFrom;   // libswresample's sample formats (AVSampleFormat); -1 where it has no such conversion
  int swrTo;
};

#ifdef KESTREL_HAVE_SWRESAMPLE
constexpr int kSwrS16 = AV_SAMPLE_FMT_S16;
constexpr int kSwrS32 = AV_SAMPLE_FMT_S32;
#else
constexpr int kSwrS16 = -1;
constexpr int kSwrS32 = -1;
#endif

constexpr Case kCases[] = {
    {"16_to_32", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0.9, kSwrS16, kSwrS32},
    {"32_to_32", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, -1, -1},
    {"32_to_16", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 0.8, kSwrS32, kSwrS16},
    {"24_to_32", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0.5, -1, -1},
    {"32_to_24", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0.5, -1, -1},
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

// Reads whole cache lines with aligned SSE2 loads into a running XOR: the reads of a narrowing route
// alone, whose time bounds that route from below.
__attribute__((noinline)) void SseRead(UCHAR* out, const UCHAR* in, size_t bytes) {
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  for (const UCHAR* end = in + bytes; in != end; in += 64) {
    asm("" : "+r"(in));
    even = _mm_xor_si128(even, _mm_load_si128(reinterpret_cast<const __m128i*>(in)));
    odd = _mm_xor_si128(odd, _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16)));
    even = _mm_xor_si128(even, _mm_load_si128(reinterpret_cast<const __m128i*>(in + 32)));
    odd = _mm_xor_si128(odd, _mm_load_si128(reinterpret_cast<const __m128i*>(in + 48)));
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(even, odd));
}

// libswresample's swr_convert between interleaved sample formats at one rate, as a format converter;
// without the library (or for a pair it lacks) it converts nothing and IsReady says so. The library
// picks its kernels when the context is made: with `sseOnly` it is made seeing no more of the
// processor than the driver's x86-64-v2 code may use (SSE4.2, no AVX), otherwise all of it.
class Swresample {
 public:
  Swresample(const Case& c, ULONG frames, bool sseOnly) : m_frames(frames) {
#ifdef KESTREL_HAVE_SWRESAMPLE
    if (c.swrFrom < 0) return;
    const auto from = static_cast<AVSampleFormat>(c.swrFrom);
    const auto to = static_cast<AVSampleFormat>(c.swrTo);
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, kChannels);
    constexpr int kSseLevel = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 |
                              AV_CPU_FLAG_SSE3 | AV_CPU_FLAG_SSSE3 | AV_CPU_FLAG_SSE4 | AV_CPU_FLAG_SSE42 |
                              AV_CPU_FLAG_CMOV;
    if (sseOnly) av_force_cpu_flags(av_get_cpu_flags() & kSseLevel);
    const bool made = swr_alloc_set_opts2(&m_context, &layout, to, 48000, &layout, from, 48000, 0, nullptr) >= 0 &&
                      swr_init(m_context) >= 0;
    av_force_cpu_flags(-1);
    if (!made) {
      swr_free(&m_context);
      return;
    }
    m_in = AlignedNoise(static_cast<size_t>(kChannels) * frames * av_get_bytes_per_sample(from));
    m_out = AlignedNoise(static_cast<size_t>(kChannels) * frames * av_get_bytes_per_sample(to));
#else
    (void)c;
    (void)sseOnly;
#endif
  }

  ~Swresample() {
#ifdef KESTREL_HAVE_SWRESAMPLE
    swr_free(&m_context);
#endif
  }

  Swresample(const Swresample&) = delete;
  Swresample& operator=(const Swresample&) = delete;

  bool IsReady() const { return m_context != nullptr; }

  void Convert() {
#ifdef KESTREL_HAVE_SWRESAMPLE
    const uint8_t* inPlanes[] = {m_in.get()};
    uint8_t* outPlanes[] = {m_out.get()};
    swr_convert(m_context, outPlanes, static_cast<int>(m_frames), inPlanes, static_cast<int>(m_frames));
#endif
  }

 private:
  [[maybe_unused]] const ULONG m_frames;  // read only with libswresample
#ifdef KESTREL_HAVE_SWRESAMPLE
  SwrContext* m_context = nullptr;
#else
  void* m_context = nullptr;
#endif
  AlignedBuffer m_in;
  AlignedBuffer m_out;
};

StreamSegment Interleaved(SampleFormat format) {
  StreamSegment segment{};
  segment.Format = format;
  segment.ChannelCount = kChannels;
  return segment;
}

template <typename Call>
std::chrono::steady_clock::duration TimeBatch(Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) {
    call();
    benchmark::ClobberMemory();
  }
  return std::chrono::steady_clock::now() - start;
}

// The route, swr_convert (SSE only, then automatic) and the SSE2 copy of the route's destination
// bytes in turn, batch by batch; the benchmark's time is the route's. vs_sse_copy is the route's
// speed as a share of the copy's, vs_swr_sse and vs_swr_auto its speed over swr_convert's (above 1:
// ahead). A route that reads more bytes than it writes also times the SSE2 reads of its source
// alone: read_bound, the copy's time over theirs, is the share of the copy no such route can pass.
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
  const size_t lines = (bytes + 63) / 64 * 64;
  const AlignedBuffer copyIn = AlignedNoise(lines);
  const AlignedBuffer copyOut = AlignedNoise(lines);
  const size_t sourceBytes = static_cast<size_t>(kChannels) * frames * BytesPerSample(c.source);
  const bool narrowing = sourceBytes > bytes;
  alignas(16) UCHAR readOut[16];
  Swresample swrSse(c, frames, true);
  Swresample swrAuto(c, frames, false);
  std::chrono::steady_clock::duration routing{};
  std::chrono::steady_clock::duration converting{};
  std::chrono::steady_clock::duration convertingAuto{};
  std::chrono::steady_clock::duration copying{};
  std::chrono::steady_clock::duration reading{};
  for (auto _ : state) {
    const auto routed = TimeBatch([&] {
      ConvertSegments(frames, kChannels, 0, source, sourceBuffers, 0, 0, destination, destinationBuffers, 0, 0,
                      nullptr);
    });
    if (swrSse.IsReady()) converting += TimeBatch([&] { swrSse.Convert(); });
    if (swrAuto.IsReady()) convertingAuto += TimeBatch([&] { swrAuto.Convert(); });
    copying += TimeBatch([&] { SseCopy(copyOut.get(), copyIn.get(), lines); });
    if (narrowing) reading += TimeBatch([&] { SseRead(readOut, in.get(), (sourceBytes + 63) / 64 * 64); });
    routing += routed;
    state.SetIterationTime(std::chrono::duration<double>(routed).count() / kBatch);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  const auto route = static_cast<double>(routing.count());
  // The copy's time for exactly the route's bytes.
  const double copy = static_cast<double>(copying.count()) * static_cast<double>(bytes) / lines;
  state.counters["vs_sse_copy"] = copy / route;
  if (narrowing) state.counters["read_bound"] = copy / static_cast<double>(reading.count());
  if (swrSse.IsReady()) state.counters["vs_swr_sse"] = static_cast<double>(converting.count()) / route;
  if (swrAuto.IsReady()) state.counters["vs_swr_auto"] = static_cast<double>(convertingAuto.count()) / route;
}

std::string RouteName(const Case& c, ULONG frames) {
  return std::string("Route/") + c.name + "/frames:" + std::to_string(frames) + "/manual_time";
}

// The console output, then one row per conversion and length with every ratio against its goal.
class GoalReporter : public MedianKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-9s %6s %11s %8s %4s %10s %10s %5s %4s %11s\n", "route", "frames", "vs_sse_copy", "goal", "met",
                "read_bound", "vs_swr_sse", "goal", "met", "vs_swr_auto");
    for (ULONG frames : {kLongFrames, kPeriodFrames}) {
      for (const auto& c : kCases) {
        const std::string name = RouteName(c, frames);
        if (Runs().Find(name) == nullptr) continue;
        const double ratio = Runs().Counter(name, "vs_sse_copy");
        const double goal =
            frames == kLongFrames ? c.goal : kPeriodShare * Runs().Counter(RouteName(c, kLongFrames), "vs_sse_copy");
        const double lead = Runs().Counter(name, "vs_swr_sse");
        std::printf("%-9s %6u %11.3f %8s %4s %10s %10s %5s %4s %11s\n", c.name, frames, ratio, Goal(goal).c_str(),
                    Met(ratio >= goal, goal > 0), Value(Runs().Counter(name, "read_bound")).c_str(),
                    Value(lead).c_str(), lead > 0 ? "> 1" : "-", Met(lead > 1, lead > 0),
                    Value(Runs().Counter(name, "vs_swr_auto")).c_str());
      }
    }
    std::printf("goal at %u frames: %.1f of the route's ratio at %u frames; read_bound: the copy's speed over the\n"
                "SSE2 reads of a narrowing route's source alone; vs_swr_auto: libswresample free to use AVX\n",
                kPeriodFrames, kPeriodShare, kLongFrames);
  }

 private:
  // "-" where the benchmark has no such value or goal.
  static std::string Value(double value) {
    if (value <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
  }

  static std::string Goal(double goal) { return goal <= 0 ? "-" : ">= " + Value(goal).substr(0, 4); }

  static const char* Met(bool met, bool hasGoal) {
    if (!hasGoal) return "-";
    return met ? "yes" : "no";
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Route/") + c.name).c_str(), Route, c)
        ->ArgName("frames")
        ->Arg(kPeriodFrames)
        ->Arg(kLongFrames)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
