/*
 * Drives single RemoteVideoStreams with the calls they get in a pipeline: binding and settings on
 * a runner thread, frames and consumer callbacks on worker threads. What a stream does shows in
 * five places: the captured consumer's calls, the fake channel's calls, the engine's points and
 * reports, the client's lines and the dashboard's lines. Some of these are reached through posted
 * tasks, so tests call Sync before they read them. The decode ability is shared by the whole
 * process and is therefore reset around each test.
 */
#include "sdk/vexa/media/remote_video_stream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/remote_video_test_support.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/video_data_client.h"
#include "shims/dispatch/dispatch.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/internal/stream_type.h"

namespace mavel {
namespace vexa {
namespace remote_video_stream_test {
namespace {

using testing_support::ConsumerCapture;
using testing_support::FakeRemoteChannel;
using testing_support::FrameOf;
using testing_support::KeyFrameOfSize;
using testing_support::VideoLineClient;
using ChannelId = ::vexa::internal::InnerChannelId;

// Keeps the text of each dashboard line and drops the user and the kind. It is locked because
// streams log from threads other than the one on which the test reads.
class LineDashboard : public dashboard::VexaDashboardLogManager {
 public:
  void AppendDashboardLog(const std::string& user,
                          ::vexa::StreamType kind,
                          const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  std::string GetDashboardLocalUser() const override { return "local"; }
  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // Private because the object is held by scoped_refptr: it goes with its last reference and is
  // not deleted by hand.
  ~LineDashboard() override = default;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Stands for the app that renders or decodes frames itself. Each frame handed over becomes one
// entry of user and stream type, such as "bob 2" for bob's sub stream.
class DataClient : public VideoDataClient {
 public:
  std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> source,
      std::shared_ptr<video::NativePixelFrame> destination) override {
    return nullptr;
  }
  void OnGLContextDestroy() override {}
  void OnRenderVideoFrame(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The frame is what the platform's factory made of the bytes (possibly
    // nothing); its making is the factory's business.
    seen.push_back(user_id + " " + std::to_string(type));
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen;
};

// A stream made on a runner thread that stands for the pipeline's queue;
// frames come from another thread, as from a channel's worker.
class RemoteVideoStreamTest : public ::testing::Test {
 protected:
  // The client is added before a stream exists, so it hears of everything the streams report. The
  // ability is reset in case an earlier test in the process left one set.
  void SetUp() override {
    runner_.Start();
    OnRunner([this] {
      engine_ = std::make_unique<FakeVexaEngine>(nullptr);
      engine_factory_ =
          std::make_unique<mav_base::WeakPtrFactory<::vexa::Engine>>(
              engine_.get());
    });
    clients_->AddClient(client_);
    RemoteVideoStream::ResetDecodeAbilityForTesting();
  }
  // The test's own pointers to its streams are gone by now, so clearing streams_ on the runner
  // drops the references the fixture kept there rather than on the test thread. The Sync lets
  // tasks the streams posted run while the engine still exists; only then does the engine go.
  void TearDown() override {
    OnRunner([this] {
      streams_.clear();
      engine_factory_.reset();
    });
    Sync();
    OnRunner([this] { engine_.reset(); });
    runner_.Stop();
    RemoteVideoStream::ResetDecodeAbilityForTesting();
  }

  // Returns only when the task has ended, which makes captures by reference safe. Calling it on
  // the runner itself would block forever.
  void OnRunner(std::function<void()> task) {
    mav_base::WaitableEvent done;
    runner_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::function<void()> task, mav_base::WaitableEvent* done) {
              task();
              done->Signal();
            },
            std::move(task), &done));
    done.Wait();
  }
  // Runs what the stream posted to its runner and to the clients.
  void Sync() {
    OnRunner([] {});
    zy_shim::DispatchMainQueueDrain();
  }
  // On a thread of its own, as the channel's worker calls.
  static void OnWorker(std::function<void()> task) {
    std::thread worker(std::move(task));
    worker.join();
  }

  // Because it waits for the runner, consumers_.last() right after it is the new stream's
  // consumer. Custom decoding starts off; the test that needs it turns it on.
  std::shared_ptr<RemoteVideoStream> Make(const std::string& user,
                                          uint32_t type) {
    std::shared_ptr<RemoteVideoStream> stream;
    OnRunner([&] {
      stream = RemoteVideoStream::Create(
          ChannelId(0, type, user), nullptr, dispatcher_, clients_,
          engine_factory_->GetWeakPtr(), dashboard_, false);
      stream->EnableCustomDecode(false);
      // Keeps a reference until TearDown, so that a test's local pointer running out of scope on
      // the test thread is not what destroys the stream.
      streams_.push_back(stream);
    });
    return stream;
  }
  scoped_refptr<FakeRemoteChannel> Channel(const std::string& user,
                                           uint32_t type) {
    return mav_base::MakeRefCounted<FakeRemoteChannel>(
        ChannelId(100, type, user));
  }
  // Hands the stream a frame straight away, whether or not a channel is bound.
  void Deliver(const std::shared_ptr<RemoteVideoStream>& stream,
               std::unique_ptr<video::VideoFrame> frame) {
    // std::function must be copyable, so a lambda that owns a unique_ptr does not fit. The frame
    // moves into a shared_ptr, and the worker gives the stream a copy of its own.
    std::shared_ptr<video::VideoFrame> shared(std::move(frame));
    OnWorker([stream, shared] {
      stream->OnReceiveVideoFrame_WT(
          std::make_unique<video::VideoFrame>(*shared));
    });
  }
  // One line for each point, as event, user, stream type and code: "32003 bob 2 0" is event 32003
  // for bob's big stream with code 0. Call Sync first, so that posted points are in.
  std::vector<std::string> Points() {
    std::vector<std::string> out;
    for (const ::vexa::KeyPathPoint& p : engine_->points()) {
      out.push_back(std::to_string(p.event) + " " + p.user_id + " " +
                    std::to_string(p.stream_type) + " " +
                    std::to_string(p.code));
    }
    return out;
  }
  // Drops the calls that start with the prefix, so a test can ignore the noise of binding. With
  // "SetVideo", the list "SetVideoReceiver", "RequestVideoKeyFrame" leaves only the second.
  static std::vector<std::string> Without(std::vector<std::string> calls,
                                          const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& c : calls) {
      // rfind from position 0 can match only at the start, so a prefix found further inside a call
      // does not drop it.
      if (c.rfind(prefix, 0) != 0)
        out.push_back(std::move(c));
    }
    return out;
  }

  // Comes before the other members so that it is in place for the first stream and outlives the
  // last.
  ConsumerCapture consumers_;
  mav_base::Thread runner_{"stream_owner"};
  std::unique_ptr<FakeVexaEngine> engine_;
  std::unique_ptr<mav_base::WeakPtrFactory<::vexa::Engine>> engine_factory_;
  scoped_refptr<PlatformDispatcher> dispatcher_ = PlatformDispatcher::Create();
  std::shared_ptr<PipelineClientWrapper> clients_ =
      std::make_shared<PipelineClientWrapper>();
  std::shared_ptr<VideoLineClient> client_ =
      std::make_shared<VideoLineClient>();
  scoped_refptr<LineDashboard> dashboard_ =
      mav_base::MakeRefCounted<LineDashboard>();
  std::vector<std::shared_ptr<RemoteVideoStream>> streams_;
};

// The type in the name is spelled out from the channel id. No channel is bound here, so the
// consumer's calls are those of making the stream alone.
TEST_F(RemoteVideoStreamTest, MakesARealTimeConsumerNamedAfterItsChannel) {
  Make("bob", ::vexa::kStreamTypeSubVideo);
  ASSERT_EQ(1u, consumers_.made().size());
  EXPECT_EQ("[uid:bob][type:SubStream]", consumers_.last()->name());
  EXPECT_EQ((std::vector<std::string>{"SetScene scene=1", "Start"}),
            consumers_.last()->calls());
  EXPECT_EQ("Uses New Consumer: no", dashboard_->lines().at(0));
}

// Follows one stream through two bindings. The first key frame after each binding gives a
// first-frame event and a size event; the P frame between them gives neither.
TEST_F(RemoteVideoStreamTest, FirstFrameOncePerBindingAndSwitchRebinds) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto big = Channel("bob", ::vexa::kStreamTypeBigVideo);
  auto small = Channel("bob", ::vexa::kStreamTypeSmallVideo);
  OnRunner([&] { stream->AddNetworkChannel(big); });
  EXPECT_EQ(
      (std::vector<std::string>{"SetVideoSyncTimeSource", "SetVideoReceiver"}),
      big->calls());
  EXPECT_EQ(stream.get(), big->receiver());
  // The first frame after binding big: it leads to points 32003 and 32004 with stream type 2 and
  // to client lines with type=0.
  Deliver(stream, KeyFrameOfSize(176));
  Deliver(stream, FrameOf(video::kVideoFrameTypeP, "p"));
  // A second channel while one is bound changes nothing.
  OnRunner([&] { stream->AddNetworkChannel(small); });
  // Empty means that the small channel was not even touched, rather than bound and let go again.
  EXPECT_TRUE(small->calls().empty());
  OnRunner([&] { stream->SwitchNetworkChannel(small); });
  EXPECT_EQ((std::vector<std::string>{
                "SetVideoSyncTimeSource", "SetVideoReceiver",
                "SetVideoSyncTimeSource null", "SetVideoReceiver null"}),
            big->calls());
  EXPECT_EQ(stream.get(), small->receiver());
  // The same 176x144 as before, yet both events come again, now with the small channel's types (3
  // in the points, 1 for the client). The switch must therefore forget the last size as well as
  // the first frame.
  Deliver(stream, KeyFrameOfSize(176));
  Sync();
  EXPECT_EQ((std::vector<std::string>{"32003 bob 2 0", "32004 bob 2 0",
                                      "32003 bob 3 0", "32004 bob 3 0"}),
            Points());
  EXPECT_EQ((std::vector<std::string>{
                "OnFirstVideoFrame user_id=bob type=0 width=176 height=144",
                "OnUserVideoSizeChanged user_id=bob type=0 width=176 "
                "height=144",
                "OnFirstVideoFrame user_id=bob type=1 width=176 height=144",
                "OnUserVideoSizeChanged user_id=bob type=1 width=176 "
                "height=144"}),
            client_->seen);
  // Three starts: one from making the stream, one from binding big and one from the switch. The
  // refused second channel adds none.
  EXPECT_EQ((std::vector<std::string>{"SetScene scene=1", "Start", "Start",
                                      "DeliverFrame type=0 size=36",
                                      "DeliverFrame type=1 size=1", "Start",
                                      "DeliverFrame type=0 size=36"}),
            consumers_.last()->calls());
}

// Rebinding on the runner must not upset a worker that is inside the stream at the same moment.
// The worker loops over the frame, statistics and timestamp calls while the runner switches 50
// times; only the final binding is checked, since the interleaving differs from run to run.
TEST_F(RemoteVideoStreamTest, FramesKeepComingWhileTheQueueSwitches) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto big = Channel("bob", ::vexa::kStreamTypeBigVideo);
  auto small = Channel("bob", ::vexa::kStreamTypeSmallVideo);
  OnRunner([&] { stream->AddNetworkChannel(big); });
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) {
      stream->OnReceiveVideoFrame_WT(FrameOf(video::kVideoFrameTypeP, "p"));
      stream->OnGetVideoSinkStats_WT();
      stream->GetRenderingTimestamp();
    }
  });
  // Even rounds go to small and odd ones to big, so the last round, i = 49, ends on big.
  for (int i = 0; i < 50; ++i)
    OnRunner([&] { stream->SwitchNetworkChannel(i % 2 ? big : small); });
  // Must come before the join, or the worker would loop on and the join never return.
  stop.store(true);
  worker.join();
  Sync();
  // The last switch (the 50th) went to the big channel.
  EXPECT_EQ(stream.get(), big->receiver());
  EXPECT_EQ(nullptr, small->receiver());
}

// The reason decides how the consumer stops: an unsubscription by mute stops it with clear=0, the
// other two with clear=1.
TEST_F(RemoteVideoStreamTest, RemovalOfTheBoundIdStopsTheConsumer) {
  struct Case {
    uint32_t reason;
    const char* stop;
  };
  const Case kCases[] = {
      {::vexa::kRemoveReasonUnsubscribedByView, "Stop clear=1"},
      {::vexa::kRemoveReasonUnsubscribedByMute, "Stop clear=0"},
      {::vexa::kRemoveReasonUserExited, "Stop clear=1"},
  };
  // Each round makes a new stream and channel, so consumers_.last() belongs to the current case
  // and no binding is carried over.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    auto stream = Make("bob", ::vexa::kStreamTypeCustomData);
    auto channel = Channel("bob", ::vexa::kStreamTypeCustomData);
    OnRunner([&] { stream->AddNetworkChannel(channel); });
    auto frame = FrameOf(video::kVideoFrameTypeIDR, "data");
    frame->pts = 4242;
    Deliver(stream, std::move(frame));
    // Read without a Sync: the timestamp is already in place when the delivering call returns. It
    // gives the zero after the removal its meaning.
    EXPECT_EQ(4242u, stream->GetRenderingTimestamp());
    const auto reason = static_cast<::vexa::RemoveReason>(c.reason);
    // Another id is not the bound channel's.
    OnRunner([&] {
      // The bound channel's id has 100 and a user, this one 7 and no user. A removal that went by
      // stream type alone would wrongly unbind here.
      stream->RemoveNetworkChannel(ChannelId(7, ::vexa::kStreamTypeCustomData),
                                   reason);
    });
    EXPECT_TRUE(stream->bound());
    OnRunner([&] { stream->RemoveNetworkChannel(channel->GetId(), reason); });
    EXPECT_FALSE(stream->bound());
    EXPECT_EQ(nullptr, channel->receiver());
    EXPECT_EQ(c.stop, consumers_.last()->calls().back());
    EXPECT_EQ(0u, stream->GetRenderingTimestamp());
  }
}

// Two ways lead to the same client call: a frame of type SEI on a video stream, and an ordinary
// frame on a custom data stream, where the stream's type decides and not the frame's.
TEST_F(RemoteVideoStreamTest, SeiAndCustomDataBecomeSeiMessages) {
  auto big = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto custom = Make("bob", ::vexa::kStreamTypeCustomData);
  auto sei = FrameOf(video::kVideoFrameTypeSEI, "hello");
  sei->sei_payload_type = 242;
  Deliver(big, std::move(sei));
  auto data = FrameOf(video::kVideoFrameTypeIDR, "bytes");
  data->sei_payload_type = 5;
  data->pts = 77;
  Deliver(custom, std::move(data));
  Sync();
  EXPECT_EQ((std::vector<std::string>{
                "OnSEIMessageReceived user_id=bob type=0 payload_type=242 "
                "data=hello",
                "OnSEIMessageReceived user_id=bob type=3 payload_type=5 "
                "data=bytes"}),
            client_->seen);
  // Neither reached a consumer; only the custom data moved its timestamp.
  for (const auto& consumer : consumers_.made())
    EXPECT_TRUE(Without(consumer->calls(), "S").empty());
  EXPECT_EQ(0u, big->GetRenderingTimestamp());
  EXPECT_EQ(77u, custom->GetRenderingTimestamp());
}

// The consumer's render timestamp tells accurate freezes apart. At 1000 the freeze of 300 is
// reported and that of 310 dropped; at 2000 the one of 320 counts again.
TEST_F(RemoteVideoStreamTest, FreezePointsAndAccurateFreezesOncePerTimestamp) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto consumer = consumers_.last();
  OnWorker([&] {
    stream->OnRenderFreeze(consumer.get(), 900, EventMsg("frozen"));
    consumer->set_render_timestamp(1000);
    stream->OnAccurateRenderFreeze(consumer.get(), 300);
    stream->OnAccurateRenderFreeze(consumer.get(), 310);
    consumer->set_render_timestamp(2000);
    stream->OnAccurateRenderFreeze(consumer.get(), 320);
  });
  Sync();
  EXPECT_EQ((std::vector<std::string>{"38002 bob 2 900", "38003 bob 2 300",
                                      "38003 bob 2 320"}),
            Points());
  // The plain freeze came first and its line is still the last one, so accurate freezes write
  // nothing to the dashboard.
  EXPECT_EQ("Freeze: [uid:bob][type:BigStream], frozen",
            dashboard_->lines().back());
}

// Error -2304 is taken as a sign to stop using HEVC and is kept from the client, while another
// error, here -1, reaches the client with its message but without the detail.
TEST_F(RemoteVideoStreamTest, HevcDecoderErrorTurnsHevcOffInsteadOfReporting) {
  video::DecodeAbility ability;
  ability.rps = 1;
  ability.hevc = 1;
  // Starts from a known ability with both flags set, so the test does not depend on what the
  // machine can decode.
  RemoteVideoStream::SetDecodeAbilityForTesting(ability);
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto channel = Channel("bob", ::vexa::kStreamTypeBigVideo);
  OnRunner([&] { stream->AddNetworkChannel(channel); });
  auto consumer = consumers_.last();
  OnWorker([&] {
    stream->OnError(consumer.get(), -2304, EventMsg("no hevc"));
    // The repeat finds HEVC already off, so it must not send the channel its options again.
    stream->OnError(consumer.get(), -2304, EventMsg("no hevc"));
    stream->OnError(consumer.get(), -1, EventMsg("other", "|detail"));
  });
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnError code=-1 message=other"},
            client_->seen);
  EXPECT_EQ(0, RemoteVideoStream::GetDecodeAbility().hevc);
  // With hevc gone only rps is left, which is bit 0.
  EXPECT_EQ(0x1u, RemoteVideoStream::DecodeAbilityBits());
  // The channel hears of it once.
  EXPECT_EQ(std::vector<std::string>{"SetAbilityOptions first=1"},
            Without(channel->calls(), "SetVideo"));
}

// The first read after the reset in SetUp takes the consumer's answer. A stored ability then wins
// over it: with nothing set, the bits are 0.
TEST_F(RemoteVideoStreamTest, DecodeAbilityIsReadOnceAndKept) {
  EXPECT_EQ(video::VideoConsumer::GetDecodeAbility().hevc,
            RemoteVideoStream::GetDecodeAbility().hevc);
  video::DecodeAbility none;
  RemoteVideoStream::SetDecodeAbilityForTesting(none);
  EXPECT_EQ(0u, RemoteVideoStream::DecodeAbilityBits());
}

// Each callback has its own way out: warnings go to the client, key frame requests to the bound
// channel and decoder changes to the engine as a report.
TEST_F(RemoteVideoStreamTest, WarningsKeyFramesAndDecoderChanges) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto channel = Channel("bob", ::vexa::kStreamTypeBigVideo);
  OnRunner([&] { stream->AddNetworkChannel(channel); });
  auto consumer = consumers_.last();
  OnWorker([&] {
    stream->OnWarning(consumer.get(), 2106, EventMsg("switch"));
    stream->OnWarning(consumer.get(), 1108, EventMsg("quiet"));
    stream->OnRequestKeyFrame(consumer.get(), EventMsg("key"));
    video::DecoderProperty hardware;
    hardware.type = video::kDecoderTypeHardware;
    stream->OnDecoderTypeChanged(consumer.get(), hardware, EventMsg("hw"));
  });
  Sync();
  EXPECT_EQ((std::vector<std::string>{"OnWarning code=2106 message=switch",
                                      "OnWarning code=1108 message=quiet"}),
            client_->seen);
  // Both warnings reached the client, but only 2106 also becomes a point; 1108 does not.
  EXPECT_EQ(std::vector<std::string>{"39001 bob 2 2106"}, Points());
  EXPECT_EQ(std::vector<std::string>{"RequestVideoKeyFrame"},
            Without(channel->calls(), "SetVideo"));
  ASSERT_EQ(1u, engine_->reports().size());
  EXPECT_EQ(4005u, engine_->reports()[0].event_id);
  EXPECT_EQ("bob", engine_->reports()[0].message);
  // 1 stands for the hardware decoder. The fallback 9 makes a missing parameter fail instead of
  // passing for a real value.
  EXPECT_EQ(1u, engine_->reports()[0].param1.value_or(9));
}

// Most figures are copied from the consumer's statistics into numbered slots. The codec is the
// exception: it comes from the last frame delivered.
TEST_F(RemoteVideoStreamTest, SinkStatisticsComeFromTheConsumer) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto consumer = consumers_.last();
  video::RangedStats stats;
  stats.render_fps = 15;
  stats.render_width = 320;
  stats.render_height = 240;
  stats.freeze_count = 2;
  stats.render_ratio = 0.5;
  // Carries the decoder type, which comes out as the first half of mode_codec: 2 for hardware and,
  // further down, 1 for software.
  stats.value_4000 = int64_t{video::kDecoderTypeHardware};
  consumer->set_stats(stats);
  auto h265 = FrameOf(video::kVideoFrameTypeP, "x");
  h265->codec = video::kVideoCodecH265;
  Deliver(stream, std::move(h265));
  ::vexa::VideoSinkStats sink;
  OnWorker([&] { sink = stream->OnGetVideoSinkStats_WT(); });
  // The expected values differ from the fallback 0, so an empty slot fails too.
  EXPECT_EQ(15u, sink.values[0].value_or(0));
  EXPECT_EQ(320u, sink.values[1].value_or(0));
  EXPECT_EQ(240u, sink.values[2].value_or(0));
  EXPECT_EQ(2u, sink.values[5].value_or(0));
  EXPECT_EQ(0.5, sink.value_17.value_or(0));
  EXPECT_EQ(2u, sink.mode_codec.first);
  EXPECT_EQ(1u, sink.mode_codec.second);
  stats.value_4000 = int64_t{video::kDecoderTypeSoftware};
  consumer->set_stats(stats);
  OnWorker([&] { sink = stream->OnGetVideoSinkStats_WT(); });
  EXPECT_EQ(1u, sink.mode_codec.first);
}

// The first frame comes with no data client set and must simply be dropped, so one entry is
// expected from two calls. The frames are null because only the call itself is recorded.
TEST_F(RemoteVideoStreamTest, CustomRenderReachesALiveDataClientOnly) {
  auto stream = Make("bob", ::vexa::kStreamTypeSubVideo);
  auto consumer = consumers_.last();
  OnWorker([&] { stream->OnCustomRenderFrame(consumer.get(), nullptr); });
  auto data = std::make_shared<DataClient>();
  OnRunner([&] { stream->SetVideoDataClient(data); });
  OnWorker([&] { stream->OnCustomRenderFrame(consumer.get(), nullptr); });
  EXPECT_EQ(std::vector<std::string>{"bob 2"}, data->Seen());
}

// With custom decoding on, the consumer is stopped and frames go to the data client instead, while
// the stream itself keeps the timestamp and the frame count.
TEST_F(RemoteVideoStreamTest, CustomDecodeHandsFramesToTheAppAndCountsThem) {
  auto stream = Make("bob", ::vexa::kStreamTypeBigVideo);
  auto consumer = consumers_.last();
  auto data = std::make_shared<DataClient>();
  OnRunner([&] {
    stream->SetVideoDataClient(data);
    stream->EnableCustomDecode(true);
  });
  EXPECT_EQ("Stop clear=1", consumer->calls().back());
  auto frame = KeyFrameOfSize(320);
  frame->pts = 555;
  Deliver(stream, std::move(frame));
  // No Sync before this: the client is called on the worker, before the delivering call returns.
  EXPECT_EQ(std::vector<std::string>{"bob 0"}, data->Seen());
  EXPECT_EQ(555u, stream->GetRenderingTimestamp());
  ::vexa::VideoSinkStats sink;
  OnWorker([&] { sink = stream->OnGetVideoSinkStats_WT(); });
  // Slot 4 counts the one frame handed over, although the consumer, where the other figures come
  // from, never saw it.
  EXPECT_EQ(1u, sink.values[4].value_or(0));
  // Nothing went to the consumer.
  EXPECT_EQ("Stop clear=1", consumer->calls().back());
  // Turning it off starts the same consumer again; no new one is needed.
  OnRunner([&] { stream->EnableCustomDecode(false); });
  EXPECT_EQ("Start", consumer->calls().back());
}

}  // namespace
}  // namespace remote_video_stream_test
}  // namespace vexa
}  // namespace mavel
