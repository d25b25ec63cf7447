// The GDI+ back end of the renderer interface, type 1. It draws with GDI+ into the current surface
// of its render contexts (GDIRenderContextInfo.h) and keeps three caches of what is costly to
// make: bitmaps scaled to the size and resize type they are drawn at, as GDI+ cached bitmaps;
// GDI+ paths of polylines; and GDI+ fonts with their pixel metrics.
//
// The bitmap cache is purged at most every five minutes of the application's clock, at the end of
// a RenderFinish, and holds at most CacheByteBudget bytes of pixels (a live resize draws one
// background at a new size each frame); the path cache, one per kind of drawing, is never purged
// by time; the font cache only grows. Fonts of a size that is not a finite number are not cached.
//
// Without a started context the drawing operations do nothing (DrawBitmap raises the runtime
// error), SetClipRect and Translate do nothing and DrawRenderContext answers E_FAIL. RenderStart of
// a context another renderer made raises the runtime error and changes nothing. GDI+ failures are
// not reported. UI thread only.
#pragma once

#include "Device/QvFramework/Renderer/Gdi/GDIRenderContextInfo.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Renderer/PurgableObjectCache.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/GdiPlus/GdiPlusTypes.h"

#include <cstdint>
#include <string>

namespace Qv {

class LGDIRenderer : public LRenderer {
 public:
  // How long a cached bitmap may go undrawn before a purge releases it, in milliseconds.
  static constexpr LONG PurgePeriod = 300000;
  static constexpr LONG CacheCapacity = 256;
  // The pixels the bitmap cache may hold: one picture of the largest viewport.
  static constexpr ULONGLONG CacheByteBudget = 4096ull * 4096ull * 4ull;

  // A bitmap cache key: the bitmap by identity (held, so the identity stays its own), the
  // destination size and the resize type, so one bitmap drawn at one size in two ways keeps two
  // pictures.
  template <int Bits>
  struct CashableBitmapDescriptor {
    ConstRCPtr<LBitmap> bitmap;
    LONG width = 0;
    LONG height = 0;
    LONG resizeType = 0;

    friend bool operator==(const CashableBitmapDescriptor& a, const CashableBitmapDescriptor& b) {
      return a.bitmap.Get() == b.bitmap.Get() && a.width == b.width && a.height == b.height &&
             a.resizeType == b.resizeType;
    }
    // The bucket: bits 4 and up of the address of the bitmap's image.
    static ULONG GetHashBits(const CashableBitmapDescriptor& key) {
      return GetBits<Bits, 4, intptr_t>(LBitmap::GetHandle(key.bitmap));
    }
    friend std::string to_string(const CashableBitmapDescriptor& key) {
      return std::to_string(reinterpret_cast<intptr_t>(key.bitmap.Get())) + " " + std::to_string(key.width) + "x" +
             std::to_string(key.height) + " type " + std::to_string(key.resizeType);
    }
  };
  using BitmapKey = CashableBitmapDescriptor<8>;

  class LCachedBitmap : public LRefCountedObject {
   public:
    // Takes ownership of a cached bitmap of the size.
    LCachedBitmap(GpCachedBitmap* cached, LONG width, LONG height)
        : m_cached(cached), m_bytes(ULONGLONG(width) * ULONGLONG(height) * 4) {}
    ~LCachedBitmap() override;
    LCachedBitmap(const LCachedBitmap&) = delete;
    LCachedBitmap& operator=(const LCachedBitmap&) = delete;
    GpCachedBitmap* Get() const { return m_cached; }
    ULONGLONG GetBytes() const { return m_bytes; }

   private:
    GpCachedBitmap* m_cached;
    ULONGLONG m_bytes;
  };

  class LGraphicsPath : public LRefCountedObject {
   public:
    // An empty path, fill mode alternate; null inside when GDI+ refused it.
    LGraphicsPath();
    ~LGraphicsPath() override;
    LGraphicsPath(const LGraphicsPath&) = delete;
    LGraphicsPath& operator=(const LGraphicsPath&) = delete;
    GpPath* Get() const { return m_path; }

   private:
    GpPath* m_path = nullptr;
  };

  // The GDI+ family and font of a font entry, owned; entries share it when the array moves them.
  class LFontResources : public LRefCountedObject {
   public:
    LFontResources(GpFontFamily* family, GpFont* font) : family(family), font(font) {}
    ~LFontResources() override;
    LFontResources(const LFontResources&) = delete;
    LFontResources& operator=(const LFontResources&) = delete;

    GpFontFamily* const family;  // null for a family not found
    GpFont* const font;          // null when no font could be made
  };

  struct FontEntry {
    StringT<WCHAR, char> faceName;
    float size = 0;
    LONG style = 0;
    LONG unit = 0;
    RCPtr<LFontResources> resources;
    LONG lineHeight = 0;
    LONG ascent = 0;
    LONG descent = 0;
  };

  LGDIRenderer();
  ~LGDIRenderer() override;

  LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) override;
  RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) override;
  LONG GetType() override { return 1; }
  HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                RCPtr<LRenderContextInfo>& out) override;
  LONG RenderStart(const RCPtr<LRenderContextInfo>& context) override;
  LONG RenderFinish(const RCPtr<LRenderContextInfo>& context) override;
  void SetClipRect(const RectT<double>& clip) override;
  void Translate(double dx, double dy) override;
  void DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                const RGBAColor& color) override;
  void DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) override;
  // Without blend the rectangle's pixels, moved by the translation and cut by the clip and the
  // surface, take the colour and its alpha as they are.
  void FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) override;
  void DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline, float penWidth) override;
  void DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY, bool cacheable) override;
  void DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color, float penWidth) override;
  void DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                        const PointT<float>& scale, bool keepCached) override;
  void DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                    const PointT<float>& scale, bool keepCached) override;
  void DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  void FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  // Resize types 0 stretch, 1 tile, 2 centre, 3 fit; another type raises "Invalid Argument" when
  // the bitmap must be built at a size other than its own. An empty bitmap or destination, one
  // beyond the context's largest viewport, or a bitmap whose image is not a GDI+ one, draws nothing.
  void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) override;
  HRESULT DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& destination,
                            const RectT<LONG>& source) override;
  HRESULT ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& offset) override;

  ULONG GetFontEntryCount() const { return m_fonts.GetCount(); }
  const FontEntry& GetFontEntry(ULONG index) const { return m_fonts.GetAt(index); }
  // The cached bitmap of the key, null when none is held (for tests).
  const LCachedBitmap* FindCachedBitmap(const BitmapKey& key) const;
  // The bytes of pixels the bitmap cache holds.
  ULONGLONG GetCachedBitmapBytes() const;

 private:
  enum class PathKind { Segments, Polyline, Polygon, Filled };
  static constexpr int PathKindCount = 4;

  static BitmapKey BitmapHandle(const BitmapKey& key) { return key; }
  static intptr_t PathHandle(const PolylineT<float>* const& polyline) { return PolylineT<float>::GetHandle(polyline); }

  using BitmapCache = PurgableObjectCache<LCachedBitmap, BitmapKey, BitmapKey, &LGDIRenderer::BitmapHandle, 8,
                                          &BitmapKey::GetHashBits>;
  using PathCache = PurgableObjectCache<LGraphicsPath, const PolylineT<float>*, intptr_t, &LGDIRenderer::PathHandle,
                                        8, &GetBits<8, 4, intptr_t>>;

  const FontEntry& FindFontEntry(const LFont& font, LONG unit, float factor);
  // A rectangle in world units cut, in double, to the current surface, before GDI+ sees it as a
  // clip: the default clip spans ±5·10^15, far beyond what GDI+ coordinates hold.
  RectT<double> WithinSurface(const RectT<double>& rect) const;
  // Releases the least recently drawn cached bitmaps, except the one of `keep`, until `adding`
  // more bytes fit the budget.
  void MakeRoomForBitmap(ULONGLONG adding, const ConstRCPtr<LCachedBitmap>& keep);
  void DrawPath(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                const PointT<float>& scale, bool keepCached, PathKind kind);
  GpCachedBitmap* BuildCachedBitmap(const LBitmap& bitmap, LONG width, LONG height, LONG resizeType);
  GpGraphics* Graphics() const;
  DWORD Now() const;

  float m_scale = 1.0f;
  RCPtr<LGDIRenderContextInfo> m_current;
  GpBitmap* m_measuringBitmap = nullptr;
  LONG m_dpi = 96;
  BitmapCache m_bitmapCache{CacheCapacity};
  // One per kind: a polyline drawn as segments and as a connected line keeps two paths.
  PathCache m_pathCaches[PathKindCount]{PathCache{CacheCapacity}, PathCache{CacheCapacity}, PathCache{CacheCapacity},
                                        PathCache{CacheCapacity}};
  Array<FontEntry> m_fonts;
  // What a font of a size that is not a finite number gets: no font, no metrics.
  FontEntry m_unusableFont;
  DWORD m_lastPurge = 0;
};

}  // namespace Qv
