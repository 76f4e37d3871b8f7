#include "video/mac/Preprocess/test/preprocess_test_util.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mavel {
namespace testing_pre {

bool HaveFfmpeg() {
  static const bool have =
      system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0;
  return have;
}

TempDir::TempDir() {
  std::string templ =
      (std::filesystem::temp_directory_path() / "preprocess-XXXXXX").string();
  if (mkdtemp(templ.data()))
    dir_ = templ;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir_.empty())
    std::filesystem::remove_all(dir_, ignored);
}

bool Ffmpeg(const std::string& args) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
  return system(command.c_str()) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool MakeFixture(const std::string& path,
                 const std::string& pixFmt,
                 int width,
                 int height) {
  return Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                std::to_string(height) +
                ":rate=1,gblur=sigma=2 -frames:v 1 -pix_fmt " + pixFmt +
                " -f rawvideo " + path);
}

double Psnr(const std::string& a,
            const std::string& b,
            const std::string& pixFmt,
            int width,
            int height) {
  const std::string raw = "-f rawvideo -pix_fmt " + pixFmt + " -s " +
                          std::to_string(width) + "x" + std::to_string(height) +
                          " -i ";
  const std::string command = "ffmpeg -nostdin -hide_banner " + raw + a + " " +
                              raw + b + " -lavfi psnr -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  std::string text;
  char chunk[512];
  while (fgets(chunk, sizeof(chunk), pipe))
    text += chunk;
  if (pclose(pipe) != 0)
    return -1;
  const size_t at = text.find("average:");
  if (at == std::string::npos)
    return -1;
  const std::string value = text.substr(at + 8, 8);
  if (value.rfind("inf", 0) == 0)
    return 1e9;
  return atof(value.c_str());
}

void PreprocessGlTest::TearDown() {
  if (context_)
    RunGl([&] { held_.clear(); });
  GlTest::TearDown();
}

std::shared_ptr<ZyCVideoFrame> PreprocessGlTest::MakeRgbFrame(
    const std::vector<uint8_t>& rgba,
    int width,
    int height) {
  std::shared_ptr<ZyCVideoFrame> frame;
  RunGl([&] {
    auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
    fb->setEnableShareTexToPixelBuffer(false);
    fb->setSize({double(width), double(height)});
    glBindTexture(GL_TEXTURE_2D, fb->texture());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    held_.push_back(fb);
    frame = ZyCVideoFrame::initWithFrameBuffer(fb, 40);
  });
  return frame;
}

std::vector<uint8_t> PreprocessGlTest::ReadRgba(
    const std::shared_ptr<ZyCGlFrameBuffer>& fb) {
  std::vector<uint8_t> out;
  RunGl([&] {
    if (!fb)
      return;
    const size_t w = static_cast<size_t>(fb->size().width);
    const size_t h = static_cast<size_t>(fb->size().height);
    const uint8_t* bytes = fb->byteBuffer();
    if (!bytes)
      return;
    const size_t row = (w + fb->padding()) * 4;
    out.resize(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* b = bytes + y * row + x * 4;
        uint8_t* o = &out[(y * w + x) * 4];
        o[0] = b[2];
        o[1] = b[1];
        o[2] = b[0];
        o[3] = b[3];
      }
    }
  });
  return out;
}

std::vector<uint8_t> PreprocessGlTest::ReadRgba(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  return ReadRgba(frame && frame->textureData()
                      ? frame->textureData()->frameBuffer()
                      : nullptr);
}

}  // namespace testing_pre
}  // namespace mavel
