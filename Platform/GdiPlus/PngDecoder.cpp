// Decoding PNG streams with libpng into 32bppARGB bitmaps. Other image formats are not read.
//
// libpng reports errors by longjmp: the two functions that call setjmp, and the callbacks libpng
// calls, keep only objects without destructors alive, so the jump skips no C++ clean-up. Every
// C++ object of the decode lives in the caller, whose frame the jump never leaves.
#include "Platform/Com/Stream.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

using namespace Gdiplus;

namespace {

constexpr png_uint_32 MaxSide = 16384;
constexpr size_t SignatureBytes = 8;
// Deflate packs at most 1032 bytes into one, so a stream holding fewer than a 1032nd of the image's
// filtered rows cannot hold the image: it is refused before the pixels are allocated.
constexpr uint64_t MaxDeflateRatio = 1032;

void ReadFromStream(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<IStream*>(png_get_io_ptr(png));
  ULONG read = 0;
  if (length > 0xFFFFFFFFu || FAILED(stream->Read(data, static_cast<ULONG>(length), &read)) || read != length) {
    png_error(png, "truncated");
  }
}

// Silent: a skin's damaged picture is answered by the status, not by text on stderr.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms to 8-bit blue, green, red, alpha: palettes and gray
// expanded, tRNS made alpha, 16-bit channels scaled, opaque alpha added where there is none.
// False as well when the rest of the stream, `available` bytes, is too short for the image.
bool ReadHeader(png_structp png, png_infop info, uint64_t available, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  const uint64_t filteredRows = uint64_t{*height} * (1 + png_get_rowbytes(png, info));
  if (available < filteredRows / MaxDeflateRatio) return false;
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t{*width} * 4;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// The bytes from the stream's position to its end; the position stays.
uint64_t Remaining(IStream* stream) {
  const LARGE_INTEGER none{};
  ULARGE_INTEGER position{};
  ULARGE_INTEGER end{};
  if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &position)) || FAILED(stream->Seek(none, STREAM_SEEK_END, &end))) {
    return 0;
  }
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return end.QuadPart > position.QuadPart ? end.QuadPart - position.QuadPart : 0;
}

class PngRead {
 public:
  PngRead() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

}  // namespace

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  if (stream == nullptr || bitmap == nullptr) return InvalidParameter;
  *bitmap = nullptr;
  png_byte signature[SignatureBytes] = {};
  ULONG read = 0;
  if (FAILED(stream->Read(signature, SignatureBytes, &read)) || read != SignatureBytes ||
      png_sig_cmp(signature, 0, SignatureBytes) != 0) {
    return UnknownImageFormat;
  }
  PngRead decoder;
  if (decoder.info == nullptr) return OutOfMemory;
  png_set_read_fn(decoder.png, stream, ReadFromStream);
  png_set_sig_bytes(decoder.png, SignatureBytes);
  png_set_user_limits(decoder.png, MaxSide, MaxSide);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadHeader(decoder.png, decoder.info, Remaining(stream), &width, &height)) return InvalidParameter;
  GpBitmap* decoded = nullptr;
  if (GpStatus status = GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0,
                                                  PixelFormat32bppARGB, nullptr, &decoded);
      status != Ok) {
    return status;
  }
  std::vector<png_bytep> rows;
  try {
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    GdipDisposeImage(decoded);
    return OutOfMemory;
  }
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(decoded->Row(static_cast<INT>(y)));
  if (!ReadRows(decoder.png, rows.data())) {
    GdipDisposeImage(decoded);
    return InvalidParameter;
  }
  *bitmap = decoded;
  return Ok;
}
