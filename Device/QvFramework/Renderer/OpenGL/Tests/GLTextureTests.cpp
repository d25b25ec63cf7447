/*
 * Tests of the OpenGL texture wrapper and its image buffer. The fixture tests run against a live
 * GL context from a 300 by 200 test window, and SetUp checks that this context is current. Each
 * test builds a top-down 32-bit pixel buffer and attaches it to a GLTextureImage. It then hands
 * the image to LGLTexture::Create or Load and checks one of three things: the sizes the texture
 * reports, the GL parameters read back from the bound texture, or pixels read from a frame drawn
 * with DrawQuad. The power-of-two, ConvertToAlpha and Take tests use no window.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLTexture.h"

#include "Device/QvFramework/Renderer/OpenGL/GLTextureImage.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Wgl/Testing/GlTestWindow.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace QvTests {
namespace {

using Platform::Wgl::Testing::GlTestWindow;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Blue = 0xFF0000FFu;

// 32-bit pixels 0xAARRGGBB (bytes blue, green, red, alpha in memory), rows top down.
struct Pixels {
  LONG width;
  LONG height;
  std::vector<uint32_t> values;

  // Fills each pixel by calling the colour function with its column, row and the width. For 300 x
  // 200, values has 60000 entries, and pixel (x, y) sits at index y * w + x.
  Pixels(LONG w, LONG h, uint32_t (*colour)(LONG x, LONG y, LONG w)) : width(w), height(h), values(w * h) {
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) values[y * w + x] = colour(x, y, w);
    }
  }
  // Attaches the vector's storage as BGRA unsigned bytes, with a stride of width * 4 and 4 bytes
  // per pixel. The tests expect Attach to keep this pointer rather than copy it, so the vector
  // must outlive the image.
  void AttachTo(Qv::GLTextureImage& image) {
    image.Attach(reinterpret_cast<BYTE*>(values.data()), width * 4, 4, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  }
};

// With w = 300, columns 0 to 149 are Red and columns 150 to 299 are Blue.
uint32_t LeftRedRightBlue(LONG x, LONG, LONG w) { return x < w / 2 ? Red : Blue; }

class GLTextureTest : public ::testing::Test {
 protected:
  // Stops the test at once if the window's context is not current, because every GL call that
  // follows needs it.
  void SetUp() override { ASSERT_TRUE(window.IsCurrent()); }

  // Reads from whatever texture is bound to GL_TEXTURE_2D, so callers bind the texture by its name
  // first. The result is 0 if the query writes nothing.
  static GLint Parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
  }

  // Built before SetUp runs, with the same 300 x 200 size as the images in the draw tests.
  GlTestWindow window{300, 200};
};

TEST(LGLTextureSize, IsTheNextPowerOfTwoUpTo16384) {
  // Sizes of zero or below give 0. Larger sizes round up to the next power of two, capped at
  // 16384: 300 gives 512, and 20000 gives 16384.
  const struct {
    LONG size;
    LONG expected;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {200, 256}, {300, 512}, {16384, 16384}, {20000, 16384}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(Qv::LGLTexture::PowerOfTwoSize(c.size), c.expected);
  }
}

TEST_F(GLTextureTest, ImageSitsInTheCornerOfAPowerOfTwoTextureAndDrawsWhole) {
  Pixels pixels(300, 200, &LeftRedRightBlue);
  Qv::GLTextureImage image;
  pixels.AttachTo(image);
  const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
  // The scaled size is the image size divided by the last argument, so 300 / 2.0 = 150 and 200 /
  // 2.0 = 100. The texture size is each side rounded up to a power of two.
  texture->Create(image, GL_RGBA8, 0, 2.0f);
  // -1 is the name reported when no GL texture was made, as the test for images without pixels
  // shows.
  EXPECT_NE(texture->GetName(), -1);
  EXPECT_EQ(texture->GetTextureWidth(), 512.0f);
  EXPECT_EQ(texture->GetTextureHeight(), 256.0f);
  EXPECT_EQ(texture->GetImageWidth(), 300.0f);
  EXPECT_EQ(texture->GetImageHeight(), 200.0f);
  EXPECT_EQ(texture->GetScaledWidth(), 150.0f);
  EXPECT_EQ(texture->GetScaledHeight(), 100.0f);
  EXPECT_EQ(image.data, reinterpret_cast<BYTE*>(pixels.values.data())) << "no copy without a conversion";

  window.UsePixelProjection();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // White, so the default modulate mode passes the texels' colours through unchanged.
  glColor4f(1, 1, 1, 1);
  texture->DrawQuad(0, 0, 300, 200, 0, 0, 300, 200);
  const std::vector<uint32_t> frame = window.ReadFrame();
  // s runs from 0 to 300/512: the right edge of the window shows the image's right edge.
  EXPECT_EQ(window.Pixel(frame, 5, 5), Red);
  // Columns 140 and 160 lie 10 pixels either side of the split at 150, far enough that filtering
  // does not mix the two colours there.
  EXPECT_EQ(window.Pixel(frame, 140, 100), Red);
  EXPECT_EQ(window.Pixel(frame, 160, 100), Blue);
  EXPECT_EQ(window.Pixel(frame, 295, 195), Blue);
}

TEST_F(GLTextureTest, RepeatRescalesTheImageToTheTextureSize) {
  Pixels pixels(300, 200, &LeftRedRightBlue);
  Qv::GLTextureImage image;
  pixels.AttachTo(image);
  const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
  // FlagRepeat rescales the image itself to 512 x 256. The image no longer points at the caller's
  // buffer: it becomes owned, with width 512 and stride 512 * 4 = 2048.
  texture->Create(image, GL_RGBA8, Qv::LGLTexture::FlagRepeat, 1.0f);
  EXPECT_EQ(texture->GetImageWidth(), 512.0f);
  EXPECT_EQ(texture->GetImageHeight(), 256.0f);
  EXPECT_EQ(texture->GetScaledWidth(), 300.0f) << "the size from before the rescale";
  EXPECT_EQ(texture->GetScaledHeight(), 200.0f);
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.stride, 2048);
  EXPECT_TRUE(image.owned);

  window.UsePixelProjection();
  glColor4f(1, 1, 1, 1);
  texture->DrawQuad(0, 0, 512, 256, 0, 0, 300, 200);
  const std::vector<uint32_t> frame = window.ReadFrame();
  EXPECT_EQ(window.Pixel(frame, 5, 100), Red);
  EXPECT_EQ(window.Pixel(frame, 295, 100), Blue);
}

TEST_F(GLTextureTest, FlagsChooseFiltersWrapAndMipmaps) {
  // In these cases flag value 1 picks nearest filtering, 2 picks repeat wrapping and 4 builds
  // mipmaps. Value 4 also switches the minifying filter to the mipmap filter of the same kind.
  const struct {
    ULONG flags;
    GLint minFilter;
    GLint magFilter;
    GLint wrap;
    bool mipmaps;
  } cases[] = {
      {0, GL_LINEAR, GL_LINEAR, GL_CLAMP, false},
      {1, GL_NEAREST, GL_NEAREST, GL_CLAMP, false},
      {4, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP, true},
      {5, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP, true},
      {3, GL_NEAREST, GL_NEAREST, GL_REPEAT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Pixels pixels(16, 8, &LeftRedRightBlue);
    Qv::GLTextureImage image;
    pixels.AttachTo(image);
    const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
    texture->Create(image, GL_RGBA8, c.flags, 1.0f);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->GetName()));
    EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), c.minFilter);
    EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), c.magFilter);
    EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_T), c.wrap);
    GLint levelWidth = 0;
    // Level 3 of a 16-wide texture is 16 >> 3 = 2 texels wide. Without mipmaps that level is never
    // defined, so it reports width 0.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &levelWidth);
    EXPECT_EQ(levelWidth, c.mipmaps ? 2 : 0) << "level 3 of a 16 x 8 texture";
  }
}

TEST_F(GLTextureTest, LaterCreateReusesTheName) {
  Pixels pixels(4, 4, &LeftRedRightBlue);
  Qv::GLTextureImage image;
  pixels.AttachTo(image);
  // Declared outside the block so that the name can still be checked after the texture is
  // destroyed.
  GLint name = -1;
  {
    const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
    texture->Create(image, GL_RGBA8, 0, 1.0f);
    name = texture->GetName();
    // A second Create on the same object keeps its GL name instead of generating a new one.
    texture->Create(image, GL_RGBA8, 0, 1.0f);
    EXPECT_EQ(texture->GetName(), name);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(name)));
  }
  EXPECT_FALSE(glIsTexture(static_cast<GLuint>(name))) << "the destructor deletes the texture";
}

TEST_F(GLTextureTest, ImageWithoutPixelsMakesNoTexture) {
  // Any width or height of zero or less leaves the texture without a GL name and with a texture
  // width of 0. This holds even with the repeat and mipmap flags set.
  const struct {
    LONG width;
    LONG height;
  } cases[] = {{0, 0}, {0, 5}, {5, 0}, {-3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // One real pixel, so the pointer is valid even though the stated size has nothing to read.
    uint32_t pixel = Red;
    Qv::GLTextureImage image;
    image.Attach(reinterpret_cast<BYTE*>(&pixel), 4, 4, c.width, c.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
    const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
    texture->Create(image, GL_RGBA8, Qv::LGLTexture::FlagRepeat | Qv::LGLTexture::FlagMipmaps, 1.0f);
    EXPECT_EQ(texture->GetName(), -1);
    EXPECT_EQ(texture->GetTextureWidth(), 0.0f);
    // glGetError returns and clears the oldest error flag, so this confirms that Create left no GL
    // error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// The 16384 x 16384 GL_RGBA32F case needs 16384 * 16384 * 16 bytes, which is 4 GiB. The 64 x 64
// texture of that format and the 16384 x 2 RGBA8 texture both fit.
TEST_F(GLTextureTest, ProxyDecidesByItsWidthNotByAnError) {
  // Mesa refuses a texture beyond its memory limit by a proxy width of 0, raising no error.
  EXPECT_FALSE(Qv::LGLTexture::FitsProxy(GL_RGBA32F, 16384, 16384, GL_RGBA, GL_FLOAT));
  EXPECT_TRUE(Qv::LGLTexture::FitsProxy(GL_RGBA32F, 64, 64, GL_RGBA, GL_FLOAT));
  EXPECT_TRUE(Qv::LGLTexture::FitsProxy(GL_RGBA8, 16384, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTextureTest, TooWideImageGetsTheLargestTextureAndItsFailedUploadIsReadAway) {
  // 20000 x 2 pixels. The stride given to Attach is 20000 * 4 = 80000 bytes.
  std::vector<uint32_t> wide(20000 * 2, Red);
  Qv::GLTextureImage image;
  image.Attach(reinterpret_cast<BYTE*>(wide.data()), 20000 * 4, 4, 20000, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
  texture->Create(image, GL_RGBA8, 0, 1.0f);
  EXPECT_EQ(texture->GetTextureWidth(), 16384.0f);
  EXPECT_EQ(texture->GetImageWidth(), 20000.0f);
  // Whatever error the oversized upload raised inside Create does not reach the caller.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTextureTest, AlphaInternalFormatUploadsTheImageAsAlpha) {
  const uint32_t values[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
  std::vector<uint32_t> pixels(values, values + 4);
  Qv::GLTextureImage image;
  image.Attach(reinterpret_cast<BYTE*>(pixels.data()), 16, 4, 4, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
  // Given GL_ALPHA8, Create converts the image to alpha before the upload, which is why
  // image.format changes.
  texture->Create(image, GL_ALPHA8, Qv::LGLTexture::FlagNearest, 1.0f);
  EXPECT_EQ(image.format, static_cast<GLenum>(GL_ALPHA));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->GetName()));
  BYTE alpha[4] = {};
  // Row alignment 1 makes the read-back tightly packed, matching the 4-byte array.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
  EXPECT_EQ(alpha[0], 0);
  EXPECT_EQ(alpha[1], 0);
  EXPECT_EQ(alpha[2], 255);
  EXPECT_EQ(alpha[3], 128);
}

// ConvertToAlpha replaces the data with an owned buffer of one byte per pixel. Rows are padded to
// a multiple of 4 bytes, so 3 pixels give a stride of 4.
TEST(GLTextureImage, ConvertToAlphaTurnsDarkOpaqueAndLightTransparent) {
  const struct {
    uint32_t pixel;
    BYTE alpha;
  } cases[] = {
      {0x00000000u, 0},   {0xFFFFFFFFu, 0},   {0xFF000000u, 255}, {0x00808080u, 128},
      {0xFF808080u, 128}, {0xFFFF0000u, 179}, {0xFF00FF00u, 105}, {0xFF0000FFu, 227},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
    uint32_t pixels[3] = {c.pixel, c.pixel, c.pixel};
    Qv::GLTextureImage image;
    image.Attach(reinterpret_cast<BYTE*>(pixels), 12, 4, 3, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
    image.ConvertToAlpha();
    EXPECT_EQ(image.format, static_cast<GLenum>(GL_ALPHA));
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_EQ(image.stride, 4) << "rows rounded up to 4 bytes";
    EXPECT_EQ(image.width, 3);
    EXPECT_TRUE(image.owned);
    // Checks the last of the three pixels, the one just before the padding byte.
    EXPECT_EQ(image.data[2], c.alpha);
  }
}

TEST(GLTextureImage, TakeMovesTheDataAndReleaseFreesOnlyOwnedData) {
  uint32_t outside = Red;
  Qv::GLTextureImage attached;
  attached.Attach(reinterpret_cast<BYTE*>(&outside), 4, 4, 1, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE);
  // Gives attached an owned one-byte copy, so Take moves an owned buffer and Release has something
  // to free.
  attached.ConvertToAlpha();
  Qv::GLTextureImage taken;
  taken.Take(attached);
  EXPECT_TRUE(taken.owned);
  EXPECT_EQ(taken.width, 1);
  EXPECT_EQ(attached.data, nullptr);
  EXPECT_EQ(attached.width, 0);
  taken.Release();
  EXPECT_EQ(taken.data, nullptr);
  EXPECT_EQ(outside, Red) << "outside data is never freed or changed";
}

// A picture of the pixels, row by row.
Qv::RCPtr<Qv::LGdiPlusImage> MakeImage(LONG width, LONG height, const std::vector<uint32_t>& pixels) {
  const Qv::RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(width, height);
  // Pixel i goes to column i % width and row i / width, so with width 2, index 3 lands at (1, 1).
  for (LONG i = 0; i < width * height; ++i) GdipBitmapSetPixel(image->GetBitmap(), i % width, i / width, pixels[i]);
  return image;
}

TEST_F(GLTextureTest, LoadTakesTheWholeImageInBlueGreenRedAlphaOrder) {
  const std::vector<uint32_t> colours = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  const Qv::ConstRCPtr<Qv::LBitmap> root(new Qv::LBitmap(MakeImage(2, 2, colours)));
  const Qv::ConstRCPtr<Qv::LBitmap> part = root->GetSubBitmap(1, 1, 1, 1);
  const Qv::RCPtr<Qv::LGLTexture> texture(new Qv::LGLTexture());
  // Loading a 1 x 1 sub-bitmap keeps that sub-bitmap as the source but uploads the whole 2 x 2
  // image behind it.
  texture->Load(part);
  EXPECT_EQ(texture->GetSourceBitmap(), part);
  EXPECT_EQ(texture->GetImageWidth(), 2.0f) << "the whole image, not the bitmap's rectangle";
  EXPECT_EQ(texture->GetImageHeight(), 2.0f);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->GetName()));
  EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);

  window.UsePixelProjection();
  glColor4f(1, 1, 1, 1);
  texture->DrawQuad(0, 0, 2, 2, 0, 0, 2, 2);
  const std::vector<uint32_t> frame = window.ReadFrame();
  for (LONG i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window.Pixel(frame, i % 2, i / 2), colours[i]) << "row 0 of the image at the top";
  }
}

}  // namespace
}  // namespace QvTests
