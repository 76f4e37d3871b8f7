// video-produce --source camera|custom|still [--camera WxH@FPS] [--front]
// [--in FILE --size WxH --format nv12|i420|bgra] [--image PNG]
// [--seconds S] [--encode STREAM:WxH:FPS:KBPS[:GOP]]... [--strategy N]
// [--pause-at MS --resume-at MS] [--key-at MS]... --out-dir DIR: one video
// producer made by ScopedVideoProducer::Create, run for S seconds (default
// 2), each encoded stream written as Annex B to DIR/stream-N.h264. The
// client's events are printed as they come ("event camera_started", "event
// capture_first_frame", "event encoder_type stream=N encoder=E codec=C",
// "event decided_params stream=N width=W height=H bitrate=B fps=F", "event
// render_first width=W height=H", "event warning code=C", "event error
// code=C"); last "captured=N" and per stream "encoded stream=N frames=N
// keyframes=N bytes=N width=W height=H". Custom frames come from FILE at
// the --camera rate (default 15), from the start again at its end.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shims/avfoundation/av_capture_device.h"
#include "shims/uikit/ui_image.h"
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
  void OnWarning(const VideoProducer*,
                 int32_t code,
                 const EventMsg&) override {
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
  void OnScreenStopped(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnScreenPaused(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnScreenResumed(const VideoProducer*, int32_t, const EventMsg&) override {
  }
  void OnEncoderTypeChanged(const VideoProducer*,
                            mavel::video::VideoStreamType type,
                            const mavel::video::EncoderProperty& p,
                            const EventMsg&) override {
    Print("event encoder_type stream=" + std::to_string(type) +
          " encoder=" + std::to_string(p.type) +
          " codec=" + std::to_string(p.codec));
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
      std::shared_ptr<mavel::video::NativePixelFrame>) override {}
  std::shared_ptr<mavel::video::NativePixelFrame> OnCustomPreprocessFrame(
      const VideoProducer*,
      std::shared_ptr<mavel::video::NativePixelFrame>,
      std::shared_ptr<mavel::video::NativePixelFrame> output) override {
    return output;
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
            " frames=" + std::to_string(s.frames) +
            " keyframes=" + std::to_string(s.keyframes) +
            " bytes=" + std::to_string(s.bytes) +
            " width=" + std::to_string(s.width) +
            " height=" + std::to_string(s.height));
    }
  }

 private:
  const std::string dir_;
  std::mutex mutex_;
  std::map<int32_t, StreamOut> streams_;  // Under mutex_.
};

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
  int strategy = -1;
  long pause_at = -1, resume_at = -1;
  std::vector<long> key_at;
  std::vector<EncodeArg> encodes;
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
  if (!type || out_dir.empty() || seconds <= 0 ||
      (type == mavel::video::kVideoSourceTypeCustom &&
       (in.empty() || in_w <= 0 || in_h <= 0)) ||
      (type == mavel::video::kVideoSourceTypeVirtualCamera && image.empty()) ||
      (format != "i420" && format != "nv12" && format != "bgra")) {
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
  mavel::video::VideoCaptureParams capture;
  capture.source = type;
  capture.framerate = cam_fps;
  if (type == mavel::video::kVideoSourceTypeCamera) {
    capture.is_front = front;
    capture.width = cam_w;
    capture.height = cam_h;
  }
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
  const auto end = start + std::chrono::milliseconds(
                               static_cast<int64_t>(seconds * 1000));
  const int frame_size = FrameBytes(format, in_w, in_h);
  const size_t frame_count =
      frame_size > 0 ? frames_bytes.size() / static_cast<size_t>(frame_size)
                     : 0;
  size_t next_key = 0;
  bool paused = false, resumed = false;
  int64_t sent = 0;
  auto tick = start;
  while (std::chrono::steady_clock::now() < end) {
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (pause_at >= 0 && !paused && ms >= pause_at) {
      paused = true;
      producer->PauseCapture();
    }
    if (resume_at >= 0 && paused && !resumed && ms >= resume_at) {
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
    std::this_thread::sleep_until(std::min(tick, end));
  }
  producer->StopCapture();
  for (const EncodeArg& e : encodes)
    producer->StopEncode(static_cast<mavel::video::VideoStreamType>(e.stream));
  auto* impl = static_cast<mavel::video::VideoProducerImpl*>(producer.get());
  mavel::ZyCVideoProducer* platform = impl->platform_for_testing();
  platform->flush();
  // The encoders finish on their own queues.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  platform->flush();
  Print("captured=" + std::to_string(platform->capturedFrameCount()));
  client->PrintTotals();
  return 0;
}

}  // namespace kora_probe
