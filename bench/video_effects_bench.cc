// The publish-side effect stages at 720p on llvmpipe (LP_NUM_THREADS, 8
// unless set): the colour lookup, the watermark blend (a 200x100 image)
// and the Lumo beauty style, one frame through the stage and glFinish per
// iteration, the input staying on the GPU as in the chain. Beside each,
// its anchor in the same process on the same picture: libavfilter's
// lut3d (trilinear), overlay and bilateral (sigmaS 4, sigmaR 0.1) on one
// thread. Targets: lookup at least 1.5x lut3d, watermark 0.5x overlay,
// Lumo 0.15x bilateral (frames per second).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "bench/common/video_bench_util.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/cg_image.h"
#include "video/mac/Preprocess/zyc_image_blend_filter.h"
#include "video/mac/Preprocess/zyc_lookup_filter.h"
#include "video/mac/Preprocess/zyc_lumo_filter.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace {

using namespace mavel;

const bool kRasterThreads = setenv("LP_NUM_THREADS", "8", 0) == 0;
constexpr int kW = 1280, kH = 720;

// Soft gradients, the same for both sides.
std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* o = &p[(size_t(y) * w + x) * 4];
      o[0] = uint8_t(128 + 100 * sin(x / 37.0));
      o[1] = uint8_t(110 + 80 * cos(y / 23.0));
      o[2] = uint8_t((x + y) * 255 / (w + h));
      o[3] = uint8_t(x * 255 / w);
    }
  }
  return p;
}

std::vector<uint8_t> Table() {
  std::vector<uint8_t> t(512 * 512 * 4);
  for (int n = 0; n < 64; ++n) {
    for (int g = 0; g < 64; ++g) {
      for (int r = 0; r < 64; ++r) {
        uint8_t* o =
            &t[((size_t(n / 8) * 64 + g) * 512 + (n % 8) * 64 + r) * 4];
        o[0] = uint8_t(std::min(255.0, (0.9 * r + 0.1 * g) * 255 / 63));
        o[1] = uint8_t((g * g / 3969.0 * 0.8 + 0.1) * 255);
        o[2] = uint8_t((0.5 * n + 0.3 * r) * 255 / 63);
        o[3] = 255;
      }
    }
  }
  return t;
}

std::shared_ptr<zy_shim::UIImage> Image(const std::vector<uint8_t>& rgba,
                                        int w,
                                        int h) {
  return zy_shim::UIImage::imageWithCGImage(zy_shim::CGImageCreate(
      w, h, 8, 32, size_t(w) * 4, zy_shim::CGColorSpaceCreateDeviceRGB(),
      zy_shim::kCGImageAlphaPremultipliedLast |
          zy_shim::kCGBitmapByteOrder32Big,
      rgba.data()));
}

using mav_bench::ReportFps;

// One GL context with the picture in a texture frame.
struct Gl {
  Gl() {
    ZyCAppStateMonitor::start();
    zy_shim::DispatchMainQueueDrain();
    queue = std::make_shared<ZyCDispatchQueue>("com.mavel.bench.effects");
    context = ZyCGlContextFactory::createContextWithQueue(queue);
    if (!context)
      return;
    const std::vector<uint8_t> p = Picture(kW, kH);
    context->syncRunGlCommands([&] {
      source = std::make_shared<ZyCGlFrameBuffer>(context);
      source->setEnableShareTexToPixelBuffer(false);
      source->setSize({double(kW), double(kH)});
      glBindTexture(GL_TEXTURE_2D, source->texture());
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, p.data());
      frame = ZyCVideoFrame::initWithFrameBuffer(source, 0);
    });
  }
  ~Gl() {
    if (context)
      context->syncRunGlCommands([&] { source.reset(); });
  }
  std::shared_ptr<ZyCDispatchQueue> queue;
  std::shared_ptr<ZyIGlContext> context;
  std::shared_ptr<ZyCGlFrameBuffer> source;
  std::shared_ptr<ZyCVideoFrame> frame;
};

void RunStage(benchmark::State& state, Gl& gl, ZyIVideoBindable* stage) {
  int delivered = 0;
  for (auto _ : state) {
    gl.context->syncRunGlCommands([&] {
      stage->processVideoFrame(gl.frame, [&](std::shared_ptr<ZyCVideoFrame>,
                                             ZyCErrorRef) { ++delivered; });
      glFinish();
    });
  }
  if (delivered != state.iterations())
    state.SkipWithError("frames were dropped");
  ReportFps(state);
}

void BM_Ours_Lookup(benchmark::State& state) {
  Gl gl;
  if (!kRasterThreads || !gl.context) {
    state.SkipWithError("no GL context");
    return;
  }
  std::shared_ptr<ZyCLookupFilter> f =
      ZyCLookupFilter::initWithContext(gl.context, Image(Table(), 512, 512));
  RunStage(state, gl, f.get());
  gl.context->syncRunGlCommands([&] { f.reset(); });
}
BENCHMARK(BM_Ours_Lookup)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Ours_Watermark(benchmark::State& state) {
  Gl gl;
  if (!kRasterThreads || !gl.context) {
    state.SkipWithError("no GL context");
    return;
  }
  std::shared_ptr<ZyCImageBlendFilter> f = ZyCImageBlendFilter::initWithContext(
      gl.context, Image(Picture(200, 100), 200, 100),
      zy_shim::CGRectMake(0.05, 0.05, 200.0 / kW, 0));
  RunStage(state, gl, f.get());
  gl.context->syncRunGlCommands([&] { f.reset(); });
}
BENCHMARK(BM_Ours_Watermark)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Ours_LumoStyle(benchmark::State& state) {
  Gl gl;
  if (!kRasterThreads || !gl.context) {
    state.SkipWithError("no GL context");
    return;
  }
  auto lumo = std::make_shared<ZyCLumoFilter>(gl.context);
  lumo->setBeautyLevel(0.7f);
  lumo->setWhitenessLevel(0.4f);
  lumo->setRuddinessLevel(0.3f);
  int made = 0;
  for (auto _ : state) {
    gl.context->syncRunGlCommands([&] {
      made += lumo->processVideoFrame(gl.frame) ? 1 : 0;
      glFinish();
    });
  }
  if (made != state.iterations())
    state.SkipWithError("frames were dropped");
  gl.context->syncRunGlCommands([&] { lumo.reset(); });
  ReportFps(state);
}
BENCHMARK(BM_Ours_LumoStyle)->UseRealTime()->Unit(benchmark::kMillisecond);

// A libavfilter graph on one thread: "in" (and "wm") sources, "out" sink.
class Graph {
 public:
  Graph(const std::string& description, int format, bool watermark) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    char args[200];
    snprintf(args, sizeof(args),
             "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1", kW,
             kH, format);
    avfilter_graph_create_filter(&in_, avfilter_get_by_name("buffer"), "in",
                                 args, nullptr, graph_);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = in_;
    if (watermark) {
      snprintf(args, sizeof(args),
               "video_size=200x100:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1",
               AV_PIX_FMT_RGBA);
      avfilter_graph_create_filter(&wm_, avfilter_get_by_name("buffer"), "wm",
                                   args, nullptr, graph_);
      outputs->next = avfilter_inout_alloc();
      outputs->next->name = av_strdup("wm");
      outputs->next->filter_ctx = wm_;
    }
    avfilter_graph_create_filter(&out_, avfilter_get_by_name("buffersink"),
                                 "out", nullptr, nullptr, graph_);
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out_;
    ok_ = avfilter_graph_parse_ptr(graph_, description.c_str(), &inputs,
                                   &outputs, nullptr) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
  }
  ~Graph() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }
  AVFilterContext* in() const { return in_; }
  AVFilterContext* wm() const { return wm_; }
  AVFilterContext* out() const { return out_; }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* in_ = nullptr;
  AVFilterContext* wm_ = nullptr;
  AVFilterContext* out_ = nullptr;
  bool ok_ = false;
};

AVFrame* RgbaFrame(const std::vector<uint8_t>& rgba, int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_RGBA;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  for (int y = 0; y < h; ++y)
    memcpy(f->data[0] + y * f->linesize[0], &rgba[size_t(y) * w * 4], w * 4);
  return f;
}

// The picture in planar G, B, R, as bilateral takes RGB.
AVFrame* GbrpFrame(const std::vector<uint8_t>& rgba) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_GBRP;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * kW + x) * 4];
      f->data[0][y * f->linesize[0] + x] = p[1];
      f->data[1][y * f->linesize[1] + x] = p[2];
      f->data[2][y * f->linesize[2] + x] = p[0];
    }
  }
  return f;
}

void RunGraph(benchmark::State& state, Graph& g, AVFrame* frame) {
  if (!g.ok()) {
    state.SkipWithError("filter graph not configured");
    return;
  }
  AVFrame* out = av_frame_alloc();
  int64_t pts = 0;
  for (auto _ : state) {
    frame->pts = pts++;
    if (av_buffersrc_add_frame_flags(g.in(), frame,
                                     AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(g.out(), out) < 0) {
      state.SkipWithError("filter failed");
      break;
    }
    av_frame_unref(out);
  }
  av_frame_free(&out);
  ReportFps(state);
}

void BM_Ffmpeg_Lut3d(benchmark::State& state) {
  // lut3d knows the table's format by its extension.
  char path[] = "/tmp/effects_bench_XXXXXX.cube";
  const int fd = mkstemps(path, 5);
  FILE* cube = fdopen(fd, "w");
  const std::vector<uint8_t> t = Table();
  fprintf(cube, "LUT_3D_SIZE 64\n");
  for (int b = 0; b < 64; ++b) {
    for (int g = 0; g < 64; ++g) {
      for (int r = 0; r < 64; ++r) {
        const uint8_t* p =
            &t[((size_t(b / 8) * 64 + g) * 512 + (b % 8) * 64 + r) * 4];
        fprintf(cube, "%f %f %f\n", p[0] / 255.0, p[1] / 255.0, p[2] / 255.0);
      }
    }
  }
  fclose(cube);
  Graph g(std::string("[in]lut3d=file=") + path + ":interp=trilinear[out]",
          AV_PIX_FMT_RGBA, false);
  AVFrame* frame = RgbaFrame(Picture(kW, kH), kW, kH);
  RunGraph(state, g, frame);
  av_frame_free(&frame);
  unlink(path);
}
BENCHMARK(BM_Ffmpeg_Lut3d)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Ffmpeg_Overlay(benchmark::State& state) {
  Graph g("[in][wm]overlay=64:36:format=rgb[out]", AV_PIX_FMT_RGBA, true);
  if (g.ok()) {
    // One watermark picture, repeated for every frame.
    AVFrame* mark = RgbaFrame(Picture(200, 100), 200, 100);
    mark->pts = 0;
    const bool pushed = av_buffersrc_add_frame(g.wm(), mark) >= 0 &&
                        av_buffersrc_add_frame(g.wm(), nullptr) >= 0;
    av_frame_free(&mark);
    if (!pushed) {
      state.SkipWithError("watermark not taken");
      return;
    }
  }
  AVFrame* frame = RgbaFrame(Picture(kW, kH), kW, kH);
  RunGraph(state, g, frame);
  av_frame_free(&frame);
}
BENCHMARK(BM_Ffmpeg_Overlay)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Ffmpeg_Bilateral(benchmark::State& state) {
  Graph g("[in]bilateral=sigmaS=4:sigmaR=0.1[out]", AV_PIX_FMT_GBRP, false);
  AVFrame* frame = GbrpFrame(Picture(kW, kH));
  RunGraph(state, g, frame);
  av_frame_free(&frame);
}
BENCHMARK(BM_Ffmpeg_Bilateral)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
