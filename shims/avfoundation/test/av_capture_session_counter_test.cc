#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/avfoundation/av_capture_session.h"
#include "shims/dispatch/dispatch.h"

namespace zy_shim {
namespace {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

// The middle of a picture at another aspect, as an aspect-filling chain
// crops it.
Plane CropToAspect(const Plane& in, int aw, int ah) {
  int w = in.width;
  int h = in.width * ah / aw;
  if (h > in.height) {
    h = in.height;
    w = in.height * aw / ah;
  }
  Plane c;
  c.width = w;
  c.height = h;
  const int x0 = (in.width - w) / 2;
  const int y0 = (in.height - h) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      c.pixels.push_back(in.at(x0 + x, y0 + y));
  }
  return c;
}

// A picture as a chain might hand it on: turned a quarter `turns` times,
// mirrored, cropped to 4:3 when `crop`, and scaled by nearest neighbour.
Plane Transform(const Plane& in,
                int turns,
                bool mirror,
                double scale,
                bool crop = false) {
  Plane p = in;
  for (int t = 0; t < turns; ++t) {
    Plane r;
    r.width = p.height;
    r.height = p.width;
    r.pixels.resize(p.pixels.size());
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x)
        r.pixels[static_cast<size_t>(y) * r.width + x] =
            p.at(y, p.height - 1 - x);
    }
    p = r;
  }
  if (mirror) {
    Plane m = p;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        m.pixels[static_cast<size_t>(y) * p.width + x] =
            p.at(p.width - 1 - x, y);
    }
    p = m;
  }
  if (crop)
    p = CropToAspect(p, 4, 3);
  Plane s;
  s.width = static_cast<int>(p.width * scale);
  s.height = static_cast<int>(p.height * scale);
  s.pixels.resize(static_cast<size_t>(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x)
      s.pixels[static_cast<size_t>(y) * s.width + x] =
          p.at(static_cast<int>(x / scale), static_cast<int>(y / scale));
  }
  return s;
}

// The camera's own frames, read back after every turn and mirror and at
// the scales the encoders use.
TEST(AVCaptureSessionCounterTest, CounterReadsBackThroughTurnsMirrorsScales) {
  ResetAVCaptureCamerasForTesting();
  AVCaptureSession session;
  session.SetManualFramesForTesting(true);
  session.SetFrameSizeForTesting(640, 480);
  session.addInput(AVCaptureDeviceInput::deviceInputWithDevice(
      AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr));
  auto output = std::make_shared<AVCaptureVideoDataOutput>();
  dispatch_queue_t queue =
      dispatch_queue_create("counter-test", DISPATCH_QUEUE_SERIAL);
  std::vector<Plane> planes;
  std::vector<uint32_t> counters;
  output->setSampleBufferDelegate(
      [&](CMSampleBufferRef sample) {
        CVPixelBufferRef buffer = CMSampleBufferGetImageBuffer(sample);
        counters.push_back(FrameCounterOfPixelBuffer(buffer));
        CVPixelBufferLockBaseAddress(buffer, 0);
        Plane p;
        p.width = static_cast<int>(CVPixelBufferGetWidth(buffer));
        p.height = static_cast<int>(CVPixelBufferGetHeight(buffer));
        const auto* y = static_cast<const uint8_t*>(
            CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
        const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
        for (int row = 0; row < p.height; ++row)
          p.pixels.insert(p.pixels.end(), y + row * stride,
                          y + row * stride + p.width);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        planes.push_back(std::move(p));
      },
      queue);
  session.addOutput(output);
  session.startRunning();
  const int64_t before = FrameStampClockMs();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(session.DeliverFrameForTesting());
    dispatch_sync(queue, [] {});
  }
  session.stopRunning();
  const int64_t after = FrameStampClockMs();
  ASSERT_EQ(planes.size(), 3u);
  // The centre stamp also carries when the camera made the frame.
  for (const Plane& p : planes) {
    uint32_t counter = 0;
    uint32_t capture = 0;
    ASSERT_TRUE(FrameStampOfPicture(p.pixels.data(), p.width, p.width,
                                    p.height, &counter, &capture));
    const int64_t age = (after - static_cast<int64_t>(capture)) & 0x3fff;
    EXPECT_LE(age, after - before);
  }
  for (size_t f = 0; f < planes.size(); ++f) {
    ASSERT_NE(counters[f], 0u);
    for (int turns = 0; turns < 4; ++turns) {
      for (bool mirror : {false, true}) {
        for (double scale : {1.0, 0.5}) {
          for (bool crop : {false, true}) {
            const Plane p = Transform(planes[f], turns, mirror, scale, crop);
            EXPECT_EQ(counters[f], FrameCounterOfPicture(p.pixels.data(),
                                                         p.width, p.width,
                                                         p.height))
                << "turns=" << turns << " mirror=" << mirror
                << " scale=" << scale << " crop=" << crop;
          }
        }
      }
    }
  }
  // A picture without a stamp reads as none.
  Plane grey;
  grey.width = 64;
  grey.height = 64;
  grey.pixels.assign(64 * 64, 128);
  EXPECT_EQ(0u, FrameCounterOfPicture(grey.pixels.data(), 64, 64, 64));
  EXPECT_EQ(0u, FrameCounterOfPicture(nullptr, 64, 64, 64));
  dispatch_release(queue);
}

}  // namespace
}  // namespace zy_shim
