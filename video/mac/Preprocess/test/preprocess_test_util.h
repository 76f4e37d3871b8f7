// Helpers for the preprocess tests: ffmpeg as the reference (fixtures in a
// temporary folder, its psnr filter as the measure), RGB texture frames
// from packed bytes and the pixels of a frame buffer read back.
#ifndef VIDEO_MAC_PREPROCESS_TEST_PREPROCESS_TEST_UTIL_H_
#define VIDEO_MAC_PREPROCESS_TEST_PREPROCESS_TEST_UTIL_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {
namespace testing_pre {

bool HaveFfmpeg();

// A fresh folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// ffmpeg quietly with these arguments; whether it succeeded.
bool Ffmpeg(const std::string& args);
std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// One smooth 320x240 test picture (blurred so that samplers of different
// kinds agree) as raw `pixFmt` in `path`.
bool MakeFixture(const std::string& path,
                 const std::string& pixFmt,
                 int width = 320,
                 int height = 240);
// ffmpeg's psnr average between two raw pictures of one format and size;
// 1e9 for identical pictures, -1 when ffmpeg fails.
double Psnr(const std::string& a,
            const std::string& b,
            const std::string& pixFmt,
            int width,
            int height);

class PreprocessGlTest : public testing_gl::GlTest {
 protected:
  void TearDown() override;
  // A texture frame over a frame buffer holding the RGBA rows (row 0
  // first), kept for the test's length.
  std::shared_ptr<ZyCVideoFrame> MakeRgbFrame(const std::vector<uint8_t>& rgba,
                                              int width,
                                              int height);
  // The frame buffer's pixels as packed RGBA rows (on the GL queue).
  std::vector<uint8_t> ReadRgba(const std::shared_ptr<ZyCGlFrameBuffer>& fb);
  std::vector<uint8_t> ReadRgba(const std::shared_ptr<ZyCVideoFrame>& frame);

  std::vector<std::shared_ptr<ZyCGlFrameBuffer>> held_;
};

}  // namespace testing_pre
}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_TEST_PREPROCESS_TEST_UTIL_H_
