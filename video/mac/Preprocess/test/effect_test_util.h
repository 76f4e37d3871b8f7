// Helpers for the effect tests: float RGBA pictures, their upload as GL
// frames, read-back, and GL's linear, edge-clamped sampling on the CPU, so
// a pass can be checked against its formulas computed here.
#ifndef VIDEO_MAC_PREPROCESS_TEST_EFFECT_TEST_UTIL_H_
#define VIDEO_MAC_PREPROCESS_TEST_EFFECT_TEST_UTIL_H_

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {
namespace testing_fx {

using Px = std::array<float, 4>;

struct Picture {
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), px(size_t(w) * h) {}
  Px& at(int x, int y) { return px[size_t(y) * width + x]; }
  const Px& at(int x, int y) const { return px[size_t(y) * width + x]; }
  int width = 0;
  int height = 0;
  std::vector<Px> px;
};

// GL_LINEAR with CLAMP_TO_EDGE at normalised (u, v).
Px Sample(const Picture& p, double u, double v);
// Each pixel of a w x h output from its normalised centre.
Picture Render(int w, int h, const std::function<Px(double u, double v)>& f);
// As an RGBA8 target stores it.
Picture Quantize(const Picture& p);
// The largest difference over the first `channels` channels, in 1/255.
double MaxDiff(const Picture& a, const Picture& b, int channels = 3);
// RGBA bytes, row 0 first.
std::vector<uint8_t> ToBytes(const Picture& p);
Picture FromBytes(const std::vector<uint8_t>& bytes, int w, int h);
// A 64x64 picture of soft gradients around skin tones with a hard edge.
Picture Fixture(int w = 64, int h = 64);
// An image of the picture, premultiplied as the platform stores it.
std::shared_ptr<zy_shim::UIImage> MakeImage(const Picture& p);

class EffectTest : public testing_gl::GlTest {
 protected:
  void TearDown() override;
  // A texture frame over a frame buffer of the picture's pixels (on the GL
  // queue; the frame buffer lives as long as the test).
  std::shared_ptr<ZyCVideoFrame> MakeFrame(const Picture& p);
  // The pixels of a frame's frame buffer (on the GL queue).
  Picture Read(const std::shared_ptr<ZyCVideoFrame>& frame);
  // A float uniform of a program, read back from GL.
  float Uniform(ZyCGlProgram* program, const char* name, int index = 0);

  std::vector<std::shared_ptr<ZyCGlFrameBuffer>> held_;
};

}  // namespace testing_fx
}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_TEST_EFFECT_TEST_UTIL_H_
