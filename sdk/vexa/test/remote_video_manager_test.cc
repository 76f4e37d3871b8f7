/*
 * Runs a RemoteVideoManager against a fake engine, fake channels and captured consumers, and
 * checks which streams it makes, which channel each one is bound to and which settings reach each
 * consumer. Work on the manager goes through OnRunner, which runs it on the runner thread and
 * blocks the test thread until it has ended. The results are then read back from the consumers'
 * recorded calls and from the channels' receivers. SetUp and TearDown also work on the runner, and
 * the engine goes last because the manager has a weak pointer to it.
 */
#include "sdk/vexa/media/remote_video_manager.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/vexa/media/remote_video_stream.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/remote_video_test_support.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "shims/dispatch/dispatch.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/internal/stream_type.h"

namespace mavel {
namespace vexa {
namespace remote_video_manager_test {
namespace {

using testing_support::ConsumerCapture;
using testing_support::FakeRemoteChannel;
using ChannelId = ::vexa::internal::InnerChannelId;

// The manager on a runner thread that stands for the pipeline's queue.
class RemoteVideoManagerTest : public ::testing::Test {
 protected:
  // The engine, the weak pointer factory and the manager are all made on the runner, since weak
  // pointers belong to the thread that uses them. TearDown resets them on the same thread.
  void SetUp() override {
    runner_.Start();
    OnRunner([this] {
      engine_ = std::make_unique<FakeVexaEngine>(nullptr);
      engine_factory_ =
          std::make_unique<mav_base::WeakPtrFactory<::vexa::Engine>>(
              engine_.get());
      manager_ = std::make_unique<RemoteVideoManager>(
          std::make_shared<PipelineClientWrapper>(),
          PlatformDispatcher::Create(), nullptr, engine_factory_->GetWeakPtr(),
          nullptr, false);
    });
  }
  // The order matters: the manager goes while its engine is alive, then the factory cuts the weak
  // pointers, and the engine goes only after both queues have run dry.
  void TearDown() override {
    OnRunner([this] {
      manager_.reset();
      engine_factory_.reset();
    });
    // An empty task that waits its turn: when it returns, whatever the manager's end posted to the
    // runner before it has run. The drain after it then runs what those tasks left for the
    // clients.
    OnRunner([] {});
    zy_shim::DispatchMainQueueDrain();
    OnRunner([this] { engine_.reset(); });
    runner_.Stop();
  }
  // Blocks until the task has run, so tasks may capture the test's locals by reference and `done`
  // may live on this stack. Never call it from a task on the runner: it would wait for a task
  // queued behind itself.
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
  // Ids for lookups have 0 as their first number, while Channel gives 100. A lookup with Id finds
  // a channel's stream only if that number plays no part in the match, so the tests check this
  // too.
  static ChannelId Id(const std::string& user, uint32_t type) {
    return ChannelId(0, type, user);
  }
  static scoped_refptr<FakeRemoteChannel> Channel(const std::string& user,
                                                  uint32_t type) {
    return mav_base::MakeRefCounted<FakeRemoteChannel>(
        ChannelId(100, type, user));
  }

  // Declared first, so it exists before the manager can make a consumer and is destroyed after the
  // other members.
  ConsumerCapture consumers_;
  mav_base::Thread runner_{"manager_owner"};
  std::unique_ptr<FakeVexaEngine> engine_;
  std::unique_ptr<mav_base::WeakPtrFactory<::vexa::Engine>> engine_factory_;
  std::unique_ptr<RemoteVideoManager> manager_;
};

// One stream is made before the setters run and one after, so the two call lists show what is
// passed on at once and what is stored for later streams.
TEST_F(RemoteVideoManagerTest, NewStreamsGetTheStoredSettingsInOrder) {
  ServerVideoConfig config;
  config.freeze_delimit = 700;
  OnRunner([&] {
    manager_->GetConsumer(Id("early", ::vexa::kStreamTypeBigVideo));
    manager_->SetServerConfig(config);
    manager_->SetDecoderStrategy(video::kDecoderStrategySoftwareFirst);
    manager_->EnableBackgroundDecoding(true);
    manager_->SetHWDecoderDeviceRelatedParams("hw");
    manager_->SetBackgroundColor(255);
    manager_->MuteAllChannel(true);
    manager_->GetConsumer(Id("late", ::vexa::kStreamTypeBigVideo));
  });
  ASSERT_EQ(2u, consumers_.made().size());
  // The freeze limit reaches the streams that exist, not later ones.
  EXPECT_EQ(
      (std::vector<std::string>{
          "SetScene scene=1", "Start",
          "SetHWDecoderDeviceRelatedParams params=",
          "SetServerConfig freeze=700", "SetRenderFreezeThreshold ms=700",
          "SetDecoderStrategy strategy=1", "EnableBackgroundDecoding enable=1",
          "SetHWDecoderDeviceRelatedParams params=hw",
          "SetRenderParams background_color=255"}),
      consumers_.made()[0]->calls());
  // Matches the early stream's list without the freeze threshold and without the first, empty
  // device params. Here the stored params are already "hw" when the stream is made, so they are
  // handed over once.
  EXPECT_EQ(
      (std::vector<std::string>{
          "SetScene scene=1", "Start", "SetServerConfig freeze=700",
          "SetDecoderStrategy strategy=1", "EnableBackgroundDecoding enable=1",
          "SetHWDecoderDeviceRelatedParams params=hw",
          "SetRenderParams background_color=255"}),
      consumers_.made()[1]->calls());
  // Muting leaves no line in the consumers' calls, so it is read from the streams. The late one is
  // muted as well: muting all also holds for streams made afterwards.
  OnRunner([&] {
    EXPECT_TRUE(manager_->FindStream(Id("early", ::vexa::kStreamTypeBigVideo))
                    ->muted());
    EXPECT_TRUE(
        manager_->FindStream(Id("late", ::vexa::kStreamTypeBigVideo))->muted());
  });
}

// Four channels of one user give three streams, because the big and the small one share theirs.
TEST_F(RemoteVideoManagerTest, BigAndSmallShareAStreamSubAndCustomDoNot) {
  auto big = Channel("bob", ::vexa::kStreamTypeBigVideo);
  auto small = Channel("bob", ::vexa::kStreamTypeSmallVideo);
  auto sub = Channel("bob", ::vexa::kStreamTypeSubVideo);
  auto custom = Channel("bob", ::vexa::kStreamTypeCustomData);
  OnRunner([&] {
    manager_->AddNetworkChannel(big);
    manager_->AddNetworkChannel(small);
    manager_->AddNetworkChannel(sub);
    manager_->AddNetworkChannel(custom);
    auto main = manager_->FindStream(Id("bob", ::vexa::kStreamTypeBigVideo));
    EXPECT_EQ(main,
              manager_->FindStream(Id("bob", ::vexa::kStreamTypeSmallVideo)));
    EXPECT_NE(main,
              manager_->FindStream(Id("bob", ::vexa::kStreamTypeSubVideo)));
    EXPECT_NE(main,
              manager_->FindStream(Id("bob", ::vexa::kStreamTypeCustomData)));
    EXPECT_EQ(3u, manager_->GetAllStreams().size());
  });
  // The big channel stays bound; the engine switches with a switch.
  EXPECT_NE(nullptr, big->receiver());
  EXPECT_EQ(nullptr, small->receiver());
  EXPECT_NE(nullptr, sub->receiver());
  EXPECT_NE(nullptr, custom->receiver());
  // The shared stream has one bound channel at a time, so binding the small one must also clear
  // the big one's receiver.
  OnRunner([&] { manager_->SwitchNetworkChannel(small); });
  EXPECT_EQ(nullptr, big->receiver());
  EXPECT_NE(nullptr, small->receiver());
}

// Either side may come first: asking for a consumer makes the stream, and the channel that arrives
// later joins it instead of making another.
TEST_F(RemoteVideoManagerTest, ConsumerBeforeTheChannelBindsWhenItComes) {
  auto channel = Channel("carol", ::vexa::kStreamTypeBigVideo);
  OnRunner([&] {
    // Asking with HasConsumer must not make a stream, or this would spoil the checks that follow.
    EXPECT_FALSE(
        manager_->HasConsumer(Id("carol", ::vexa::kStreamTypeBigVideo)));
    video::VideoConsumer* consumer =
        manager_->GetConsumer(Id("carol", ::vexa::kStreamTypeBigVideo));
    EXPECT_TRUE(
        manager_->HasConsumer(Id("carol", ::vexa::kStreamTypeBigVideo)));
    manager_->AddNetworkChannel(channel);
    EXPECT_EQ(consumer, manager_->GetConsumer(
                            Id("carol", ::vexa::kStreamTypeSmallVideo)));
    // A removal unbinds; the stream stays for the next channel.
    manager_->RemoveNetworkChannel(channel->GetId(),
                                   ::vexa::kRemoveReasonUserExited);
    EXPECT_TRUE(
        manager_->HasConsumer(Id("carol", ::vexa::kStreamTypeBigVideo)));
    // No stream, nothing to remove or mute.
    manager_->RemoveNetworkChannel(Id("dave", ::vexa::kStreamTypeBigVideo),
                                   ::vexa::kRemoveReasonUserExited);
    // Muting an unknown user makes no stream either, as the HasConsumer check after it shows.
    manager_->MuteChannel(Id("dave", ::vexa::kStreamTypeBigVideo), true);
    EXPECT_FALSE(
        manager_->HasConsumer(Id("dave", ::vexa::kStreamTypeBigVideo)));
  });
  // One consumer through the whole test: neither the channel, the small type's lookup nor the
  // calls for "dave" made a second.
  EXPECT_EQ(1u, consumers_.made().size());
  EXPECT_EQ(nullptr, channel->receiver());
}

// Muting goes by stream, not by user: bob's sub stream, made after his big one was muted, starts
// unmuted.
TEST_F(RemoteVideoManagerTest, MuteOneMarksAnExistingStreamOnly) {
  OnRunner([&] {
    manager_->GetConsumer(Id("bob", ::vexa::kStreamTypeBigVideo));
    manager_->MuteChannel(Id("bob", ::vexa::kStreamTypeBigVideo), true);
    manager_->GetConsumer(Id("bob", ::vexa::kStreamTypeSubVideo));
    EXPECT_TRUE(
        manager_->FindStream(Id("bob", ::vexa::kStreamTypeBigVideo))->muted());
    EXPECT_FALSE(
        manager_->FindStream(Id("bob", ::vexa::kStreamTypeSubVideo))->muted());
  });
}

TEST_F(RemoteVideoManagerTest, CustomRenderModeTwoAloneDecodesInTheApp) {
  struct Case {
    int32_t mode;
    bool custom_decode;
  };
  // Mode 2 comes first so that mode 1 has something to undo: the streams switched to custom
  // decoding must switch back.
  const Case kCases[] = {{2, true}, {1, false}, {0, false}};
  OnRunner([&] {
    manager_->GetConsumer(Id("bob", ::vexa::kStreamTypeBigVideo));
    for (const Case& c : kCases) {
      video::CustomRenderMode mode;
      mode.value = c.mode;
      manager_->SetCustomRenderMode(mode);
      // A new user for each mode ("new2", "new1", "new0") gives a stream made under that mode. The
      // loop below thus checks the older streams and the newest one alike.
      manager_->GetConsumer(
          Id("new" + std::to_string(c.mode), ::vexa::kStreamTypeSubVideo));
      for (const auto& stream : manager_->GetAllStreams())
        EXPECT_EQ(c.custom_decode, stream->custom_decode()) << c.mode;
    }
  });
}

TEST_F(RemoteVideoManagerTest, RemoveAllConsumersDropsEveryStream) {
  auto channel = Channel("bob", ::vexa::kStreamTypeBigVideo);
  // Weak, so the test itself does not keep the stream alive and can see whether the manager
  // dropped the last reference.
  std::weak_ptr<RemoteVideoStream> stream;
  OnRunner([&] {
    manager_->AddNetworkChannel(channel);
    manager_->GetConsumer(Id("bob", ::vexa::kStreamTypeSubVideo));
    stream = manager_->FindStream(Id("bob", ::vexa::kStreamTypeBigVideo));
    manager_->RemoveAllConsumers();
    EXPECT_TRUE(manager_->GetAllStreams().empty());
  });
  EXPECT_TRUE(stream.expired());
  // The stream let go of its channel as it went.
  EXPECT_EQ(nullptr, channel->receiver());
  EXPECT_EQ(nullptr, channel->sync_source());
}

}  // namespace
}  // namespace remote_video_manager_test
}  // namespace vexa
}  // namespace mavel
