// video-effect --in IN.png [--beauty STYLE:LEVEL:WHITE:RUDDY[:sharp]]
//   [--lut T.png[:INTENSITY]] [--lut2 L.png|-:R.png|-:LI:RI:RATIO]
//   [--watermark W.png:X,Y,W,H[:local]] [--repeat N] --out OUT.png: the
//   image as an RGBA texture through the chosen publish-side effect stages
//   in chain order (beauty, lookup, watermark) on one GL context, read back
//   as PNG (first row first). Prints one line per stage, "same_frame=0|1"
//   (whether the input frame object came out), "out width= height=" and,
//   with --repeat, "ms_per_frame=". ":local" adds the rectangle the Metal
//   renderer's watermark coordinates give ("local_rect=", pixels from the
//   top).
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/cg_image.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Preprocess/zyc_beautify_filter.h"
#include "video/mac/Preprocess/zyc_image_blend_filter.h"
#include "video/mac/Preprocess/zyc_lookup_filter.h"
#include "video/mac/Preprocess/zyc_lumo_filter.h"
#include "video/mac/Preprocess/zyc_smooth_beautify_filter.h"
#include "video/mac/Preprocess/zyc_watermark_coordinate.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace kora_probe {
namespace {

using namespace mavel;

struct Rgba {
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
};

bool ReadRgba(const std::string& path, Rgba* out) {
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

bool WriteRgba(const std::string& path, const Rgba& in) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, in.bytes.data(), 0,
                                 nullptr) != 0;
}

// A PNG as the platform image, premultiplied as the platform keeps a
// decoded PNG; "-" or an unreadable file gives none.
std::shared_ptr<zy_shim::UIImage> LoadImage(const std::string& path) {
  Rgba rgba;
  if (path == "-" || !ReadRgba(path, &rgba))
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

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos)
      return out;
    start = at + 1;
  }
}

bool ToDouble(const std::string& s, double* out) {
  char* end = nullptr;
  *out = strtod(s.c_str(), &end);
  return !s.empty() && !*end;
}

const ProbeCommand& Self() {
  return *GetCommandTable()->Find("video-effect");
}

// The passes the style draws per frame and the size its smoothing runs at.
void PrintBeauty(const ZyCBeautifyFilter& stage, int w, int h) {
  const int style = stage.isEnabled() ? stage.beautyStyle() : -1;
  int passes = 0;
  ZyCSize reduced{double(w), double(h)};
  if (style == 0) {
    passes = 5;
    const float f = ZyCSmoothBeautifyFilter::reductionFactor(w, h);
    reduced = {w / f, h / f};
  } else if (style == 1) {
    passes = stage.enableSharpnessEnhancement() ? 2 : 1;
  } else if (style == 2) {
    passes = 6;
    reduced = ZyCLumoFilter::reducedSize(w, h);
  }
  printf("stage=beauty style=%d passes=%d reduced=%.0fx%.0f\n",
         stage.beautyStyle(), passes, reduced.width, reduced.height);
}

}  // namespace

int RunVideoEffect(const std::vector<std::string>& args) {
  std::string in, out, beauty, lut, lut2, watermark;
  long repeat = 0;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& a = args[i];
    const std::string& v = args[i + 1];
    if (a == "--in")
      in = v;
    else if (a == "--out")
      out = v;
    else if (a == "--beauty")
      beauty = v;
    else if (a == "--lut")
      lut = v;
    else if (a == "--lut2")
      lut2 = v;
    else if (a == "--watermark")
      watermark = v;
    else if (a == "--repeat")
      repeat = strtol(v.c_str(), nullptr, 10);
    else
      return UsageError(Self());
  }
  if (args.size() % 2 != 0 || in.empty() || out.empty() || repeat < 0)
    return UsageError(Self());
  Rgba input;
  if (!ReadRgba(in, &input) || input.width == 0 || input.height == 0) {
    fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }

  ZyCAppStateMonitor::start();
  zy_shim::DispatchMainQueueDrain();
  auto queue = std::make_shared<ZyCDispatchQueue>("com.mavel.probe.effect");
  std::shared_ptr<ZyIGlContext> context =
      ZyCGlContextFactory::createContextWithQueue(queue);
  if (!context) {
    fprintf(stderr, "no GL context\n");
    return 1;
  }

  // The stages, each from its option.
  std::shared_ptr<ZyCBeautifyFilter> beautyStage;
  if (!beauty.empty()) {
    const std::vector<std::string> f = Split(beauty, ':');
    double n[4];
    if (f.size() < 4 || f.size() > 5 || (f.size() == 5 && f[4] != "sharp"))
      return UsageError(Self());
    for (int k = 0; k < 4; ++k) {
      if (!ToDouble(f[k], &n[k]))
        return UsageError(Self());
    }
    beautyStage = std::make_shared<ZyCBeautifyFilter>(context);
    context->syncRunGlCommands([&] {
      beautyStage->setBeautyStyle(static_cast<int32_t>(n[0]));
      beautyStage->setBeautyLevel(static_cast<float>(n[1]));
      beautyStage->setWhitenessLevel(static_cast<float>(n[2]));
      beautyStage->setRuddinessLevel(static_cast<float>(n[3]));
      beautyStage->setEnableSharpnessEnhancement(f.size() == 5);
    });
  }
  std::shared_ptr<ZyCLookupFilter> lutStage;
  if (!lut.empty() && !lut2.empty())
    return UsageError(Self());
  if (!lut.empty()) {
    const std::vector<std::string> f = Split(lut, ':');
    double intensity = 1;
    if (f.size() > 2 || (f.size() == 2 && !ToDouble(f[1], &intensity)))
      return UsageError(Self());
    lutStage = ZyCLookupFilter::initWithContext(context, LoadImage(f[0]));
    if (lutStage)
      lutStage->setLeftIntensity(intensity);
  } else if (!lut2.empty()) {
    const std::vector<std::string> f = Split(lut2, ':');
    double li, ri, ratio;
    if (f.size() != 5 || !ToDouble(f[2], &li) || !ToDouble(f[3], &ri) ||
        !ToDouble(f[4], &ratio)) {
      return UsageError(Self());
    }
    lutStage = ZyCLookupFilter::initWithContext(
        context, LoadImage(f[0]), LoadImage(f[1]), static_cast<float>(ratio));
    if (lutStage) {
      lutStage->setLeftIntensity(li);
      lutStage->setRightIntensity(ri);
    }
  }
  if ((!lut.empty() || !lut2.empty()) && !lutStage)
    printf("stage=lut none\n");
  std::shared_ptr<ZyCImageBlendFilter> markStage;
  bool local = false;
  zy_shim::CGRect rect;
  if (!watermark.empty()) {
    const std::vector<std::string> f = Split(watermark, ':');
    const std::vector<std::string> r =
        f.size() >= 2 ? Split(f[1], ',') : std::vector<std::string>();
    double n[4];
    if (f.size() < 2 || f.size() > 3 || (f.size() == 3 && f[2] != "local") ||
        r.size() != 4) {
      return UsageError(Self());
    }
    for (int k = 0; k < 4; ++k) {
      if (!ToDouble(r[k], &n[k]))
        return UsageError(Self());
    }
    local = f.size() == 3;
    rect = zy_shim::CGRectMake(n[0], n[1], n[2], n[3]);
    markStage =
        ZyCImageBlendFilter::initWithContext(context, LoadImage(f[0]), rect);
  }

  bool ok = true;
  bool same = false;
  Rgba result;
  double msPerFrame = 0;
  context->syncRunGlCommands([&] {
    auto source = std::make_shared<ZyCGlFrameBuffer>(context);
    source->setEnableShareTexToPixelBuffer(false);
    source->setSize({double(input.width), double(input.height)});
    auto upload = [&] {
      glBindTexture(GL_TEXTURE_2D, source->texture());
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, input.width, input.height, 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, input.bytes.data());
    };
    std::shared_ptr<ZyCVideoFrame> first =
        ZyCVideoFrame::initWithFrameBuffer(source, 0);
    std::shared_ptr<ZyCVideoFrame> frame;
    auto stage = [&](ZyIVideoBindable* s) {
      if (!s || !frame)
        return;
      std::shared_ptr<ZyCVideoFrame> next;
      s->processVideoFrame(frame, [&](std::shared_ptr<ZyCVideoFrame> f,
                                      ZyCErrorRef) { next = f; });
      frame = next;
    };
    auto runChain = [&] {
      upload();
      frame = first;
      stage(beautyStage.get());
      stage(lutStage.get());
      stage(markStage.get());
    };
    runChain();
    if (repeat > 0) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < repeat && frame; ++i)
        runChain();
      glFinish();
      msPerFrame = std::chrono::duration<double, std::milli>(
                       std::chrono::steady_clock::now() - start)
                       .count() /
                   static_cast<double>(repeat);
    }
    if (!frame) {
      ok = false;
      return;
    }
    same = frame == first;
    std::shared_ptr<ZyCGlFrameBuffer> fb = frame->textureData()->frameBuffer();
    if (!fb) {
      ok = false;
      return;
    }
    result.width = static_cast<int>(fb->size().width);
    result.height = static_cast<int>(fb->size().height);
    const uint8_t* bgra = fb->byteBuffer();
    const size_t row = (static_cast<size_t>(result.width) + fb->padding()) * 4;
    result.bytes.resize(static_cast<size_t>(result.width) * result.height * 4);
    for (int y = 0; y < result.height; ++y) {
      for (int x = 0; x < result.width; ++x) {
        const uint8_t* p = bgra + y * row + x * 4;
        uint8_t* o =
            &result.bytes[(static_cast<size_t>(y) * result.width + x) * 4];
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = p[3];
      }
    }
  });

  if (beautyStage)
    PrintBeauty(*beautyStage, input.width, input.height);
  if (lutStage)
    printf("stage=lut mode=%s\n", lutStage->isGroupLUT() ? "group" : "single");
  if (markStage) {
    const float* t = markStage->imageTexCoords();
    printf("stage=watermark rect=%g,%g,%g,%g\n", t[0] * input.width,
           t[1] * input.height, t[6] * input.width, t[7] * input.height);
    if (local) {
      const zy_shim::CGSize image =
          markStage->image() ? markStage->image()->size() : zy_shim::CGSize{};
      ZyCWatermarkCoordinate coordinate(rect, image);
      coordinate.updateCoordinate({double(input.width), double(input.height)});
      const float* p = coordinate.positionVertexBytes();
      // Device y grows upwards; pixels from the top.
      printf("local_rect=%g,%g,%g,%g\n", (p[0] + 1) / 2 * input.width,
             (1 - p[5]) / 2 * input.height, (p[2] + 1) / 2 * input.width,
             (1 - p[1]) / 2 * input.height);
    }
  }
  context->syncRunGlCommands([&] {
    beautyStage.reset();
    lutStage.reset();
    markStage.reset();
  });
  if (!ok) {
    printf("no frame came out\n");
    return 1;
  }
  printf("same_frame=%d\n", same ? 1 : 0);
  printf("out width=%d height=%d\n", result.width, result.height);
  if (repeat > 0)
    printf("ms_per_frame=%.3f\n", msPerFrame);
  if (!WriteRgba(out, result)) {
    fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
