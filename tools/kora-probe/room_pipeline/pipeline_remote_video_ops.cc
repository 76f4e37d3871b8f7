/*
 * Turns text arguments into remote-video calls on a pipeline and reads the synthetic camera's
 * counter back from what the pipeline delivers. Each op parses its arguments before it touches the
 * pipeline, so a dry run with a null pipeline rejects the same text as a real one. The ops index
 * their arguments without looking at the count, so the caller must supply enough of them. Pictures
 * come back by three routes, snapshots, custom-render frames and images presented by a GL layer,
 * and each prints its own line to stdout. The recording consumers are separate: a factory
 * installed once wraps the consumers created after it.
 */
#include "tools/kora-probe/room_pipeline/pipeline_remote_video_ops.h"

#include <stdlib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "sdk/vexa/video_data_client.h"
#include "shims/avfoundation/av_capture_session.h"
#include "shims/opengles/eagl_layer.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "testing/recording_video_consumer.h"
#include "video/mac/Decode/video_consumer.h"
#include "video/mac/Render/zyc_ios_video_render_view.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace kora_probe {
namespace remote_video_ops {
namespace {

using mavel::vexa::Pipeline;
namespace internal = mavel::vexa::internal;
namespace video = mavel::video;

// Takes any non-negative integer, not just values the enumeration names, so unusual types can be
// sent to the pipeline. On failure *type is left as it was.
bool ToType(const std::string& text, internal::VexaVideoStreamType* type) {
  int n = 0;
  if (!mav_base::StringToInt(text, &n) || n < 0)
    return false;
  *type = static_cast<internal::VexaVideoStreamType>(n);
  return true;
}

// Only the exact texts "0" and "1" read; "true" or "01" fails and leaves *flag untouched.
bool ToFlag(const std::string& text, bool* flag) {
  if (text != "0" && text != "1")
    return false;
  *flag = text == "1";
  return true;
}

// A handle to no platform view: the probe draws nothing.
Pipeline::ViewHandle NoView() {
  // The handle itself is non-null and only the view inside it is null, so code that dereferences
  // the handle still finds a wrapper.
  return std::make_shared<video::ObjcWrapper<Pipeline::UIView>>(nullptr, false);
}

// The synthetic camera's counter in an image (its luma from RGB).
uint32_t CounterOfImage(const Pipeline::UIImage& image) {
  const zy_shim::CGImageRef& cg = image.CGImage();
  const size_t width = zy_shim::CGImageGetWidth(cg);
  const size_t height = zy_shim::CGImageGetHeight(cg);
  // Rows are packed with no padding, which is why the width is also passed as the stride below.
  std::vector<uint8_t> luma(width * height);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      uint8_t rgba[4];
      zy_shim::CGImageShimReadRGBA(cg, x, y, rgba);
      // The weights add up to 1000, so the result always fits a byte: white gives 255 and pure red
      // 299 * 255 / 1000 = 76.
      luma[y * width + x] = static_cast<uint8_t>(
          (299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2]) / 1000);
    }
  }
  return zy_shim::FrameCounterOfPicture(
      luma.data(), width, static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

bool RemoteView(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type = internal::kVexaVideoStreamTypeBig;
  if (a.size() > 1 && !ToType(a[1], &type))
    return false;
  if (!p)
    return true;
  // With a user alone, the overload without a type is called, so the initial value of type above
  // is never sent.
  if (a.size() > 1)
    p->StartRemoteView(a[0], type, NoView());
  else
    p->StartRemoteView(a[0], NoView());
  return true;
}

bool UpdateView(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[1], &type))
    return false;
  if (p)
    p->UpdateRemoteView(a[0], type, NoView());
  return true;
}

bool StopRemote(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool remove = false;
  // Both texts are read before the pipeline is looked at, so a bad flag never leaves a half-done
  // op.
  if (!ToType(a[1], &type) || !ToFlag(a[2], &remove))
    return false;
  if (p)
    p->StopRemoteView(a[0], type, remove);
  return true;
}

bool StopAllRemote(Pipeline* p, const Args& a) {
  bool remove = false;
  if (!ToFlag(a[0], &remove))
    return false;
  if (p)
    p->StopAllRemoteView(remove);
  return true;
}

bool MuteRemoteVideo(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool mute = false;
  if (!ToType(a[1], &type) || !ToFlag(a[2], &mute))
    return false;
  if (p)
    p->MuteRemoteVideoStream(a[0], type, mute);
  return true;
}

bool MuteAllRemoteVideo(Pipeline* p, const Args& a) {
  bool mute = false;
  if (!ToFlag(a[0], &mute))
    return false;
  if (p)
    p->MuteAllRemoteVideoStreams(mute);
  return true;
}

bool Prefer(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[0], &type))
    return false;
  if (p)
    p->SetPriorRemoteVideoStreamType(type);
  return true;
}

bool PreferUser(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  if (!ToType(a[1], &type))
    return false;
  if (p)
    p->SetRemoteVideoStreamType(a[0], type);
  return true;
}

bool RenderBackground(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  char* end = nullptr;
  // Base 16 accepts both "ff8800" and "0xff8800". The check of *end below demands that the whole
  // text was used, so "12g" fails at the g. Empty text needs its own test, because there end
  // already points at the terminator.
  const unsigned long rgb = strtoul(a[2].c_str(), &end, 16);
  if (!ToType(a[1], &type) || a[2].empty() || *end != '\0')
    return false;
  if (!p)
    return true;
  video::RenderParams params;
  // The colour is stored signed: "ff0000" becomes 16711680, while "ffffffff" becomes -1 with the
  // same 32 bits.
  params.background_color = static_cast<int32_t>(rgb);
  p->SetRemoteRenderParams(a[0], type, params);
  return true;
}

bool BackgroundDecoding(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  bool enable = false;
  if (!ToType(a[1], &type) || !ToFlag(a[2], &enable))
    return false;
  if (p)
    p->EnableBackgroundDecoding(a[0], type, enable);
  return true;
}

bool Snapshot(Pipeline* p, const Args& a) {
  internal::VexaVideoStreamType type;
  int source = 0;
  if (!ToType(a[1], &type) || !mav_base::StringToInt(a[2], &source))
    return false;
  if (!p)
    return true;
  // Built now and bound into the callback, which may run after the arguments are gone. It repeats
  // the type as typed, not as parsed.
  const std::string head = "snapshot user=" + a[0] + " type=" + a[1];
  p->SnapshotVideo(
      a[0], type, static_cast<video::SnapshotSourceType>(source),
      mav_base::BindOnce(
          [](std::string head, Pipeline::ImageHandle image) {
            // There are two ways to have no picture, a null handle and a handle holding a null
            // object; both print "empty".
            std::shared_ptr<Pipeline::UIImage> object =
                image ? image->get() : nullptr;
            std::string size = "empty";
            if (object) {
              size = std::to_string(static_cast<int>(object->size().width)) +
                     "x" +
                     std::to_string(static_cast<int>(object->size().height)) +
                     " counter=" + std::to_string(CounterOfImage(*object));
            }
            printf("%s image=%s\n", head.c_str(), size.c_str());
            fflush(stdout);
          },
          head));
  return true;
}

namespace {

// The app's raw-video receiver of the probe: reads the camera's counter
// back from every remote frame it is given to draw (on the video threads).
class CounterDataClient : public mavel::vexa::VideoDataClient {
 public:
  std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
      internal::VexaVideoStreamType,
      std::shared_ptr<video::NativePixelFrame>,
      std::shared_ptr<video::NativePixelFrame>) override {
    // Supplies no frame of its own; this client only observes what is rendered.
    return nullptr;
  }
  void OnGLContextDestroy() override {}
  void OnRenderVideoFrame(
      const std::string& user_id,
      internal::VexaVideoStreamType,
      std::shared_ptr<video::NativePixelFrame> frame) override {
    // Frames skipped here do not advance the user's n.
    if (user_id.empty() || !frame)
      return;
    mav_base::Optional<video::I420Info> info = frame->GetI420Info();
    uint32_t counter = 0;
    if (info) {
      // Plane 0 of I420 is the luma. Its stride is passed apart from the width because rows may be
      // padded. Without I420 info the line is still printed, with counter 0.
      counter = zy_shim::FrameCounterOfPicture(
          info->planes[0], static_cast<size_t>(info->strides[0]), info->width,
          info->height);
    }
    // Held over both the count and the print, so the lines of one user appear in the order of
    // their n. The first frame of a user creates its map entry at zero and prints n=0.
    std::lock_guard<std::mutex> hold(mutex_);
    printf("render user=%s n=%llu counter=%u\n", user_id.c_str(),
           static_cast<unsigned long long>(frames_[user_id]++), counter);
    fflush(stdout);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, uint64_t> frames_;  // Under mutex_.
};

// Live until the process ends: the pipeline holds its client weakly and
// its renderers draw into the views.
std::shared_ptr<CounterDataClient>& CounterClient() {
  // The pointer is never deleted, so no destructor runs at exit while video threads may still be
  // using the client. It starts out holding null, which RemoteCounter takes to mean that no client
  // is installed yet.
  static auto* client = new std::shared_ptr<CounterDataClient>();
  return *client;
}

// What one GL view shows: reads the camera's counter and capture time back
// from every image presented into the render view's layer and prints
// "glview user=U n=N counter=C age_ms=A" (on the render queue).
class PresentedCounter {
 public:
  explicit PresentedCounter(std::string user) : user_(std::move(user)) {}

  void OnPresented(const uint8_t* rgba, size_t width, size_t height) {
    // Covers the whole call because luma_ is one buffer reused for every image, and resizing or
    // refilling it during another read would mix pictures.
    std::lock_guard<std::mutex> hold(mutex_);
    // Luma of the image, top row first (GL hands rows bottom first).
    luma_.resize(width * height);
    for (size_t y = 0; y < height; ++y) {
      // Flips the rows, at 4 bytes per pixel: in an image 2 wide and 4 high, y = 0 starts at byte
      // 3 * 2 * 4 = 24, the last row in memory.
      const uint8_t* row = rgba + (height - 1 - y) * width * 4;
      for (size_t x = 0; x < width; ++x) {
        const uint8_t* px = row + x * 4;
        luma_[y * width + x] = static_cast<uint8_t>(
            (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000);
      }
    }
    uint32_t counter = 0;
    uint32_t capture = 0;
    std::string age = "-";
    if (zy_shim::FrameStampOfPicture(
            luma_.data(), width, static_cast<int>(width),
            static_cast<int>(height), &counter, &capture)) {
      // The mask keeps 14 bits, so the age is taken modulo 16384 ms and survives a wrap: a clock
      // of 5 against a stamp of 16380 gives -16375, which masks to 9. Longer ages wrap too, so
      // 20000 ms prints as 3616.
      age = std::to_string(
          (zy_shim::FrameStampClockMs() - static_cast<int64_t>(capture)) &
          0x3fff);
    }
    printf("glview user=%s n=%llu counter=%u age_ms=%s\n", user_.c_str(),
           static_cast<unsigned long long>(presented_++), counter, age.c_str());
    fflush(stdout);
  }

 private:
  const std::string user_;
  std::mutex mutex_;
  std::vector<uint8_t> luma_;  // Under mutex_.
  uint64_t presented_ = 0;     // Under mutex_.
};

// The app's view of a remote-glview op: watches the layer of the render
// view the renderer embeds in it (main thread).
class CountingView : public zy_shim::UIView {
 public:
  CountingView(zy_shim::CGRect frame, std::string user)
      : zy_shim::UIView(frame),
        counter_(std::make_shared<PresentedCounter>(std::move(user))) {}

  void didAddSubview(const std::shared_ptr<zy_shim::UIView>& subview) override {
    auto render =
        std::dynamic_pointer_cast<mavel::ZyCiOSVideoRenderView>(subview);
    // Subviews of other kinds fail the cast and are ignored, as is a render view that has no
    // layer.
    if (!render || !render->eaglLayer())
      return;
    // The observer captures the shared counter rather than this, so it stays valid whatever
    // happens to the view. A second render view added here would share the counter and continue
    // its n.
    std::shared_ptr<PresentedCounter> counter = counter_;
    render->eaglLayer()->SetPresentObserver(
        [counter](const uint8_t* rgba, size_t width, size_t height) {
          counter->OnPresented(rgba, width, height);
        });
  }

 private:
  const std::shared_ptr<PresentedCounter> counter_;
};

std::vector<std::shared_ptr<zy_shim::UIView>>& KeptViews() {
  static auto* views = new std::vector<std::shared_ptr<zy_shim::UIView>>();
  return *views;
}

}  // namespace

bool RemoteGlView(Pipeline* p, const Args& a) {
  int width = 0, height = 0;
  // The sides must lie in 1 to 4096, checked in dry runs as well.
  if (a[0].empty() || !mav_base::StringToInt(a[1], &width) ||
      !mav_base::StringToInt(a[2], &height) || width <= 0 || height <= 0 ||
      width > 4096 || height > 4096) {
    return false;
  }
  if (!p)
    return true;
  auto view = std::make_shared<CountingView>(
      zy_shim::CGRectMake(0, 0, width, height), a[0]);
  // Kept before the pipeline sees the view. Each call adds an entry and none is removed, so
  // repeating the op for a user keeps the earlier view too.
  KeptViews().push_back(view);
  p->StartRemoteView(
      a[0], internal::kVexaVideoStreamTypeBig,
      std::make_shared<video::ObjcWrapper<Pipeline::UIView>>(view, false));
  return true;
}

bool RemoteCounter(Pipeline* p, const Args& a) {
  if (a[0].empty())
    return false;
  if (!p)
    return true;
  // The first call installs the one client that all users share. It is stored before it is handed
  // over, since the pipeline does not keep it alive, and set before custom rendering is switched
  // on so that early frames have a receiver.
  if (!CounterClient()) {
    CounterClient() = std::make_shared<CounterDataClient>();
    p->SetVideoDataClient(CounterClient());
  }
  p->EnableVideoCustomRender(true, a[0], internal::kVexaVideoStreamTypeBig,
                             video::kPixelFormatI420,
                             video::kBufferTypeByteBuffer);
  return true;
}

void PutRecordingConsumers(const std::string& dir,
                           std::function<void(const std::string&)> line) {
  // The factory runs later, so it holds copies of dir and line.
  video::ScopedVideoConsumer::SetFactoryForTesting(
      [dir, line](std::shared_ptr<video::VideoConsumer::Client> client,
                  const video::ConsumerExtraParams* params)
          -> scoped_refptr<video::VideoConsumer> {
        // The name is "[uid:USER][type:TYPE]".
        const std::string name = params ? params->text : std::string();
        const size_t user_at = name.find("[uid:");
        const size_t type_at = name.rfind("][type:");
        std::string user = "-", type = "-";
        // For "[uid:alice][type:2]" type_at is 10 and the size 19, more than 18, so user is the 5
        // characters from 5 and type the 1 character from 17. An empty type fails the size test,
        // and then both stay "-". The search for the type runs from the end, so a user name
        // containing "][type:" is still cut at the last one.
        if (user_at == 0 && type_at != std::string::npos &&
            name.size() > type_at + 8) {
          user = name.substr(5, type_at - 5);
          type = name.substr(type_at + 7, name.size() - type_at - 8);
        }
        // Prints each call but only the first frame after each start or
        // stop.
        auto frames_seen = std::make_shared<bool>(false);
        // Both the flag and its mutex are on the heap and belong to one consumer, so streams do
        // not silence each other and copies of the sink agree.
        auto mutex = std::make_shared<std::mutex>();
        mav_testing::RecordingVideoConsumer::LineSink sink =
            [line, user, type, frames_seen, mutex](const std::string& call) {
              {
                std::lock_guard<std::mutex> lock(*mutex);
                const bool frame = call.rfind("DeliverFrame", 0) == 0;
                // "Start" must match exactly, while anything beginning with "Stop" counts. Start,
                // frame, frame, Stop, frame therefore prints everything but the second frame.
                if (call == "Start" || call.rfind("Stop", 0) == 0)
                  *frames_seen = false;
                if (frame && *frames_seen)
                  return;
                if (frame)
                  *frames_seen = true;
              }
              // Called after the lock is released, so a slow line does not hold up other calls
              // that need the flag.
              line("consumer " + user + " " + type + " call=" + call);
            };
        // The file would be DIR/alice-2.h264 in the example above; names that do not read go to
        // DIR/---.h264.
        return mav_base::MakeRefCounted<mav_testing::RecordingVideoConsumer>(
            std::move(client), name, dir + "/" + user + "-" + type + ".h264",
            std::move(sink));
      });
}

}  // namespace remote_video_ops
}  // namespace kora_probe
