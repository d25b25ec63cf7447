// The pixels that go into a GL texture: a record of format, type, data and layout that either owns
// its data or points at someone else's, with the conversions made on the way to the texture
// (rescaling, conversion to alpha) and the upload itself. The GL calls need a current context.
#pragma once

#include "Platform/Base/Types.h"

#include <GL/gl.h>

namespace Qv {

struct GLTextureImage {
  GLenum format = 0;
  GLenum type = 0;
  bool owned = false;
  BYTE* data = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;
  LONG bytesPerPixel = 0;

  GLTextureImage() = default;
  GLTextureImage(const GLTextureImage&) = delete;
  GLTextureImage& operator=(const GLTextureImage&) = delete;
  ~GLTextureImage() { Release(); }

  // All fields zero; owned data is not freed.
  void Clear();
  // Frees owned data, then all fields zero.
  void Release();
  // Takes over the other record's fields (and its data, when owned), zeroing the other.
  void Take(GLTextureImage& other);
  // Points at outside data, which stays the caller's; owned data is freed first.
  void Attach(BYTE* pixels, LONG rowStride, LONG pixelBytes, LONG pixelWidth, LONG pixelHeight, GLenum pixelFormat,
              GLenum pixelType);

  // 32-bit pixels (blue in the lowest byte, then green, red, alpha) become one alpha byte each:
  // 0 for the pixel value 0, else 255 minus the luminance 0.59 green + 0.3 red + 0.11 blue, so dark
  // pixels turn opaque and light ones transparent. Rows of width bytes rounded up to 4.
  void ConvertToAlpha();
  // Scales the image to the new size through GLU into owned data of rows rounded up to 4 bytes.
  void Rescale(LONG newWidth, LONG newHeight);
  // Puts the image into the bound texture of the target at (0, 0), or builds every mipmap level
  // through GLU.
  void Upload(GLenum target, GLint internalFormat, bool mipmaps) const;

  bool IsEmpty() const { return data == nullptr || width <= 0 || height <= 0; }

 private:
  // The unpack row length and alignment that describe the rows of this image.
  void SetUnpackLayout() const;
};

}  // namespace Qv
