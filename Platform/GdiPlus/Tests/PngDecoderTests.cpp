/*
 * Checks the PNG decoder behind GdipCreateBitmapFromStream end to end. MakePicture builds a 9 × 7
 * image for each entry of kFormats, together with the ARGB pixels it must yield. EncodePng writes
 * it, and Decode hands the bytes over through a stream on global memory so each pixel can be read
 * back and compared. Further tests feed the decoder ARGB pixels with partial alpha, damaged or
 * foreign files, and headers that promise huge images. The last test uses a stream positioned past
 * leading junk, then passes null arguments.
 */
#include "Platform/Base/Testing/AllocationHooks.h"
#include "Platform/Com/Stream.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Gdiplus;
using Platform::GdiPlus::Testing::EncodeArgb;
using Platform::GdiPlus::Testing::EncodePng;
using Platform::GdiPlus::Testing::PngHeader;
using Platform::GdiPlus::Testing::PngImage;

namespace {

// Decodes the bytes as a picture loaded into global memory is decoded; *bitmap is null on failure.
GpStatus Decode(const std::string& bytes, GpBitmap** bitmap) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  // An empty input copies nothing into the block, so the "nothing" case reaches the decoder as a
  // stream of no bytes.
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  // TRUE makes the stream own the global memory, so releasing the stream also frees it and Decode
  // never calls GlobalFree.
  EXPECT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), S_OK);
  *bitmap = reinterpret_cast<GpBitmap*>(1);
  // *bitmap was set to a non-null value just before this call, so the failure tests can see that
  // the decoder itself writes null rather than leaving the caller's value.
  const GpStatus status = GdipCreateBitmapFromStream(stream, bitmap);
  stream->Release();
  return status;
}

// One PNG variant to test: colour type and bit depth as written in IHDR, Adam7 interlacing, and
// whether a tRNS chunk (palette alphas or a colour key) is added.
struct Format {
  int colorType;
  int bitDepth;
  bool interlaced;
  bool transparency;
};

// An image of 9 × 7 (every Adam7 pass partly filled) whose samples run through the depth's range,
// with its palette and transparency, and the 32bppARGB pixels it must decode to.
struct Picture {
  PngImage png;
  // Row-major, one ARGB per pixel, the order in which the decoded pixels are compared.
  std::vector<ARGB> expected;
};

// Samples come from a fixed formula, so the same format always gives the same picture. The
// expected pixels are worked out from those samples the way a decoder must widen them to 8 bits
// per channel.
Picture MakePicture(const Format& format) {
  Picture picture;
  PngImage& png = picture.png;
  png.width = 9;
  png.height = 7;
  png.bitDepth = format.bitDepth;
  png.colorType = format.colorType;
  png.interlaced = format.interlaced;
  const bool palette = format.colorType == PNG_COLOR_TYPE_PALETTE;
  const int channels = Platform::GdiPlus::Testing::PngChannels(format.colorType);
  // 16-bit samples are 8-bit values times 257, so scaling and stripping agree on them.
  const unsigned range = format.bitDepth == 16 ? 256 : 1u << format.bitDepth;
  // Range counts the distinct sample values: 2, 4, 16 or 256 for depths 1, 2, 4 and 8. At 16 bits
  // only the 256 values v × 257 are used.
  const unsigned scale = format.bitDepth == 16 ? 257 : 1;
  // ToByte widens a low-depth sample to 8 bits: 255 / 1 = 255 at depth 1, 85 at depth 2, 17 at
  // depth 4 and 1 at depth 8, so a 2-bit sample of 2 becomes 170.
  const unsigned toByte = format.bitDepth == 16 ? 1 : 255 / (range - 1);
  if (palette) {
    // The palette has one entry per possible index, so every sample is a valid index. At depth 8
    // the cast wraps i * 7 + 1 once it passes 255.
    for (unsigned i = 0; i < range; ++i) {
      png.palette.push_back(
          {static_cast<png_byte>(i * 7 + 1), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
    }
    // Only the first five entries get alphas 0, 40, …, 160, or fewer when range is smaller (two at
    // depth 1). Later entries stay opaque in the expected pixels.
    for (unsigned i = 0; format.transparency && i < 5 && i < range; ++i) {
      png.paletteAlpha.push_back(static_cast<png_byte>(i * 40));
    }
  }
  // Depth 1 example: x = 1, y = 0, c = 0 gives (37 + 5) % 2 = 0. Taking the sum modulo range keeps
  // every sample within the depth.
  const auto sample = [&](unsigned x, unsigned y, unsigned c) { return (x * 37 + y * 11 + c * 101 + 5) % range; };
  if (format.transparency && !palette) {
    // The colour key is the colour of pixel (1, 0), so at least that pixel must decode fully
    // transparent. Gray and red share channel 0's value.
    png_color_16 key{};
    key.gray = key.red = static_cast<png_uint_16>(sample(1, 0, 0) * scale);
    key.green = static_cast<png_uint_16>(sample(1, 0, 1) * scale);
    key.blue = static_cast<png_uint_16>(sample(1, 0, 2) * scale);
    png.transparent = key;
  }
  for (unsigned y = 0; y < png.height; ++y) {
    for (unsigned x = 0; x < png.width; ++x) {
      unsigned value[4] = {};
      // Samples are stored scaled, channel after channel and pixel after pixel along each row,
      // which is the layout png.samples is filled in.
      for (int c = 0; c < channels; ++c) {
        value[c] = sample(x, y, c);
        png.samples.push_back(static_cast<uint16_t>(value[c] * scale));
      }
      // Without an alpha channel or a tRNS match, a pixel stays opaque.
      unsigned r = 0, g = 0, b = 0, a = 255;
      switch (format.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
          r = png.palette[value[0]].red;
          g = png.palette[value[0]].green;
          b = png.palette[value[0]].blue;
          // Indices past the end of paletteAlpha are opaque, since tRNS may list fewer alphas than
          // the palette has entries.
          if (value[0] < png.paletteAlpha.size()) a = png.paletteAlpha[value[0]];
          break;
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          r = g = b = value[0] * toByte;
          if (channels == 2) a = value[1] * toByte;
          // The key is compared with the full stored sample, not with its 8-bit result.
          if (png.transparent && value[0] * scale == png.transparent->gray) a = 0;
          break;
        default:
          r = value[0] * toByte;
          g = value[1] * toByte;
          b = value[2] * toByte;
          if (channels == 4) a = value[3] * toByte;
          // An RGB key matches only when all three channels equal it.
          if (png.transparent && value[0] * scale == png.transparent->red &&
              value[1] * scale == png.transparent->green && value[2] * scale == png.transparent->blue) {
            a = 0;
          }
      }
      // Packed as 0xAARRGGBB, the layout ARGB values are compared in.
      picture.expected.push_back((a << 24) | (r << 16) | (g << 8) | b);
    }
  }
  return picture;
}

// There are 22 formats, each using only a bit depth PNG allows for its colour type, with
// interlacing and tRNS mixed across them.
const Format kFormats[] = {
    {PNG_COLOR_TYPE_GRAY, 1, false, false},       {PNG_COLOR_TYPE_GRAY, 2, false, false},
    {PNG_COLOR_TYPE_GRAY, 4, true, false},        {PNG_COLOR_TYPE_GRAY, 8, false, false},
    {PNG_COLOR_TYPE_GRAY, 16, false, false},      {PNG_COLOR_TYPE_GRAY, 8, false, true},
    {PNG_COLOR_TYPE_GRAY, 2, true, true},         {PNG_COLOR_TYPE_GRAY, 16, true, true},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
    {PNG_COLOR_TYPE_RGB, 8, false, false},        {PNG_COLOR_TYPE_RGB, 16, false, false},
    {PNG_COLOR_TYPE_RGB, 8, true, true},          {PNG_COLOR_TYPE_RGB, 16, false, true},
    {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},  {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, {PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {PNG_COLOR_TYPE_PALETTE, 2, false, true},     {PNG_COLOR_TYPE_PALETTE, 4, true, true},
    {PNG_COLOR_TYPE_PALETTE, 8, false, true},     {PNG_COLOR_TYPE_PALETTE, 8, true, false},
};

TEST(PngDecoder, EveryColourTypeDepthInterlaceAndTransparencyDecodesToItsPixels) {
  // An ASSERT that fails inside the loop ends the whole test, so formats after the first bad one
  // go unchecked; SCOPED_TRACE names which format it was.
  for (const Format& format : kFormats) {
    SCOPED_TRACE(testing::Message() << "colour type " << format.colorType << ", depth " << format.bitDepth
                                    << (format.interlaced ? ", interlaced" : "")
                                    << (format.transparency ? ", tRNS" : ""));
    const Picture picture = MakePicture(format);
    const std::string bytes = EncodePng(picture.png);
    ASSERT_FALSE(bytes.empty());
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Decode(bytes, &bitmap), Ok);
    UINT width = 0;
    UINT height = 0;
    GdipGetImageWidth(reinterpret_cast<GpImage*>(bitmap), &width);
    GdipGetImageHeight(reinterpret_cast<GpImage*>(bitmap), &height);
    EXPECT_EQ(width, picture.png.width);
    EXPECT_EQ(height, picture.png.height);
    for (INT y = 0; y < static_cast<INT>(height); ++y) {
      for (INT x = 0; x < static_cast<INT>(width); ++x) {
        ARGB pixel = 0;
        ASSERT_EQ(GdipBitmapGetPixel(bitmap, x, y, &pixel), Ok);
        // Expected is row-major, so pixel (x, y) sits at y * width + x.
        ASSERT_EQ(pixel, picture.expected[y * width + x]) << std::hex << "at " << std::dec << x << ", " << y;
      }
    }
    GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
  }
}

// Pixels with alpha 0x80, 0x01 and 0x00 must keep their colour exactly. A premultiplied store
// would round 0x01C86432 to near black and lose the colour of 0x00ABCDEF altogether.
TEST(PngDecoder, SemiTransparentPixelsStayUnpremultiplied) {
  const std::vector<uint32_t> pixels = {0x80FF4000, 0x01C86432, 0x00ABCDEF, 0xFF123456};
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(Decode(EncodeArgb(2, 2, pixels), &bitmap), Ok);
  BitmapData data{};
  ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Row i / 2 is found through Stride, which may be wider than two pixels, and i % 2 picks the
    // column.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<BYTE*>(data.Scan0) + (i / 2) * data.Stride);
    EXPECT_EQ(row[i % 2], pixels[i]) << i;
  }
  GdipBitmapUnlockBits(bitmap, &data);
  GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
}

// Offsets of a chunk's parts in a file written by EncodePng: the signature, then IHDR.
constexpr size_t kIhdrData = 8 + 8;
// IHDR's data is 13 bytes long, so its CRC starts at offset 29.
constexpr size_t kIhdrCrc = kIhdrData + 13;

TEST(PngDecoder, DamagedOrForeignBytesGiveNoImage) {
  const std::string good = EncodeArgb(3, 3, std::vector<uint32_t>(9, 0xFF336699));
  // This is the offset of the chunk type. The four bytes before it hold the IDAT data length.
  const size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const auto flipped = [&good](size_t at) {
    std::string bytes = good;
    // XOR with 0x5A always changes the byte, so each flipped copy differs from good at exactly one
    // offset.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
    GpStatus status;
  } cases[] = {
      {"nothing", "", UnknownImageFormat},
      {"a signature cut short", good.substr(0, 7), UnknownImageFormat},
      {"another format", std::string("GIF89a\x03\x00\x03\x00\x00\x00\x00", 13), UnknownImageFormat},
      {"only the signature", good.substr(0, 8), InvalidParameter},
      {"cut in the header", good.substr(0, 20), InvalidParameter},
      {"cut in the pixels", good.substr(0, idat + 10), InvalidParameter},
      {"cut before the end chunk", good.substr(0, good.size() - 12), InvalidParameter},
      {"header CRC wrong", flipped(kIhdrCrc), InvalidParameter},
      {"header data changed", flipped(kIhdrData + 3), InvalidParameter},
      {"pixel CRC wrong", flipped(idat + 4 + (static_cast<BYTE>(good[idat - 1]))), InvalidParameter},
      {"compressed pixels changed", flipped(idat + 6), InvalidParameter},
  };
  // A short or foreign start gives UnknownImageFormat, but once all eight signature bytes are
  // present any damage gives InvalidParameter. The end chunk has no data, so dropping the last 12
  // bytes removes exactly that chunk. The pixel CRC offset adds only the low byte of the length,
  // which is the whole length while this 3 × 3 image's IDAT stays under 256 bytes. Idat + 6 is the
  // third data byte, past the two-byte zlib header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Decode(c.bytes, &bitmap), c.status);
    // Decode preset bitmap to a non-null value, so this check shows that failure writes null.
    EXPECT_EQ(bitmap, nullptr);
  }
}

TEST(PngDecoder, RefusesOversizedImagesBeforeAllocatingThem) {
  if (!Platform::Testing::AllocationWatch::Available()) GTEST_SKIP() << "needs the sanitizer build";
  // The start of a pixel chunk, so that the header is read whole; its bytes are never reached.
  const std::string pixels = std::string("\0\0\0\x64IDAT", 8) + std::string(100, '\0');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"too wide", PngHeader(16385, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA) + pixels},
      {"too high", PngHeader(1, 16385, 8, PNG_COLOR_TYPE_RGB_ALPHA) + pixels},
      {"no side too long, but far too few bytes", PngHeader(16384, 16384, 1, PNG_COLOR_TYPE_GRAY) + pixels},
      {"beyond 32 bits", PngHeader(0xFFFFFFFF, 0xFFFFFFFF, 16, PNG_COLOR_TYPE_RGB_ALPHA) + pixels},
  };
  // 16385 is one more than the side length accepted here. At 1 bit, 16384 × 16384 would need 32
  // MiB of pixels, yet the file holds 100 bytes. Sides of 0xFFFFFFFF overflow 32 bits once
  // multiplied. Each case must fail from the header alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::Testing::AllocationWatch watch;
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Decode(c.bytes, &bitmap), InvalidParameter);
    EXPECT_EQ(bitmap, nullptr);
    // Largest is the biggest single allocation seen while watch lives. Staying below 1 MiB means
    // no pixel buffer of the claimed size was made.
    EXPECT_LT(watch.Largest(), size_t{1} << 20) << "no pixels allocated";
  }
}

TEST(PngDecoder, ReadsFromTheStreamsPositionAndRefusesNullArguments) {
  // Four junk bytes come before the PNG and the stream is sought past them, so decoding must start
  // at the current position rather than at offset 0.
  const std::string bytes = "junk" + EncodeArgb(1, 1, {0xFF010203});
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), S_OK);
  LARGE_INTEGER skip{};
  skip.QuadPart = 4;
  stream->Seek(skip, STREAM_SEEK_SET, nullptr);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Ok);
  ARGB pixel = 0;
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, 0, 0, &pixel), Ok);
  EXPECT_EQ(pixel, 0xFF010203u);
  GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
  // A null output pointer and a null stream are each refused with InvalidParameter.
  EXPECT_EQ(GdipCreateBitmapFromStream(stream, nullptr), InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromStream(nullptr, &bitmap), InvalidParameter);
  stream->Release();
}

}  // namespace
