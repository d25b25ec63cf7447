// One 2-D GL texture made from an image in memory, at power-of-two sizes: the bitmap textures of
// the OpenGL renderer and the glyph atlas of the GL glyph renderer. The GL calls need the
// renderer's context current.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Renderer/OpenGL/GLTextureImage.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/Wgl/Wgl.h"

#include <GL/gl.h>

namespace Qv {

class LGLTexture : public LRefCountedObject {
 public:
  // Create flags.
  static constexpr ULONG FlagNearest = 1;  // else linear filtering
  static constexpr ULONG FlagRepeat = 2;   // else clamp
  static constexpr ULONG FlagMipmaps = 4;

  static constexpr LONG MaxTextureSize = 16384;

  LGLTexture() = default;
  // Deletes the GL texture in the rendering context that made it, at once when it is current,
  // else when it next is (GLDeferredDeletion.h).
  ~LGLTexture() override;

  // The smallest power of two at least `size`, at most MaxTextureSize; 0 for a size of 0 or less.
  static LONG PowerOfTwoSize(LONG size);
  // Whether the GL takes a texture of the size and formats, by its proxy's width. Errors the
  // proxy raised are read away.
  static bool FitsProxy(GLint internalFormat, LONG width, LONG height, GLenum format, GLenum type);

  // Allots (on first use) and fills the texture from the image, which may be converted or
  // rescaled on the way. Internal formats GL_ALPHA8 and GL_ALPHA4 take the image converted to
  // alpha. The image sits in the top-left corner of a larger texture unless the texture repeats
  // or had to be made smaller, when it is rescaled to the texture's size. An image without
  // pixels makes no texture.
  void Create(GLTextureImage& image, GLenum internalFormat, ULONG flags, float scale);
  // The texture of the whole image that holds the bitmap, uploaded straight from its pixels.
  void Load(const ConstRCPtr<LBitmap>& bitmap);
  // One textured quad: the source rectangle in image pixels onto the destination rectangle. A
  // colour (red, green, blue, alpha) is given inside the quad, so that the GL takes it per vertex
  // as the renderer's other quads do; without one the quad has the current colour. Texturing is
  // left on with this texture bound: the quads of a text run then go to the GL as one batch,
  // and whatever draws next binds what it needs.
  void DrawQuad(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom, float left, float top,
                float right, float bottom, const GLfloat* color = nullptr) const;

  GLenum GetTarget() const { return m_target; }
  // -1 while no name is allotted.
  GLint GetName() const { return m_name; }
  float GetTextureWidth() const { return m_textureWidth; }
  float GetTextureHeight() const { return m_textureHeight; }
  float GetImageWidth() const { return m_imageWidth; }
  float GetImageHeight() const { return m_imageHeight; }
  float GetScaledWidth() const { return m_scaledWidth; }
  float GetScaledHeight() const { return m_scaledHeight; }
  const ConstRCPtr<LBitmap>& GetSourceBitmap() const { return m_sourceBitmap; }

 private:
  void Bind();

  GLenum m_target = GL_TEXTURE_2D;
  GLint m_name = -1;
  // The rendering context current when the name was allotted.
  HGLRC m_context = nullptr;
  float m_textureWidth = 0;
  float m_textureHeight = 0;
  float m_imageWidth = 0;
  float m_imageHeight = 0;
  float m_scaledWidth = 0;
  float m_scaledHeight = 0;
  ConstRCPtr<LBitmap> m_sourceBitmap;
};

}  // namespace Qv
