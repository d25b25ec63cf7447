// The OpenGL back end of the renderer interface, type 0. One WGL rendering context per renderer,
// chosen when it is made: the format ChoosePixelFormat gives for a double-buffered window that
// swaps by copying, tried on a hidden probe window, or, when that format does not keep the back
// buffer, the first one "WGL_ARB_pixel_format" offers with copy swaps (never the software one).
// A failed step shows an error box from the application's string table and raises a runtime error.
//
// Frames: RenderStart makes the context current on the context's window, sets the viewport (pixels
// from the top left, y downwards) and pushes the model-view; RenderFinish pops it, presents (a
// swap, a copy of the back buffer to the front one, or a flush) and releases the context. A context
// started inside another is a nested frame; finishing it returns the drawing to the outer one.
// Clipping is the scissor box alone; it stays where it was set while the drawing is translated
// afterwards, as GDI+'s clip does, and each frame starts with its context's.
//
// Six caches keep compiled display lists (one per geometry operation) and bitmap textures between
// frames; at the end of an outermost frame at most every five minutes of the application's clock
// whatever went unused since the previous purge is released, while the context is still current so
// the GL objects really go.
//
// A context without a window (an offscreen one) makes the rendering context current through the
// renderer's own window but draws into a framebuffer object of its own, of the viewport's size, so
// that neither a nested offscreen frame nor one between frames touches the window's back buffer;
// the frame's pixels are kept in a texture when it finishes.
//
// UI thread only, the thread that owns the rendering context; nothing is locked.
#pragma once

#include "Device/QvFramework/Renderer/FontRenderer/FontRenderer.h"
#include "Device/QvFramework/Renderer/OpenGL/GLDisplayList.h"
#include "Device/QvFramework/Renderer/OpenGL/GLTexture.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Renderer/PurgableObjectCache.h"
#include "Platform/Wgl/Wgl.h"

#include <cstdint>

namespace Qv {

class LGLRenderContextInfo : public LRenderContextInfo {
 public:
  // Takes two device contexts of `drawWindow` (the window, or for a context without one the
  // renderer's), released with the context.
  LGLRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen, HWND drawWindow);
  ~LGLRenderContextInfo() override;
  LGLRenderContextInfo(const LGLRenderContextInfo&) = delete;
  LGLRenderContextInfo& operator=(const LGLRenderContextInfo&) = delete;

  void GetMaxViewportSize(LONG& width, LONG& height) const override;

  // Makes the rendering context current on the present device context. On failure the first
  // time, an error box with the system's reason.
  bool MakeCurrent(HGLRC context);

  HWND GetDrawWindow() const { return m_drawWindow; }

  // An offscreen context keeps each finished frame in a texture of the rendering context, drawn by
  // DrawRenderContext and ScrollRenderContext; 0 until the first frame is finished.
  GLuint GetTexture() const { return m_texture; }
  // Copies the viewport's pixels of the frame into the texture; the rendering context is current.
  void CaptureFrame(HGLRC context);
  // Makes what the context draws into the draw and read target: the window's buffers, or for an
  // offscreen context its framebuffer object, made (cleared to transparent black) on first use and
  // made again when the viewport outgrew it. The rendering context is current.
  void BindDrawable(HGLRC context);

  LONG maxViewportWidth = 0;
  LONG maxViewportHeight = 0;
  // The device context that presenting swaps.
  HDC presentDC = nullptr;
  // The clip as the scissor holds it: where the clip was when it was set, in viewport pixels.
  RectT<double> deviceClip{RenderState::DefaultClipOrigin, RenderState::DefaultClipOrigin,
                           RenderState::DefaultClipSize, RenderState::DefaultClipSize};

 private:
  HWND m_drawWindow;
  HDC m_baseDC = nullptr;
  bool m_makeCurrentReported = false;
  GLuint m_texture = 0;
  HGLRC m_textureContext = nullptr;
  // The offscreen drawable: a framebuffer object with one colour renderbuffer, made in
  // m_textureContext.
  GLuint m_framebuffer = 0;
  GLuint m_colorBuffer = 0;
  LONG m_drawableWidth = 0;
  LONG m_drawableHeight = 0;
};

class LGLRenderer : public LRenderer {
 public:
  using String = StringT<WCHAR, char>;

  static constexpr DWORD PurgePeriod = 300000;
  static constexpr LONG GeometryCacheCapacity = 256;
  static constexpr LONG TextureCacheCapacity = 64;
  // Error-box texts are cut to fit a buffer of this many wide characters, its end included.
  static constexpr ULONG ErrorTextBuffer = 180;

  // Resize types of DrawBitmap.
  static constexpr LONG Stretch = 0;
  static constexpr LONG Tile = 1;
  static constexpr LONG Center = 2;
  static constexpr LONG Fit = 3;

  // Chooses the pixel format and makes the rendering context; raises a runtime error (after an
  // error box, except when the probe window cannot be made) when no usable context can be had.
  LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window);
  ~LGLRenderer() override;
  LGLRenderer(const LGLRenderer&) = delete;
  LGLRenderer& operator=(const LGLRenderer&) = delete;

  // E_FAIL without a font renderer.
  LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) override;
  // The range of the text by the font renderer's caret rule; the zero rectangle without one.
  RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) override;
  LONG GetType() override { return 0; }
  HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                RCPtr<LRenderContextInfo>& out) override;
  LONG SetViewport(LONG x, LONG y, LONG width, LONG height) override;
  // Raises "Render context was made by another renderer" for a context that is not an OpenGL one.
  LONG RenderStart(const RCPtr<LRenderContextInfo>& context) override;
  LONG RenderFinish(const RCPtr<LRenderContextInfo>& context) override;
  void SetClipRect(const RectT<double>& clip) override;
  void Translate(double dx, double dy) override;

  // The font's underline and strikeout are drawn across the text's glyph boxes, as GDI+ draws them.
  void DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                const RGBAColor& color) override;
  void DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) override;
  // Without blend the rectangle, moved by the translation and cut by the clip, becomes transparent
  // black whatever the colour.
  void FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) override;
  void DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline, float penWidth) override;
  void DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY, bool cacheable) override;
  void DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color, float penWidth) override;
  void DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                        const PointT<float>& scale, bool keepCached) override;
  void DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                    const PointT<float>& scale, bool keepCached) override;
  // The outline is not closed: the last point is not joined to the first.
  void DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  void FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  // Resize types Stretch, Tile, Center and Fit (the GDI+ renderer's formula). A null bitmap raises
  // "Failed Result" (E_INVALIDARG); another type raises "Logic Error" unless the destination has the
  // bitmap's size. A bitmap of no pixels draws nothing.
  void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) override;
  // E_INVALIDARG for a context that is not an offscreen OpenGL one.
  HRESULT DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& destination,
                            const RectT<LONG>& source) override;
  HRESULT ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& offset) override;

  // The scissor box (GL rows from the bottom) of a rectangle in viewport pixels: rounded half away
  // from zero in double and cut to the viewport; a box that keeps nothing is the one pixel just
  // right of the viewport, (viewport width, 0, 1, 1).
  static RectT<LONG> ScissorBox(const RectT<double>& rect, LONG viewportWidth, LONG viewportHeight);
  // Whether the device context's extension string names the extension as a whole word. Without
  // wglGetExtensionsStringARB, an error box tells the user and the answer is no.
  static bool IsExtensionSupported(HDC dc, const char* name);
  // The text of a formatted error box: the first "%d" becomes the code, the first "%s" the message,
  // every other character stays as it is; cut to ErrorTextBuffer - 1 characters.
  static String FormatErrorText(const String& format, LONG code, const String& message);

  // What the renderer chose.
  const PIXELFORMATDESCRIPTOR& GetPixelFormatDescriptor() const { return m_descriptor; }
  int GetPixelFormat() const { return m_pixelFormat; }
  bool IsDoubleBuffered() const { return m_doubleBuffered; }
  bool IsSwapCopy() const { return m_swapCopy; }
  HGLRC GetRenderingContext() const { return m_context.handle; }
  DWORD GetLastPurge() const { return m_lastPurge; }

  enum class GeometryCache { FillPolygon, PolygonOutline, LineSegments, Polyline, ColorRectList };
  // The cached display list of a source object, null when none is held (for tests).
  const LGLDisplayList* FindDisplayList(GeometryCache cache, const void* source) const;
  // The cached texture of the bitmap's image, null when none is held (for tests).
  const LGLTexture* FindTexture(const ConstRCPtr<LBitmap>& bitmap) const;

 private:
  static intptr_t PolylineHandle(const PolylineT<float>* const& polyline) { return PolylineT<float>::GetHandle(polyline); }
  static intptr_t ListHandle(const ColorRectListT<float>* const& list) { return ColorRectListT<float>::GetHandle(list); }
  static intptr_t BitmapHandle(const ConstRCPtr<LBitmap>& bitmap) { return LBitmap::GetHandle(bitmap); }

  using PolylineCache = PurgableObjectCache<LGLDisplayList, const PolylineT<float>*, intptr_t,
                                            &LGLRenderer::PolylineHandle, 8, &GetBits<8, 4, intptr_t>>;
  using ColorRectCache = PurgableObjectCache<LGLDisplayList, const ColorRectListT<float>*, intptr_t,
                                             &LGLRenderer::ListHandle, 8, &GetBits<8, 4, intptr_t>>;
  using TextureCache = PurgableObjectCache<LGLTexture, ConstRCPtr<LBitmap>, intptr_t, &LGLRenderer::BitmapHandle, 8,
                                           &GetBits<8, 4, intptr_t>>;

  // A device context of a window, released with its holder.
  struct WindowDC {
    WindowDC() = default;
    explicit WindowDC(HWND window);
    ~WindowDC();
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HWND window = nullptr;
    HDC dc = nullptr;
  };
  // The rendering context, deleted (after releasing it) with its holder.
  struct RenderingContext {
    ~RenderingContext() { Reset(nullptr); }
    void Reset(HGLRC replacement);
    HGLRC handle = nullptr;
  };

  void ChooseThroughExtension();
  // The colour of what is drawn from now on, kept for Begin.
  void SetColor(const RGBAColor& color);
  // glBegin with the colour given inside the primitive, so that every primitive the renderer
  // draws takes its colour per vertex: the GL then makes one fragment program for all of them
  // instead of one for a colour per vertex and one for a constant colour, whichever the batching
  // of its vertices happened to give. Each program costs a new context milliseconds of shader
  // compilation on its first use.
  void Begin(GLenum mode);
  // Untextured drawing samples a 1 x 1 white alpha texture, made on first use, with the glyph
  // atlas's format and filtering: fills, lines and text then share one fragment program.
  void BindWhiteTexture();
  // Transparent black over the scissor box, replacing what was there, as a clear of the box does;
  // but a quad: the GL clears part of a framebuffer by drawing with a shader of its own, one more
  // to compile in a new context.
  void ReplaceScissorBox(const LGLRenderContextInfo& context);
  // The strokes the font's style asks for, across the bounds of the text just drawn, with the
  // origin on its baseline.
  void DrawStrokes(const ConstRCPtr<LFont>& font, const RGBAColor& color);
  // The scissor box of a rectangle in viewport pixels.
  void SetScissor(const RectT<double>& rect);
  void SetInitialState();
  void Present(LGLRenderContextInfo& context);
  void PurgeCaches();
  LGLRenderContextInfo* Current() const;
  // The cached-geometry pattern shared by the five list operations: the matrix moved by the offset
  // (and scale), then the compiled list called, or the geometry drawn (and compiled when kept).
  // The geometry is called with whether it is being compiled into a display list.
  template <class Cache, class Source, class Geometry>
  void DrawCached(Cache& own, Cache* other, const Source& source, bool keepCached, const RGBAColor* recolor,
                  Geometry&& geometry);
  void DrawPolylineCached(const PolylineT<float>& points, const PointT<float>& offset, const PointT<float>& scale,
                          bool keepCached, PolylineCache& own, PolylineCache* other, const RGBAColor* recolor,
                          GLenum mode, bool vertexArray);
  static DWORD Now();

  // First, so that it goes last: what the other members release waits for it and goes with it.
  RenderingContext m_context;
  RCPtr<LGLTexture> m_whiteTexture;
  RGBAColor m_color{1, 1, 1, 1};
  RCPtr<LFontRenderer> m_fontRenderer;
  HWND m_window;
  bool m_doubleBuffered = true;
  bool m_swapCopy = true;
  DWORD m_lastPurge;
  PolylineCache m_fillPolygonCache{GeometryCacheCapacity};
  PolylineCache m_polygonOutlineCache{GeometryCacheCapacity};
  PolylineCache m_lineSegmentsCache{GeometryCacheCapacity};
  PolylineCache m_polylineCache{GeometryCacheCapacity};
  ColorRectCache m_colorRectCache{GeometryCacheCapacity};
  TextureCache m_textureCache{TextureCacheCapacity};
  // The window's device context from construction, released with the renderer.
  WindowDC m_windowDC;
  PIXELFORMATDESCRIPTOR m_descriptor{};
  int m_pixelFormat = 0;
  String m_caption;
  String m_driverAdvice;
};

}  // namespace Qv
