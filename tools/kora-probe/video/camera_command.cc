// kora-probe camera: runs the camera capturer on the synthetic camera with
// a capture report subscribed and prints what reaches the report (frames,
// the camera events 30 and 32, the switch notifications). After event 30
// "seen id=30 after_ms=N" says how long after the start was asked for the
// probe heard it.

#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/foundation/ns_notification_center.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Capture/zyc_camera_capturer.h"
#include "video/mac/Capture/zyc_video_capture_report.h"

namespace kora_probe {

namespace {

using zy_shim::CVPixelBufferRef;

std::mutex g_print_mutex;
// When the capture was asked to start (steady clock, ms).
std::atomic<int64_t> g_started_ms{0};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

// Grey PNG of the luma plane.
bool WriteLumaPng(const std::string& path, CVPixelBufferRef buffer) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const size_t w = zy_shim::CVPixelBufferGetWidth(buffer);
  const size_t h = zy_shim::CVPixelBufferGetHeight(buffer);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w),
                 static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
    auto* y = static_cast<uint8_t*>(
        zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
    const size_t stride =
        zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
    for (size_t row = 0; row < h; ++row)
      png_write_row(png, y + row * stride);
    zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return ok;
}

void AppendNv12(FILE* out, CVPixelBufferRef buffer) {
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  const size_t w = zy_shim::CVPixelBufferGetWidth(buffer);
  for (size_t plane = 0; plane < 2; ++plane) {
    auto* base = static_cast<uint8_t*>(
        zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
    const size_t stride =
        zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
    const size_t rows = zy_shim::CVPixelBufferGetHeightOfPlane(buffer, plane);
    for (size_t row = 0; row < rows; ++row)
      fwrite(base + row * stride, 1, w, out);
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
}

class Printer : public mavel::ZyCVideoCaptureReportDelegate {
 public:
  void onCaptureFrame(
      const std::shared_ptr<mavel::ZyCVideoFrame>& frame) override {
    CVPixelBufferRef buffer = frame->pixelBuffer();
    if (!buffer)
      return;
    const size_t w = zy_shim::CVPixelBufferGetWidth(buffer);
    const size_t h = zy_shim::CVPixelBufferGetHeight(buffer);
    ++frames;
    PrintLine("frame n=" +
              std::to_string(zy_shim::FrameCounterOfPixelBuffer(buffer)) +
              " pts=" + std::to_string(frame->pts()) +
              " w=" + std::to_string(w) + " h=" + std::to_string(h) +
              " orientation=" + std::to_string(frame->orientation()));
    if (raw)
      AppendNv12(raw, buffer);
    if (!png.empty() && frames == 1 && !WriteLumaPng(png, buffer))
      PrintLine("error png");
  }

  int frames = 0;  // Producer queue.
  FILE* raw = nullptr;
  std::string png;
};

bool ParseWxH(const std::string& s, double* w, double* h) {
  const size_t x = s.find('x');
  if (x == std::string::npos)
    return false;
  const std::string ws = s.substr(0, x);
  const std::string hs = s.substr(x + 1);
  char* end = nullptr;
  *w = strtod(ws.c_str(), &end);
  if (ws.empty() || *end)
    return false;
  *h = strtod(hs.c_str(), &end);
  return !hs.empty() && !*end;
}

}  // namespace

int RunCamera(const std::vector<std::string>& args) {
  long front = 1, fps = 30, run = -1, switch_at = -1;
  double width = 0, height = 0, zoom = 0;
  bool stall = false, deny = false, no_camera = false;
  std::string raw_path, png_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--stall") {
      stall = true;
    } else if (a == "--deny") {
      deny = true;
    } else if (a == "--no-camera") {
      no_camera = true;
    } else if (!has_value) {
      return UsageError("camera");
    } else if (a == "--front") {
      front = strtol(args[++i].c_str(), nullptr, 10);
    } else if (a == "--size") {
      if (!ParseWxH(args[++i], &width, &height))
        return UsageError("camera");
    } else if (a == "--fps") {
      fps = strtol(args[++i].c_str(), nullptr, 10);
    } else if (a == "--run") {
      run = strtol(args[++i].c_str(), nullptr, 10);
    } else if (a == "--switch-at") {
      switch_at = strtol(args[++i].c_str(), nullptr, 10);
    } else if (a == "--zoom") {
      zoom = strtod(args[++i].c_str(), nullptr);
    } else if (a == "--raw") {
      raw_path = args[++i];
    } else if (a == "--png-first") {
      png_path = args[++i];
    } else {
      return UsageError("camera");
    }
  }
  if (run < 0 || (front != 0 && front != 1))
    return UsageError("camera");

  zy_shim::SetAVCaptureDeviceAuthorizationStatus(
      zy_shim::AVMediaTypeVideo,
      deny ? zy_shim::AVAuthorizationStatusDenied
           : zy_shim::AVAuthorizationStatusAuthorized);
  auto owner = std::make_shared<int>(0);
  std::promise<void> subscribed;
  core::GetMainQueue()->RunAsync(
      FROM_HERE, std::function<void()>([&] {
        core::SubscribeEvent(
            core::NotificationId::kCameraStarted, std::string(),
            core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner),
            std::function<void(int32_t, const std::string&, int32_t, int32_t)>(
                [](int32_t, const std::string&, int32_t code, int32_t cost) {
                  const int64_t seen = SteadyMs() - g_started_ms.load();
                  PrintLine("event id=30 code=" + std::to_string(code) +
                            " startup_ms=" + std::to_string(cost));
                  PrintLine("seen id=30 after_ms=" + std::to_string(seen));
                }));
        core::SubscribeEvent(
            core::NotificationId::kCameraStuck, std::string(),
            core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner),
            std::function<void(int32_t, const std::string&)>(
                [](int32_t, const std::string&) { PrintLine("event id=32"); }));
        subscribed.set_value();
      }));
  subscribed.get_future().wait();
  const zy_shim::NSNotificationObserver switches =
      zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
          mavel::ZyCCameraDeviceWasSwitchedNotification, nullptr,
          [](const zy_shim::NSNotification& n) {
            if (n.object)
              PrintLine("switch state=" +
                        std::to_string(*static_cast<const int*>(n.object)));
          });

  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("probe.capture");
  auto output = std::make_shared<mavel::ZyCDispatchQueue>("probe.producer");
  auto capturer = mavel::ZyCCameraCapturer::create(queue, output, nullptr);
  if (no_camera) {
    zy_shim::RemoveAVCaptureCameraForTesting(
        zy_shim::AVCaptureDevicePositionFront);
    zy_shim::RemoveAVCaptureCameraForTesting(
        zy_shim::AVCaptureDevicePositionBack);
  }
  capturer->session()->SetStalledForTesting(stall);
  if (front == 0)
    capturer->setFront(false);
  capturer->setFrameRate(fps);
  if (width != 0 || height != 0)
    capturer->setCaptureResolution(zy_shim::CGSizeMake(width, height));
  if (zoom > 0) {
    capturer->enableZoom(true);
    capturer->setZoomScale(zoom, false);
  }

  auto printer = std::make_shared<Printer>();
  printer->png = png_path;
  if (!raw_path.empty()) {
    printer->raw = fopen(raw_path.c_str(), "wb");
    if (!printer->raw) {
      fprintf(stderr, "camera: cannot write %s\n", raw_path.c_str());
      return 1;
    }
  }
  auto report = std::make_shared<mavel::ZyCVideoCaptureReport>();
  report->setDelegate(printer);
  const auto started = std::chrono::steady_clock::now();
  g_started_ms.store(SteadyMs());
  capturer->addObserver(report);
  if (switch_at >= 0 && switch_at < run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(switch_at));
    capturer->setFront(front == 0);
  }
  std::this_thread::sleep_until(started + std::chrono::milliseconds(run));
  capturer->removeObserver(report);
  output->runSync([] {});
  queue->runSync([] {});
  output->runSync([] {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  std::promise<void> flushed;
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([&] {
                                   owner.reset();
                                   flushed.set_value();
                                 }));
  flushed.get_future().wait();
  zy_shim::NSNotificationCenter::DefaultCenter()->RemoveObserver(switches);
  std::string preset;
  queue->runSync([&] { preset = capturer->session()->sessionPreset(); });
  int frames = 0;
  output->runSync([&] { frames = printer->frames; });
  if (printer->raw)
    fclose(printer->raw);
  char tail[160];
  snprintf(tail, sizeof(tail), "frames=%d preset=%s fps_measured=%.1f", frames,
           preset.c_str(), seconds > 0 ? frames / seconds : 0.0);
  PrintLine(tail);
  return 0;
}

}  // namespace kora_probe
