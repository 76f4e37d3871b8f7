// Helpers for the GL tests: a context on a queue of its own with the app
// active, buffers made from packed planes, and pixels read back.
#ifndef VIDEO_MAC_GRAPHICS_GL_TEST_GL_TEST_UTIL_H_
#define VIDEO_MAC_GRAPHICS_GL_TEST_GL_TEST_UTIL_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {
namespace testing_gl {

// The app state the GL classes ask for, through the UIKit stand-in.
void MakeAppActive();
void SendAppToBackground();

// A buffer of that format holding the packed planes (owned by the caller).
zy_shim::CVPixelBufferRef MakeBuffer(zy_shim::OSType type,
                                     size_t width,
                                     size_t height,
                                     const std::vector<uint8_t>& packed);
// A BGRA buffer of one colour.
zy_shim::CVPixelBufferRef MakeSolidBgra(size_t width,
                                        size_t height,
                                        uint8_t b,
                                        uint8_t g,
                                        uint8_t r);
// The BGRA pixel (x, y) of a locked-for-reading BGRA buffer.
std::vector<uint8_t> BgraAt(zy_shim::CVPixelBufferRef buffer, int x, int y);

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // On the context's queue with the context current; waits.
  void RunGl(const std::function<void()>& block);

  std::shared_ptr<ZyCDispatchQueue> queue_;
  std::shared_ptr<ZyIGlContext> context_;
};

}  // namespace testing_gl
}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_TEST_GL_TEST_UTIL_H_
