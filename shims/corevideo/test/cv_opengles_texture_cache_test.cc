/*
 * Checks the texture cache by filling a pixel buffer with a known byte pattern, making a texture
 * from it, and comparing bytes read back from the texture or from the buffer. The fixture holds
 * one context and one cache, and MakeCache has to run before a test asks for a texture. The
 * current GL context is state shared by the fixture, the helpers and the tests. The
 * using-declarations make unqualified glFlush and glFramebufferTexture2D the zy_shim versions,
 * which the render-target test goes through to get its pixels back into the buffer.
 */
#include "shims/corevideo/cv_opengles_texture_cache.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

namespace zy_shim {
namespace cv_opengles_texture_cache_test {
namespace {

using zy_shim::glFlush;
using zy_shim::glFramebufferTexture2D;

// llvmpipe would start a thread per core for every context.
const bool kFewRasterThreads = setenv("LP_NUM_THREADS", "2", 0) == 0;

// TearDown runs even when SetUp skips the test, so it has to cope with a cache_ that was never
// created.
class CVOpenGLESTextureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFewRasterThreads);
    if (!EAGLShimIsAvailable())
      GTEST_SKIP() << "no EGL display with OpenGL ES";
  }
  void TearDown() override {
    // The failure count lives outside the fixture. Disarming it here keeps a test that stopped
    // early from failing textures of the next one.
    CVOpenGLESTextureCacheShimFailNextTextures(0);
    if (cache_)
      CVOpenGLESTextureCacheRelease(cache_);
    // Comes after the cache's release, so that the release happens while the cache's context is
    // still current.
    EAGLContext::setCurrentContext(nullptr);
  }

  // Overwrites cache_ without releasing an older one, so a caller that makes a second cache
  // releases the first beforehand. A failed ASSERT leaves just this function, not the test that
  // called it.
  void MakeCache(EAGLRenderingAPI api) {
    context_ = EAGLContext::initWithAPI(api);
    ASSERT_TRUE(context_);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context_));
    ASSERT_EQ(kCVReturnSuccess,
              CVOpenGLESTextureCacheCreate(nullptr, nullptr, context_, nullptr,
                                           &cache_));
  }

  // Pixel (x, y) of the texture as BGRA, read through a frame buffer.
  static std::vector<uint8_t> ReadTexture(GLuint name, int w, int h) {
    // Needs a current context. The attachment is made with the global :: function, so this scratch
    // frame buffer bypasses the zy_shim version. Frame buffer 0 is left bound at the end, whatever
    // was bound before.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    ::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                             GL_TEXTURE_2D, name, 0);
    std::vector<uint8_t> out(w * h * 4);
    // A BGRA row is a multiple of 4 bytes, so GL's default pack alignment of 4 adds no padding and
    // the rows in out are w * 4 bytes apart.
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return out;
  }

  std::shared_ptr<EAGLContext> context_;
  CVOpenGLESTextureCacheRef cache_ = nullptr;
};

// Byte x of row y is seed + y * 31 + x, cut to 8 bits, so a shifted or repeated row shows up in a
// comparison. With seed 7, row 2 starts at 7 + 62 = 69. Row padding is not written. The caller
// owns the one reference returned.
CVPixelBufferRef MakeBgra(int w, int h, uint8_t seed) {
  CVPixelBufferRef buffer = nullptr;
  CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA, nullptr,
                      &buffer);
  CVPixelBufferLockBaseAddress(buffer, 0);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x)
      base[y * stride + x] = static_cast<uint8_t>(seed + y * 31 + x);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return buffer;
}

// Both APIs: padded rows (a 5-pixel row is 20 bytes in a 64-byte stride)
// come out tight, through the unpack row length or a repacked copy.
TEST_F(CVOpenGLESTextureCacheTest, TextureHoldsThePlaneAtCreation) {
  for (EAGLRenderingAPI api :
       {kEAGLRenderingAPIOpenGLES3, kEAGLRenderingAPIOpenGLES2}) {
    SCOPED_TRACE(api);
    if (cache_)
      CVOpenGLESTextureCacheRelease(cache_);
    // Cleared before MakeCache, so that TearDown does not release the old cache a second time if
    // making the new one fails.
    cache_ = nullptr;
    MakeCache(api);
    CVPixelBufferRef buffer = MakeBgra(5, 3, 7);
    CVOpenGLESTextureRef texture = nullptr;
    ASSERT_EQ(kCVReturnSuccess,
              CVOpenGLESTextureCacheCreateTextureFromImage(
                  nullptr, cache_, buffer, nullptr, GL_TEXTURE_2D, GL_RGBA, 5,
                  3, GL_BGRA, GL_UNSIGNED_BYTE, 0, &texture));
    EXPECT_EQ(static_cast<GLenum>(GL_TEXTURE_2D),
              CVOpenGLESTextureGetTarget(texture));
    std::vector<uint8_t> pixels =
        ReadTexture(CVOpenGLESTextureGetName(texture), 5, 3);
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const auto* base =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (int y = 0; y < 3; ++y) {
      // The two sides step differently: 20 bytes per row in the texture's copy, the buffer's own
      // stride in the source. Padding is left out of the comparison.
      EXPECT_EQ(0, memcmp(&pixels[y * 20],
                          base + y * CVPixelBufferGetBytesPerRow(buffer), 20))
          << "row " << y;
    }
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    CVOpenGLESTextureRelease(texture);
    CVPixelBufferRelease(buffer);
  }
}

TEST_F(CVOpenGLESTextureCacheTest, RenderTargetGoesBackIntoItsBufferAtFlush) {
  MakeCache(kEAGLRenderingAPIOpenGLES3);
  CVPixelBufferRef buffer = MakeBgra(4, 2, 0);
  CVOpenGLESTextureRef texture = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVOpenGLESTextureCacheCreateTextureFromImage(
                nullptr, cache_, buffer, nullptr, GL_TEXTURE_2D, GL_RGBA, 4, 2,
                GL_BGRA, GL_UNSIGNED_BYTE, 0, &texture));
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Attached through the zy_shim function, unlike in ReadTexture, since this is the render target
  // whose pixels are expected back in the buffer.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         CVOpenGLESTextureGetName(texture), 0);
  glViewport(0, 0, 4, 2);
  glClearColor(1, 0, 0, 1);  // red: B=0 G=0 R=255 A=255
  glClear(GL_COLOR_BUFFER_BIT);

  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const auto* base =
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  // Byte 2 is the red of pixel (0, 0). MakeBgra with seed 0 left 0 + 0 + 2 = 2 there, and the
  // clear would make it 255.
  EXPECT_EQ(2, base[2]) << "nothing goes back before the flush";
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);

  glFlush();
  GLint bound = 0;
  // The flush may bind frame buffers of its own to read the texture, but the caller's binding has
  // to be in place afterwards.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLint>(fbo), bound);
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  // Fetched again because the earlier address was obtained under a lock that has since been
  // released.
  base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = base + y * CVPixelBufferGetBytesPerRow(buffer);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(0, row[x * 4 + 0]);
      EXPECT_EQ(0, row[x * 4 + 1]);
      EXPECT_EQ(255, row[x * 4 + 2]);
      EXPECT_EQ(255, row[x * 4 + 3]);
    }
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  glDeleteFramebuffers(1, &fbo);
  CVOpenGLESTextureRelease(texture);
  CVPixelBufferRelease(buffer);
}

TEST_F(CVOpenGLESTextureCacheTest, RefusesBadRequestsAndInjectedFailures) {
  MakeCache(kEAGLRenderingAPIOpenGLES3);
  CVPixelBufferRef bgra = MakeBgra(4, 4, 0);
  CVPixelBufferRef nv12 = nullptr;
  CVPixelBufferCreate(nullptr, 4, 4,
                      kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
                      &nv12);
  // The 4x4 nv12 buffer has a 2x2 chroma plane at index 1, so a width of 2 fits and 4 is refused,
  // and index 2 is past its last plane. The format serves as both the internal and the external
  // format of the request.
  struct Case {
    const char* name;
    CVPixelBufferRef buffer;
    GLsizei w, h;
    GLenum format;
    size_t plane;
    int failures;
    CVReturn expected;
  } const kCases[] = {
      {"chroma plane", nv12, 2, 2, GL_LUMINANCE_ALPHA, 1, 0, kCVReturnSuccess},
      {"wider than the plane", nv12, 4, 2, GL_LUMINANCE_ALPHA, 1, 0,
       kCVReturnInvalidArgument},
      {"no third plane", nv12, 2, 2, GL_LUMINANCE, 2, 0,
       kCVReturnInvalidArgument},
      {"unknown format", bgra, 4, 4, GL_RGB, 0, 0, kCVReturnInvalidPixelFormat},
      {"injected failure", bgra, 4, 4, GL_BGRA, 0, 1, kCVReturnInvalidArgument},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set in each round, so a count of 0 also clears what an earlier case may have left armed.
    CVOpenGLESTextureCacheShimFailNextTextures(c.failures);
    CVOpenGLESTextureRef texture = nullptr;
    EXPECT_EQ(c.expected,
              CVOpenGLESTextureCacheCreateTextureFromImage(
                  nullptr, cache_, c.buffer, nullptr, GL_TEXTURE_2D, c.format,
                  c.w, c.h, c.format, GL_UNSIGNED_BYTE, c.plane, &texture));
    // A texture comes back exactly when the call succeeds; in the refused cases the pointer stays
    // null, and the release below receives that null.
    EXPECT_EQ(c.expected == kCVReturnSuccess, texture != nullptr);
    CVOpenGLESTextureRelease(texture);
  }
  // With no context current, nothing is made.
  EAGLContext::setCurrentContext(nullptr);
  CVOpenGLESTextureRef texture = nullptr;
  EXPECT_EQ(kCVReturnInvalidArgument,
            CVOpenGLESTextureCacheCreateTextureFromImage(
                nullptr, cache_, bgra, nullptr, GL_TEXTURE_2D, GL_RGBA, 4, 4,
                GL_BGRA, GL_UNSIGNED_BYTE, 0, &texture));
  CVPixelBufferRelease(bgra);
  CVPixelBufferRelease(nv12);
  // Made current again so that TearDown releases the cache under its own context, as after the
  // other tests.
  EAGLContext::setCurrentContext(context_);
}

}  // namespace
}  // namespace cv_opengles_texture_cache_test
}  // namespace zy_shim
