// kora-probe custom-source and camera-manager: the custom capturer fed with
// app frames at given times (each emission printed with its time), and the
// camera device manager's observers, each on its own thread, hearing the
// camera's state. custom-source --min-frames N (for tests) runs on past
// --run, at most 60 s more, until N frames have come out after the last
// push: a loaded machine may fire the pacing timer late or skip firings.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "shims/avfoundation/av_capture_device.h"
#include "tools/kora-probe/probe_command.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/capturer/capturer1/camera_device_manager.h"
#include "video/common/video_frame.h"
#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Capture/zyc_custom_capturer.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Frame/zyc_video_data_frame.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace kora_probe {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_print_mutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print_mutex);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                               start)
      .count();
}

struct Push {
  long at_ms = 0;
  std::shared_ptr<mavel::ZyCVideoFrame> frame;
};

// FORMAT: nv12f nv12v i420f i420v bgra rgba (bytes), unknown (an unknown
// code), texture, encoded.
bool ParsePush(const std::string& line, Push* push) {
  std::istringstream in(line);
  std::string at, size, format, data;
  if (!(in >> at >> push->at_ms >> size >> format >> data) || at != "at")
    return false;
  long w = 0, h = 0;
  if (sscanf(size.c_str(), "%ldx%ld", &w, &h) != 2 || w < 0 || h < 0)
    return false;
  if (format == "texture") {
    push->frame = mavel::ZyCVideoFrame::initWithTexture(3, static_cast<int>(w),
                                                        static_cast<int>(h));
    return true;
  }
  if (format == "encoded") {
    auto encoded = std::make_unique<mavel::video::VideoFrame>();
    encoded->width = static_cast<uint32_t>(w);
    encoded->height = static_cast<uint32_t>(h);
    push->frame = mavel::ZyCVideoFrame::initWithEncodedData(std::move(encoded));
    return true;
  }
  struct Format {
    const char* name;
    int code;
    int bytes_per_4_pixels;
  } const kFormats[] = {
      {"nv12f", mavel::ZyEVideoFormatNV12FullRange, 6},
      {"nv12v", mavel::ZyEVideoFormatNV12VideoRange, 6},
      {"i420f", mavel::ZyEVideoFormatI420FullRange, 6},
      {"i420v", mavel::ZyEVideoFormatI420VideoRange, 6},
      {"bgra", mavel::ZyEVideoFormatBGRA, 16},
      {"rgba", mavel::ZyEVideoFormatRGBA, 16},
      {"unknown", 99, 16},
  };
  const Format* found = nullptr;
  for (const auto& f : kFormats) {
    if (format == f.name)
      found = &f;
  }
  if (!found)
    return false;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (data == "pattern") {
    const size_t size_bytes = static_cast<size_t>(w) * static_cast<size_t>(h) *
                              found->bytes_per_4_pixels / 4;
    if (size_bytes > (64u << 20))
      return false;
    bytes->resize(size_bytes);
    for (size_t i = 0; i < bytes->size(); ++i)
      (*bytes)[i] = static_cast<uint8_t>(i * 7);
  } else {
    FILE* f = fopen(data.c_str(), "r");
    if (!f)
      return false;
    int c1, c2;
    while ((c1 = fgetc(f)) != EOF) {
      if (isspace(c1))
        continue;
      c2 = fgetc(f);
      if (c2 == EOF || !isxdigit(c1) || !isxdigit(c2)) {
        fclose(f);
        return false;
      }
      const char pair[3] = {static_cast<char>(c1), static_cast<char>(c2), 0};
      bytes->push_back(static_cast<uint8_t>(strtol(pair, nullptr, 16)));
    }
    fclose(f);
  }
  push->frame = mavel::ZyCVideoFrame::initWithDataFrame(
      std::make_shared<mavel::ZyCVideoDataFrame>(
          bytes, static_cast<uint64_t>(w), static_cast<uint64_t>(h),
          static_cast<uint64_t>(found->code)),
      0);
  return true;
}

class EmissionPrinter : public mavel::ZyIVideoBindable {
 public:
  explicit EmissionPrinter(Clock::time_point start) : start_(start) {}
  void processVideoFrameResult(
      const std::shared_ptr<mavel::ZyCVideoFrameResult>& result) override {
    const auto& frame = result->videoFrame();
    if (!frame || !frame->pixelBuffer())
      return;
    emissions_.fetch_add(1);
    PrintLine(
        "out at=" + std::to_string(MsSince(start_)) +
        " pts=" + std::to_string(frame->pts()) + " w=" +
        std::to_string(zy_shim::CVPixelBufferGetWidth(frame->pixelBuffer())) +
        " h=" +
        std::to_string(zy_shim::CVPixelBufferGetHeight(frame->pixelBuffer())));
  }
  long emissions() const { return emissions_.load(); }

 private:
  const Clock::time_point start_;
  std::atomic<long> emissions_{0};
};

class StatePrinter : public mavel::video::CameraSystemEventObserver {
 public:
  StatePrinter(int index, mav_base::PlatformThreadId own)
      : index_(index), own_(own) {}
  void OnCameraDeviceAdd(const std::string&) override {}
  void OnCameraDeviceRemove(const std::string&) override {}
  void OnCameraStateChanged(const std::string&, int state) override {
    const bool on_own = mav_base::PlatformThread::CurrentId() == own_;
    PrintLine("observer=" + std::to_string(index_) + " state=" +
              std::to_string(state) + " thread=" + (on_own ? "seq" : "other"));
  }

 private:
  const int index_;
  const mav_base::PlatformThreadId own_;
};

void RunOn(mav_base::Thread* thread, std::function<void()> task) {
  std::promise<void> done;
  thread->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](std::function<void()>* t, std::promise<void>* d) {
                       (*t)();
                       d->set_value();
                     },
                     &task, &done));
  done.get_future().wait();
}

}  // namespace

int RunCustomSource(const std::vector<std::string>& args) {
  long fps = 15, run = -1, min_frames = 0;
  bool transcoding = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--transcoding") {
      transcoding = true;
    } else if (i + 1 >= args.size()) {
      return UsageError("custom-source");
    } else if (args[i] == "--fps") {
      fps = strtol(args[++i].c_str(), nullptr, 10);
    } else if (args[i] == "--run") {
      run = strtol(args[++i].c_str(), nullptr, 10);
    } else if (args[i] == "--min-frames") {
      min_frames = strtol(args[++i].c_str(), nullptr, 10);
      if (min_frames <= 0)
        return UsageError("custom-source");
    } else {
      return UsageError("custom-source");
    }
  }
  if (run < 0 || fps < 0 || fps > 240)
    return UsageError("custom-source");
  std::vector<Push> pushes;
  std::istringstream script(ReadStdin());
  std::string line;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    Push push;
    if (!ParsePush(line, &push)) {
      fprintf(stderr, "bad line: %s\n", line.c_str());
      return UsageError("custom-source");
    }
    pushes.push_back(std::move(push));
  }
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("probe-custom");
  auto output = std::make_shared<mavel::ZyCDispatchQueue>("probe-custom-out");
  auto capturer = mavel::ZyCCustomCapturer::create(queue, output);
  capturer->setFrameRate(fps);
  capturer->enableTranscodingMode(transcoding);
  const Clock::time_point start = Clock::now();
  auto printer = std::make_shared<EmissionPrinter>(start);
  capturer->addObserver(printer);
  // Subscribed and set before the first frame comes.
  output->runSync([] {});
  queue->runSync([] {});
  output->runSync([] {});
  long before_last_push = 0;
  for (const Push& push : pushes) {
    std::this_thread::sleep_until(start +
                                  std::chrono::milliseconds(push.at_ms));
    before_last_push = printer->emissions();
    capturer->sendVideoFrame(push.frame);
  }
  const auto end = start + std::chrono::milliseconds(run);
  std::this_thread::sleep_until(end);
  while (printer->emissions() - before_last_push < min_frames &&
         Clock::now() < end + std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  capturer->removeObserver(printer);
  output->runSync([] {});
  queue->runSync([] {});
  output->runSync([] {});
  return 0;
}

int RunCameraManager(const std::vector<std::string>& args) {
  long observe = -1, run = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size())
      return UsageError("camera-manager");
    if (args[i] == "--observe")
      observe = strtol(args[++i].c_str(), nullptr, 10);
    else if (args[i] == "--run")
      run = strtol(args[++i].c_str(), nullptr, 10);
    else
      return UsageError("camera-manager");
  }
  if (observe < 0 || observe > 64 || run < 0)
    return UsageError("camera-manager");
  zy_shim::SetAVCaptureDeviceAuthorizationStatus(
      zy_shim::AVMediaTypeVideo, zy_shim::AVAuthorizationStatusAuthorized);
  mavel::video::CameraDeviceManager* manager =
      mavel::video::CameraDeviceManager::GetInstance();
  std::vector<std::unique_ptr<mav_base::Thread>> threads;
  std::vector<std::unique_ptr<StatePrinter>> observers;
  for (long i = 0; i < observe; ++i) {
    threads.push_back(std::make_unique<mav_base::Thread>(
        "observer-" + std::to_string(i + 1)));
    if (!threads.back()->Start())
      return 1;
    observers.push_back(std::make_unique<StatePrinter>(
        static_cast<int>(i + 1), threads.back()->GetThreadId()));
    StatePrinter* observer = observers.back().get();
    RunOn(threads.back().get(),
          [manager, observer] { manager->AddObserver(observer); });
  }
  const Clock::time_point start = Clock::now();
  // The back camera starts (2), then capture stops (0).
  manager->SwitchCamera(false);
  auto capturer = mavel::ZyCCameraDeviceManager::cameraCapturerWithId("");
  mavel::ZyCDispatchQueue::captureQueue()->runSync([] {});
  std::this_thread::sleep_until(start + std::chrono::milliseconds(run / 2));
  if (capturer)
    capturer->stop();
  mavel::ZyCDispatchQueue::captureQueue()->runSync([] {});
  std::this_thread::sleep_until(start + std::chrono::milliseconds(run));
  for (size_t i = 0; i < threads.size(); ++i) {
    StatePrinter* observer = observers[i].get();
    RunOn(threads[i].get(),
          [manager, observer] { manager->RemoveObserver(observer); });
  }
  for (auto& thread : threads)
    thread->Stop();
  return 0;
}

}  // namespace kora_probe
