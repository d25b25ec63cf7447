/*
 * Builds PNG byte strings for tests. EncodePng packs each row of samples into libpng's byte layout
 * with PackRow, then hands the rows to Write, which sets the header, the optional palette and the
 * transparency and writes into a std::string through Append. EncodeArgb turns 0xAARRGGBB pixels
 * into 8-bit RGBA samples and goes the same way. PngHeader does without libpng and builds the
 * signature and IHDR chunk by hand, with zlib's crc32. The packed rows must outlive Write, because
 * libpng reads them through the pointer array during png_write_image.
 */
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <zlib.h>

#include <csetjmp>

namespace Platform::GdiPlus::Testing {
namespace {

// The io pointer is the result string that EncodePng passes to png_set_write_fn.
void Append(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Append keeps nothing buffered, so there is nothing to flush.
void Flush(png_structp) {}

// libpng leaves by longjmp on error: nothing here has a destructor.
bool Write(png_structp png, png_infop info, const PngImage* image, png_bytepp rows) {
  // setjmp returns nonzero when libpng's default error handler longjmps back, because EncodePng
  // installs no error functions.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType,
               image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!image->palette.empty()) {
    png_set_PLTE(png, info, image->palette.data(), static_cast<int>(image->palette.size()));
  }
  // tRNS is written when palette alphas, a single transparent colour, or both are given; the
  // missing part goes in as null.
  if (!image->paletteAlpha.empty() || image->transparent) {
    // A local copy provides an address to pass; it is zero and unused when no transparent colour
    // is set.
    png_color_16 transparent = image->transparent.value_or(png_color_16{});
    png_set_tRNS(png, info, image->paletteAlpha.empty() ? nullptr : image->paletteAlpha.data(),
                 static_cast<int>(image->paletteAlpha.size()), image->transparent ? &transparent : nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// One row of samples packed as PNG stores them: sub-byte samples from the high bits down, 16-bit
// ones big-endian.
std::vector<png_byte> PackRow(const PngImage& image, png_uint_32 y) {
  const size_t perRow = size_t{image.width} * PngChannels(image.colorType);
  // Rounds the bits up to bytes: width 3 gray at depth 1 needs 3 bits, so 1 byte; width 3 RGBA at
  // depth 16 needs 24 bytes. The zero fill lets sub-byte samples be ORed in.
  std::vector<png_byte> row((perRow * image.bitDepth + 7) / 8);
  // Precondition: samples holds at least (y + 1) × perRow entries.
  const uint16_t* samples = image.samples.data() + y * perRow;
  for (size_t i = 0; i < perRow; ++i) {
    const unsigned value = samples[i];
    if (image.bitDepth == 16) {
      row[2 * i] = static_cast<png_byte>(value >> 8);
      row[2 * i + 1] = static_cast<png_byte>(value);
    } else {
      const size_t bit = i * image.bitDepth;
      // At depth 2, sample i = 1 starts at bit 2, shifts by 8 − 2 − 2 = 4, and lands in bits 5..4
      // of byte 0. Values must stay within the depth or they reach neighbouring samples.
      row[bit / 8] |= static_cast<png_byte>(value << (8 - image.bitDepth - bit % 8));
    }
  }
  return row;
}

}  // namespace

int PngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      // Gray and palette images have one sample per pixel; an unknown type counts as one too.
      return 1;
  }
}

std::string EncodePng(const PngImage& image) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return bytes;
  }
  // Growing packed moves the inner vectors, whose buffers stay where they are, so pointers already
  // in rows stay valid.
  std::vector<std::vector<png_byte>> packed;
  std::vector<png_bytep> rows;
  for (png_uint_32 y = 0; y < image.height; ++y) {
    packed.push_back(PackRow(image, y));
    rows.push_back(packed.back().data());
  }
  png_set_write_fn(png, &bytes, Append, Flush);
  // Bytes written before an error are dropped, so a refused image gives an empty string.
  if (!Write(png, info, &image, rows.data())) bytes.clear();
  png_destroy_write_struct(&png, &info);
  return bytes;
}

std::string EncodeArgb(png_uint_32 width, png_uint_32 height, const std::vector<uint32_t>& pixels) {
  PngImage image;
  image.width = width;
  image.height = height;
  // The default PngImage is 8-bit RGBA, so each pixel becomes red, green, blue, alpha; 0x80FF4000
  // gives 255, 64, 0, 128.
  for (uint32_t argb : pixels) {
    image.samples.insert(image.samples.end(),
                         {static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                          static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>(argb >> 24)});
  }
  return EncodePng(image);
}

std::string PngHeader(png_uint_32 width, png_uint_32 height, int bitDepth, int colorType) {
  const auto bigEndian = [](png_uint_32 value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  // The IHDR data is width, height, depth and type, then zero compression, filter and interlace:
  // 13 bytes in all.
  const std::string chunk = "IHDR" + bigEndian(width) + bigEndian(height) +
                            std::string{static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0, 0};
  // The CRC covers the chunk type and data but not the length field.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + chunk + bigEndian(static_cast<png_uint_32>(crc));
}

}  // namespace Platform::GdiPlus::Testing
