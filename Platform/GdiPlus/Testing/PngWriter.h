// PNG files written by libpng's own writer from known samples, for tests and benchmarks of the
// decoder and of what loads pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::GdiPlus::Testing {

struct PngImage {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  bool interlaced = false;
  // Row by row, each pixel's channels in PNG order (gray, gray and alpha, red green blue, red green
  // blue alpha, or a palette index), each within the bit depth.
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  // tRNS: alpha per palette entry, or the one transparent gray or colour.
  std::vector<png_byte> paletteAlpha;
  std::optional<png_color_16> transparent;
};

// The samples a pixel of the colour type has.
int PngChannels(int colorType);

// The file's bytes; empty when libpng refuses the image.
std::string EncodePng(const PngImage& image);

// An 8-bit RGBA file of 0xAARRGGBB pixels, row by row.
std::string EncodeArgb(png_uint_32 width, png_uint_32 height, const std::vector<uint32_t>& pixels);

// The signature and a header chunk (with its CRC) of an image of any size, which the writer would
// refuse or take long to write; a test appends what it needs.
std::string PngHeader(png_uint_32 width, png_uint_32 height, int bitDepth, int colorType);

}  // namespace Platform::GdiPlus::Testing
