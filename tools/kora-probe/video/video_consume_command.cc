// video-consume --in FILE.h264|FILE.h265 [--fps N] [--strategy 0-3]
// [--scene 0|1] [--pause-at N] [--resume-at N] [--background-at N]
// [--restart-at N] [--view WxH] [--yuv OUT]
// [--snapshot stream|view:OUT.png]: the access units of an Annex B file
// delivered into a video consumer from one thread at --fps (default 30),
// printing the client's events and the decoder notifications as they come, and
// last "stats received=N decoded=N rendered=N render_ts=MS". --snapshot
// stream:OUT.png writes the next decoded picture as PNG ("snapshot stream
// width=W height=H", or "snapshot none"); view:OUT.png the view's picture
// after the last frame ("snapshot view width=W height=H"). --view draws
// into a view of that size; --yuv turns on custom rendering of I420 byte
// data and writes every picture handed over, planes packed, in order.
// --background-at
// makes the app inactive before frame N (as the platform's resign-active
// does); --restart-at stops the consumer and starts it again. The
// notifications of every consumer of the process are printed (this one is
// the only one).
// --hevc takes the input as HEVC whatever its name; --pts FILE gives one
// presentation time in ms per access unit, in file order (else N*1000/fps);
// --vt-fault dec-create-fail[:N|always]|dec-status:S@K[xN]|dec-no-output[@K]
// (repeatable) sets the hardware decompression session's faults. Lines
// "session created n=N" follow the hardware decoder's sessions and
// "sorter dropped pts=MS" a picture its frame sorter dropped.
// --lockstep (for tests) waits after each frame until the consumer's queues
// ran it, so that what the decoders see does not depend on their pace.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "base/functional/bind.h"
#include "mavel_base/core/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/common/video_consumer_impl.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/zyc_hardware_video_decoder.h"
#include "video/mac/Decode/zyc_video_consumer.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace kora_probe {

namespace {

using mavel::video::VideoConsumer;

std::mutex g_print_mutex;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

const char* CodecName(int32_t codec) {
  switch (codec) {
    case mavel::video::kVideoCodecH264:
      return "H264";
    case mavel::video::kVideoCodecH265:
      return "H265";
    case mavel::video::kVideoCodecVP8:
      return "VP8";
    case mavel::video::kVideoCodecAV1:
      return "AV1";
  }
  return "Unknown";
}

const char* TypeName(int32_t type) {
  switch (type) {
    case mavel::video::kDecoderTypeSoftware:
      return "Software";
    case mavel::video::kDecoderTypeHardware:
      return "Hardware";
    default:
      return "Custom";
  }
}

class PrintingClient : public VideoConsumer::Client {
 public:
  void OnError(const VideoConsumer*,
               int32_t code,
               const mavel::EventMsg& msg) override {
    Print("event error code=" + std::to_string(code) +
          " msg=" + msg.ToString());
  }
  void OnWarning(const VideoConsumer*,
                 int32_t code,
                 const mavel::EventMsg& msg) override {
    Print("event warning code=" + std::to_string(code) +
          " msg=" + msg.ToString());
  }
  void OnDecoderTypeChanged(const VideoConsumer*,
                            const mavel::video::DecoderProperty& property,
                            const mavel::EventMsg&) override {
    Print(std::string("event decoder_type type=") + TypeName(property.type) +
          " codec=" + CodecName(property.codec));
  }
  void OnRequestKeyFrame(const VideoConsumer*,
                         const mavel::EventMsg&) override {
    Print("event request_key_frame");
  }
  void OnDecodeFirstFrame(const VideoConsumer*) override {
    Print("event decode_first");
  }
  void OnRenderFirstFrame(const VideoConsumer*,
                          uint32_t w,
                          uint32_t h,
                          const mavel::EventMsg&) override {
    Print("event render_first width=" + std::to_string(w) +
          " height=" + std::to_string(h));
  }
  void OnResolutionChanged(const VideoConsumer*,
                           uint32_t w,
                           uint32_t h,
                           const mavel::EventMsg&) override {
    Print("event resolution width=" + std::to_string(w) +
          " height=" + std::to_string(h));
  }
  // Called on the consumer queue, one frame after another.
  void OnCustomRenderFrame(
      const VideoConsumer*,
      std::shared_ptr<mavel::video::NativePixelFrame> frame) override {
    if (!yuv || !frame)
      return;
    mav_base::Optional<mavel::video::I420Info> info = frame->GetI420Info();
    if (!info)
      return;
    std::lock_guard<std::mutex> lock(yuv_mutex);
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? (info->width + 1) / 2 : info->width;
      const int h = plane ? (info->height + 1) / 2 : info->height;
      for (int y = 0; y < h; ++y) {
        fwrite(
            info->planes[plane] + static_cast<size_t>(y) * info->strides[plane],
            1, static_cast<size_t>(w), yuv);
      }
    }
  }
  void OnRenderFreeze(const VideoConsumer*,
                      uint32_t,
                      const mavel::EventMsg&) override {}
  void OnAccurateRenderFreeze(const VideoConsumer*, uint32_t) override {}
  int GetAverageFrameInterval() override { return interval_ms; }

  int interval_ms = 33;
  FILE* yuv = nullptr;
  std::mutex yuv_mutex;
};

using ErrorCallback = std::function<void(const std::string&, int)>;
using StuckCallback = std::function<void(const std::string&)>;

void RunOnMainQueue(std::function<void()> task) {
  std::promise<void> done;
  core::GetMainQueue()->ForceAsync(FROM_HERE,
                                   std::function<void()>([&task, &done] {
                                     task();
                                     done.set_value();
                                   }));
  done.get_future().wait();
}

// The image as an RGB PNG.
bool WriteImagePng(const std::string& path, const zy_shim::UIImage& image) {
  const zy_shim::CGImageRef& cg = image.CGImage();
  const size_t width = zy_shim::CGImageGetWidth(cg);
  const size_t height = zy_shim::CGImageGetHeight(cg);
  if (!width || !height)
    return false;
  std::vector<uint8_t> rgb(width * height * 3);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      uint8_t rgba[4];
      zy_shim::CGImageShimReadRGBA(cg, x, y, rgba);
      memcpy(&rgb[(y * width + x) * 3], rgba, 3);
    }
  }
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0,
                                 nullptr) != 0;
}

int ParseInt(const std::string& text, int fallback) {
  try {
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

// One --vt-fault form of the decompression session.
bool ParseDecodeFault(const std::string& v, zy_shim::VTShimDecodeFaults* f) {
  long long a = 0, b = 0, c = 0;
  char tail;
  if (v == "dec-create-fail" || v == "dec-create-fail:always") {
    f->create_fail_count = v == "dec-create-fail" ? 1 : -1;
    return true;
  }
  if (sscanf(v.c_str(), "dec-create-fail:%lld%c", &a, &tail) == 1 && a > 0) {
    f->create_fail_count = static_cast<int>(a);
    return true;
  }
  const int n =
      sscanf(v.c_str(), "dec-status:%lld@%lldx%lld%c", &a, &b, &c, &tail);
  if ((n == 2 || n == 3) && a != 0 && b >= 0 && (n == 2 || c > 0)) {
    f->decode_status = static_cast<zy_shim::OSStatus>(a);
    f->decode_status_frame = b;
    f->decode_status_count = n == 3 ? static_cast<int>(c) : 1;
    return true;
  }
  if (v == "dec-no-output") {
    f->no_output_frame = 0;
    return true;
  }
  if (sscanf(v.c_str(), "dec-no-output@%lld%c", &a, &tail) == 1 && a >= 0) {
    f->no_output_frame = a;
    return true;
  }
  return false;
}

// The frame sorter tells of a dropped picture only in its log.
class SorterLogWatch : public mavel::ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int) override {
    static const char kDropped[] =
        "[VideoDecode]VideoFrameSorter error occur. current frame pts ";
    if (message.rfind(kDropped, 0) == 0) {
      long long pts = 0;
      if (sscanf(message.c_str() + strlen(kDropped), "%lld", &pts) == 1)
        Print("sorter dropped pts=" + std::to_string(pts));
    }
  }
};

// Prints a line for every hardware session made since the last look.
class DecodeSessionWatch {
 public:
  void Look() {
    const int64_t now = mavel::ZyCHardwareVideoDecoder::sessionCreationCount();
    for (; seen_ < now; ++seen_)
      Print("session created n=" + std::to_string(++made_));
  }

 private:
  int64_t seen_ = mavel::ZyCHardwareVideoDecoder::sessionCreationCount();
  int64_t made_ = 0;
};

}  // namespace

int RunVideoConsume(const std::vector<std::string>& args) {
  std::string in;
  int fps = 30;
  int strategy = 0;
  int scene = 0;
  int pause_at = -1, resume_at = -1, background_at = -1, restart_at = -1;
  std::string snapshot;
  std::string view_snapshot;
  std::string yuv_path;
  int view_width = 0, view_height = 0;
  bool force_hevc = false;
  bool lockstep = false;
  std::string pts_path;
  zy_shim::VTShimDecodeFaults faults;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    const std::string& a = args[i];
    if (a == "--in" && has_value) {
      in = args[++i];
    } else if (a == "--fps" && has_value) {
      fps = ParseInt(args[++i], 30);
    } else if (a == "--strategy" && has_value) {
      strategy = ParseInt(args[++i], 0);
    } else if (a == "--scene" && has_value) {
      scene = ParseInt(args[++i], 0);
    } else if (a == "--pause-at" && has_value) {
      pause_at = ParseInt(args[++i], -1);
    } else if (a == "--resume-at" && has_value) {
      resume_at = ParseInt(args[++i], -1);
    } else if (a == "--background-at" && has_value) {
      background_at = ParseInt(args[++i], -1);
    } else if (a == "--restart-at" && has_value) {
      restart_at = ParseInt(args[++i], -1);
    } else if (a == "--snapshot" && has_value &&
               args[i + 1].rfind("stream:", 0) == 0) {
      snapshot = args[++i].substr(7);
    } else if (a == "--snapshot" && has_value &&
               args[i + 1].rfind("view:", 0) == 0) {
      view_snapshot = args[++i].substr(5);
    } else if (a == "--yuv" && has_value) {
      yuv_path = args[++i];
    } else if (a == "--view" && has_value) {
      if (sscanf(args[++i].c_str(), "%dx%d", &view_width, &view_height) != 2 ||
          view_width <= 0 || view_height <= 0) {
        fprintf(stderr, "video-consume: --view takes WxH\n");
        return 2;
      }
    } else if (a == "--hevc") {
      force_hevc = true;
    } else if (a == "--lockstep") {
      lockstep = true;
    } else if (a == "--pts" && has_value) {
      pts_path = args[++i];
    } else if (a == "--vt-fault" && has_value) {
      if (!ParseDecodeFault(args[++i], &faults)) {
        fprintf(stderr, "video-consume: unknown --vt-fault %s\n",
                args[i].c_str());
        return 2;
      }
    } else {
      fprintf(stderr, "video-consume: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (in.empty() || fps <= 0 || strategy < 0 || strategy > 3 ||
      (!view_snapshot.empty() && !view_width)) {
    fprintf(stderr,
            "video-consume: --in FILE is needed, --fps above 0, "
            "--strategy 0-3, --snapshot view: with --view\n");
    return 2;
  }
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    fprintf(stderr, "video-consume: cannot read %s\n", in.c_str());
    return 1;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const bool hevc =
      force_hevc || (in.size() > 5 && in.substr(in.size() - 5) == ".h265");
  const std::vector<mavel::test::AccessUnit> units =
      mavel::test::SplitAccessUnits(bytes.str(), hevc);
  std::vector<int64_t> pts_list;
  if (!pts_path.empty()) {
    std::ifstream pts_file(pts_path);
    for (long long v; pts_file >> v;)
      pts_list.push_back(v);
    if (pts_list.size() < units.size()) {
      fprintf(stderr, "video-consume: --pts %s has %zu times for %zu units\n",
              pts_path.c_str(), pts_list.size(), units.size());
      return 2;
    }
  }
  zy_shim::VTShimSetDecodeFaults(faults);
  auto sorter_watch = std::make_shared<SorterLogWatch>();
  mavel::ZyCVideoLogger::sharedInstance()->setDelegate(sorter_watch);
  DecodeSessionWatch session_watch;

  mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
  const std::string tag = "video-consume";
  auto observer = std::make_shared<int>(0);
  RunOnMainQueue([&] {
    core::SubscribeEvent(
        core::NotificationId::kVideoDecoderError, std::string(),
        core::Location(__FILE__, __LINE__), std::weak_ptr<void>(observer),
        ErrorCallback([](const std::string&, int code) {
          Print("notification id=53 warning=" + std::to_string(code));
        }));
    core::SubscribeEvent(core::NotificationId::kVideoDecoderEvent,
                         std::string(), core::Location(__FILE__, __LINE__),
                         std::weak_ptr<void>(observer),
                         StuckCallback([tag](const std::string& name) {
                           if (name == tag)
                             Print("notification id=54");
                         }));
  });

  auto client = std::make_shared<PrintingClient>();
  client->interval_ms = 1000 / fps;
  std::unique_ptr<FILE, int (*)(FILE*)> yuv(nullptr, fclose);
  if (!yuv_path.empty()) {
    yuv.reset(fopen(yuv_path.c_str(), "wb"));
    if (!yuv) {
      fprintf(stderr, "video-consume: cannot write %s\n", yuv_path.c_str());
      return 1;
    }
    client->yuv = yuv.get();
  }
  mavel::video::ConsumerExtraParams params;
  params.text = tag;
  scoped_refptr<mavel::video::ScopedVideoConsumer> holder =
      mavel::video::ScopedVideoConsumer::Create(client, &params);
  VideoConsumer* consumer = holder->get();
  auto* impl = static_cast<mavel::video::VideoConsumerImpl*>(consumer);
  consumer->SetDecoderStrategy(
      static_cast<mavel::video::DecoderStrategy>(strategy));
  consumer->SetScene(static_cast<mavel::video::ConsumerScene>(scene));
  std::shared_ptr<zy_shim::UIView> view;
  if (view_width) {
    view = std::make_shared<zy_shim::UIView>(
        zy_shim::CGRectMake(0, 0, view_width, view_height));
    consumer->SetDisplayView(
        std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIView>>(view,
                                                                     false));
  }
  if (yuv) {
    consumer->EnableCustomRender(true, mavel::video::kPixelFormatI420,
                                 mavel::video::kBufferTypeByteBuffer);
  }
  consumer->Start();
  std::shared_ptr<bool> snapshot_answered = std::make_shared<bool>(false);
  if (!snapshot.empty()) {
    consumer->Snapshot(
        mavel::video::kSnapshotSourceTypeStream,
        mav_base::BindOnce(
            [](std::string path, std::shared_ptr<bool> answered,
               VideoConsumer::ImageHandle image) {
              *answered = true;
              std::shared_ptr<zy_shim::UIImage> got =
                  image ? image->get() : nullptr;
              if (!got || !WriteImagePng(path, *got)) {
                Print("snapshot none");
                return;
              }
              const zy_shim::CGImageRef& cg = got->CGImage();
              Print("snapshot stream width=" +
                    std::to_string(zy_shim::CGImageGetWidth(cg)) +
                    " height=" + std::to_string(zy_shim::CGImageGetHeight(cg)));
            },
            snapshot, snapshot_answered));
  }

  const auto period = std::chrono::microseconds(1000000 / fps);
  auto next = std::chrono::steady_clock::now();
  int64_t received = 0;
  for (size_t n = 0; n < units.size(); ++n) {
    const int index = static_cast<int>(n);
    if (index == pause_at)
      consumer->Pause();
    if (index == resume_at)
      consumer->Resume();
    if (index == restart_at) {
      consumer->Stop(false);
      consumer->Start();
      // The stop resets the decoder on its queue: later frames come after.
      impl->pipeline_for_testing()->flush();
    }
    if (index == background_at) {
      mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(false);
      zy_shim::NSNotificationCenter::DefaultCenter()->PostNotificationName(
          mavel::ZyCApplicationWillResignActive, nullptr);
      // The decoder reset runs on the decode queue after the pictures
      // already there: later frames come after it, as they would.
      impl->pipeline_for_testing()->flush();
    }
    auto frame = std::make_unique<mavel::video::VideoFrame>();
    frame->data = mavel::CopyOnWriteBuffer(units[n].bytes);
    frame->frame_type = units[n].key ? mavel::video::kVideoFrameTypeIDR
                                     : mavel::video::kVideoFrameTypeP;
    frame->codec =
        hevc ? mavel::video::kVideoCodecH265 : mavel::video::kVideoCodecH264;
    frame->pts =
        pts_list.empty() ? static_cast<int64_t>(n) * 1000 / fps : pts_list[n];
    frame->dts = frame->pts;
    consumer->DeliverFrame(std::move(frame));
    if (lockstep)
      impl->pipeline_for_testing()->flush();
    ++received;
    session_watch.Look();
    next += period;
    // The render view is made on the platform's main queue.
    zy_shim::DispatchMainQueueDrain();
    std::this_thread::sleep_until(next);
  }
  impl->pipeline_for_testing()->flush();
  // A hardware session answers on its own thread: wait until it stops
  // giving pictures (it keeps the few it holds for reordering).
  for (int64_t last = -1, still = 0, i = 0; still < 3 && i < 200; ++i) {
    const int64_t now = mavel::ZyCHardwareVideoDecoder::framesInFlight();
    still = now == last ? still + 1 : 0;
    last = now;
    if (now == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    impl->pipeline_for_testing()->flush();
  }
  zy_shim::DispatchMainQueueDrain();
  session_watch.Look();
  if (!view_snapshot.empty()) {
    std::promise<std::shared_ptr<zy_shim::UIImage>> taken;
    consumer->Snapshot(
        mavel::video::kSnapshotSourceTypeView,
        mav_base::BindOnce(
            [](std::promise<std::shared_ptr<zy_shim::UIImage>>* taken,
               VideoConsumer::ImageHandle image) {
              taken->set_value(image ? image->get() : nullptr);
            },
            &taken));
    std::future<std::shared_ptr<zy_shim::UIImage>> got = taken.get_future();
    while (got.wait_for(std::chrono::milliseconds(0)) !=
           std::future_status::ready) {
      zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000);
    }
    std::shared_ptr<zy_shim::UIImage> image = got.get();
    if (!image || !WriteImagePng(view_snapshot, *image)) {
      Print("snapshot none");
    } else {
      const zy_shim::CGImageRef& cg = image->CGImage();
      Print("snapshot view width=" +
            std::to_string(zy_shim::CGImageGetWidth(cg)) +
            " height=" + std::to_string(zy_shim::CGImageGetHeight(cg)));
    }
  }
  // The snapshot answers on the platform's main queue, within its time-out.
  for (int i = 0; i < 30 && !snapshot.empty() && !*snapshot_answered; ++i)
    zy_shim::DispatchMainQueueDrainWait(100 * 1000 * 1000);
  RunOnMainQueue([] {});
  const mavel::video::RangedStats stats = consumer->GetStats();
  Print("stats received=" + std::to_string(received) +
        " decoded=" + std::to_string(stats.decoded_frames) +
        " rendered=" + std::to_string(stats.rendered_frames) +
        " render_ts=" + std::to_string(consumer->GetCurrentRenderTimestamp()));
  // Nothing more is handed over once the consumer has gone.
  holder = nullptr;
  mavel::ZyCVideoLogger::sharedInstance()->setDelegate({});
  zy_shim::VTShimResetDecodeFaults();
  mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
  return 0;
}

}  // namespace kora_probe
