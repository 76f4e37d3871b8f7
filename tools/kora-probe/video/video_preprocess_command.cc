// video-preprocess: one preprocess controller on its own queue and GL
// context, fed the raw frames of a file as captured pixel buffers; the
// frames it hands to the encoders are written in order to --out as packed
// planes. See the command table for the options and printed lines.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_application_state.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Preprocess/zyc_video_preprocess_controller.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace kora_probe {
namespace {

using namespace mavel;

const char kSelf[] = "video-preprocess";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos)
      return parts;
    start = at + 1;
  }
}

bool ToDouble(const std::string& s, double* out) {
  if (s.empty())
    return false;
  char* end = nullptr;
  *out = strtod(s.c_str(), &end);
  return end && *end == 0;
}

bool ToSize(const std::string& s, double* w, double* h) {
  const std::vector<std::string> f = Split(s, 'x');
  return f.size() == 2 && ToDouble(f[0], w) && ToDouble(f[1], h) && *w > 0 &&
         *h > 0;
}

struct Rgba {
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
};

bool ReadPng(const std::string& path, Rgba* out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  out->bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->bytes.data(), 0, nullptr))
    return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  return true;
}

bool WritePng(const std::string& path, const Rgba& in) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, in.bytes.data(), 0,
                                 nullptr) != 0;
}

// A PNG as the platform image, premultiplied as the platform keeps one.
std::shared_ptr<zy_shim::UIImage> LoadImage(const std::string& path) {
  Rgba rgba;
  if (!ReadPng(path, &rgba))
    return nullptr;
  for (size_t i = 0; i + 3 < rgba.bytes.size(); i += 4) {
    for (int k = 0; k < 3; ++k) {
      rgba.bytes[i + k] = static_cast<uint8_t>(
          (rgba.bytes[i + k] * rgba.bytes[i + 3] + 127) / 255);
    }
  }
  return zy_shim::UIImage::imageWithCGImage(zy_shim::CGImageCreate(
      rgba.width, rgba.height, 8, 32, static_cast<size_t>(rgba.width) * 4,
      zy_shim::CGColorSpaceCreateDeviceRGB(),
      zy_shim::kCGImageAlphaPremultipliedLast |
          zy_shim::kCGBitmapByteOrder32Big,
      rgba.bytes.data()));
}

// The encoders: every frame the controller hands on.
class Encoders : public ZyIVideoBindable {
 public:
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override {
    return next ? next : shared_from_this();
  }
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    if (result->videoFrame())
      frames.push_back(result->videoFrame());
  }
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;  // On the queue.
};

// The local preview: counts frames and keeps the last one's pixels.
class Preview : public ZyCVideoBindableObject {
 public:
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override {
    ++count;
    if (frame->textureData() && frame->textureData()->frameBuffer()) {
      std::shared_ptr<ZyCGlFrameBuffer> fb =
          frame->textureData()->frameBuffer();
      glFinish();
      last.width = static_cast<int>(fb->size().width);
      last.height = static_cast<int>(fb->size().height);
      const uint8_t* bgra = fb->byteBuffer();
      const size_t row = (static_cast<size_t>(last.width) + fb->padding()) * 4;
      last.bytes.resize(static_cast<size_t>(last.width) * last.height * 4);
      for (int y = 0; bgra && y < last.height; ++y) {
        for (int x = 0; x < last.width; ++x) {
          const uint8_t* p = bgra + y * row + x * 4;
          uint8_t* o =
              &last.bytes[(static_cast<size_t>(y) * last.width + x) * 4];
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          o[3] = p[3];
        }
      }
    }
    onComplete(frame, nullptr);
  }
  int count = 0;  // On the queue.
  Rgba last;
};

// The application's custom preprocessing: "negate" writes each source byte
// inverted into the destination bytes, "wrong-size" gives bytes of another
// length, "inplace" leaves the destination as it is and "replace" sets a
// copy of the source's buffer.
class Custom : public ZyCCustomVideoProcessDelegate {
 public:
  explicit Custom(std::string mode) : mode_(std::move(mode)) {}
  void onCustomProcessVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& src,
      const std::shared_ptr<ZyCVideoFrame>& dst) override {
    ++calls;
    if (mode_ == "replace") {
      if (src->pixelBuffer()) {
        zy_shim::CVPixelBufferRef copy = nullptr;
        std::optional<std::vector<uint8_t>> bytes =
            ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(
                src->pixelBuffer());
        zy_shim::CVPixelBufferCreate(
            nullptr, zy_shim::CVPixelBufferGetWidth(src->pixelBuffer()),
            zy_shim::CVPixelBufferGetHeight(src->pixelBuffer()),
            zy_shim::CVPixelBufferGetPixelFormatType(src->pixelBuffer()),
            nullptr, &copy);
        if (copy && bytes) {
          ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
              bytes->data(), bytes->size(), copy);
        }
        dst->setPixelBuffer(copy);
        if (copy)
          zy_shim::CVPixelBufferRelease(copy);
      }
      return;
    }
    if (!dst->dataFrame() || !src->dataFrame())
      return;
    // The destination's bytes are the application's to write.
    auto& out = const_cast<std::vector<uint8_t>&>(*dst->dataFrame()->data());
    if (mode_ == "negate") {
      const std::vector<uint8_t>& in = *src->dataFrame()->data();
      out.resize(in.size());
      for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<uint8_t>(255 - in[i]);
    } else if (mode_ == "wrong-size") {
      out.resize(out.size() / 2);
    }
  }
  int calls = 0;  // On the queue.

 private:
  const std::string mode_;
};

class Cost : public ZyCVideoPreprocessControllerDelegate {
 public:
  void notifyPreprocessCost(uint64_t cost) override {
    total += cost;
    ++reports;
  }
  uint64_t total = 0;
  uint64_t reports = 0;
};

}  // namespace

int RunVideoPreprocess(const std::vector<std::string>& args) {
  std::string in, out, framesPath, format, lut, watermark, beauty, preview;
  std::string gsensor, custom;
  double inW = 0, inH = 0, outW = 0, outH = 0, customW = 0, customH = 0;
  long count = -1, outFormat = 0, features = 30, rotation = 0, mirror = 0;
  long fill = 0, backgroundAt = -1;
  bool roiSkip = false;
  std::vector<video::RoiConfigInfo> rois;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    const std::string v = more ? args[i + 1] : std::string();
    double n = 0;
    auto number = [&](long* target) {
      if (!ToDouble(v, &n))
        return false;
      *target = static_cast<long>(n);
      ++i;
      return true;
    };
    if (a == "--roi-skip") {
      roiSkip = true;
    } else if (!more) {
      return UsageError(kSelf);
    } else if (a == "--in") {
      in = v, ++i;
    } else if (a == "--out") {
      out = v, ++i;
    } else if (a == "--frames") {
      framesPath = v, ++i;
    } else if (a == "--format") {
      format = v, ++i;
    } else if (a == "--lut") {
      lut = v, ++i;
    } else if (a == "--watermark") {
      watermark = v, ++i;
    } else if (a == "--beauty") {
      beauty = v, ++i;
    } else if (a == "--preview") {
      preview = v, ++i;
    } else if (a == "--custom") {
      custom = v, ++i;
    } else if (a == "--gsensor") {
      gsensor = v, ++i;
    } else if (a == "--size") {
      if (!ToSize(v, &inW, &inH))
        return UsageError(kSelf);
      ++i;
    } else if (a == "--out-size") {
      if (!ToSize(v, &outW, &outH))
        return UsageError(kSelf);
      ++i;
    } else if (a == "--custom-res") {
      if (!ToSize(v, &customW, &customH))
        return UsageError(kSelf);
      ++i;
    } else if (a == "--roi") {
      const std::vector<std::string> f = Split(v, ',');
      double r[5];
      if (f.size() != 5)
        return UsageError(kSelf);
      for (int k = 0; k < 5; ++k) {
        if (!ToDouble(f[k], &r[k]) || r[k] < 0)
          return UsageError(kSelf);
      }
      rois.push_back(video::RoiConfigInfo{
          static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]),
          static_cast<int32_t>(r[2]), static_cast<int32_t>(r[3]),
          static_cast<uint8_t>(r[4])});
      ++i;
    } else if (!((a == "--count" && number(&count)) ||
                 (a == "--out-format" && number(&outFormat)) ||
                 (a == "--features" && number(&features)) ||
                 (a == "--rotation" && number(&rotation)) ||
                 (a == "--mirror" && number(&mirror)) ||
                 (a == "--fill" && number(&fill)) ||
                 (a == "--background-at" && number(&backgroundAt)))) {
      return UsageError(kSelf);
    }
  }
  zy_shim::OSType type = 0;
  if (format == "nv12")
    type = zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  else if (format == "i420")
    type = zy_shim::kCVPixelFormatType_420YpCbCr8Planar;
  else if (format == "bgra" || format == "rgba")
    type = zy_shim::kCVPixelFormatType_32BGRA;
  if (in.empty() || out.empty() || !type || inW <= 0 || outW <= 0 ||
      (outFormat != 2 && outFormat != 4 && outFormat != 5) || rotation < 0 ||
      rotation > 3) {
    return UsageError(kSelf);
  }
  FILE* input = fopen(in.c_str(), "rb");
  if (!input) {
    fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }
  const size_t w = static_cast<size_t>(inW), h = static_cast<size_t>(inH);
  const size_t frameBytes =
      ZyCPixelBufferToNSDataConverter::expectedLength(type, w, h);

  // The app active, as the GL context asks for it.
  ZyCAppStateMonitor::start();
  zy_shim::DispatchMainQueueDrain();
  if (!ZyCAppStateMonitor::isAppActive()) {
    zy_shim::UIApplicationInjectWillEnterForeground();
    zy_shim::UIApplicationInjectDidBecomeActive();
  }
  auto queue = std::make_shared<ZyCDispatchQueue>("com.mavel.probe.preprocess");
  std::shared_ptr<ZyIGlContext> context =
      ZyCGlContextFactory::createContextWithQueue(queue);
  if (!context) {
    fprintf(stderr, "no GL context\n");
    fclose(input);
    return 1;
  }
  std::shared_ptr<ZyCVideoPreprocessController> controller =
      ZyCVideoPreprocessController::initWithQueue(queue, context);
  auto encoders = std::make_shared<Encoders>();
  auto tap = std::make_shared<Preview>();
  auto cost = std::make_shared<Cost>();
  controller->bindTo(encoders);
  controller->setDelegate(cost);

  // Settings in the producer's order: geometry, format, effects.
  if (!gsensor.empty()) {
    const std::vector<std::string> f = Split(gsensor, ':');
    double mode = 0, home = 0;
    if (f.size() != 2 || !ToDouble(f[0], &mode) || !ToDouble(f[1], &home))
      return UsageError(kSelf);
    queue->runSync([&] { controller->gSensor()->setEnabled(true); });
    controller->setGSensorMode(static_cast<uint64_t>(mode),
                               static_cast<int32_t>(home));
  }
  controller->setInputFillMode(static_cast<uint64_t>(fill));
  controller->setOutputResolution({outW, outH});
  if (customW > 0)
    controller->setCustomPreprocessResolution(ZyCSize{customW, customH});
  controller->enableOutputMirror(mirror != 0);
  controller->setOutputRotation(static_cast<uint64_t>(rotation));
  controller->setOutputFormat(static_cast<uint64_t>(outFormat));
  controller->setEncoderFeatures(static_cast<uint64_t>(features));
  if (!preview.empty())
    controller->setLocalRenderer(tap);
  if (!beauty.empty()) {
    const std::vector<std::string> f = Split(beauty, ':');
    double style = 0, level = 0;
    if (f.size() != 2 || !ToDouble(f[0], &style) || !ToDouble(f[1], &level))
      return UsageError(kSelf);
    controller->setBeautyStyle(static_cast<int32_t>(style));
    controller->setBeautyLevel(static_cast<float>(level));
  }
  if (!lut.empty())
    controller->setImageFilterImage(LoadImage(lut));
  if (!watermark.empty()) {
    const std::vector<std::string> f = Split(watermark, ':');
    const std::vector<std::string> r =
        f.size() >= 2 ? Split(f[1], ',') : std::vector<std::string>();
    double x = 0, y = 0, mw = 0;
    if (f.size() < 2 || f.size() > 3 || (f.size() == 3 && f[2] != "local") ||
        r.size() != 3 || !ToDouble(r[0], &x) || !ToDouble(r[1], &y) ||
        !ToDouble(r[2], &mw)) {
      return UsageError(kSelf);
    }
    std::shared_ptr<zy_shim::UIImage> image = LoadImage(f[0]);
    if (!image) {
      fprintf(stderr, "cannot read %s\n", f[0].c_str());
      return 1;
    }
    // The height keeps the image's aspect in the encoded picture.
    const zy_shim::CGSize size = image->size();
    const double mh = mw * size.height / size.width * outW / outH;
    controller->setWatermark(image, zy_shim::CGRectMake(x, y, mw, mh),
                             f.size() == 3);
  }
  std::shared_ptr<Custom> customDelegate;
  if (!custom.empty()) {
    const std::vector<std::string> f = Split(custom, ':');
    double customFormat = 0, customType = 0;
    if (f.size() != 3 || !ToDouble(f[0], &customFormat) ||
        !ToDouble(f[1], &customType) ||
        (f[2] != "inplace" && f[2] != "replace" && f[2] != "wrong-size" &&
         f[2] != "negate")) {
      return UsageError(kSelf);
    }
    customDelegate = std::make_shared<Custom>(f[2]);
    controller->setCustomPreprocess(customDelegate,
                                    static_cast<uint64_t>(customFormat),
                                    static_cast<uint64_t>(customType));
  }
  if (!rois.empty()) {
    queue->runSync([&] { controller->setRoiConfig(rois, roiSkip); });
  }

  FILE* output = fopen(out.c_str(), "wb");
  FILE* framesOut =
      framesPath.empty() ? nullptr : fopen(framesPath.c_str(), "w");
  if (!output || (!framesPath.empty() && !framesOut)) {
    fprintf(stderr, "cannot write the output\n");
    fclose(input);
    if (output)
      fclose(output);
    return 1;
  }
  std::vector<uint8_t> bytes(frameBytes);
  long frameIn = 0;
  size_t written = 0;
  int lastSkip = -1;
  while ((count < 0 || frameIn < count) &&
         fread(bytes.data(), 1, frameBytes, input) == frameBytes) {
    if (frameIn == backgroundAt) {
      zy_shim::UIApplicationInjectWillResignActive();
      zy_shim::UIApplicationInjectDidEnterBackground();
    }
    zy_shim::CVPixelBufferRef buffer = nullptr;
    zy_shim::CVPixelBufferCreate(nullptr, w, h, type, nullptr, &buffer);
    if (!buffer || !ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
                       bytes.data(), bytes.size(), buffer)) {
      fprintf(stderr, "cannot make a pixel buffer\n");
      return 1;
    }
    if (format == "rgba")
      zy_shim::CVBufferSetAttachment(
          buffer, kZyColorChannelKey, "RGBA",
          zy_shim::kCVAttachmentMode_ShouldPropagate);
    std::shared_ptr<ZyCVideoFrame> frame =
        ZyCVideoFrame::initWithPixelBuffer(buffer, frameIn * 33);
    zy_shim::CVPixelBufferRelease(buffer);
    queue->runSync([&] {
      controller->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
      const int skip = controller->supervisor()->skipPreprocess() ? 1 : 0;
      if (skip != lastSkip)
        printf("skip=%d at=%ld\n", skip, frameIn);
      lastSkip = skip;
    });
    ++frameIn;
    queue->runSync([&] {
      for (; written < encoders->frames.size(); ++written) {
        const std::shared_ptr<ZyCVideoFrame>& f = encoders->frames[written];
        zy_shim::CVPixelBufferRef pb = f->pixelBuffer();
        if (!pb)
          continue;
        if (std::optional<std::vector<uint8_t>> data =
                ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(pb)) {
          fwrite(data->data(), 1, data->size(), output);
        }
        if (framesOut) {
          fprintf(framesOut,
                  "n=%zu width=%zu height=%zu format=%d same=%d roi=", written,
                  zy_shim::CVPixelBufferGetWidth(pb),
                  zy_shim::CVPixelBufferGetHeight(pb),
                  static_cast<int>(ZyCVideoUtils::formatOfPixelBuffer(pb)),
                  f == frame ? 1 : 0);
          for (const video::RoiConfigInfo& r : f->roiConfigArray()) {
            fprintf(framesOut, "%u,%u,%d,%d,%u;", r.x, r.y, r.width, r.height,
                    static_cast<unsigned>(r.strength));
          }
          fprintf(framesOut, "\n");
        }
      }
    });
  }
  fclose(input);
  fclose(output);
  if (framesOut)
    fclose(framesOut);
  int previews = 0;
  Rgba last;
  queue->runSync([&] {
    previews = tap->count;
    last = tap->last;
  });
  printf("frames in=%ld out=%zu preview=%d cost_ms=%.3f\n", frameIn, written,
         previews,
         cost->reports ? static_cast<double>(cost->total) /
                             static_cast<double>(cost->reports)
                       : 0.0);
  if (!preview.empty() && last.width > 0 && !WritePng(preview, last)) {
    fprintf(stderr, "cannot write %s\n", preview.c_str());
    return 1;
  }
  if (backgroundAt >= 0) {
    zy_shim::UIApplicationInjectWillEnterForeground();
    zy_shim::UIApplicationInjectDidBecomeActive();
  }
  context->syncRunGlCommands([&] {
    controller.reset();
    encoders->frames.clear();
  });
  return 0;
}

}  // namespace kora_probe
