// video-render: the renderers of a play chain on raw frames.
//   video-render --in FILE --size WxH --format nv12|i420|bgra [--count N]
//       [--interval-ms N] --view VWxVH [--fill 0|1|2] [--rotation 0-3]
//       [--mirror 0|1|2] [--bg 0xRRGGBBAA] [--renderer gl|metal]
//       [--snapshot OUT.png] [--custom FORMAT:TYPE [--custom-size WxH]
//       --custom-out FILE] [--point X,Y[,front]] [--background]
// A feeding thread hands the frames of FILE (packed planes, one after the
// other) to the chain every interval (40 ms unless given): the local
// renderer, then the custom renderer when asked for, then the render
// report. This thread serves the main queue. Prints
//   render_rect x=X y=Y w=W h=H
//   video_point x=X y=Y | video_point none      (with --point)
//   custom n=N width=W height=H format=F type=T bytes=B   (per custom frame)
//   frames=N drawn=N dropped_backlog=N dropped_rate=N first_in_view=N
// The custom frames' bytes (packed planes; data frames as they are) go to
// --custom-out in order; --background makes the app inactive after the
// first frame.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_state.h"
#include "shims/uikit/ui_view.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Render/zyc_custom_video_renderer.h"
#include "video/mac/Render/zyc_metal_video_renderer.h"
#include "video/mac/Render/zyc_video_render_report.h"
#include "video/mac/Render/zyc_view_video_renderer.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace kora_probe {
namespace {

using namespace zy_shim;
using mavel::ZyCVideoFrame;

struct Options {
  std::string in;
  size_t w = 0, h = 0;
  OSType type = 0;
  long count = -1;
  long intervalMs = 40;
  size_t vw = 0, vh = 0;
  uint64_t fill = 0, rotation = 0, mirror = 0;
  std::optional<uint32_t> bg;
  bool metal = false;
  std::string snapshot;
  bool custom = false;
  int customFormat = 0;
  uint64_t customType = 0;
  std::optional<CGSize> customSize;
  std::string customOut;
  std::optional<CGPoint> point;
  bool front = false;
  bool background = false;
};

bool Number(const std::string& s, long* out, int base = 10) {
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, base);
  if (s.empty() || *end)
    return false;
  *out = v;
  return true;
}

std::optional<int> CustomFormat(const std::string& s) {
  if (s == "nv12")
    return mavel::ZyEVideoFormatNV12VideoRange;
  if (s == "i420")
    return mavel::ZyEVideoFormatI420VideoRange;
  if (s == "bgra")
    return mavel::ZyEVideoFormatBGRA;
  return std::nullopt;
}

bool Parse(const std::vector<std::string>& args, Options* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    long n = 0;
    if (a == "--background") {
      o->background = true;
      continue;
    }
    if (!has)
      return false;
    const std::string& v = args[++i];
    if (a == "--in") {
      o->in = v;
    } else if (a == "--size") {
      if (!ParsePixelSize(v, &o->w, &o->h))
        return false;
    } else if (a == "--format") {
      if (v == "nv12")
        o->type = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
      else if (v == "i420")
        o->type = kCVPixelFormatType_420YpCbCr8Planar;
      else if (v == "bgra")
        o->type = kCVPixelFormatType_32BGRA;
      else
        return false;
    } else if (a == "--count") {
      if (!Number(v, &o->count) || o->count < 0)
        return false;
    } else if (a == "--interval-ms") {
      if (!Number(v, &o->intervalMs) || o->intervalMs < 0)
        return false;
    } else if (a == "--view") {
      if (!ParsePixelSize(v, &o->vw, &o->vh))
        return false;
    } else if (a == "--fill" || a == "--rotation" || a == "--mirror") {
      if (!Number(v, &n) || n < 0 || n > (a == "--rotation" ? 3 : 2))
        return false;
      (a == "--fill"       ? o->fill
       : a == "--rotation" ? o->rotation
                           : o->mirror) = static_cast<uint64_t>(n);
    } else if (a == "--bg") {
      if (v.rfind("0x", 0) != 0 || !Number(v.substr(2), &n, 16))
        return false;
      o->bg = static_cast<uint32_t>(n);
    } else if (a == "--renderer") {
      if (v != "gl" && v != "metal")
        return false;
      o->metal = v == "metal";
    } else if (a == "--snapshot") {
      o->snapshot = v;
    } else if (a == "--custom") {
      const size_t colon = v.find(':');
      std::optional<int> f = CustomFormat(v.substr(0, colon));
      if (colon == std::string::npos || !f ||
          !Number(v.substr(colon + 1), &n) || n < 1 || n > 3)
        return false;
      o->custom = true;
      o->customFormat = *f;
      o->customType = static_cast<uint64_t>(n);
    } else if (a == "--custom-size") {
      size_t cw = 0, ch = 0;
      if (!ParsePixelSize(v, &cw, &ch))
        return false;
      o->customSize = CGSize{static_cast<double>(cw), static_cast<double>(ch)};
    } else if (a == "--custom-out") {
      o->customOut = v;
    } else if (a == "--point") {
      std::vector<std::string> parts;
      size_t start = 0;
      while (true) {
        const size_t comma = v.find(',', start);
        parts.push_back(v.substr(start, comma - start));
        if (comma == std::string::npos)
          break;
        start = comma + 1;
      }
      long x = 0, y = 0;
      if (parts.size() < 2 || parts.size() > 3 || !Number(parts[0], &x) ||
          !Number(parts[1], &y) || (parts.size() == 3 && parts[2] != "front"))
        return false;
      o->point = CGPoint{static_cast<double>(x), static_cast<double>(y)};
      o->front = parts.size() == 3;
    } else {
      return false;
    }
  }
  return !o->in.empty() && o->w && o->type && o->vw &&
         (!o->custom || !o->customOut.empty());
}

bool WriteRgbaPng(const std::string& path, const CGImageRef& image) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    const size_t w = CGImageGetWidth(image);
    const size_t h = CGImageGetHeight(image);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w),
                 static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(w * 4);
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x)
        CGImageShimReadRGBA(image, x, y, &row[x * 4]);
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return fclose(f) == 0 && ok;
}

class Counter : public mavel::ZyCVideoRenderReportDelegate {
 public:
  void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>&, bool) override {
    ++frames;
  }
  void onRenderFirstFrameInView(
      const std::shared_ptr<ZyCVideoFrame>&) override {
    ++firstInView;
  }
  std::atomic<int> frames{0};
  std::atomic<int> firstInView{0};
};

// Prints each custom frame and writes its bytes, in order.
class CustomSink : public mavel::ZyCCustomVideoRendererDelegate {
 public:
  explicit CustomSink(FILE* out) : out_(out) {}
  void onCustomRenderVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override {
    std::vector<uint8_t> bytes;
    if (frame->type() == mavel::ZyEVideoFrameTypeData && frame->dataFrame()) {
      bytes = *frame->dataFrame()->data();
    } else if (frame->pixelBuffer()) {
      if (auto data =
              mavel::ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(
                  frame->pixelBuffer())) {
        bytes = std::move(*data);
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    ++n_;
    printf(
        "custom n=%d width=%lld height=%lld format=%llu type=%llu bytes=%zu\n",
        n_, static_cast<long long>(frame->width()),
        static_cast<long long>(frame->height()),
        static_cast<unsigned long long>(frame->format()),
        static_cast<unsigned long long>(frame->type()), bytes.size());
    fwrite(bytes.data(), 1, bytes.size(), out_);
  }

 private:
  FILE* const out_;
  std::mutex lock_;
  int n_ = 0;
};

}  // namespace

int RunVideoRender(const std::vector<std::string>& args) {
  Options o;
  if (!Parse(args, &o))
    return UsageError("video-render");
  std::ifstream file(o.in, std::ios::binary);
  if (!file) {
    fprintf(stderr, "video-render: cannot read %s\n", o.in.c_str());
    return 1;
  }
  const std::string raw((std::istreambuf_iterator<char>(file)),
                        std::istreambuf_iterator<char>());
  const size_t frameBytes =
      mavel::ZyCPixelBufferToNSDataConverter::expectedLength(o.type, o.w, o.h);
  long available = static_cast<long>(raw.size() / frameBytes);
  const long count = o.count < 0 ? available : std::min(o.count, available);
  if (count == 0) {
    fprintf(stderr, "video-render: no whole frame in %s\n", o.in.c_str());
    return 1;
  }
  FILE* customOut = nullptr;
  if (o.custom && !(customOut = fopen(o.customOut.c_str(), "wb"))) {
    fprintf(stderr, "video-render: cannot write %s\n", o.customOut.c_str());
    return 1;
  }

  mavel::ZyCAppStateMonitor::sharedInstance();
  DispatchMainQueueDrain();
  auto queue =
      std::make_shared<mavel::ZyCDispatchQueue>("com.mavel.probe.render");
  std::shared_ptr<mavel::ZyIGlContext> context =
      mavel::ZyCGlContextFactory::createContextWithQueue(queue);
  if (!context && (!o.metal || o.custom)) {
    fprintf(stderr, "video-render: no GL context\n");
    return 1;
  }
  auto config = std::make_shared<mavel::ZyCVideoRenderConfig>();
  config->fillMode = o.fill;
  config->rotation = o.rotation;
  config->mirrorMode = o.mirror;
  config->backgroundColor = o.bg;
  config->customRenderFormat = static_cast<uint64_t>(o.customFormat);
  config->customRenderBufferType = o.customType;
  config->outputSize = o.customSize;
  auto appView = std::make_shared<UIView>(
      CGRectMake(0, 0, static_cast<double>(o.vw), static_cast<double>(o.vh)));

  std::shared_ptr<mavel::ZyCViewVideoRenderer> gl;
  std::shared_ptr<mavel::ZyCMetalVideoRenderer> metal;
  std::shared_ptr<mavel::ZyIVideoBindable> local;
  mavel::ZyILocalVideoRenderer* localFace = nullptr;
  if (o.metal) {
    metal = mavel::ZyCMetalVideoRenderer::initWithQueue(queue, nullptr, config,
                                                        appView);
    local = metal;
    localFace = metal.get();
  } else {
    gl = mavel::ZyCViewVideoRenderer::initWithQueue(queue, context, config,
                                                    appView);
    local = gl;
    localFace = gl.get();
  }
  auto sink = std::make_shared<CustomSink>(customOut);
  std::shared_ptr<mavel::ZyCCustomVideoRenderer> custom;
  if (o.custom) {
    custom = mavel::ZyCCustomVideoRenderer::initWithQueue(queue, context,
                                                          config, sink);
  }
  auto counter = std::make_shared<Counter>();
  auto report = std::make_shared<mavel::ZyCVideoRenderReport>(counter);
  // The view is made and laid out on this thread before frames come.
  for (int i = 0; i < 3; ++i) {
    DispatchMainQueueDrain();
    queue->runSync([] {});
  }

  std::atomic<int> drawn{0};
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    for (long i = 0; i < count; ++i) {
      if (i > 0 && o.intervalMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
      CVPixelBufferRef buffer = nullptr;
      CVPixelBufferCreate(nullptr, o.w, o.h, o.type, nullptr, &buffer);
      mavel::ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
          reinterpret_cast<const uint8_t*>(raw.data()) + i * frameBytes,
          frameBytes, buffer);
      auto frame = ZyCVideoFrame::initWithPixelBuffer(
          buffer, static_cast<uint32_t>(i * 40));
      CVPixelBufferRelease(buffer);
      local->processVideoFrame(frame, [&, custom](
                                          std::shared_ptr<ZyCVideoFrame> f,
                                          mavel::ZyCErrorRef) {
        ++drawn;
        auto last = [&](std::shared_ptr<ZyCVideoFrame> g, mavel::ZyCErrorRef) {
          report->processVideoFrame(g, nullptr);
        };
        if (custom)
          custom->processVideoFrame(f, last);
        else
          last(f, nullptr);
      });
      if (i == 0 && o.background) {
        // The first frame has passed the whole chain, then the app leaves
        // the foreground (on the main thread) before the next one comes.
        queue->runSync([] {});
        dispatch_async(dispatch_get_main_queue(), [] {
          UIApplicationInjectWillResignActive();
          UIApplicationInjectDidEnterBackground();
        });
        while (mavel::ZyCAppStateMonitor::isAppActive())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    queue->runSync([] {});
    fed = true;
  });
  while (!fed.load())
    DispatchMainQueueDrainWait(2 * 1000 * 1000);
  feeder.join();
  for (int i = 0; i < 3; ++i) {
    DispatchMainQueueDrain();
    queue->runSync([] {});
  }

  const CGRect rect = localFace->renderRect();
  printf("render_rect x=%g y=%g w=%g h=%g\n", rect.origin.x, rect.origin.y,
         rect.size.width, rect.size.height);
  if (o.point) {
    std::optional<CGPoint> p =
        localFace->convertPointToVideoFrame(*o.point, o.front);
    if (p)
      printf("video_point x=%.4f y=%.4f\n", p->x, p->y);
    else
      printf("video_point none\n");
  }
  int status = 0;
  if (!o.snapshot.empty()) {
    std::shared_ptr<UIImage> image;
    bool called = false;
    localFace->snapshotOnComplete([&](std::shared_ptr<UIImage> i) {
      image = std::move(i);
      called = true;
    });
    for (int i = 0; i < 100 && !called; ++i) {
      queue->runSync([] {});
      DispatchMainQueueDrainWait(2 * 1000 * 1000);
    }
    if (!image || !WriteRgbaPng(o.snapshot, image->CGImage())) {
      fprintf(stderr, "video-render: no snapshot\n");
      status = 1;
    }
  }
  printf(
      "frames=%ld drawn=%d dropped_backlog=%lld dropped_rate=%lld "
      "first_in_view=%d\n",
      count, drawn.load(),
      static_cast<long long>(gl ? gl->framesDroppedFromBacklog() : 0),
      static_cast<long long>(gl ? gl->framesDroppedByRate() : 0),
      counter->firstInView.load());
  fflush(stdout);
  custom.reset();
  gl.reset();
  metal.reset();
  local.reset();
  for (int i = 0; i < 3; ++i) {
    DispatchMainQueueDrain();
    queue->runSync([] {});
  }
  if (customOut)
    fclose(customOut);
  return status;
}

}  // namespace kora_probe
