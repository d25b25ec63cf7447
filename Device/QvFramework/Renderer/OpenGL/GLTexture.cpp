/*
 * Turns an image or bitmap into a GL texture of power-of-two size, owned by the rendering context
 * current when its name was made, and draws rectangles of it. Load reads a bitmap's pixels and
 * hands them to Create. Create binds, sets filtering and wrapping from the flags, halves the size
 * until a proxy fits, allocates the level and uploads the image. DrawQuad turns source pixels into
 * texture coordinates through the image and texture sizes. The destructor hands the name to
 * deferred deletion for its context.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLTexture.h"

#include "Device/QvFramework/Renderer/OpenGL/GLDeferredDeletion.h"
#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"

#include <GL/glext.h>

namespace Qv {

LGLTexture::~LGLTexture() {
  // A name of -1 means none was made; the context recorded by Bind is where the deletion happens.
  if (m_name != -1) GLDeferredDeletion::DeleteTexture(m_context, static_cast<GLuint>(m_name));
  m_name = -1;
  m_textureWidth = m_textureHeight = m_imageWidth = m_imageHeight = m_scaledWidth = m_scaledHeight = 0;
  m_sourceBitmap = nullptr;
}

// The first power of two reaching the size or MaxTextureSize: 100 gives 128, 1 gives 1, and zero
// or less gives 0.
LONG LGLTexture::PowerOfTwoSize(LONG size) {
  if (size <= 0) return 0;
  LONG power = 1;
  while (power < size && power < MaxTextureSize) power *= 2;
  return power;
}

void LGLTexture::Bind() {
  // A name the GL no longer knows is made again, and the context current now becomes its owner.
  if (m_name == -1 || !glIsTexture(static_cast<GLuint>(m_name))) {
    GLuint name = 0;
    glGenTextures(1, &name);
    m_name = static_cast<GLint>(name);
    m_context = wglGetCurrentContext();
  }
  glBindTexture(m_target, static_cast<GLuint>(m_name));
}

bool LGLTexture::FitsProxy(GLint internalFormat, LONG width, LONG height, GLenum format, GLenum type) {
  // A proxy only asks whether the GL could allocate the level; the errors are read away so they do
  // not reach later checks.
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
  ReadAwayGLErrors();
  GLint proxyWidth = 0;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
  ReadAwayGLErrors();
  return proxyWidth == width;
}

void LGLTexture::Create(GLTextureImage& image, GLenum internalFormat, ULONG flags, float scale) {
  if (image.IsEmpty()) return;
  Bind();
  // An alpha internal format is uploaded as one byte of alpha per pixel, whatever the image's own
  // format.
  const bool toAlpha = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
  const GLenum format = toAlpha ? GL_ALPHA : image.format;
  const GLenum type = toAlpha ? GL_UNSIGNED_BYTE : image.type;
  m_imageWidth = static_cast<float>(image.width);
  m_imageHeight = static_cast<float>(image.height);
  // The size in drawing units: 64 pixels at scale 2 gives 32.
  m_scaledWidth = m_imageWidth / scale;
  m_scaledHeight = m_imageHeight / scale;
  LONG textureWidth = PowerOfTwoSize(image.width);
  LONG textureHeight = PowerOfTwoSize(image.height);

  const bool nearest = (flags & FlagNearest) != 0;
  const bool mipmaps = (flags & FlagMipmaps) != 0;
  const GLint minFilter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                  : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  const GLint wrap = (flags & FlagRepeat) != 0 ? GL_REPEAT : GL_CLAMP;
  glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(m_target, GL_TEXTURE_WRAP_T, wrap);
  ReadAwayGLErrors();
  Bind();
  ReadAwayGLErrors();

  // The size probe: a proxy texture that the GL refuses is asked for at half the size. A refused
  // proxy reads back a width of 0; whether it also raises an error depends on the GL (Mesa's does
  // not), so the width alone decides.
  const GLint usedFormat = static_cast<GLint>(internalFormat);
  LONG reduction = 1;
  // For example, a refused 2048 x 512 is tried as 1024 x 256 with reduction 2; halving stops once
  // either side reaches 1.
  while (textureWidth > 1 && textureHeight > 1 && !FitsProxy(usedFormat, textureWidth, textureHeight, format, type)) {
    textureWidth /= 2;
    textureHeight /= 2;
    reduction *= 2;
  }
  m_textureWidth = static_cast<float>(textureWidth);
  m_textureHeight = static_cast<float>(textureHeight);

  ReadAwayGLErrors();
  glTexImage2D(m_target, 0, usedFormat, textureWidth, textureHeight, 0, format, type, nullptr);
  ReadAwayGLErrors();

  // A repeating texture wraps at its own edge, so the image must fill it; a reduced one cannot
  // hold the image at full size.
  if ((reduction > 1 || (flags & FlagRepeat) != 0) &&
      (image.width != textureWidth || image.height != textureHeight)) {
    image.Rescale(textureWidth, textureHeight);
    // From here on, DrawQuad's coordinates span the whole texture.
    m_imageWidth = m_textureWidth;
    m_imageHeight = m_textureHeight;
  }
  if (toAlpha) image.ConvertToAlpha();
  image.Upload(m_target, usedFormat, mipmaps);
}

void LGLTexture::Load(const ConstRCPtr<LBitmap>& bitmap) {
  m_sourceBitmap = bitmap;
  if (!bitmap) return;
  // The root's pixels stay locked while the texture is made from them.
  const RCPtr<LBitmapData> pixels = bitmap->GetBitmapData();
  LONG* first = pixels->GetPixelPointer(0, 0);
  // Without pixels no name is made and Bind is never called.
  if (first == nullptr) return;
  GLTextureImage image;
  image.Attach(reinterpret_cast<BYTE*>(first), pixels->GetStride(), 4, pixels->GetWidth(), pixels->GetHeight(),
               GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  Create(image, GL_RGBA8, 0, 1.0f);
}

void LGLTexture::DrawQuad(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom, float left,
                          float top, float right, float bottom, const GLfloat* color) const {
  glEnable(m_target);
  glBindTexture(m_target, static_cast<GLuint>(m_name));
  // The result is x over the texture width: a 100-pixel-wide image in a 128-wide texture maps x =
  // 100 to 0.78125, leaving the padding unsampled.
  const auto s = [this](float x) { return (x / m_imageWidth) * (m_imageWidth / m_textureWidth); };
  const auto t = [this](float y) { return (y / m_imageHeight) * (m_imageHeight / m_textureHeight); };
  glBegin(GL_QUADS);
  // A null colour keeps the GL's current colour.
  if (color != nullptr) glColor4fv(color);
  glTexCoord2f(s(sourceLeft), t(sourceTop));
  glVertex2f(left, top);
  glTexCoord2f(s(sourceLeft), t(sourceBottom));
  glVertex2f(left, bottom);
  glTexCoord2f(s(sourceRight), t(sourceBottom));
  glVertex2f(right, bottom);
  glTexCoord2f(s(sourceRight), t(sourceTop));
  glVertex2f(right, top);
  glEnd();
}

}  // namespace Qv
