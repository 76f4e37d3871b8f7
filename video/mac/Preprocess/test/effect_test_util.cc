#include "video/mac/Preprocess/test/effect_test_util.h"

#include <math.h>

#include <algorithm>

#include "shims/uikit/cg_image.h"

namespace mavel {
namespace testing_fx {

Px Sample(const Picture& p, double u, double v) {
  const double x = u * p.width - 0.5;
  const double y = v * p.height - 0.5;
  const double x0 = floor(x), y0 = floor(y);
  const double fx = x - x0, fy = y - y0;
  auto clampX = [&](double i) {
    return std::clamp(static_cast<int>(i), 0, p.width - 1);
  };
  auto clampY = [&](double i) {
    return std::clamp(static_cast<int>(i), 0, p.height - 1);
  };
  const Px& a = p.at(clampX(x0), clampY(y0));
  const Px& b = p.at(clampX(x0 + 1), clampY(y0));
  const Px& c = p.at(clampX(x0), clampY(y0 + 1));
  const Px& d = p.at(clampX(x0 + 1), clampY(y0 + 1));
  Px out;
  for (int k = 0; k < 4; ++k) {
    const double top = a[k] + (b[k] - a[k]) * fx;
    const double bottom = c[k] + (d[k] - c[k]) * fx;
    out[k] = static_cast<float>(top + (bottom - top) * fy);
  }
  return out;
}

Picture Render(int w, int h, const std::function<Px(double u, double v)>& f) {
  Picture out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      out.at(x, y) = f((x + 0.5) / w, (y + 0.5) / h);
  }
  return out;
}

Picture Quantize(const Picture& p) {
  Picture out = p;
  for (Px& px : out.px) {
    for (float& c : px)
      c = static_cast<float>(lround(std::clamp(c, 0.0f, 1.0f) * 255) / 255.0);
  }
  return out;
}

double MaxDiff(const Picture& a, const Picture& b, int channels) {
  if (a.width != b.width || a.height != b.height)
    return 1e9;
  double worst = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    for (int k = 0; k < channels; ++k) {
      const double ca = std::clamp(a.px[i][k], 0.0f, 1.0f);
      const double cb = std::clamp(b.px[i][k], 0.0f, 1.0f);
      worst = std::max(worst, fabs(ca - cb) * 255);
    }
  }
  return worst;
}

std::vector<uint8_t> ToBytes(const Picture& p) {
  std::vector<uint8_t> bytes(p.px.size() * 4);
  for (size_t i = 0; i < p.px.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      bytes[i * 4 + k] = static_cast<uint8_t>(
          lround(std::clamp(p.px[i][k], 0.0f, 1.0f) * 255));
    }
  }
  return bytes;
}

Picture FromBytes(const std::vector<uint8_t>& bytes, int w, int h) {
  Picture p(w, h);
  for (size_t i = 0; i < p.px.size() && i * 4 + 3 < bytes.size(); ++i) {
    for (int k = 0; k < 4; ++k)
      p.px[i][k] = bytes[i * 4 + k] / 255.0f;
  }
  return p;
}

Picture Fixture(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float edge = x >= w / 2 ? 0.12f : 0;
      p.at(x, y) = {0.55f + 0.2f * sinf(x / 7.0f) + edge,
                    0.42f + 0.15f * cosf(y / 5.0f) + edge * 0.5f,
                    0.33f + 0.1f * sinf((x + y) / 9.0f), 1};
    }
  }
  return Quantize(p);
}

std::shared_ptr<zy_shim::UIImage> MakeImage(const Picture& p) {
  Picture pre = p;
  for (Px& px : pre.px) {
    for (int k = 0; k < 3; ++k)
      px[k] *= px[3];
  }
  const std::vector<uint8_t> bytes = ToBytes(pre);
  zy_shim::CGImageRef image =
      zy_shim::CGImageCreate(p.width, p.height, 8, 32, size_t(p.width) * 4,
                             zy_shim::CGColorSpaceCreateDeviceRGB(),
                             zy_shim::kCGImageAlphaPremultipliedLast |
                                 zy_shim::kCGBitmapByteOrder32Big,
                             bytes.data());
  return zy_shim::UIImage::imageWithCGImage(image);
}

void EffectTest::TearDown() {
  if (context_)
    RunGl([&] { held_.clear(); });
  GlTest::TearDown();
}

std::shared_ptr<ZyCVideoFrame> EffectTest::MakeFrame(const Picture& p) {
  std::shared_ptr<ZyCVideoFrame> frame;
  RunGl([&] {
    auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
    fb->setEnableShareTexToPixelBuffer(false);
    fb->setSize({double(p.width), double(p.height)});
    const std::vector<uint8_t> bytes = ToBytes(p);
    glBindTexture(GL_TEXTURE_2D, fb->texture());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, bytes.data());
    held_.push_back(fb);
    frame = ZyCVideoFrame::initWithFrameBuffer(fb, 40);
  });
  return frame;
}

Picture EffectTest::Read(const std::shared_ptr<ZyCVideoFrame>& frame) {
  Picture out;
  RunGl([&] {
    std::shared_ptr<ZyCGlFrameBuffer> fb =
        frame && frame->textureData() ? frame->textureData()->frameBuffer()
                                      : nullptr;
    if (!fb)
      return;
    const int w = static_cast<int>(fb->size().width);
    const int h = static_cast<int>(fb->size().height);
    const uint8_t* bytes = fb->byteBuffer();
    const size_t row = (size_t(w) + fb->padding()) * 4;
    out = Picture(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* b = bytes + y * row + x * 4;
        out.at(x, y) = {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f,
                        b[3] / 255.0f};
      }
    }
  });
  return out;
}

float EffectTest::Uniform(ZyCGlProgram* program, const char* name, int index) {
  float values[4] = {-1, -1, -1, -1};
  RunGl([&] {
    glGetUniformfv(program->program(),
                   glGetUniformLocation(program->program(), name), values);
  });
  return values[index];
}

}  // namespace testing_fx
}  // namespace mavel
