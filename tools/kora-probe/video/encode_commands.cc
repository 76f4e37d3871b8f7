// video-encode: raw frames through one High-stream encode controller
// (default PreferHardware: the hardware stage codes on the compression
// session stand-in, whose faults --vt-fault sets); video-encode-rules: the
// supervisor's picks and error rows, the throttle, the report's numbering and
// the resolution fit, one line of stdin each.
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

#include "base/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/videotoolbox/vt_compression_session.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/video_encoder/baseline_encoder.h"
#include "tools/kora-probe/video/pixel_args.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"
#include "video/mac/Encode/zyc_hardware_video_encoder.h"
#include "video/mac/Encode/zyc_video_encode_controller.h"

namespace kora_probe {

namespace {

using mavel::ZyCSize;
using mavel::ZyCVideoFrame;

// Queues the task on the main queue and blocks the caller until it has run, so its effects are in
// place on return. The wait also keeps the task alive, which is captured by reference. Call it
// from a thread other than the one that serves the main queue, or the wait would hold up the very
// task it waits for.
void OnMainQueue(std::function<void()> task) {
  std::promise<void> done;
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([&] {
                                   task();
                                   done.set_value();
                                 }));
  done.get_future().wait();
}

// Lines of ids 51 and 52 as the observers hear them on the main queue.
class Notifications {
 public:
  // Returns once both subscriptions stand, so an event posted later is heard. The handlers hold a
  // bare pointer to this object, so it must stay at one address until its destructor has
  // unsubscribed them.
  explicit Notifications(std::function<void(const std::string&)> sink)
      : sink_(std::move(sink)) {
    OnMainQueue([this] {
      core::SubscribeEvent(
          core::NotificationId::kVideoEncoderError, std::string(),
          core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner_),
          std::function<void(mavel::video::VideoStreamType, int)>(
              [this](mavel::video::VideoStreamType stream, int code) {
                sink_("notification id=51 stream=" + std::to_string(stream) +
                      " warning=" + std::to_string(code));
              }));
      core::SubscribeEvent(
          core::NotificationId::kVideoEncoderEvent, std::string(),
          core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner_),
          std::function<void(mavel::video::VideoStreamType)>(
              [this](mavel::video::VideoStreamType stream) {
                sink_("notification id=52 stream=" + std::to_string(stream));
              }));
    });
  }
  // Unsubscribes on the main queue and waits for it. The handlers run on that same queue, so none
  // is halfway through when sink_ goes away.
  ~Notifications() {
    OnMainQueue([this] {
      auto* center = core::NotificationCenter::GetInstance();
      center->UnsubscribeEvent(core::NotificationId::kVideoEncoderError,
                               std::string(), owner_);
      center->UnsubscribeEvent(core::NotificationId::kVideoEncoderEvent,
                               std::string(), owner_);
    });
  }
  // Runs what the main queue holds.
  static void Flush() {
    // An empty task is enough: the queue runs in order, so when it has run, the notifications
    // queued before it have been handed to the sink.
    OnMainQueue([] {});
  }

 private:
  // A token, its value never read: its address ties the two subscriptions to this object, and the
  // destructor passes it again to remove them.
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::function<void(const std::string&)> sink_;
};

// Output lines come from the encoder's callbacks, the main queue and the command's own thread. One
// lock keeps each line whole, and the flush gets it out even if the run later hangs in a stuck
// session.
class Printer {
 public:
  void Line(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    printf("%s\n", line.c_str());
    fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// Stands at the output end of the controller: it writes coded frames to the files and keeps the
// counts that RunVideoEncode polls to learn whether a frame has been answered. It owns neither the
// printer nor the two FILE handles, so they must outlive its last callback.
class Producer : public mavel::ZyCVideoEncodeControllerDelegate {
 public:
  Producer(Printer* printer, FILE* out, FILE* frames)
      : printer_(printer), out_(out), frames_(frames) {}
  void encodeControllerNeedsInputFormat(mavel::ZyCVideoEncodeController*,
                                        uint64_t format) override {
    // Kept for the next encoder line, so that line shows the format asked for last, or 0 if none
    // was asked for before it.
    format_ = format;
  }
  void encodeControllerOnEncoderTypeChanged(mavel::ZyCVideoEncodeController*,
                                            int32_t type,
                                            int32_t codec,
                                            int32_t,
                                            uint64_t features) override {
    printer_->Line(
        std::string("encoder type=") +
        (type == mavel::video::kEncoderTypeHardware ? "Hardware" : "Software") +
        " codec=" + (codec == 1 ? "H265" : "H264") + " features=" +
        std::to_string(features) + " input_format=" + std::to_string(format_));
  }
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     int32_t,
                     bool) override {
    const mavel::video::VideoFrame* e = frame->encodedData();
    if (!e)
      return;
    // Held over both writes and the counts, so record n in the frames file describes the n-th
    // chunk of the output file and a reader never sees the counts half updated.
    std::lock_guard<std::mutex> hold(mutex_);
    if (out_)
      fwrite(e->data.cdata(), 1, e->data.size(), out_);
    // Raised after the record is written, encoded_ makes n start at 0. The sizes are the one means
    // of cutting the output into frames again, as the chunks are written back to back with nothing
    // between them.
    if (frames_) {
      fprintf(frames_,
              "n=%d type=%d pts=%u frame=%llu gop=%llu ref=%llu size=%zu\n",
              encoded_, e->frame_type, frame->pts(),
              static_cast<unsigned long long>(e->frame_index),
              static_cast<unsigned long long>(e->gop_index),
              static_cast<unsigned long long>(e->reference_frame_index),
              e->data.size());
    }
    ++encoded_;
    if (mavel::video::IsKeyFrameType(e->frame_type))
      ++keyframes_;
    bytes_ += e->data.size();
  }
  int encoded() {
    std::lock_guard<std::mutex> hold(mutex_);
    return encoded_;
  }
  int keyframes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return keyframes_;
  }
  size_t bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
  }

 private:
  Printer* printer_;
  FILE* out_;
  FILE* frames_;
  uint64_t format_ = 0;
  std::mutex mutex_;
  int encoded_ = 0;
  int keyframes_ = 0;
  size_t bytes_ = 0;
};

// Bound to the controller as the receiver of its results. A result without an error is ignored;
// one with an error is printed and counted, and the count lets RunVideoEncode treat a failed frame
// as answered. The counter is atomic because it is read from a different thread than the one
// delivering results.
class ErrorSink : public mavel::ZyIVideoBindable {
 public:
  explicit ErrorSink(Printer* printer) : printer_(printer) {}
  void processVideoFrameResult(
      const std::shared_ptr<mavel::ZyCVideoFrameResult>& result) override {
    if (const mavel::ZyCErrorRef& error = result->error()) {
      errors_.fetch_add(1);
      printer_->Line("error domain=" + error->domain +
                     " code=" + std::to_string(error->code));
    }
  }
  int errors() const { return errors_.load(); }

 private:
  Printer* printer_;
  std::atomic<int> errors_{0};
};

// Takes the whole string or nothing: the extra %c catches leftovers. "12" converts one item and
// passes, "12x" converts two and fails, and an empty string converts none.
bool ParseInt(const std::string& s, long long* out) {
  char tail;
  return sscanf(s.c_str(), "%lld%c", out, &tail) == 1;
}

// One --vt-fault form into the session faults: create-fail[:N|always],
// encode-status:S@K[xN], output-error@K, stuck@K.
bool ParseVtFault(const std::string& v, zy_shim::VTShimEncodeFaults* f) {
  // Each form writes its own fields of the faults and leaves the others alone, so several
  // --vt-fault options add up to one set.
  long long a = 0, b = 0, c = 0;
  char tail;
  // The bare form fails one creation; -1 stands for no limit. With a number, "create-fail:3" takes
  // the branch below and sets the count to 3, while 0 and negative numbers are refused.
  if (v == "create-fail" || v == "create-fail:always") {
    f->create_fail_count = v == "create-fail" ? 1 : -1;
    return true;
  }
  if (sscanf(v.c_str(), "create-fail:%lld%c", &a, &tail) == 1 && a > 0) {
    f->create_fail_count = static_cast<int>(a);
    return true;
  }
  int n =
      sscanf(v.c_str(), "encode-status:%lld@%lldx%lld%c", &a, &b, &c, &tail);
  // "encode-status:-5@10x3" converts three items: status -5 at frame 10, three times. Without "x3"
  // two items convert and the count is 1. Status 0 is refused because it means success and would
  // be no fault at all.
  if ((n == 2 || n == 3) && a != 0 && b >= 0 && (n == 2 || c > 0)) {
    f->encode_status = static_cast<zy_shim::OSStatus>(a);
    f->encode_status_frame = b;
    f->encode_status_count = n == 3 ? static_cast<int>(c) : 1;
    return true;
  }
  if (sscanf(v.c_str(), "output-error@%lld%c", &a, &tail) == 1 && a >= 0) {
    f->output_error_frame = a;
    return true;
  }
  if (sscanf(v.c_str(), "stuck@%lld%c", &a, &tail) == 1 && a >= 0) {
    f->stuck_frame = a;
    return true;
  }
  return false;
}

// Runs what an encoder's queue holds; false, without waiting further, when
// an encode call is blocked in a stuck session (the queue may never drain
// then).
bool DrainEncoderQueue(const mavel::ZyIVideoEncoderInterface& encoder) {
  // Shared with the queued task, not a local: on the false return the task is still waiting in the
  // queue and may set the flag long after this function has left.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  encoder.queue()->forceAsync([ran] { ran->store(true); });
  while (!ran->load()) {
    // Looked at on each turn, since the block can begin after the wait has started, when an encode
    // call ahead of our task gets stuck.
    if (zy_shim::VTShimBlockedEncodeCallCount() > 0)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Prints the session lines for what changed since the last look.
class SessionWatch {
 public:
  // Takes the process-wide counts as its baseline, so sessions made earlier are not reported.
  // Construct it before the controller, or the first session would be part of the baseline and go
  // unprinted.
  explicit SessionWatch(Printer* printer)
      : printer_(printer),
        created_(zy_shim::VTShimCreatedSessionCount()),
        live_(zy_shim::VTShimLiveSessionCount()) {}
  // Works out events from totals alone. With one session known and the counts now at one more
  // created and still one live, 1 + 1 - 1 gives one release: it prints the release, any retries,
  // then the creation. Several changes between two looks come out in that fixed order, whatever
  // order they happened in.
  void Look(int64_t retries) {
    const int64_t created = zy_shim::VTShimCreatedSessionCount();
    const int64_t live = zy_shim::VTShimLiveSessionCount();
    for (; live_ + (created - created_) > live; --live_)
      printer_->Line("session released");
    // The argument is a running total for this run, not a difference. A total no higher than the
    // last one prints nothing, which is why the closing look can pass 0.
    while (retries > retries_)
      printer_->Line("session retry n=" + std::to_string(++retries_));
    for (; created_ < created; ++created_, ++live_)
      printer_->Line("session created n=" + std::to_string(++made_));
  }

 private:
  Printer* printer_;
  int64_t created_;
  int64_t live_;
  int64_t made_ = 0;
  int64_t retries_ = 0;
};

// Copies one raw picture into the buffer's planes (rows of the real
// width, so strides may differ).
void FillBuffer(zy_shim::CVPixelBufferRef buffer,
                const uint8_t* src,
                size_t w,
                size_t h,
                const std::string& format) {
  // The base addresses may be used by the CPU only between the lock and the unlock, and both must
  // be given the same flags.
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  struct Plane {
    size_t row;
    size_t rows;
  };
  std::vector<Plane> planes;
  // Row lengths and counts as packed in the file, chroma rounded up for odd sizes. A 5x3 nv12
  // picture has rows of 5 bytes, 3 of them, then rows of 6 bytes, 2 of them; i420 has two chroma
  // planes of 3 bytes by 2 rows instead.
  if (format == "bgra")
    planes = {{w * 4, h}};
  else if (format == "nv12")
    planes = {{w, h}, {(w + 1) / 2 * 2, (h + 1) / 2}};
  else
    planes = {{w, h}, {(w + 1) / 2, (h + 1) / 2}, {(w + 1) / 2, (h + 1) / 2}};
  // BGRA is not planar, so its address and stride come from the buffer as a whole; the other
  // formats are asked plane by plane.
  for (size_t p = 0; p < planes.size(); ++p) {
    auto* dst = static_cast<uint8_t*>(
        format == "bgra"
            ? zy_shim::CVPixelBufferGetBaseAddress(buffer)
            : zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, p));
    const size_t stride =
        format == "bgra"
            ? zy_shim::CVPixelBufferGetBytesPerRow(buffer)
            : zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, p);
    for (size_t y = 0; y < planes[p].rows; ++y)
      memcpy(dst + y * stride, src + y * planes[p].row, planes[p].row);
    // The source has no padding, so the next plane starts right after the last row of this one.
    src += planes[p].row * planes[p].rows;
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
}

}  // namespace

// Feeds the pictures in order on this thread and hands each to the controller on its queue. In
// virtual time it waits for a frame's outcome before sending the next, which makes the output
// repeatable; with --realtime it keeps to the wall clock and lets frames overlap. Returns 2 for
// bad arguments, 1 if the input cannot be opened, otherwise 0, even when the encoder reported
// errors: those show in the printed lines.
int RunVideoEncode(const std::vector<std::string>& args) {
  std::string in_path, out_path, frames_path, format;
  size_t w = 0, h = 0;
  long long in_fps = 15, strategy = 0, usage = 0;
  bool realtime = false;
  mavel::video::EncodeParams params;
  std::vector<mavel::video::RoiConfigInfo> rois;
  std::vector<long long> keyframes_at;
  zy_shim::VTShimEncodeFaults faults;
  // Options without a value are dealt with first; whatever gets past them takes the next argument
  // as its value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--realtime") {
      realtime = true;
      continue;
    }
    if (a == "--hevc") {
      params.enables_hevc = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      fprintf(stderr, "video-encode: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string& v = args[++i];
    long long n = 0;
    bool ok = true;
    if (a == "--in") {
      in_path = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--frames") {
      frames_path = v;
    } else if (a == "--size") {
      ok = ParsePixelSize(v, &w, &h) && w <= 8192 && h <= 8192;
    } else if (a == "--format") {
      format = v;
      ok = v == "nv12" || v == "i420" || v == "bgra";
    } else if (a == "--in-fps") {
      ok = ParseInt(v, &in_fps) && in_fps > 0;
    } else if (a == "--fps") {
      ok = ParseInt(v, &n);
      params.framerate = static_cast<int32_t>(n);
    } else if (a == "--bitrate") {
      ok = ParseInt(v, &n);
      params.bitrate = static_cast<int32_t>(n);
    } else if (a == "--gop") {
      ok = ParseInt(v, &n) && n >= 0;
      params.gop = static_cast<uint32_t>(n);
    } else if (a == "--strategy") {
      ok = ParseInt(v, &strategy) && strategy >= 0 && strategy <= 3;
    } else if (a == "--usage") {
      ok = ParseInt(v, &usage) && (usage == 0 || usage == 1);
    } else if (a == "--ref") {
      ok = v == "gop" || v == "rps" || v == "unlimited";
      params.reference_strategy =
          v == "rps"         ? mavel::video::kReferenceStrategyRps
          : v == "unlimited" ? mavel::video::kReferenceStrategyUnlimitedGop
                             : mavel::video::kReferenceStrategyGop;
    } else if (a == "--roi") {
      unsigned x, y, rw, rh, s;
      char tail;
      ok = sscanf(v.c_str(), "%u,%u,%u,%u,%u%c", &x, &y, &rw, &rh, &s, &tail) ==
               5 &&
           s <= 255;
      rois.push_back({x, y, static_cast<int32_t>(rw), static_cast<int32_t>(rh),
                      static_cast<uint8_t>(s)});
    } else if (a == "--annexb") {
      ok = v == "0" || v == "1";
      params.annexb = v == "1";
    } else if (a == "--keyframe-at") {
      ok = ParseInt(v, &n) && n >= 0;
      keyframes_at.push_back(n);
    } else if (a == "--vt-fault") {
      ok = ParseVtFault(v, &faults);
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "video-encode: bad %s %s\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (in_path.empty() || w == 0 || format.empty()) {
    fprintf(stderr, "video-encode: --in FILE --size WxH --format FMT\n");
    return 2;
  }
  FILE* in = fopen(in_path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "video-encode: cannot read %s\n", in_path.c_str());
    return 1;
  }
  FILE* out = out_path.empty() ? nullptr : fopen(out_path.c_str(), "wb");
  FILE* frames =
      frames_path.empty() ? nullptr : fopen(frames_path.c_str(), "w");
  // Must agree with the plane layout in FillBuffer, which reads this many bytes. For 5x3, BGRA
  // takes 60 bytes and both 4:2:0 formats take 15 + 2 * 3 * 2 = 27.
  const size_t picture_bytes =
      format == "bgra" ? w * h * 4 : w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
  const int pixel_format = format == "bgra" ? mavel::ZyEVideoFormatBGRA
                           : format == "nv12"
                               ? mavel::ZyEVideoFormatNV12VideoRange
                               : mavel::ZyEVideoFormatI420VideoRange;
  params.width = static_cast<int32_t>(w);
  params.height = static_cast<int32_t>(h);

  Printer printer;
  // Virtual time: the hardware stage's key-frame spacing and stuck window
  // follow the frames' own clock.
  mav_base::SimpleTestTickClock clock;
  // The encoder class keeps this pointer in a static setting, while the clock lives on this stack
  // frame. It is set back to null below, after the controller is gone and before the clock is.
  if (!realtime)
    mavel::ZyCHardwareVideoEncoder::setDefaultClockForTesting(&clock);
  zy_shim::VTShimSetEncodeFaults(faults);
  SessionWatch sessions(&printer);
  // Gives the factory the test encoder for its software stage. This too is a process-wide setting
  // and is undone at the end.
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker([] {
    return std::unique_ptr<mavel::video::EncoderInterface>(
        new mav_testing::BaselineEncoder());
  });
  int in_count = 0;
  int64_t throttled = 0;
  // Declared outside the block below because their counts are still read after the controller has
  // been destroyed.
  auto producer = std::make_shared<Producer>(&printer, out, frames);
  auto sink = std::make_shared<ErrorSink>(&printer);
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("com.mavel.probe");
  {
    // The block's end destroys the controller first and the subscriptions after it, so
    // notifications raised during its teardown still have a listener.
    Notifications notifications(
        [&printer](const std::string& line) { printer.Line(line); });
    auto controller = mavel::ZyCVideoEncodeController::create(
        queue, mavel::video::kVideoStreamTypeHigh, producer);
    controller->bindTo(sink);
    controller->setEncodeUsage(static_cast<int32_t>(usage));
    controller->setEncodeStrategy(static_cast<int32_t>(strategy));
    if (!rois.empty())
      controller->enableRoiEncoding(true);
    controller->setEncodeParams(params);
    controller->start();
    // Lets whatever start() left on the queue finish before the first picture is sent.
    queue->runSync([] {});

    // The count covers the whole process, so retries in this run are measured against its value
    // here.
    const int64_t recreations_before =
        mavel::ZyCHardwareVideoEncoder::recreationCount();
    std::vector<uint8_t> picture(picture_bytes);
    const auto started = std::chrono::steady_clock::now();
    // A fixed start makes timestamps the same from run to run in virtual time.
    const uint32_t first_pts = realtime ? mavel::PTS::NowMs() : 1000;
    // Stops at the first incomplete picture, so a trailing fragment of the file is ignored.
    while (fread(picture.data(), 1, picture.size(), in) == picture.size()) {
      // Derived from the frame number instead of adding up intervals, so rounding does not pile
      // up. At 30 frames per second, input 4 falls at 133.33 ms and gets pts 1133 in virtual time.
      const double at_ms = in_count * 1000.0 / static_cast<double>(in_fps);
      uint32_t pts = first_pts + static_cast<uint32_t>(at_ms);
      if (realtime) {
        // An absolute deadline: a late frame does not push back those after it. The pts is then
        // taken from the real clock, so it shows when the frame truly went in.
        std::this_thread::sleep_until(
            started +
            std::chrono::microseconds(static_cast<int64_t>(at_ms * 1000.0)));
        pts = mavel::PTS::NowMs();
      } else {
        // Moved before the frame is handed over, so the hardware stage judges the frame by the
        // frame's own time.
        clock.SetNowTicks(
            mav_base::TimeTicks() +
            mav_base::TimeDelta::FromMicroseconds(
                mav_base::SimpleTestTickClock::kStartMicroseconds +
                static_cast<int64_t>(at_ms * 1000.0)));
      }
      // The numbers count input pictures from 0, including ones the throttle drops. The request is
      // made on the controller's queue ahead of the frame itself; if there is no encoder yet, it
      // is passed over.
      for (long long k : keyframes_at) {
        if (k == in_count) {
          queue->runSync([&] {
            if (controller->encoder())
              controller->encoder()->requestKeyFrame();
          });
        }
      }
      zy_shim::CVPixelBufferRef buffer =
          mavel::ZyCVideoUtils::createPixelBufferWithFormat(
              pixel_format,
              ZyCSize{static_cast<double>(w), static_cast<double>(h)});
      if (!buffer)
        break;
      FillBuffer(buffer, picture.data(), w, h, format);
      auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
      zy_shim::CVPixelBufferRelease(buffer);
      frame->setRoiConfigArray(rois);
      // Taken before the hand-over. Taken after it, a quick answer could already be in the count
      // and the wait below would miss it.
      const int outputs_before = producer->encoded() + sink->errors();
      int64_t throttled_before = 0;
      // The drop count is read in the same queue task that submits the frame, so a rise seen later
      // belongs to this frame.
      queue->runSync([&] {
        throttled_before = controller->fpsThrottle()->droppedFrameCount();
        controller->processVideoFrameResult(
            std::make_shared<mavel::ZyCVideoFrameResult>(frame, nullptr));
      });
      // Lets go of the probe's own reference, so the wait below does not keep the picture alive.
      frame.reset();
      ++in_count;
      if (!realtime) {
        // Virtual time: every frame is coded before the next comes (the
        // hardware session answers on its own thread, so its output is
        // waited for, a while).
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // Work passes back and forth between the controller's queue and the encoder's, so at least
        // three rounds are made unless a session is stuck. After that a software encoder needs no
        // more waiting, while hardware is polled until a frame, an error or a throttle drop
        // appears, or 500 ms have passed.
        for (int pass = 0;; ++pass) {
          std::shared_ptr<mavel::ZyIVideoEncoderInterface> encoder;
          int64_t throttled_now = 0;
          // Fetched anew on each pass, as the controller may have switched encoders in the
          // meantime. The local reference keeps the encoder alive while its queue is drained.
          queue->runSync([&] {
            encoder = controller->encoder();
            throttled_now = controller->fpsThrottle()->droppedFrameCount();
          });
          // A stuck session answers nothing: the frames behind it wait
          // or are dropped, as the controller's queue decides at once.
          const bool stuck = encoder && !DrainEncoderQueue(*encoder);
          const int64_t retries =
              mavel::ZyCHardwareVideoEncoder::recreationCount() -
              recreations_before;
          // Results the encoder posted back to the controller's queue have run after this, so the
          // counts and the session look below include them.
          queue->runSync([] {});
          sessions.Look(retries);
          const bool answered =
              producer->encoded() + sink->errors() > outputs_before ||
              throttled_now > throttled_before;
          // The feature mask serves to tell the hardware encoder from others; there is no type
          // query here.
          const bool hardware =
              encoder &&
              encoder->features() == mavel::ZyCHardwareVideoEncoder::kFeatures;
          if (stuck ||
              (pass >= 2 && (answered || !hardware ||
                             std::chrono::steady_clock::now() > give_up))) {
            break;
          }
          if (pass >= 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    }
    // Settles what is still in flight, above all in real time, where the loop above did not wait
    // for frames. A stuck encoder makes the drain return early, and the passes go on regardless.
    for (int pass = 0; pass < 3; ++pass) {
      std::shared_ptr<mavel::ZyIVideoEncoderInterface> encoder;
      queue->runSync([&] { encoder = controller->encoder(); });
      if (encoder)
        DrainEncoderQueue(*encoder);
      queue->runSync([] {});
    }
    Notifications::Flush();
    // Read on the queue and before stop(), while the throttle is still in use.
    queue->runSync(
        [&] { throttled = controller->fpsThrottle()->droppedFrameCount(); });
    controller->stop();
    queue->runSync([] {});
  }
  // The controller is gone by now, so this prints the sessions released by its teardown.
  sessions.Look(0);
  // Counted before the faults are reset, since the reset may change which calls are blocked.
  const int64_t still_stuck = zy_shim::VTShimBlockedEncodeCallCount();
  if (still_stuck > 0)
    printer.Line("stuck calls=" + std::to_string(still_stuck));
  mavel::ZyCHardwareVideoEncoder::setDefaultClockForTesting(nullptr);
  zy_shim::VTShimResetEncodeFaults();
  mavel::ZyCVideoEncoderFactory::setSoftwareEncoderMaker(nullptr);
  fclose(in);
  if (out)
    fclose(out);
  if (frames)
    fclose(frames);
  printf("frames in=%d throttled=%lld encoded=%d keyframes=%d bytes=%zu\n",
         in_count, static_cast<long long>(throttled), producer->encoded(),
         producer->keyframes(), producer->bytes());
  return 0;
}

namespace {

// Notes that the supervisor reported a change, not which one. Nothing here clears the flag, so the
// command loop does so before each action it wants to observe.
class RulesDelegate : public mavel::ZyCVideoEncoderSupervisorDelegate {
 public:
  void supervisorOnChangeToHardware(mavel::ZyCVideoEncoderSupervisor*,
                                    bool,
                                    bool) override {
    changed = true;
  }
  bool changed = false;
};

}  // namespace

// Reads commands one by one and answers on standard output. A malformed line gets "bad line" and
// the loop goes on; blank lines get no answer. The set and error commands act on the one shared
// supervisor, so their order matters, while throttle, report and fit build fresh objects and
// depend on their own line alone.
int RunVideoEncodeRules(const std::vector<std::string>& args) {
  auto queue = std::make_shared<mavel::ZyCDispatchQueue>("com.mavel.rules");
  auto config = std::make_shared<mavel::ZyCVideoEncodeConfig>();
  auto delegate = std::make_shared<RulesDelegate>();
  // One supervisor for every line: its error flags are never cleared.
  auto supervisor = std::make_shared<mavel::ZyCVideoEncoderSupervisor>(
      queue, true, false, mavel::video::kVideoStreamTypeHigh, config, delegate);
  // Gives the supervisor a first pick, so the first command shows a change against a settled
  // state.
  queue->runSync([&] { supervisor->notifyConfigChanged(); });
  // Declared ahead of the subscriptions, and so destroyed after them: the sink writes here from
  // the main queue until it is unsubscribed.
  std::mutex heard_mutex;
  std::vector<std::string> heard;
  Notifications notifications([&](const std::string& line) {
    std::lock_guard<std::mutex> hold(heard_mutex);
    heard.push_back(line);
  });
  // Reads the supervisor's current state from this thread, so call it after the work on the queue
  // has finished.
  auto pick = [&](bool changed) {
    return std::string("pick hardware=") +
           (supervisor->isHardware() ? "1" : "0") +
           " hevc=" + (supervisor->isHevc() ? "1" : "0") +
           " changed=" + (changed ? "1" : "0");
  };
  char buf[4096];
  while (fgets(buf, sizeof(buf), stdin)) {
    std::istringstream line(buf);
    std::string cmd;
    if (!(line >> cmd))
      continue;
    if (cmd == "set") {
      std::string what;
      long long v = 0;
      if (!(line >> what >> v)) {
        printf("bad line\n");
        continue;
      }
      delegate->changed = false;
      // Synchronous, so the pick printed below already reflects the setting. An unknown name
      // changes nothing and still gets a pick line.
      queue->runSync([&] {
        if (what == "supports_hevc") {
          // The device's support, as the supervisor would have had it.
          supervisor->setSupportsHevcForTesting(v != 0);
          supervisor->notifyConfigChanged();
        } else if (what == "strategy") {
          supervisor->preferStrategy(static_cast<int32_t>(v));
        } else if (what == "usage") {
          // The supervisor and the shared config hold the usage separately, so both are told.
          config->setEncodeUsage(static_cast<int32_t>(v));
          supervisor->setEncodeUsage(static_cast<int32_t>(v));
        } else if (what == "hevc") {
          supervisor->enablesHevc(v != 0);
        } else if (what == "rps") {
          supervisor->enablesRps(v != 0);
        } else if (what == "svc") {
          supervisor->enablesSvc(v != 0);
        } else if (what == "roi") {
          supervisor->enablesRoi(v != 0);
        }
      });
      printf("%s\n", pick(delegate->changed).c_str());
    } else if (cmd == "error") {
      long long code = 0;
      if (!(line >> code)) {
        printf("bad line\n");
        continue;
      }
      delegate->changed = false;
      // The callback receives the error the supervisor did not deal with; a null one means it was
      // absorbed. The get() below blocks until the callback has run, which keeps the reference to
      // the promise valid.
      std::promise<bool> absorbed;
      supervisor->notifyError(
          mavel::ZyCVideoEncodeError::errorWithCode(static_cast<long>(code)),
          [&](mavel::ZyCErrorRef left) { absorbed.set_value(!left); });
      const bool was_absorbed = absorbed.get_future().get();
      Notifications::Flush();
      std::string notify = "none";
      {
        std::lock_guard<std::mutex> hold(heard_mutex);
        // The last notification heard decides the text. The list is cleared afterwards, so the
        // next error starts from "none".
        for (const std::string& h : heard) {
          notify = h.find("id=51") != std::string::npos ? "51:1103" : "52";
        }
        heard.clear();
      }
      printf("%s absorbed=%d notify=%s\n", pick(delegate->changed).c_str(),
             was_absorbed ? 1 : 0, notify.c_str());
    } else if (cmd == "throttle") {
      // Takes the frame rate, the interval for the RPS mode (0 leaves it off), then timestamps.
      // The letters follow the order of the timestamps, D for dropped and K for kept, and each
      // verdict may depend on those before it on the line.
      long long fps = 0, rps_idr = 0, pts = 0;
      line >> fps >> rps_idr;
      mavel::ZyCVideoEncodeFpsThrottle throttle(fps);
      if (rps_idr != 0)
        throttle.setIsRpsIdrMode(true, rps_idr);
      std::string keep;
      while (line >> pts)
        keep += throttle.shouldDropFrameAtPts(pts) ? 'D' : 'K';
      printf("keep=%s\n", keep.c_str());
    } else if (cmd == "report") {
      // A new report for each line starts the numbering afresh. It is given an empty delegate, as
      // only the numbers it writes into the frames are wanted.
      auto report_config = std::make_shared<mavel::ZyCVideoEncodeConfig>();
      auto report = std::make_shared<mavel::ZyCVideoEncodeReport>(
          std::weak_ptr<mavel::ZyCVideoEncodeReportDelegate>(), 0,
          report_config);
      long long type = 0;
      std::string groups;
      while (line >> type) {
        auto encoded = std::make_unique<mavel::video::VideoFrame>();
        encoded->frame_type = static_cast<int32_t>(type);
        auto frame = ZyCVideoFrame::initWithEncodedData(std::move(encoded));
        report->processVideoFrame(frame, nullptr);
        const mavel::video::VideoFrame* e = frame->encodedData();
        // Large enough for the worst case: three numbers of 20 digits with a space, brackets and
        // commas make 65 characters plus the terminator.
        char group[96];
        snprintf(group, sizeof(group), "%s(%llu,%llu,%llu)",
                 groups.empty() ? "" : " ",
                 static_cast<unsigned long long>(e->frame_index),
                 static_cast<unsigned long long>(e->gop_index),
                 static_cast<unsigned long long>(e->reference_frame_index));
        groups += group;
      }
      printf("%s\n", groups.c_str());
    } else if (cmd == "fit") {
      double sw = 0, sh = 0, tw = 0, th = 0;
      // The screen size comes first and the target second, though the constraint is given the
      // target first. Numbers left out stay 0.
      line >> sw >> sh >> tw >> th;
      mavel::ZyCVideoResolutionConstraint constraint;
      constraint.setOriginEncodeResolution(ZyCSize{tw, th});
      const ZyCSize fit =
          constraint.adjustResolutionWithScreenResolution(ZyCSize{sw, sh});
      printf("%.0fx%.0f\n", fit.width, fit.height);
    } else {
      printf("bad line\n");
    }
    // Lets a reader on a pipe see this answer before it sends the next line.
    fflush(stdout);
  }
  return 0;
}

}  // namespace kora_probe
