// What the pipeline hands its local video streams beyond the app's calls:
// the app's video data client, the server's HEVC answer and video
// configuration, and the screen share's system sound.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/test/remote_video_test_support.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "sdk/vexa/video_data_client.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"
#include "testing/video_producer/recording_video_producer.h"
#include "vexa/internal/vexa_server_config.h"
#include "video/common/native_pixel_frame_impl_v2.h"

namespace mavel {
namespace vexa {
namespace pipeline_local_video_feeds_test {
namespace {

using video::RecordingVideoProducer;
using Recorder = scoped_refptr<RecordingVideoProducer>;

constexpr auto kBig = internal::kVexaVideoStreamTypeBig;
constexpr auto kSub = internal::kVexaVideoStreamTypeSub;

std::shared_ptr<video::NativePixelFrame> NewFrame() {
  return std::make_shared<video::NativePixelFrameImplV2>(
      std::make_shared<video::ImageFrame>());
}

// Notes what reaches it; answers a preprocess with `answer`.
class NotingVideoDataClient : public VideoDataClient {
 public:
  std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> source,
      std::shared_ptr<video::NativePixelFrame> destination) override {
    Note("preprocess type=" + std::to_string(type) +
         (source == source_ ? " source" : "") +
         (destination == destination_ ? " destination" : ""));
    return answer;
  }
  void OnGLContextDestroy() override { Note("gl destroy"); }
  void OnRenderVideoFrame(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) override {
    Note("render user=" + user_id + " type=" + std::to_string(type) +
         (frame == source_ ? " source" : ""));
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

  const std::shared_ptr<video::NativePixelFrame> source_ = NewFrame();
  const std::shared_ptr<video::NativePixelFrame> destination_ = NewFrame();
  std::shared_ptr<video::NativePixelFrame> answer = NewFrame();

 private:
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

// A pipeline on its own runner with recording producers (the big stream's
// first, the sub stream's second).
class PipelineLocalVideoFeedsTest : public PipelineVideoNoHevcAnswerTest {
 protected:
  PipelineLocalVideoFeedsTest()
      : PipelineVideoNoHevcAnswerTest("pipeline_local_video_feeds") {}

  uint32_t LoopbackBit() {
    mav_base::WaitableEvent done;
    uint32_t bits = 0;
    runner_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](Pipeline* p, uint32_t* bits, mav_base::WaitableEvent* done) {
              *bits = p->local_audio_manager_for_testing()->publish_bits();
              done->Signal();
            },
            mav_base::Unretained(pipeline_.get()), mav_base::Unretained(&bits),
            mav_base::Unretained(&done)));
    done.Wait();
    return bits & LocalAudioManager::kPublishLoopback;
  }

  testing_support::ConsumerCapture consumers_;
};

// Each local stream's producer hands its custom frames to the app's client
// with the stream's own type, and to nobody once the client is gone.
TEST_F(PipelineLocalVideoFeedsTest, CustomFramesReachTheVideoDataClient) {
  auto client = std::make_shared<NotingVideoDataClient>();
  struct Case {
    size_t producer;
    internal::VexaVideoStreamType type;
  };
  const Case kCases[] = {{0, kBig}, {1, kSub}};

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.producer);
    Recorder p = producer(c.producer);
    EXPECT_EQ(nullptr, p->client()->OnCustomPreprocessFrame(
                           p.get(), client->source_, client->destination_));
  }
  EXPECT_TRUE(client->seen().empty());

  pipeline_->SetVideoDataClient(client);
  Sync();
  std::vector<std::string> expected;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.producer);
    Recorder p = producer(c.producer);
    p->client()->OnCustomRenderFrame(p.get(), client->source_);
    EXPECT_EQ(client->answer,
              p->client()->OnCustomPreprocessFrame(p.get(), client->source_,
                                                   client->destination_));
    p->client()->OnGLContextDestroy(p.get());
    const std::string type = std::to_string(c.type);
    expected.push_back("render user= type=" + type + " source");
    expected.push_back("preprocess type=" + type + " source destination");
    expected.push_back("gl destroy");
  }
  EXPECT_EQ(expected, client->seen());

  std::weak_ptr<NotingVideoDataClient> gone = client;
  client.reset();
  ASSERT_TRUE(gone.expired());
  Recorder p = producer(0);
  p->client()->OnCustomRenderFrame(p.get(), NewFrame());
  EXPECT_EQ(nullptr,
            p->client()->OnCustomPreprocessFrame(p.get(), NewFrame(), nullptr));
}

// The server's HEVC answer at entry reaches both local streams (their
// producers get new encoder settings) and is kept for later runs.
TEST_F(PipelineLocalVideoFeedsTest, JoinAnswerSetsTheServersHevcBit) {
  struct Case {
    bool hevc_on;
    uint32_t stored;
  };
  const Case kCases[] = {{true, 2u}, {false, 0u}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hevc_on);
    producer(0)->ClearCalls();
    producer(1)->ClearCalls();
    ::vexa::JoinRoomServerConfig config;
    config.hevc_encode_on = c.hevc_on;
    static_cast<::vexa::Engine::Client*>(pipeline_.get())
        ->OnJoinRoomServerConfig(config);
    Sync();
    EXPECT_EQ(c.stored, PersistStorageFactory::GetStorage(
                            PersistStorageFactory::kGlobalDomain)
                            ->GetUint32(kHevcByServerStorageKey)
                            .value_or(99u));
    EXPECT_EQ(1u, producer(0)->CallsNamed("SetEncodeParams").size());
    EXPECT_EQ(1u, producer(1)->CallsNamed("SetEncodeParams").size());
  }
}

// A video record of the server's configuration reaches both local streams'
// producers; a configuration without one reaches neither.
TEST_F(PipelineLocalVideoFeedsTest, ServerVideoConfigReachesTheProducers) {
  struct Case {
    const char* name;
    bool video;
    size_t calls;
  };
  const Case kCases[] = {{"base record only", false, 0}, {"video", true, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    producer(0)->ClearCalls();
    producer(1)->ClearCalls();
    ::vexa::VexaServerConfig config;
    config.base = ServerBaseConfig();
    if (c.video)
      config.video = ServerVideoConfig();
    static_cast<::vexa::Engine::Client*>(pipeline_.get())
        ->OnServerConfig(config);
    Sync();
    EXPECT_EQ(c.calls, producer(0)->CallsNamed("SetServerConfig").size());
    EXPECT_EQ(c.calls, producer(1)->CallsNamed("SetServerConfig").size());
  }
}

// A screen share publishes the system sound until it stops; a refused share
// (the camera runs on that stream) leaves it alone.
TEST_F(PipelineLocalVideoFeedsTest, ScreenShareCarriesTheSystemSound) {
  video::VideoCaptureParams screen;
  screen.source = video::kVideoSourceTypeScreenShare;

  pipeline_->StartLocalPreview(true, nullptr);
  pipeline_->StartScreenCapture(kBig, screen);
  Sync();
  EXPECT_EQ(0u, LoopbackBit()) << "the camera keeps the big stream";

  pipeline_->StartScreenCapture(kSub, screen);
  Sync();
  EXPECT_NE(0u, LoopbackBit());

  mav_testing::ScopedLogRecorder log;
  pipeline_->SetSystemAudioLoopbackVolume(40);
  Sync();
  EXPECT_TRUE(log.Has("Set system loopback volume: 40"));

  pipeline_->StopScreenCapture(kSub, video::kVideoSourceTypeScreenShare);
  Sync();
  EXPECT_EQ(0u, LoopbackBit());
}

// Custom rendering of a remote user's stream switches that stream's
// consumer (made at once, before its video arrives), whose frames then
// reach the app's client with the user's id.
TEST_F(PipelineLocalVideoFeedsTest, RemoteCustomRenderReachesTheConsumer) {
  auto client = std::make_shared<NotingVideoDataClient>();
  pipeline_->SetVideoDataClient(client);
  pipeline_->EnableVideoCustomRender(true, "bob", kSub, video::kPixelFormatI420,
                                     video::kBufferTypeByteBuffer);
  Sync();
  ASSERT_EQ(1u, consumers_.made().size());
  auto consumer = consumers_.made()[0];
  const std::vector<std::string> calls = consumer->calls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                   "EnableCustomRender enable=1"));
  EXPECT_TRUE(producer(1)->CallsNamed("EnableCustomRender").empty());

  consumer->client()->OnCustomRenderFrame(consumer.get(), client->source_);
  EXPECT_EQ(std::vector<std::string>{"render user=bob type=2 source"},
            client->seen());
}

}  // namespace
}  // namespace pipeline_local_video_feeds_test
}  // namespace vexa
}  // namespace mavel
