// video-produce --source camera|custom|still|app-screen [--camera WxH@FPS]
// [--front]
// [--in FILE --size WxH --format nv12|i420|bgra] [--image PNG]
// [--seconds S] [--encode STREAM:WxH:FPS:KBPS[:GOP]]... [--strategy N]
// [--view WxH] [--snapshot view|stream:OUT.png] [--custom-render
// FORMAT:TYPE] [--pause-at MS --resume-at MS] [--key-at MS]... --out-dir
// DIR: one video
// producer made by ScopedVideoProducer::Create, run for S seconds (default
// 2), each encoded stream written as Annex B to DIR/stream-N.h264. The
// client's events are printed as they come ("event camera_started", "event
// capture_first_frame", "event encoder_type stream=N encoder=E codec=C",
// "event decided_params stream=N width=W height=H bitrate=B fps=F", "event
// render_first width=W height=H", "event warning code=C", "event error
// code=C"); last "ran_ms=N" (from the start of capture to its stop),
// "captured=N" and per stream "encoded stream=N frames=N keyframes=N
// bytes=N width=W height=H". Custom frames come from FILE at
// the --camera rate (default 15), from the start again at its end; the
// in-app screen's recorder stand-in hands over one screen per tick at
// that rate. --view
// shows the preview in a view of that size; --snapshot takes the view's
// picture or the stream's next one before the end and writes it as PNG
// ("snapshot view|stream width=W height=H", or "snapshot none");
// --custom-render hands the preview to the client in FORMAT (i420, nv12,
// bgra, rgba) as TYPE (bytes, pixelbuffer, texture), counted in a last
// line "custom_render frames=N width=W height=H". --min-frames N (for
// tests) runs on past S seconds, at most 60 s more, until each asked
// stream has encoded N frames and the custom render has N: counts that a
// loaded machine or a sanitizer may deliver more slowly than real time.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shims/avfoundation/av_capture_device.h"
#include "shims/dispatch/dispatch.h"
#include "shims/replaykit/rp_screen_recorder.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/capturer/video_producer.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/common/video_producer_impl.h"
#include "video/mac/Capture/zyc_video_producer.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace kora_probe {

namespace {

using mavel::EventMsg;
using mavel::video::VideoProducer;

std::mutex g_print_mutex;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

struct StreamOut {
  FILE* file = nullptr;
  int frames = 0;
  int keyframes = 0;
  int64_t bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

class ProduceClient : public VideoProducer::Client {
 public:
  explicit ProduceClient(std::string dir) : dir_(std::move(dir)) {}
  ~ProduceClient() override {
    for (auto& entry : streams_) {
      if (entry.second.file)
        fclose(entry.second.file);
    }
  }

  void OnError(const VideoProducer*, int32_t code, const EventMsg&) override {
    Print("event error code=" + std::to_string(code));
  }
  void OnWarning(const VideoProducer*, int32_t code, const EventMsg&) override {
    Print("event warning code=" + std::to_string(code));
  }
  void OnCaptureFirstFrame(const VideoProducer*, const EventMsg&) override {
    Print("event capture_first_frame");
  }
  void OnCameraStarted(const VideoProducer*, const EventMsg&) override {
    Print("event camera_started");
  }
  void OnCameraDeviceStateChanged(const VideoProducer*,
                                  const std::string&,
                                  bool,
                                  const EventMsg&) override {}
  void OnCameraInterrupted(const VideoProducer*,
                           int32_t,
                           const EventMsg&) override {}
  void OnCameraInterruptionEnd(const VideoProducer*, const EventMsg&) override {
  }
  void OnScreenStarted(const VideoProducer*, const EventMsg&) override {}
  void OnScreenStopped(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnScreenPaused(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnScreenResumed(const VideoProducer*,
                       int32_t,
                       const EventMsg&) override {}
  void OnEncoderTypeChanged(const VideoProducer*,
                            mavel::video::VideoStreamType type,
                            const mavel::video::EncoderProperty& p,
                            const EventMsg&) override {
    Print("event encoder_type stream=" + std::to_string(type) + " encoder=" +
          std::to_string(p.type) + " codec=" + std::to_string(p.codec));
  }
  void OnEncodedFrame(const VideoProducer*,
                      mavel::video::VideoStreamType type,
                      std::unique_ptr<mavel::video::VideoFrame> f) override {
    std::lock_guard<std::mutex> hold(mutex_);
    StreamOut& out = streams_[type];
    if (!out.file) {
      const std::string path =
          dir_ + "/stream-" + std::to_string(type) + ".h264";
      out.file = fopen(path.c_str(), "wb");
    }
    if (out.file)
      fwrite(f->data.cdata(), 1, f->data.size(), out.file);
    ++out.frames;
    if (f->frame_type == mavel::video::kVideoFrameTypeIDR)
      ++out.keyframes;
    out.bytes += static_cast<int64_t>(f->data.size());
    out.width = f->width;
    out.height = f->height;
  }
  void OnDecidedEncodeParams(const VideoProducer*,
                             mavel::video::VideoStreamType type,
                             const mavel::video::EncodeParams& p) override {
    Print("event decided_params stream=" + std::to_string(type) +
          " width=" + std::to_string(p.width.value_or(0)) +
          " height=" + std::to_string(p.height.value_or(0)) +
          " bitrate=" + std::to_string(p.bitrate.value_or(0)) +
          " fps=" + std::to_string(p.framerate.value_or(0)));
  }
  void OnRenderFirstFrame(const VideoProducer*,
                          uint32_t w,
                          uint32_t h,
                          const EventMsg&) override {
    Print("event render_first width=" + std::to_string(w) +
          " height=" + std::to_string(h));
  }
  void OnCustomRenderFrame(
      const VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame> frame) override {
    if (!frame)
      return;
    std::lock_guard<std::mutex> hold(mutex_);
    ++custom_frames_;
    custom_width_ = frame->GetWidth();
    custom_height_ = frame->GetHeight();
  }
  std::shared_ptr<mavel::video::NativePixelFrame> OnCustomPreprocessFrame(
      const VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>,
      std::shared_ptr<mavel::video::NativePixelFrame> output) override {
    return output;
  }

  // Whether each of `streams` has encoded `n` frames and, when `custom`,
  // the custom render has had `n`.
  bool Reached(int n, const std::vector<int>& streams, bool custom) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (custom && custom_frames_ < n)
      return false;
    for (int stream : streams) {
      auto it =
          streams_.find(static_cast<mavel::video::VideoStreamType>(stream));
      if (it == streams_.end() || it->second.frames < n)
        return false;
    }
    return true;
  }

  void PrintCustomRender() {
    std::lock_guard<std::mutex> hold(mutex_);
    Print("custom_render frames=" + std::to_string(custom_frames_) +
          " width=" + std::to_string(custom_width_) +
          " height=" + std::to_string(custom_height_));
  }

  void PrintTotals() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& entry : streams_) {
      if (entry.second.file) {
        fclose(entry.second.file);
        entry.second.file = nullptr;
      }
      const StreamOut& s = entry.second;
      Print("encoded stream=" + std::to_string(entry.first) +
            " frames=" + std::to_string(s.frames) + " keyframes=" +
            std::to_string(s.keyframes) + " bytes=" + std::to_string(s.bytes) +
            " width=" + std::to_string(s.width) +
            " height=" + std::to_string(s.height));
    }
  }

 private:
  const std::string dir_;
  std::mutex mutex_;
  std::map<int32_t, StreamOut> streams_;  // Under mutex_.
  int custom_frames_ = 0;                 // Under mutex_.
  int32_t custom_width_ = 0;              // Under mutex_.
  int32_t custom_height_ = 0;             // Under mutex_.
};

// The picture as an RGBA PNG.
bool WritePng(const std::string& path, const zy_shim::UIImage& image) {
  const zy_shim::CGImageRef& cg = image.CGImage();
  const size_t w = zy_shim::CGImageGetWidth(cg);
  const size_t h = zy_shim::CGImageGetHeight(cg);
  if (!w || !h)
    return false;
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x)
      zy_shim::CGImageShimReadRGBA(cg, x, y, &rgba[(y * w + x) * 4]);
  }
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0,
                                 nullptr) != 0;
}

bool ParseCustomRender(const std::string& s, int* format, int* type) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos)
    return false;
  const std::string f = s.substr(0, colon), t = s.substr(colon + 1);
  if (f == "i420")
    *format = mavel::video::kPixelFormatI420;
  else if (f == "nv12")
    *format = mavel::video::kPixelFormatNV12;
  else if (f == "bgra")
    *format = mavel::video::kPixelFormatBGRA;
  else if (f == "rgba")
    *format = mavel::video::kPixelFormatRGBA;
  else
    return false;
  if (t == "bytes")
    *type = mavel::video::kBufferTypeByteBuffer;
  else if (t == "pixelbuffer")
    *type = mavel::video::kBufferTypePixelBuffer;
  else if (t == "texture")
    *type = mavel::video::kBufferTypeTexture2D;
  else
    return false;
  return true;
}

struct EncodeArg {
  int stream = 0;
  int width = 0, height = 0, fps = 0, kbps = 0, gop = 0;
};

bool ParseEncode(const std::string& s, EncodeArg* e) {
  const int n = sscanf(s.c_str(), "%d:%dx%d:%d:%d:%d", &e->stream, &e->width,
                       &e->height, &e->fps, &e->kbps, &e->gop);
  return (n == 5 || n == 6) && e->stream >= 0 && e->stream <= 2 &&
         e->width > 0 && e->height > 0 && e->fps > 0 && e->kbps > 0;
}

int FrameBytes(const std::string& format, int w, int h) {
  if (format == "bgra")
    return w * h * 4;
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

int PixelFormatOf(const std::string& format) {
  if (format == "nv12")
    return mavel::video::kPixelFormatNV12;
  if (format == "bgra")
    return mavel::video::kPixelFormatBGRA;
  return mavel::video::kPixelFormatI420;
}

}  // namespace

int RunVideoProduce(const std::vector<std::string>& args) {
  std::string source, in, format = "i420", image, out_dir;
  int cam_w = 640, cam_h = 360, cam_fps = 15, in_w = 0, in_h = 0;
  bool front = false;
  double seconds = 2;
  int min_frames = 0;
  int strategy = -1;
  long pause_at = -1, resume_at = -1;
  std::vector<long> key_at;
  std::vector<EncodeArg> encodes;
  int view_w = 0, view_h = 0, render_format = -1, render_type = -1;
  std::string snapshot_source, snapshot_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--front") {
      front = true;
    } else if (!has_value) {
      return UsageError("video-produce");
    } else if (a == "--source") {
      source = args[++i];
    } else if (a == "--camera") {
      if (sscanf(args[++i].c_str(), "%dx%d@%d", &cam_w, &cam_h, &cam_fps) !=
              3 ||
          cam_w <= 0 || cam_h <= 0 || cam_fps <= 0) {
        return UsageError("video-produce");
      }
    } else if (a == "--in") {
      in = args[++i];
    } else if (a == "--size") {
      if (sscanf(args[++i].c_str(), "%dx%d", &in_w, &in_h) != 2)
        return UsageError("video-produce");
    } else if (a == "--format") {
      format = args[++i];
    } else if (a == "--image") {
      image = args[++i];
    } else if (a == "--seconds") {
      seconds = strtod(args[++i].c_str(), nullptr);
    } else if (a == "--min-frames") {
      min_frames = atoi(args[++i].c_str());
      if (min_frames <= 0)
        return UsageError("video-produce");
    } else if (a == "--encode") {
      EncodeArg e;
      if (!ParseEncode(args[++i], &e))
        return UsageError("video-produce");
      encodes.push_back(e);
    } else if (a == "--strategy") {
      strategy = atoi(args[++i].c_str());
    } else if (a == "--pause-at") {
      pause_at = atol(args[++i].c_str());
    } else if (a == "--resume-at") {
      resume_at = atol(args[++i].c_str());
    } else if (a == "--key-at") {
      key_at.push_back(atol(args[++i].c_str()));
    } else if (a == "--out-dir") {
      out_dir = args[++i];
    } else if (a == "--view") {
      if (sscanf(args[++i].c_str(), "%dx%d", &view_w, &view_h) != 2 ||
          view_w <= 0 || view_h <= 0) {
        return UsageError("video-produce");
      }
    } else if (a == "--snapshot") {
      const std::string v = args[++i];
      const size_t colon = v.find(':');
      snapshot_source = v.substr(0, colon);
      if (colon == std::string::npos || colon + 1 == v.size() ||
          (snapshot_source != "view" && snapshot_source != "stream")) {
        return UsageError("video-produce");
      }
      snapshot_path = v.substr(colon + 1);
    } else if (a == "--custom-render") {
      if (!ParseCustomRender(args[++i], &render_format, &render_type))
        return UsageError("video-produce");
    } else {
      return UsageError("video-produce");
    }
  }
  int32_t type = 0;
  if (source == "camera")
    type = mavel::video::kVideoSourceTypeCamera;
  else if (source == "custom")
    type = mavel::video::kVideoSourceTypeCustom;
  else if (source == "still")
    type = mavel::video::kVideoSourceTypeVirtualCamera;
  else if (source == "app-screen")
    type = mavel::video::kVideoSourceTypeAppScreenShare;
  if (!type || out_dir.empty() || seconds <= 0 ||
      (type == mavel::video::kVideoSourceTypeCustom &&
       (in.empty() || in_w <= 0 || in_h <= 0)) ||
      (type == mavel::video::kVideoSourceTypeVirtualCamera && image.empty()) ||
      (format != "i420" && format != "nv12" && format != "bgra") ||
      (snapshot_source == "view" && !view_w)) {
    return UsageError("video-produce");
  }
  std::string frames_bytes;
  if (!in.empty()) {
    std::ifstream file(in, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    frames_bytes = bytes.str();
    if (!file || frames_bytes.size() <
                     static_cast<size_t>(FrameBytes(format, in_w, in_h))) {
      fprintf(stderr, "video-produce: cannot read frames from %s\n",
              in.c_str());
      return 1;
    }
  }
  std::shared_ptr<zy_shim::UIImage> picture;
  if (!image.empty()) {
    picture = zy_shim::UIImage::imageWithContentsOfFile(image);
    if (!picture) {
      fprintf(stderr, "video-produce: cannot read %s\n", image.c_str());
      return 1;
    }
  }
  if (encodes.empty()) {
    EncodeArg e;
    e.width = type == mavel::video::kVideoSourceTypeCustom ? in_w : cam_w;
    e.height = type == mavel::video::kVideoSourceTypeCustom ? in_h : cam_h;
    e.fps = cam_fps;
    e.kbps = 800;
    encodes.push_back(e);
  }

  auto client = std::make_shared<ProduceClient>(out_dir);
  scoped_refptr<mavel::video::ScopedVideoProducer> producer =
      mavel::video::ScopedVideoProducer::Create(client, nullptr);
  for (const EncodeArg& e : encodes) {
    const auto stream = static_cast<mavel::video::VideoStreamType>(e.stream);
    if (strategy >= 0) {
      producer->SetEncoderStrategy(
          stream, static_cast<mavel::video::EncoderStrategy>(strategy));
    }
    mavel::video::EncodeParams params;
    params.width = e.width;
    params.height = e.height;
    params.framerate = e.fps;
    params.bitrate = e.kbps;
    if (e.gop > 0)
      params.gop = static_cast<uint32_t>(e.gop);
    producer->StartEncode(stream, params);
  }
  std::shared_ptr<zy_shim::UIView> view;
  if (view_w) {
    view = std::make_shared<zy_shim::UIView>(
        zy_shim::CGRectMake(0, 0, view_w, view_h));
    producer->SetDisplayView(
        std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIView>>(view,
                                                                     false));
  }
  if (render_format >= 0) {
    producer->EnableCustomRender(
        true, static_cast<mavel::video::PixelFormat>(render_format),
        static_cast<mavel::video::BufferType>(render_type));
  }
  mavel::video::VideoCaptureParams capture;
  capture.source = type;
  capture.framerate = cam_fps;
  if (type == mavel::video::kVideoSourceTypeCamera) {
    capture.is_front = front;
    capture.width = cam_w;
    capture.height = cam_h;
  }
  const auto capture_began = std::chrono::steady_clock::now();
  producer->StartCapture(capture);
  if (picture) {
    // The still image goes to the capturer once it exists.
    mavel::video::VideoCaptureParams still;
    still.source = type;
    still.image = std::shared_ptr<mavel::video::VideoStillImage>(
        new mavel::video::VideoStillImageHandle(
            std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIImage>>(
                picture, false)));
    producer->SetCaptureParams(still);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end =
      start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  const int frame_size = FrameBytes(format, in_w, in_h);
  const size_t frame_count =
      frame_size > 0 ? frames_bytes.size() / static_cast<size_t>(frame_size)
                     : 0;
  size_t next_key = 0;
  bool paused = false, resumed = false;
  int64_t paused_ms = 0;
  int64_t sent = 0;
  auto tick = start;
  std::vector<int> counted_streams;
  for (const EncodeArg& e : encodes)
    counted_streams.push_back(e.stream);
  const auto last_end = end + std::chrono::seconds(60);
  for (;;) {
    const auto loop_now = std::chrono::steady_clock::now();
    if (loop_now >= last_end)
      break;
    if (loop_now >= end &&
        (min_frames == 0 ||
         client->Reached(min_frames, counted_streams, render_format >= 0))) {
      break;
    }
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (pause_at >= 0 && !paused && ms >= pause_at) {
      paused = true;
      paused_ms = ms;
      producer->PauseCapture();
    }
    // A pause that came late (a loaded machine) still lasts as long.
    if (resume_at >= 0 && paused && !resumed && ms >= resume_at &&
        ms - paused_ms >= resume_at - pause_at) {
      resumed = true;
      producer->ResumeCapture();
    }
    while (next_key < key_at.size() && ms >= key_at[next_key]) {
      for (const EncodeArg& e : encodes) {
        producer->RequestKeyFrame(
            static_cast<mavel::video::VideoStreamType>(e.stream));
      }
      ++next_key;
    }
    if (type == mavel::video::kVideoSourceTypeAppScreenShare)
      zy_shim::RPScreenRecorder::sharedRecorder()->DeliverSampleForTesting();
    if (frame_count > 0) {
      mavel::video::NativePixelFrameCreateParams p;
      p.buffer_type = mavel::video::kBufferTypeByteBuffer;
      p.pixel_format = PixelFormatOf(format);
      p.width = in_w;
      p.height = in_h;
      p.data = const_cast<char*>(frames_bytes.data()) +
               static_cast<size_t>(frame_size) *
                   (static_cast<size_t>(sent) % frame_count);
      p.data_length = static_cast<uint32_t>(frame_size);
      p.pts = ms;
      producer->SendCustomVideoFrame(mavel::video::CreateNativePixelFrame(p));
      ++sent;
    }
    tick += std::chrono::microseconds(1000000 / cam_fps);
    // The preview draws on the main queue, which this thread serves.
    const auto until = loop_now < end ? std::min(tick, end) : tick;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
      zy_shim::DispatchMainQueueDrainWait(
          std::chrono::duration_cast<std::chrono::nanoseconds>(until - now)
              .count());
    }
  }
  if (!snapshot_source.empty()) {
    std::promise<std::shared_ptr<zy_shim::UIImage>> taken;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    producer->Snapshot(snapshot_source == "view"
                           ? mavel::video::kSnapshotSourceTypeView
                           : mavel::video::kSnapshotSourceTypeStream,
                       [&taken, answered](VideoProducer::ImageHandle image) {
                         if (!answered->exchange(true))
                           taken.set_value(image ? image->get() : nullptr);
                       });
    std::future<std::shared_ptr<zy_shim::UIImage>> got = taken.get_future();
    while (got.wait_for(std::chrono::milliseconds(0)) !=
           std::future_status::ready) {
      zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000);
    }
    std::shared_ptr<zy_shim::UIImage> image = got.get();
    if (!image || !WritePng(snapshot_path, *image)) {
      Print("snapshot none");
    } else {
      const zy_shim::CGImageRef& cg = image->CGImage();
      Print("snapshot " + snapshot_source +
            " width=" + std::to_string(zy_shim::CGImageGetWidth(cg)) +
            " height=" + std::to_string(zy_shim::CGImageGetHeight(cg)));
    }
  }
  producer->StopCapture();
  const int64_t ran_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - capture_began)
                             .count();
  for (const EncodeArg& e : encodes)
    producer->StopEncode(static_cast<mavel::video::VideoStreamType>(e.stream));
  auto* impl = static_cast<mavel::video::VideoProducerImpl*>(producer.get());
  mavel::ZyCVideoProducer* platform = impl->platform_for_testing();
  platform->flush();
  // The encoders finish on their own queues.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  platform->flush();
  zy_shim::DispatchMainQueueDrain();
  Print("ran_ms=" + std::to_string(ran_ms));
  Print("captured=" + std::to_string(platform->capturedFrameCount()));
  client->PrintTotals();
  if (render_format >= 0)
    client->PrintCustomRender();
  return 0;
}

}  // namespace kora_probe
