// The framework's drawing interface. A renderer draws into render contexts (one per window or
// offscreen surface) that it creates itself; it keeps the contexts being drawn in start order, the
// last being current, and every drawing and state operation works on the current one. Each context
// carries its render state (translation, clip, stencil) and a stack of saved states, pushed and
// popped in pairs by the clip operations, normally through CAutoClip.
//
// With no context started (the Direct3D 9 type never starts one) the state and clip operations do
// nothing and those with a result answer E_FAIL.
//
// UI thread only; nothing here locks.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Renderer/RectListRegion.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/IArray.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Files/ShellFolders.h"

struct HDC__;
using HDC = HDC__*;

namespace Qv {

class LBitmap;

template <class T>
struct RectT {
  T x{};
  T y{};
  T width{};
  T height{};
  friend bool operator==(const RectT&, const RectT&) = default;

  // Float rectangles only: each field rounded half away from zero, saturated to 32 bits (NaN
  // gives 0). How the text layout's rectangles become dirty rectangles and renderer calls.
  RectT<LONG> ToIntRect() const;
};

template <>
RectT<LONG> RectT<float>::ToIntRect() const;

class LStencil : public virtual LRefCountedObject {
 public:
  static ConstRCPtr<LStencil> Create(LONG width, LONG height);

  LONG width = 0;
  LONG height = 0;
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;

 protected:
  LStencil(LONG width, LONG height);
};

struct RenderState {
  // The single-precision ±5·10^15 and 10^16 widened: a clip that bounds nothing in practice.
  static constexpr double DefaultClipOrigin = static_cast<double>(-5.0e15f);
  static constexpr double DefaultClipSize = static_cast<double>(1.0e16f);

  virtual ~RenderState() = default;

  double translationX = 0.0;
  double translationY = 0.0;
  double clipX = DefaultClipOrigin;
  double clipY = DefaultClipOrigin;
  double clipWidth = DefaultClipSize;
  double clipHeight = DefaultClipSize;
  float factor = 1.0f;
  bool stencilActive = false;
  ConstRCPtr<LStencil> stencil;
};

class LRenderContextInfo : public LRefCountedObject {
 public:
  LRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen);

  // The largest drawable width and height of the back end.
  virtual void GetMaxViewportSize(LONG& width, LONG& height) const = 0;

  HWND window;
  bool offscreen;
  // The rectangles that RenderFinish presents; the window layer fills it before the start.
  RectListRegion updateRegion;
  RectT<LONG> viewport;
  RenderState state;
  Array<RenderState> savedStates;
  // Replaced by the paint's device context while the window layer paints.
  HDC deviceContext = nullptr;
};

// The text-measuring part of the interface; the application keeps one renderer under this type.
class LMeasurementRenderer : public virtual LRefCountedObject {
 public:
  using Text = StringT<WCHAR, char>;

  // Line height, ascent (negative, baseline to the top of the cell) and descent (positive); 0, or
  // a failure with the outputs untouched.
  virtual LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) = 0;
  // The rectangle of `length` characters from `start` laid out from the origin.
  virtual RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) = 0;
  // One rectangle per range between successive positions, the last range ending at the text's
  // end. The count; E_INVALIDARG for no positions; E_FAIL when a start lies beyond the text or an
  // end before its start or beyond the text, the rectangles measured so far staying in `out`.
  virtual LONG MeasureCharacterRanges(const Text& text, const ConstRCPtr<LFont>& font, const IArray<ULONG>& positions,
                                      IArray<RectT<float>>& out);
};

template <class T>
class PolylineT;
template <class T>
class ColorRectListT;

class LRenderer : public LMeasurementRenderer {
 public:
  // 0 OpenGL (with a FreeType font renderer and a GL glyph renderer; raises a runtime error when
  // the window cannot have a GL context), 1 GDI+, 2 Direct3D 9 (the inert type). Any other raises
  // a domain error. Lives in QvRenderers, which links every back end.
  static RCPtr<LRenderer> Create(LONG type, HWND window);

  virtual LONG GetType() = 0;
  virtual HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                        RCPtr<LRenderContextInfo>& out) = 0;
  virtual LONG SetViewport(LONG x, LONG y, LONG width, LONG height);
  virtual LONG SetStencil(const ConstRCPtr<LStencil>& stencil);
  // Raises "Render context is NULL" and "Render context reentered." (already started at any depth).
  virtual LONG RenderStart(const RCPtr<LRenderContextInfo>& context);
  // Raises "RenderFinish context does not match RenderStart context" unless it is the last started.
  virtual LONG RenderFinish(const RCPtr<LRenderContextInfo>& context);
  virtual void DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                        const RGBAColor& color) = 0;
  virtual void DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) = 0;
  virtual void FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) = 0;
  virtual void DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline, float penWidth) = 0;
  virtual void DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY, bool cacheable) = 0;
  virtual void DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color, float penWidth) = 0;
  virtual void DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                                const PointT<float>& scale, bool keepCached) = 0;
  virtual void DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                            const PointT<float>& scale, bool keepCached) = 0;
  virtual void DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                           const PointT<float>& scale, bool keepCached) = 0;
  virtual void FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                           const PointT<float>& scale, bool keepCached) = 0;
  virtual void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) = 0;
  virtual HRESULT DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& destination,
                                    const RectT<LONG>& source) = 0;
  virtual HRESULT ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& offset) = 0;
  // Saves the state, then translates by the point rounded half away from zero, the clip staying
  // where it was. Does nothing at all while no state is saved.
  virtual void PushClip(double x, double y);
  // Saves the state, narrows the clip (relative: to the intersection of clip, area and the
  // current clip, which is empty when they do not overlap), translates to the area's origin and
  // sets the stencil.
  virtual void PushClip(const RectT<double>& area, const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil,
                        bool relative);
  virtual void PushClip();
  virtual void PopClip();
  virtual void SetClipRect(const RectT<double>& clip);
  virtual void Translate(double dx, double dy);

  // The current context, null when none is started.
  LRenderContextInfo* GetCurrentContext() const;
  ULONG GetStartedCount() const { return m_started.GetCount(); }

 private:
  RCPtrArray<LRenderContextInfo, 1, 0> m_started;
};

// A scoped clip: pushes by flavour (0 no arguments; 1 area, clip, stencil and relative; 2 the
// point) and pops when it goes; another flavour raises "Unknown PushClip flavor".
class CAutoClip {
 public:
  struct Descriptor {
    LONG flavor = 0;
    RectT<double> area;
    RectT<double> clip;
    ConstRCPtr<LStencil> stencil;
    bool relative = false;
    PointT<double> point;
  };

  CAutoClip(const RCPtr<LRenderer>& renderer, const Descriptor& descriptor);
  ~CAutoClip();
  CAutoClip(const CAutoClip&) = delete;
  CAutoClip& operator=(const CAutoClip&) = delete;

 private:
  RCPtr<LRenderer> m_renderer;
};

// The rectangle with a negative width or height turned positive by moving the near edge to the far
// one.
RectT<double> NormalizeRect(const RectT<double>& rect);

// A region-rectangle edge snapped to a whole number in double: a floor that forgives an error in
// the last bits of v (2.9999999999999996 gives 3). NaN gives 0.
double SnapClipEdge(double v);

}  // namespace Qv
