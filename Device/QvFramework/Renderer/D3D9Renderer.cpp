/*
 * Creates renderers and context records. LRenderer::Create picks a back end by type number: 0
 * builds a GL renderer whose FreeType font renderer hands glyphs to a GL glyph processor, 1 builds
 * a GDI renderer, 2 builds the Direct3D 9 renderer, and any other number throws a domain error.
 */
#include "Device/QvFramework/Renderer/D3D9Renderer.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"
#include "Device/QvFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "Device/QvFramework/Renderer/OpenGL/GLRenderer.h"

namespace Qv {

HRESULT LD3D9Renderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                             RCPtr<LRenderContextInfo>& out) {
  // This always succeeds: any record already in out is replaced by a new one.
  out = new LD3D9RenderContextInfo(viewport, window, offscreen);
  return 0;
}

RCPtr<LRenderer> LRenderer::Create(LONG type, HWND window) {
  if (type == 0) {
    // The glyph processor is built first because the font renderer takes it, and the GL renderer
    // then takes the font renderer.
    const RCPtr<LGlyphProcessor> glyphs(new LGLGlyphRenderer());
    const RCPtr<LFontRenderer> fonts(new LFreetypeFontRenderer(glyphs));
    return RCPtr<LRenderer>(new LGLRenderer(fonts, window));
  }
  if (type == 1) return RCPtr<LRenderer>(new LGDIRenderer());
  if (type == 2) return RCPtr<LRenderer>(new LD3D9Renderer());
  ThrowDomainError(QV_FAILURE_TEXT("Domain Error : Qv::LRenderer::Create"));
}

}  // namespace Qv
