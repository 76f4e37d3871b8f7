#include "sdk/live/player/player_video_stream.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/player/live_player_client_wrapper.h"
#include "sdk/live/player/test/live_player_fakes.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace live {
namespace {

class EventClient : public Player::Client {
 public:
  void OnEvent(int event, mav_base::DictionaryValue&& params) override {
    std::string line = "event " + std::to_string(event);
    if (auto block = params.FindInt64Key("EVT_BLOCK_DURATION"))
      line += " block=" + std::to_string(*block);
    lines.push_back(line);
  }
  void OnNetStatus(mav_base::DictionaryValue&&) override {}
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {}
  void OnSEIMessage(int, std::unique_ptr<CopyOnWriteBuffer>) override {}
  void OnAudioVolume(int) override {}
  void OnSnapshot(
      std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) override {
    lines.push_back(image ? "snapshot image" : "snapshot");
    last_image = image;
  }
  void OnVideoLoading(mav_base::DictionaryValue&&) override {
    lines.push_back("video_loading");
  }
  void OnVideoResolutionChanged(int w, int h) override {
    lines.push_back("resolution " + std::to_string(w) + "x" +
                    std::to_string(h));
  }
  void OnCustomRenderFrame(std::shared_ptr<video::NativePixelFrame>) override {}
  std::vector<std::string> lines;
  std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> last_image;
};

class FrameListener : public EncodedVideoFrameCallback {
 public:
  void OnEncodedFrame(std::unique_ptr<video::VideoFrame> frame) override {
    sizes.push_back(std::to_string(frame->width) + "x" +
                    std::to_string(frame->height));
  }
  std::vector<std::string> sizes;
};

class PlayerVideoStreamTest : public ::testing::Test {
 protected:
  PlayerVideoStreamTest()
      : client_(std::make_shared<EventClient>()),
        wrapper_(
            std::make_shared<LivePlayerClientWrapper>(client_, "P", nullptr)),
        stream_(PlayerVideoStream::Create(kModuleVersion2, wrapper_, nullptr)),
        consumer_(fakes_.last) {}
  ~PlayerVideoStreamTest() override {
    stream_.reset();
    wrapper_.reset();
    Take();
  }
  std::vector<std::string> Take() {
    while (zy_shim::DispatchMainQueueDrain() > 0) {
    }
    std::vector<std::string> out;
    out.swap(client_->lines);
    return out;
  }
  void Frame() {
    auto frame = std::make_unique<video::VideoFrame>();
    frame->data.SetData(reinterpret_cast<const uint8_t*>("abcd"), 4);
    stream_->OnFrame(std::move(frame));
  }
  const EventMsg msg_{""};
  ScopedFakeConsumers fakes_;
  std::shared_ptr<EventClient> client_;
  std::shared_ptr<LivePlayerClientWrapper> wrapper_;
  std::shared_ptr<PlayerVideoStream> stream_;
  scoped_refptr<FakeConsumer> consumer_;
};

TEST_F(PlayerVideoStreamTest, CreateAndStartSetUpTheConsumerAndTheNetwork) {
  ASSERT_TRUE(consumer_);
  EXPECT_EQ(1, fakes_.last_params.number);
  EXPECT_EQ(0u, fakes_.last_params.text.find("0x"));
  auto network = mav_base::MakeRefCounted<FakeNetwork>();
  stream_->Start(network);
  EXPECT_EQ(network->sink_, stream_.get());
  EXPECT_EQ(
      (std::vector<std::string>{"SetVideoSink", "SetVideoSyncTimeSource"}),
      network->calls());
  stream_->EnableHardwareDecoder(false);
  stream_->SetVideoBlockThreshold(0);
  stream_->SetVideoBlockThreshold(-5);
  stream_->SetVideoBlockThreshold(900);
  stream_->Mute(true);
  stream_->Mute(false);
  EXPECT_EQ(4321u, stream_->GetRenderingTimestamp());
  EXPECT_EQ((std::vector<std::string>{
                "SetScene 0", "SetServerConfig", "SetScene 0", "Start",
                "SetDecoderStrategy 1", "SetRenderFreezeThreshold 900", "Pause",
                "Resume"}),
            consumer_->calls());
}

TEST_F(PlayerVideoStreamTest, BlocksReachTheClientFromTheThreshold) {
  stream_->Start(nullptr);
  auto client = consumer_->client();
  ASSERT_TRUE(client);
  wrapper_->HandleRendingFirstVideoFrame(320, 240);
  Take();
  struct Case {
    uint32_t duration;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {799, {}},
      {800, {"event 2105 block=800"}},
      // The longest block a report carries is 10 s.
      {25000, {"event 2105 block=10000"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.duration);
    client->OnRenderFreeze(consumer_.get(), c.duration, msg_);
    EXPECT_EQ(c.lines, Take());
  }
}

TEST_F(PlayerVideoStreamTest, EventsAfterStopAreDropped) {
  stream_->Start(nullptr);
  auto client = consumer_->client();
  stream_->Snapshot(video::kSnapshotSourceTypeView);
  stream_->Stop(true);
  std::move(consumer_->snapshot).Run(nullptr);
  client->OnResolutionChanged(consumer_.get(), 320, 240, msg_);
  client->OnRenderFirstFrame(consumer_.get(), 320, 240, msg_);
  client->OnError(consumer_.get(), 5001, msg_);
  EXPECT_TRUE(Take().empty());
  stream_->Start(nullptr);
  client->OnResolutionChanged(consumer_.get(), 320, 240, msg_);
  EXPECT_EQ((std::vector<std::string>{"event 2009", "resolution 320x240"}),
            Take());
}

// The app's view and the consumer's picture are one handle type: the view
// reaches the consumer, the picture the app.
TEST_F(PlayerVideoStreamTest, ViewReachesTheConsumerAndSnapshotsTheApp) {
  stream_->Start(nullptr);
  auto view =
      std::make_shared<video::ObjcWrapper<zy_shim::UIView>>(nullptr, true);
  stream_->SetView(view);
  stream_->SetView(nullptr);
  std::vector<std::string> views;
  for (const std::string& call : consumer_->calls()) {
    if (call.rfind("SetDisplayView", 0) == 0)
      views.push_back(call);
  }
  EXPECT_EQ(
      (std::vector<std::string>{"SetDisplayView view", "SetDisplayView none"}),
      views);
  stream_->Snapshot(video::kSnapshotSourceTypeView);
  auto image =
      std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(nullptr, false);
  std::move(consumer_->snapshot).Run(image);
  EXPECT_EQ(std::vector<std::string>{"snapshot image"}, Take());
  EXPECT_EQ(image, client_->last_image);
}

TEST_F(PlayerVideoStreamTest, ListenersGetFramesOnlyOnceTheSizeIsKnown) {
  auto listener = std::make_shared<FrameListener>();
  stream_->AddEncodedVideoFrameCallback(listener);
  Frame();  // Not started: dropped.
  stream_->Start(nullptr);
  auto client = consumer_->client();
  Frame();
  EXPECT_TRUE(listener->sizes.empty());
  client->OnResolutionChanged(consumer_.get(), 320, 240, msg_);
  Frame();
  Frame();
  EXPECT_EQ((std::vector<std::string>{"320x240", "320x240"}), listener->sizes);
  stream_->Stop(false);
  stream_->Start(nullptr);
  Frame();
  EXPECT_EQ(2u, listener->sizes.size());
  client->OnResolutionChanged(consumer_.get(), 640, 360, msg_);
  Frame();
  stream_->RemoveEncodedVideoFrameCallback(listener);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"320x240", "320x240", "640x360"}),
            listener->sizes);
  // Every started frame reached the consumer.
  int delivered = 0;
  for (const std::string& call : consumer_->calls())
    delivered += call == "DeliverFrame 4";
  EXPECT_EQ(6, delivered);
}

TEST_F(PlayerVideoStreamTest, StatsTakeTheFirstFramesAndLimitDurations) {
  consumer_->stats.max_render_gap_ms = 25000;
  consumer_->stats.freeze_ms = 12000;
  consumer_->stats.rendering_block_ms = 900;
  stream_->Start(nullptr);
  auto client = consumer_->client();
  Frame();
  client->OnDecodeFirstFrame(consumer_.get());
  client->OnRenderFirstFrame(consumer_.get(), 320, 240, msg_);
  const PlayerVideoStreamStats stats = stream_->GetStats();
  EXPECT_EQ(kModuleVersion2, stats.module_version);
  EXPECT_GT(stats.first_frame_received_ms, 0);
  EXPECT_GT(stats.first_frame_decoded_ms, 0);
  EXPECT_GT(stats.first_frame_rendered_ms, 0);
  EXPECT_EQ(10000, stats.ranged.max_render_gap_ms);
  EXPECT_EQ(10000, stats.ranged.freeze_ms);
  EXPECT_EQ(900, stats.ranged.rendering_block_ms);
}

}  // namespace
}  // namespace live
}  // namespace mavel
