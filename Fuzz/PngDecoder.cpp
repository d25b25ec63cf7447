// Pictures from skin folders decoded as the bitmaps load them: through a stream over global memory
// into a GDI+ bitmap. Nothing is read past the bytes, an accepted picture has a size within the
// decoder's bound, and all its pixels can be read.
//
// Input: the picture file.
#include "Fuzz/FuzzCheck.h"
#include "Platform/Com/Stream.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return 0;
  if (size > 0) {
    std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  FUZZ_CHECK(CreateStreamOnHGlobal(memory, TRUE, &stream) == S_OK, "no stream over %zu bytes", size);
  GpBitmap* bitmap = nullptr;
  const GpStatus status = GdipCreateBitmapFromStream(stream, &bitmap);
  stream->Release();
  FUZZ_CHECK((status == Gdiplus::Ok) == (bitmap != nullptr), "status %d with bitmap %p", status, bitmap);
  if (bitmap == nullptr) return 0;
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(reinterpret_cast<GpImage*>(bitmap), &width);
  GdipGetImageHeight(reinterpret_cast<GpImage*>(bitmap), &height);
  FUZZ_CHECK(width >= 1 && height >= 1 && width <= 16384 && height <= 16384, "accepted %u x %u", width, height);
  Gdiplus::BitmapData locked{};
  FUZZ_CHECK(GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked) ==
                 Gdiplus::Ok,
             "cannot lock %u x %u", width, height);
  // Every pixel is read, so a row outside the decoded memory is caught.
  static volatile uint32_t sum = 0;
  for (UINT y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.Scan0) + y * locked.Stride);
    for (UINT x = 0; x < width; ++x) sum += row[x];
  }
  GdipBitmapUnlockBits(bitmap, &locked);
  GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
  return 0;
}
