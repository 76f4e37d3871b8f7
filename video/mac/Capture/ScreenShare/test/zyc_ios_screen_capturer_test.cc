/*
 * Drives the iOS screen capturer end to end against a fake broadcast extension that lives in the
 * same process. The two sides find each other through system notifications named after the bundle,
 * then talk over a socket file in the app group folder: encoded video goes to the capturer,
 * encoder settings and commands go back. The fixture points notifications, container root and
 * bundle info at a temporary tree and runs a thread that serves the main queue, which notices pass
 * through. Callbacks land on several queues, so the recorders keep their state under a Waiter's
 * lock and tests wait for conditions instead of sleeping.
 */
#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "mavel_base/core/encode_params.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_bundle.h"
#include "shims/foundation/ns_file_manager_container.h"
#include "shims/notify/notify.h"
#include "video/common/video_frame.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_transport.h"
#include "video/mac/Capture/zy_replay_kit_app.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {
namespace zyc_ios_screen_capturer_test {
namespace {

// Set as the bundle identifier in SetUp() and put before each notification name, giving for
// example com.example.host_ZyBroadcastExtensionStarted. Both sides must build the same string to
// hear each other.
constexpr char kBundle[] = "com.example.host";
constexpr char kGroup[] = "group.example.share";

using Clock = std::chrono::steady_clock;

// Waits on a condition under its own lock.
class Waiter {
 public:
  template <typename F>
  bool WaitUntil(F done, int timeout_ms = 5000) {
    // The condition runs with the lock held and the mutex is not recursive, so it must read fields
    // directly and not call a getter that locks. False means the timeout passed.
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                            [&] { return done(); });
  }
  // Takes no lock itself. Callers change the state under the lock first and notify afterwards; a
  // change made outside the lock could slip between a waiter's check and its sleep.
  void Notify() { changed.notify_all(); }
  std::mutex lock;
  std::condition_variable changed;
};

// The broadcast extension's side, in this process: answers the check,
// connects after the listen notification and records every command.
class FakeExtension : public ZyCIPCTunnelTransportDelegate {
 public:
  struct Command {
    uint32_t type;
    std::vector<uint8_t> body;
  };

  explicit FakeExtension(const std::string& socket_file)
      : queue_(zy_shim::dispatch_queue_create("fake-extension",
                                              zy_shim::DISPATCH_QUEUE_SERIAL)) {
    ZyCIPCTunnelEndPoint end_point;
    end_point.type = ZyCIPCTunnelEndPoint::kTypeUnix;
    end_point.url = socket_file;
    // The transport has to exist before the observers are registered, since the listen handler
    // connects through it.
    transport_ = std::make_unique<ZyCIPCTunnelTransport>(end_point, this);
    Observe("ZyBroadcastCheckExtensionStarted",
            [this] { Post("ZyBroadcastExtensionStarted"); });
    // The extension's own start notices come back to it as well: one seen
    // after a check shows every earlier post was handed out.
    Observe("ZyBroadcastExtensionStarted", [this] {
      {
        std::lock_guard<std::mutex> hold(waiter_.lock);
        ++startsSeen_;
      }
      waiter_.Notify();
    });
    // Connecting waits for this notice because the capturer's socket does not exist until it
    // listens. The counter lets a test see whether it listened more than once.
    Observe("ZyBroadcastNotificatinListen", [this] {
      {
        std::lock_guard<std::mutex> hold(waiter_.lock);
        ++listens_;
      }
      waiter_.Notify();
      transport_->connect();
    });
  }
  ~FakeExtension() override {
    for (int token : tokens_)
      zy_shim::notify_cancel(token);
    transport_.reset();
    // The queue is serial, so this empty block runs after the handlers already waiting on it,
    // which use this object.
    zy_shim::dispatch_sync(queue_, [] {});
    zy_shim::dispatch_release(queue_);
  }

  void Post(const std::string& name) {
    zy_shim::notify_post((std::string(kBundle) + "_" + name).c_str());
  }
  void Send(const std::vector<uint8_t>& bytes) {
    // The bytes go out as they are, so the caller passes a packet that is already serialized with
    // its type and length.
    transport_->sendBuffer(bytes);
  }

  // The first command of `type` after `after` earlier ones of that type.
  bool WaitForCommand(uint32_t type, size_t count, Command* out = nullptr) {
    // The count starts at one and covers the whole recording: 2 means the second command of that
    // type since the start, with other types skipped. If it was already received the call returns
    // at once; a count of 0 matches nothing and runs into the timeout.
    return waiter_.WaitUntil([&] {
      size_t seen = 0;
      for (const auto& c : commands_) {
        if (c.type == type && ++seen == count) {
          if (out)
            *out = c;
          return true;
        }
      }
      return false;
    });
  }
  // Does not wait, so the answer is firm only after waiting for a command that is sent later than
  // the ones being counted.
  size_t CountOf(uint32_t type) {
    std::lock_guard<std::mutex> hold(waiter_.lock);
    size_t n = 0;
    for (const auto& c : commands_)
      n += c.type == type;
    return n;
  }
  int listens() {
    std::lock_guard<std::mutex> hold(waiter_.lock);
    return listens_;
  }
  int startsSeen() {
    std::lock_guard<std::mutex> hold(waiter_.lock);
    return startsSeen_;
  }
  bool WaitForStartsSeen(int count) {
    return waiter_.WaitUntil([&] { return startsSeen_ >= count; });
  }
  bool WaitForConnect() {
    return waiter_.WaitUntil([&] { return connected_; });
  }

  void onConnect() override {
    {
      std::lock_guard<std::mutex> hold(waiter_.lock);
      // Stays true once set, so a test that begins waiting after the connection still passes.
      connected_ = true;
    }
    waiter_.Notify();
  }
  void onReceivePacket(uint32_t type,
                       const std::vector<uint8_t>* data) override {
    {
      std::lock_guard<std::mutex> hold(waiter_.lock);
      // A command without a body is kept with an empty vector, so readers need no null check.
      commands_.push_back({type, data ? *data : std::vector<uint8_t>()});
    }
    waiter_.Notify();
  }

 private:
  // A separate void function because the fatal gtest assertion returns from the function it is in
  // and cannot be used in a constructor. When registering fails, the token is not stored and so is
  // not cancelled later.
  void Observe(const std::string& name, std::function<void()> action) {
    int token = 0;
    ASSERT_EQ(zy_shim::NOTIFY_STATUS_OK,
              zy_shim::notify_register_dispatch(
                  (std::string(kBundle) + "_" + name).c_str(), &token, queue_,
                  [action](int) { action(); }));
    tokens_.push_back(token);
  }

  // Serial, so the notification handlers run one at a time and in order.
  zy_shim::dispatch_queue_t queue_;
  std::vector<int> tokens_;
  std::unique_ptr<ZyCIPCTunnelTransport> transport_;
  Waiter waiter_;
  std::vector<Command> commands_;  // Under waiter_.lock.
  int listens_ = 0;                // Under waiter_.lock.
  int startsSeen_ = 0;             // Under waiter_.lock.
  bool connected_ = false;         // Under waiter_.lock.
};

// Logs frames and life cycle events in order of arrival. It is added as an observer, and the
// events reach it because it is a capture delegate as well.
class RecordingSubscriber : public ZyIVideoBindable,
                            public ZyIScreenCaptureDelegate {
 public:
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override {
    {
      std::lock_guard<std::mutex> hold(waiter.lock);
      frames.push_back(result->videoFrame());
    }
    waiter.Notify();
  }
  void onCapturerDidStart() override { Add("start"); }
  void onCapturerDidStop() override { Add("stop"); }
  void onCapturerDidPause() override { Add("pause"); }
  void onCapturerDidResume() override { Add("resume"); }

  void Add(const std::string& event) {
    {
      std::lock_guard<std::mutex> hold(waiter.lock);
      events.push_back(event);
    }
    waiter.Notify();
  }
  bool WaitForEvents(size_t count) {
    // Counts the events since the beginning, not new ones: after a start, waiting for 2 means
    // waiting for one more.
    return waiter.WaitUntil([&] { return events.size() >= count; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(waiter.lock);
    return events;
  }

  // Public so that tests can wait with their own conditions on frames and hold the lock while they
  // look inside one.
  Waiter waiter;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;  // Under waiter.lock.
  std::vector<std::string> events;                     // Under waiter.lock.
};

// The capturer tells its delegate after it posts to the subscribers, so
// a test waits here for what it expects.
class RecordingDelegate : public ZyIScreenCaptureDelegate {
 public:
  void onCapturerDidStop() override { Count(&stops); }
  void onCapturerDidPause() override { Count(&pauses); }
  void onCapturerDidResume() override { Count(&resumes); }
  // The counters are atomic so tests can read them without the lock, yet the increment is still
  // done under it. Otherwise it could fall between a waiter's check and its sleep, and the wake-up
  // would be lost.
  void Count(std::atomic<int>* count) {
    {
      std::lock_guard<std::mutex> hold(waiter.lock);
      ++*count;
    }
    waiter.Notify();
  }
  Waiter waiter;
  std::atomic<int> stops{0}, pauses{0}, resumes{0};
};

replayKit::EncodeParamsTypeHeader HeaderOf(
    const FakeExtension::Command& command) {
  replayKit::EncodeParamsTypeHeader header;
  EXPECT_EQ(sizeof(header), command.body.size());
  // A body of the wrong size fails the check above and leaves the header at its defaults; copying
  // it anyway could read past its end. The copy also avoids relying on the alignment of the byte
  // buffer.
  if (command.body.size() == sizeof(header))
    memcpy(&header, command.body.data(), sizeof(header));
  return header;
}

class ZyCIOSScreenCapturerTest : public ::testing::Test {
 protected:
  // The settings made here hold for the whole process, so they must be in place before a capturer
  // or an extension is created, and TearDown() clears them again.
  void SetUp() override {
    root_ = tree_.root().value();
    zy_shim::NotifySetDirectory(root_ + "/notify");
    zy_shim::SetAppGroupContainerRoot(root_);
    // Mode 0700 matters: the transport refuses peers when the folder of the socket file is open to
    // other users.
    ASSERT_EQ(0, mkdir((root_ + "/" + kGroup).c_str(), 0700));
    zy_shim::SetMainBundleInfoDictionary({{"CFBundleIdentifier", kBundle}});
    // The shared instance outlives a test and may still hold delegates from the one before.
    ZyReplayKitApp::sharedInstance()->ResetForTesting();
    // The host serves the main queue.
    main_ = std::thread([this] {
      // The flag is read between two drains, which is how TearDown() gets this thread to end.
      while (!stop_main_.load())
        zy_shim::DispatchMainQueueDrainWait(20 * 1000 * 1000);
    });
    queue_ = std::make_shared<ZyCDispatchQueue>("screen-capture-test");
    output_ = std::make_shared<ZyCDispatchQueue>("screen-output-test");
  }
  void TearDown() override {
    // The reset happens while the main queue is still being served; only then is the thread told
    // to stop. It must be joined, as destroying a joinable std::thread ends the process.
    ZyReplayKitApp::sharedInstance()->ResetForTesting();
    stop_main_ = true;
    main_.join();
    zy_shim::NotifySetDirectory(std::string());
    zy_shim::SetAppGroupContainerRoot(std::string());
    zy_shim::SetMainBundleInfoDictionary({});
  }
  // Subscriber calls hop to the capture queue and back.
  void Flush() {
    output_->runSync([] {});
    queue_->runSync([] {});
    output_->runSync([] {});
  }
  std::string SocketFile() const {
    // Must be the path that the capturer derives from appGroupId, or the two sides would never
    // meet.
    return root_ + "/" + kGroup + "/" + kIPCTunnelSocketFileName;
  }

  mav_base::test::TempTree tree_;
  std::string root_;
  std::atomic<bool> stop_main_{false};
  std::thread main_;
  std::shared_ptr<ZyCDispatchQueue> queue_;
  std::shared_ptr<ZyCDispatchQueue> output_;
};

// Follows one session from launch to stop: handshake, one video packet, settings sent back, pause
// and resume, then silence after the last subscriber has gone.
TEST_F(ZyCIOSScreenCapturerTest, ExtensionFramesArriveAndSettingsGoBack) {
  // Created before the subscriber is added, so that it is already listening when the capturer asks
  // whether an extension is running.
  FakeExtension extension(SocketFile());
  auto capturer = ZyCIOSScreenCapturer::create(queue_, output_);
  auto delegate = std::make_shared<RecordingDelegate>();
  capturer->setDelegate(delegate);
  ZyCVideoCaptureConfig config;
  config.appGroupId = kGroup;
  capturer->applyConfigs(config);
  auto subscriber = std::make_shared<RecordingSubscriber>();
  bool captured = false;
  capturer->captureFrame(
      [&](std::shared_ptr<ZyCVideoFrame>) { captured = true; });
  capturer->addObserver(subscriber);

  // Check → started → listen → connect; the clock offset, then the header.
  ASSERT_TRUE(extension.WaitForConnect());
  ASSERT_TRUE(subscriber->WaitForEvents(1));
  EXPECT_EQ("start", subscriber->Events()[0]);
  FakeExtension::Command header;
  ASSERT_TRUE(extension.WaitForCommand(10, 1, &header));
  // Safe to count without waiting, because the clock offset (type 35) goes out ahead of the header
  // that was just received.
  EXPECT_EQ(1u, extension.CountOf(35));
  replayKit::EncodeParamsTypeHeader sent = HeaderOf(header);
  // Only the group id was configured, so these are the default settings: portrait 1080 x 1920 at
  // 20 fps with a bitrate of 1200.
  EXPECT_EQ(1u, sent.is_annexb);
  EXPECT_EQ(0u, sent.rc_method);
  EXPECT_EQ(1080u, sent.width);
  EXPECT_EQ(1920u, sent.height);
  EXPECT_EQ(20u, sent.framerate);
  EXPECT_EQ(1200u, sent.bitrate);
  EXPECT_EQ(0u, sent.gop);

  // A packet becomes one encoded frame per subscriber.
  replayKit::VideoTypeHeader video;
  video.frame_type = 3;
  video.pts = 1000;
  video.dts = 990;
  video.width = 720;
  video.height = 1280;
  replayKit::VideoPacket packet = replayKit::MakeIPCTunnelPacket(
      replayKit::kIPCTunnelPacketTypeVideo, video);
  packet.payload = {0, 0, 0, 1, 0x41, 0x9a};
  // The length covers the 24 bytes of the video header as well as the 6 payload bytes. Just those
  // 6 reach the frame's data below.
  packet.length = 24 + 6;
  extension.Send(replayKit::SerializeIPCTunnelPacket(packet));
  ASSERT_TRUE(subscriber->waiter.WaitUntil(
      [&] { return subscriber->frames.size() == 1; }));
  {
    std::lock_guard<std::mutex> hold(subscriber->waiter.lock);
    ASSERT_EQ(ZyEVideoFrameTypeEncoded, subscriber->frames[0]->type());
    video::VideoFrame* frame = subscriber->frames[0]->encodedData();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(1000, frame->pts);
    EXPECT_EQ(990, frame->dts);
    EXPECT_EQ(3, frame->frame_type);
    EXPECT_EQ(720u, frame->width);
    EXPECT_EQ(1280u, frame->height);
    // The test sets no profile in the packet's header; this value is filled in on the receiving
    // side.
    EXPECT_EQ(2, frame->profile);
    EXPECT_EQ(6u, frame->data.size());
  }
  Flush();
  EXPECT_FALSE(captured);  // Asked before any frame.
  capturer->captureFrame(
      [&](std::shared_ptr<ZyCVideoFrame> f) { captured = f != nullptr; });
  // The callback writes to a local through a reference, so the queues are drained before the local
  // is read.
  Flush();
  EXPECT_TRUE(captured);

  // Only the bitrate changes; the rest of the header stays.
  video::EncodeParams params;
  // The capturer keeps one current header and sends it whole after a change. That is why the
  // second header still has width 1080, and the third, after the new frame rate, still has bitrate
  // 800.
  params.bitrate = 800;
  capturer->setEncodeParams(&params);
  ASSERT_TRUE(extension.WaitForCommand(10, 2, &header));
  sent = HeaderOf(header);
  EXPECT_EQ(800u, sent.bitrate);
  EXPECT_EQ(1080u, sent.width);
  EXPECT_EQ(20u, sent.framerate);
  capturer->setFrameRate(24);
  ASSERT_TRUE(extension.WaitForCommand(10, 3, &header));
  EXPECT_EQ(24u, HeaderOf(header).framerate);
  EXPECT_EQ(800u, HeaderOf(header).bitrate);
  capturer->requestKeyFrame();
  ASSERT_TRUE(extension.WaitForCommand(5, 1));

  // A second start notification does not listen again.
  extension.Post("ZyBroadcastExtensionStarted");
  // Pause and resume are posted after the repeated start, so once the resume has arrived the start
  // has been dealt with too, and the listen count below can be trusted to be final.
  extension.Post("ZyBroadcastExtensionPaused");
  ASSERT_TRUE(subscriber->WaitForEvents(2));
  extension.Post("ZyBroadcastExtensionResumed");
  ASSERT_TRUE(subscriber->WaitForEvents(3));
  EXPECT_EQ((std::vector<std::string>{"start", "pause", "resume"}),
            subscriber->Events());
  EXPECT_EQ(1, extension.listens());
  ASSERT_TRUE(delegate->waiter.WaitUntil(
      [&] { return delegate->resumes.load() >= 1; }));
  // Needs no wait of its own, since the pause was posted before the resume that has just been
  // seen.
  EXPECT_EQ(1, delegate->pauses.load());
  EXPECT_EQ(1, delegate->resumes.load());

  // The last subscriber stops the extension; later notices reach nobody.
  capturer->removeObserver(subscriber);
  ASSERT_TRUE(extension.WaitForCommand(20, 1));
  Flush();
  EXPECT_FALSE(capturer->isRunning());
  // Read before posting, because the count already includes earlier starts; the answer to the
  // check below has to add one to it.
  const int starts = extension.startsSeen();
  extension.Post("ZyBroadcastExtensionFinish");
  extension.Post("ZyBroadcastExtensionPaused");
  // A round trip through the notifications (one receiving thread hands
  // them out in order) shows the two were handed out; then the queues
  // they hop through are drained.
  extension.Post("ZyBroadcastCheckExtensionStarted");
  ASSERT_TRUE(extension.WaitForStartsSeen(starts + 1));
  zy_shim::dispatch_sync(zy_shim::dispatch_get_main_queue(), [] {});
  zy_shim::dispatch_sync(ZyReplayKitApp::sharedInstance()->outputQueue(),
                         [] {});
  Flush();
  // Still start, pause and resume: the late finish and pause notices added nothing. The delegate's
  // stop count shows that removing the last subscriber is not reported as a stop either.
  EXPECT_EQ(3u, subscriber->Events().size());
  EXPECT_EQ(0, delegate->stops.load());
}

// Two capturers compete for one key. No extension is running, so the pause event is injected
// straight into the shared app object.
TEST_F(ZyCIOSScreenCapturerTest, LinkKeepsTheFirstDelegateUnderAKey) {
  auto first = ZyCIOSScreenCapturer::create(queue_, output_);
  auto second = ZyCIOSScreenCapturer::create(queue_, output_);
  auto a = std::make_shared<RecordingSubscriber>();
  auto b = std::make_shared<RecordingSubscriber>();
  first->addObserver(a);
  Flush();
  // The first capturer took the key when it gained its subscriber. Neither this direct attempt nor
  // the one that follows from the second subscriber may replace it.
  ZyReplayKitApp::sharedInstance()->addDelegateWithKey(kIOSVideoScreenKey,
                                                       second);
  second->addObserver(b);
  Flush();
  ZyReplayKitApp::sharedInstance()->DeliverBroadcastEventForTesting(
      ZyReplayKitApp::BroadcastEvent::kPaused);
  ASSERT_TRUE(a->WaitForEvents(1));
  // That b heard nothing proves something only after the queues that could still carry the event
  // to it have been drained.
  zy_shim::dispatch_sync(ZyReplayKitApp::sharedInstance()->outputQueue(),
                         [] {});
  Flush();
  EXPECT_TRUE(b->Events().empty());
  first->removeObserver(a);
  second->removeObserver(b);
  Flush();
}

// In contrast to setEncodeParams() with just a bitrate, each header field is replaced here. There
// is no subscriber and so no connection, which is why the header is read from the capturer itself.
TEST_F(ZyCIOSScreenCapturerTest, VideoEncodeParamsFillTheWholeHeader) {
  auto capturer = ZyCIOSScreenCapturer::create(queue_, output_);
  video::VideoEncodeParams params;
  params.width = 640;
  params.height = 360;
  params.fps = 12;
  params.bitrate = 700;
  params.gop = 4;
  params.rc_method = 1;
  params.annexb = false;
  capturer->setVideoEncodeParams(&params);
  Flush();
  replayKit::EncodeParamsTypeHeader h =
      capturer->currentEncodeParamsForTesting();
  EXPECT_EQ(640u, h.width);
  EXPECT_EQ(360u, h.height);
  EXPECT_EQ(12u, h.framerate);
  EXPECT_EQ(700u, h.bitrate);
  EXPECT_EQ(4u, h.gop);
  EXPECT_EQ(1u, h.rc_method);
  // The false flag travels as the number 0; the default is 1.
  EXPECT_EQ(0u, h.is_annexb);
  EXPECT_EQ(4, capturer->features());
  EXPECT_EQ(2, capturer->captureType());
}

}  // namespace
}  // namespace zyc_ios_screen_capturer_test
}  // namespace mavel
