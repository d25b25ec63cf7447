// Pictures as skins load and tint them. Decoding: a 512 × 512 RGBA PNG through the GDI+ stand-in
// (a stream over global memory, straight 32bppARGB out) next to libpng's own simplified read of
// the same bytes into BGRA. Tinting: a solid colorizer applied to a 512 × 512 bitmap (a copy of the
// picture, then each colour byte mixed) next to a plain loop that copies and mixes each pixel with
// the same formula. The table after the run gives each pair's ratio.
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/Com/Stream.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr png_uint_32 kSide = 512;

// Smooth ramps with some noise and a varying alpha: about what a skin's picture sheet compresses to.
std::vector<uint32_t> Picture() {
  std::vector<uint32_t> pixels;
  uint32_t state = 0x12345678;
  for (png_uint_32 y = 0; y < kSide; ++y) {
    for (png_uint_32 x = 0; x < kSide; ++x) {
      state = state * 1664525 + 1013904223;
      const uint32_t noise = (state >> 28) & 0x7;
      pixels.push_back((((x + y) / 4 + 128) & 0xFF) << 24 | ((x / 2 + noise) & 0xFF) << 16 | ((y / 2) & 0xFF) << 8 |
                       ((x ^ y) & 0xFF));
    }
  }
  return pixels;
}

const std::string& PngBytes() {
  static const std::string bytes = Platform::GdiPlus::Testing::EncodeArgb(kSide, kSide, Picture());
  return bytes;
}

void DecodeWithStandIn(benchmark::State& state) {
  const std::string& bytes = PngBytes();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  for (auto _ : state) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(memory, FALSE, &stream);
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok) state.SkipWithError("decoding failed");
    stream->Release();
    benchmark::DoNotOptimize(bitmap);
    GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
  }
  GlobalFree(memory);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void DecodeWithLibpng(benchmark::State& state) {
  const std::string& bytes = PngBytes();
  std::vector<png_byte> pixels(kSide * kSide * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = PNG_FORMAT_BGRA;
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

class SolidFill : public Qv::IColorizer {
 public:
  Qv::ColorFill GetFill() const override {
    Qv::ColorFill fill;
    fill.color = Qv::RGBAColor(0.2f, 0.4f, 0.9f, 0.75f);
    return fill;
  }
  Qv::StringT<WCHAR, char> GetFillName() const override { return u"blue"; }
};

Qv::ConstRCPtr<Qv::LBitmap> PictureBitmap() {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, PngBytes().size());
  std::memcpy(GlobalLock(memory), PngBytes().data(), PngBytes().size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(memory, TRUE, &stream);
  GpBitmap* decoded = nullptr;
  GdipCreateBitmapFromStream(stream, &decoded);
  stream->Release();
  return Qv::ConstRCPtr<Qv::LBitmap>(new Qv::LBitmap(Qv::RCPtr<Qv::LGdiPlusImage>(new Qv::LGdiPlusImage(decoded))));
}

void TintWithColorizer(benchmark::State& state) {
  const Qv::ConstRCPtr<Qv::LBitmap> picture = PictureBitmap();
  const Qv::ConstRCPtr<Qv::IColorizer> colorizer(new SolidFill());
  for (auto _ : state) {
    const Qv::ConstRCPtr<Qv::LBitmap> tinted = Qv::LBitmap::ApplyColorizer(colorizer, 1.0f, 0, 0, picture, {});
    benchmark::DoNotOptimize(tinted.Get());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The straightforward code: a copy of the pixels, and the formula worked out for each byte.
void TintWithPlainLoop(benchmark::State& state) {
  const std::vector<uint32_t> source = Picture();
  std::vector<uint32_t> copy(source.size());
  const Qv::ColorFill fill = SolidFill().GetFill();
  const float m = fill.color.alpha;
  const float channels[3] = {fill.color.blue, fill.color.green, fill.color.red};
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size() * 4);
    for (uint32_t& pixel : copy) {
      auto* bytes = reinterpret_cast<unsigned char*>(&pixel);
      for (int c = 0; c < 3; ++c) {
        bytes[c] = static_cast<unsigned char>((bytes[c] / 255.0f * (1.0f - m) + m * channels[c]) * 255.0f + 0.5f);
      }
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Console output, then each pair's time per picture and the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.iterations > 0) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("decoding 512 x 512 RGBA", "Decode/StandIn", "Decode/libpng");
    Ratio("solid tint of 512 x 512", "Tint/ApplyColorizer", "Tint/PlainLoop");
  }

 private:
  void Ratio(const char* what, const std::string& ours, const std::string& yardstick) const {
    const auto a = seconds_.find(ours);
    const auto b = seconds_.find(yardstick);
    if (a == seconds_.end() || b == seconds_.end()) return;
    std::printf("%s: %s %.3f ms, %s %.3f ms, ratio %.2f\n", what, ours.c_str(), a->second, yardstick.c_str(), b->second,
                a->second / b->second);
  }

  std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(DecodeWithStandIn)->Name("Decode/StandIn")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWithLibpng)->Name("Decode/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(TintWithColorizer)->Name("Tint/ApplyColorizer")->Unit(benchmark::kMillisecond);
BENCHMARK(TintWithPlainLoop)->Name("Tint/PlainLoop")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
