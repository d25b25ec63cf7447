/*
 * Keeps a process-wide table of device contexts and 32-bit bitmaps behind handles, enough for
 * GetDC, memory device contexts with DIB sections, SelectObject and SRCCOPY BitBlt. A device
 * context names what it draws into: nothing for the screen, a window's PixelStore, or the bitmap
 * selected into it; SurfaceOf turns the last two into rows of uint32_t pixels so BitBlt and
 * PixelsOfDC treat them alike. A memory device context starts with a shared 1 x 1 stock bitmap; a
 * created bitmap can be selected into one device context at a time and cannot be deleted while
 * selected. Each call that touches the table takes its recursive lock.
 */
#include "Platform/Win32/Windows/Gdi.h"

#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Each side of a DIB section runs from 1 to this; at 32 bits the largest bitmap holds 4 GiB of
// pixels.
constexpr LONG kLargestBitmapSide = 32768;

struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  // False for a bottom-up DIB, one made with a positive biHeight.
  bool topDown = true;
  std::vector<uint32_t> pixels;
  // The memory device context it is selected into, 0 when none.
  uintptr_t selectedInto = 0;
  // Marks the shared stock bitmap, which is never marked as selected and never erased.
  bool stock = false;

  uint32_t* Row(LONG y) {
    // A bottom-up bitmap counts y from its last stored row: height 10, y 0 reads stored row 9.
    const LONG stored = topDown ? y : height - 1 - y;
    return pixels.data() + static_cast<size_t>(stored) * static_cast<size_t>(width);
  }
};

// Screen comes from GetDC(null) or CreateDCW and has no pixels; Window draws into a window's pixel
// store; Memory into its selected bitmap.
enum class DcKind { Screen, Window, Memory };

struct DeviceContext {
  DcKind kind = DcKind::Screen;
  HWND window = nullptr;
  // The selected bitmap's handle, set only for Memory contexts.
  uintptr_t bitmap = 0;
  // Made by CreateDCW: closed by DeleteDC, not ReleaseDC.
  bool created = false;
};

// Shared by every UI thread (a splash screen draws on one of its own): each call holds the lock.
struct GdiTable {
  std::recursive_mutex lock;
  std::map<uintptr_t, DeviceContext> contexts;
  std::map<uintptr_t, std::unique_ptr<Bitmap>> bitmaps;
  // Handle values are multiples of 4 and never reused; device contexts and objects share them.
  uintptr_t nextHandle = 0x20004;
  uintptr_t stockBitmap = 0;

  uintptr_t NewHandle() {
    const uintptr_t handle = nextHandle;
    nextHandle += 4;
    return handle;
  }

  // The 1 x 1 bitmap a memory device context starts with; never deleted.
  uintptr_t StockBitmap() {
    // Made by the first CreateCompatibleDC and shared by every memory device context after it.
    if (stockBitmap != 0) return stockBitmap;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->pixels.assign(1, 0);
    bitmap->stock = true;
    stockBitmap = NewHandle();
    bitmaps.emplace(stockBitmap, std::move(bitmap));
    return stockBitmap;
  }
};

GdiTable& Table() {
  static GdiTable table;
  return table;
}

// Callers hold the table lock; the pointer stays valid until the entry is erased.
DeviceContext* FindContext(HDC dc) {
  auto& contexts = Table().contexts;
  auto found = contexts.find(reinterpret_cast<uintptr_t>(dc));
  return found == contexts.end() ? nullptr : &found->second;
}

Bitmap* FindBitmap(uintptr_t handle) {
  auto& bitmaps = Table().bitmaps;
  auto found = bitmaps.find(handle);
  return found == bitmaps.end() ? nullptr : found->second.get();
}

// The pixels a device context draws into, seen the same way for windows and bitmaps.
struct Surface {
  LONG width = 0;
  LONG height = 0;
  Platform::Win32::PixelStore* window = nullptr;
  Bitmap* bitmap = nullptr;

  // SurfaceOf sets exactly one of window and bitmap.
  uint32_t* Row(LONG y) { return window != nullptr ? window->Row(y) : bitmap->Row(y); }
};

bool SurfaceOf(const DeviceContext& context, Surface& surface) {
  switch (context.kind) {
    // The screen has no pixels, so BitBlt and PixelsOfDC fail on it.
    case DcKind::Screen: return false;
    case DcKind::Window: {
      // A window with no pixel store cannot be drawn into.
      Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(context.window);
      if (pixels == nullptr) return false;
      surface = Surface{pixels->Width(), pixels->Height(), pixels, nullptr};
      return true;
    }
    case DcKind::Memory: {
      Bitmap* bitmap = FindBitmap(context.bitmap);
      if (bitmap == nullptr) return false;
      surface = Surface{bitmap->width, bitmap->height, nullptr, bitmap};
      return true;
    }
  }
  return false;
}

// Stock brushes: fixed values below every table handle.
constexpr uintptr_t kStockBrushBase = 0x1000;

// Only the two stock brushes exist; DeleteObject takes them as no-ops.
bool IsStockBrush(uintptr_t handle) {
  return handle == kStockBrushBase + WHITE_BRUSH || handle == kStockBrushBase + BLACK_BRUSH;
}

}  // namespace

HDC GetDC(HWND window) {
  std::lock_guard guard(Table().lock);
  // A null window gives a screen context; a handle naming no window is refused.
  if (window != nullptr && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  GdiTable& table = Table();
  const uintptr_t handle = table.NewHandle();
  // The window is kept so ReleaseDC can check it matches.
  table.contexts.emplace(handle, DeviceContext{window == nullptr ? DcKind::Screen : DcKind::Window, window, 0});
  return reinterpret_cast<HDC>(handle);
}

int ReleaseDC(HWND window, HDC dc) {
  std::lock_guard guard(Table().lock);
  const DeviceContext* context = FindContext(dc);
  // Only contexts from GetDC, released with the window they came from; memory and CreateDCW
  // contexts need DeleteDC and give 0 here.
  if (context == nullptr || context->kind == DcKind::Memory || context->created || context->window != window) return 0;
  Table().contexts.erase(reinterpret_cast<uintptr_t>(dc));
  return 1;
}

HWND WindowFromDC(HDC dc) {
  std::lock_guard guard(Table().lock);
  const DeviceContext* context = FindContext(dc);
  return context == nullptr ? nullptr : context->window;
}

int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard guard(Table().lock);
  if (FindContext(dc) == nullptr) return 0;
  switch (index) {
    case LOGPIXELSX:
    // Fixed 96 dpi and 32 bits a pixel whatever the device.
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

HDC CreateCompatibleDC(HDC dc) {
  std::lock_guard guard(Table().lock);
  // A null context is allowed; a non-null one must be known, of any kind.
  if (dc != nullptr && FindContext(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  GdiTable& table = Table();
  // The stock bitmap is made first so the context can start with it.
  const uintptr_t stock = table.StockBitmap();
  const uintptr_t handle = table.NewHandle();
  table.contexts.emplace(handle, DeviceContext{DcKind::Memory, nullptr, stock});
  return reinterpret_cast<HDC>(handle);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
  std::lock_guard guard(Table().lock);
  UNREFERENCED_PARAMETER(port);
  UNREFERENCED_PARAMETER(mode);
  // Only "DISPLAY", compared ignoring case, with a null device.
  if (driver == nullptr || _wcsicmp(driver, u"DISPLAY") != 0 || device != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiTable& table = Table();
  const uintptr_t handle = table.NewHandle();
  table.contexts.emplace(handle, DeviceContext{DcKind::Screen, nullptr, 0, true});
  return reinterpret_cast<HDC>(handle);
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard guard(Table().lock);
  const DeviceContext* context = FindContext(dc);
  // A screen context from GetDC is refused; ReleaseDC ends it.
  if (context == nullptr || (context->kind == DcKind::Screen && !context->created)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The bitmap that was selected is freed for another context or DeleteObject; only the context is
  // erased.
  if (Bitmap* bitmap = FindBitmap(context->bitmap); bitmap != nullptr && !bitmap->stock) bitmap->selectedInto = 0;
  Table().contexts.erase(reinterpret_cast<uintptr_t>(dc));
  return TRUE;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  std::lock_guard guard(Table().lock);
  UNREFERENCED_PARAMETER(dc);
  UNREFERENCED_PARAMETER(usage);
  UNREFERENCED_PARAMETER(offset);
  // Cleared first, so every failure leaves it null.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // A negative biHeight gives a top-down bitmap of that many rows: -100 gives 100 rows.
  const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  // Only uncompressed 32-bit pixels in one plane; bitmaps backed by a section were refused above.
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biWidth < 1 || header.biWidth > kLargestBitmapSide || height < 1 ||
      height > kLargestBitmapSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->width = header.biWidth;
  bitmap->height = static_cast<LONG>(height);
  bitmap->topDown = header.biHeight < 0;
  bitmap->pixels.assign(static_cast<size_t>(bitmap->width) * static_cast<size_t>(height), 0);
  // The caller writes straight into the vector, which nothing here resizes, until DeleteObject
  // erases the bitmap.
  if (bits != nullptr) *bits = bitmap->pixels.data();
  GdiTable& table = Table();
  const uintptr_t handle = table.NewHandle();
  table.bitmaps.emplace(handle, std::move(bitmap));
  return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard guard(Table().lock);
  DeviceContext* context = FindContext(dc);
  Bitmap* bitmap = FindBitmap(reinterpret_cast<uintptr_t>(object));
  if (context == nullptr || context->kind != DcKind::Memory || bitmap == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const uintptr_t handle = reinterpret_cast<uintptr_t>(object);
  const uintptr_t previous = context->bitmap;
  // Selecting the current bitmap again returns it unchanged.
  if (handle == previous) return object;
  // A bitmap selected into another context cannot be taken: null, with no error code set.
  if (!bitmap->stock && bitmap->selectedInto != 0) return nullptr;
  // The old bitmap is released before the new one is marked with this context.
  if (Bitmap* old = FindBitmap(previous); old != nullptr && !old->stock) old->selectedInto = 0;
  if (!bitmap->stock) bitmap->selectedInto = reinterpret_cast<uintptr_t>(dc);
  context->bitmap = handle;
  // The previous handle, often the stock bitmap, so the caller can select it back before deleting
  // its own.
  return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard guard(Table().lock);
  const uintptr_t handle = reinterpret_cast<uintptr_t>(object);
  // Stock brushes succeed without any change.
  if (IsStockBrush(handle)) return TRUE;
  const Bitmap* bitmap = FindBitmap(handle);
  // A selected bitmap cannot be deleted; the stock bitmap reports success but stays.
  if (bitmap == nullptr || bitmap->selectedInto != 0) return FALSE;
  if (!bitmap->stock) Table().bitmaps.erase(handle);
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard guard(Table().lock);
  Bitmap* bitmap = FindBitmap(reinterpret_cast<uintptr_t>(object));
  if (bitmap == nullptr) return 0;
  constexpr int kSize = static_cast<int>(sizeof(BITMAP));
  // A null buffer asks only for the size.
  if (buffer == nullptr) return kSize;
  if (size < kSize) return 0;
  *static_cast<BITMAP*>(buffer) =
      BITMAP{0, bitmap->width, bitmap->height, bitmap->width * 4, 1, 32, bitmap->pixels.data()};
  return kSize;
}

HGDIOBJ GetStockObject(int index) {
  // Only the white and black brushes exist; any other index gives null.
  if (index != WHITE_BRUSH && index != BLACK_BRUSH) return nullptr;
  return reinterpret_cast<HGDIOBJ>(kStockBrushBase + static_cast<uintptr_t>(index));
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rasterOperation) {
  std::lock_guard guard(Table().lock);
  // Only SRCCOPY is drawn.
  if (rasterOperation != SRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DeviceContext* to = FindContext(destination);
  const DeviceContext* from = FindContext(source);
  Surface target;
  Surface origin;
  if (to == nullptr || from == nullptr || !SurfaceOf(*to, target) || !SurfaceOf(*from, origin)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The rectangle is cut on both sides at once, in 64 bits so no edge overflows.
  const int64_t skipX = std::max<int64_t>({0, -static_cast<int64_t>(x), -static_cast<int64_t>(sourceX)});
  const int64_t skipY = std::max<int64_t>({0, -static_cast<int64_t>(y), -static_cast<int64_t>(sourceY)});
  // Traced: x -5, sourceX 0, width 20, destination 10 wide, source 100 wide give skipX 5 and endX
  // min(20, 15, 100) = 15, so 10 columns go from source column 5 to destination column 0.
  const int64_t endX = std::min<int64_t>({width, static_cast<int64_t>(target.width) - x,
                                          static_cast<int64_t>(origin.width) - sourceX});
  const int64_t endY = std::min<int64_t>({height, static_cast<int64_t>(target.height) - y,
                                          static_cast<int64_t>(origin.height) - sourceY});
  // Nothing left after clipping still counts as success.
  if (endX <= skipX || endY <= skipY) return TRUE;
  const LONG columns = static_cast<LONG>(endX - skipX);
  const LONG rows = static_cast<LONG>(endY - skipY);
  const LONG fromX = static_cast<LONG>(sourceX + skipX);
  const LONG fromY = static_cast<LONG>(sourceY + skipY);
  const LONG toX = static_cast<LONG>(x + skipX);
  const LONG toY = static_cast<LONG>(y + skipY);
  // Through a copy, so a blit within one surface may overlap itself.
  std::vector<uint32_t> block(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (LONG row = 0; row < rows; ++row) {
    const uint32_t* line = origin.Row(fromY + row) + fromX;
    std::copy(line, line + columns, block.begin() + static_cast<ptrdiff_t>(row) * columns);
  }
  // Window pixels get a full top byte; a bitmap receives the source's top byte unchanged.
  const uint32_t opaque = target.window != nullptr ? 0xFF000000u : 0;
  for (LONG row = 0; row < rows; ++row) {
    uint32_t* line = target.Row(toY + row) + toX;
    const uint32_t* copied = block.data() + static_cast<ptrdiff_t>(row) * columns;
    for (LONG column = 0; column < columns; ++column) line[column] = copied[column] | opaque;
  }
  if (target.window != nullptr) {
    // Only the rectangle drawn is reported to the window.
    Platform::Win32::WindowPixelsChanged(to->window, RECT{toX, toY, toX + columns, toY + rows});
  }
  return TRUE;
}

size_t Platform::Win32::OpenGdiHandleCount() {
  std::lock_guard guard(Table().lock);
  const GdiTable& table = Table();
  // The stock bitmap is left out, so once everything created is freed the count is back to what it
  // was.
  return table.contexts.size() + table.bitmaps.size() - (table.stockBitmap != 0 ? 1 : 0);
}

bool Platform::Win32::PixelsOfDC(HDC dc, DeviceContextPixels& pixels) {
  std::lock_guard guard(Table().lock);
  const DeviceContext* context = FindContext(dc);
  Surface surface;
  if (context == nullptr || !SurfaceOf(*context, surface)) return false;
  pixels.firstRow = surface.Row(0);
  pixels.width = surface.width;
  pixels.height = surface.height;
  // The distance in pixels from row 0 to row 1: -width for a bottom-up bitmap, and width for a
  // surface of one row.
  pixels.rowStep = surface.height > 1 ? surface.Row(1) - surface.Row(0) : surface.width;
  // Set only for window contexts, null for bitmaps.
  pixels.window = context->kind == DcKind::Window ? context->window : nullptr;
  return true;
}
