/*
 * Moves pixel data between records and turns it into texture contents. Take, Attach and Release
 * move or drop the data and free it only when the record owns it. Rescale and ConvertToAlpha each
 * build a new owned buffer with rows padded to 4 bytes. Upload sets the GL unpack layout from
 * stride and bytesPerPixel before it passes the data to GL or GLU. GL errors raised by these calls
 * are read away.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLTextureImage.h"

#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"

#include <GL/glu.h>

#include <utility>

namespace Qv {

namespace {

// Rounds a byte count up to a multiple of 4, for example 15 to 16 and 20 to 20.
LONG RoundUpTo4(LONG bytes) { return (bytes + 3) & ~3; }

}  // namespace

void GLTextureImage::Clear() {
  format = 0;
  type = 0;
  owned = false;
  data = nullptr;
  width = 0;
  height = 0;
  stride = 0;
  bytesPerPixel = 0;
}

void GLTextureImage::Release() {
  if (owned) delete[] data;
  Clear();
}

void GLTextureImage::Take(GLTextureImage& other) {
  // Without this guard, Release would free the shared data and Clear would then wipe the very
  // record being copied.
  if (&other == this) return;
  Release();
  format = other.format;
  type = other.type;
  owned = other.owned;
  data = other.data;
  width = other.width;
  height = other.height;
  stride = other.stride;
  bytesPerPixel = other.bytesPerPixel;
  other.Clear();
}

void GLTextureImage::Attach(BYTE* pixels, LONG rowStride, LONG pixelBytes, LONG pixelWidth, LONG pixelHeight,
                            GLenum pixelFormat, GLenum pixelType) {
  // Release also resets owned to false, so attached data stays the caller's unless the caller sets
  // owned afterwards, as ConvertToAlpha does.
  Release();
  data = pixels;
  stride = rowStride;
  bytesPerPixel = pixelBytes;
  width = pixelWidth;
  height = pixelHeight;
  format = pixelFormat;
  type = pixelType;
}

void GLTextureImage::SetUnpackLayout() const {
  // The alignment is the smallest power of two above the stride's remainder over the pixel size.
  // For a stride of 12 and 4-byte pixels, the remainder 0 gives alignment 1 and a row length of 3
  // pixels.
  const LONG remainder = bytesPerPixel > 0 ? stride % bytesPerPixel : 0;
  GLint alignment = 1;
  while (alignment <= remainder) alignment *= 2;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerPixel > 0 ? stride / bytesPerPixel : 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void GLTextureImage::Upload(GLenum target, GLint internalFormat, bool mipmaps) const {
  if (IsEmpty()) return;
  SetUnpackLayout();
  if (mipmaps) {
    gluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
  } else {
    // This path needs the bound texture to already have level-0 storage of at least width by
    // height.
    glTexSubImage2D(target, 0, 0, 0, width, height, format, type, data);
  }
  ReadAwayGLErrors();
}

void GLTextureImage::Rescale(LONG newWidth, LONG newHeight) {
  if (IsEmpty() || newWidth <= 0 || newHeight <= 0) return;
  GLTextureImage old;
  // Moving the old data into a local record frees it when the method returns, if it was owned,
  // after gluScaleImage has read it.
  old.Take(*this);
  format = old.format;
  type = old.type;
  bytesPerPixel = old.bytesPerPixel;
  width = newWidth;
  height = newHeight;
  stride = RoundUpTo4(newWidth * bytesPerPixel);
  data = new BYTE[static_cast<size_t>(stride) * static_cast<size_t>(newHeight)]();
  owned = true;
  old.SetUnpackLayout();
  // A pack alignment of 4 matches the output stride, which RoundUpTo4 pads. For 3-byte pixels at
  // width 5, that is 15 bytes padded to 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gluScaleImage(old.format, old.width, old.height, old.type, old.data, newWidth, newHeight, type, data);
  ReadAwayGLErrors();
}

void GLTextureImage::ConvertToAlpha() {
  if (IsEmpty()) return;
  const LONG alphaStride = RoundUpTo4(width);
  BYTE* alpha = new BYTE[static_cast<size_t>(alphaStride) * static_cast<size_t>(height)]();
  for (LONG y = 0; y < height; ++y) {
    const BYTE* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    BYTE* out = alpha + static_cast<size_t>(y) * static_cast<size_t>(alphaStride);
    for (LONG x = 0; x < width; ++x) {
      const BYTE* pixel = row + static_cast<size_t>(x) * 4;
      // Without this branch, an all-zero pixel would have luminance 0 and become 255, fully
      // opaque. A black pixel with alpha 255 takes the formula and becomes 255.
      if ((pixel[0] | pixel[1] | pixel[2] | pixel[3]) == 0) {
        out[x] = 0;
        continue;
      }
      const double luminance = 0.59 * pixel[1] + 0.3 * pixel[2] + 0.11 * pixel[0];
      out[x] = static_cast<BYTE>(255 - static_cast<int>(luminance));
    }
  }
  // Attach frees the old buffer when it was owned. It leaves owned false, so the next line claims
  // the new buffer.
  Attach(alpha, alphaStride, 1, width, height, GL_ALPHA, GL_UNSIGNED_BYTE);
  owned = true;
}

}  // namespace Qv
