/*
 * Calls a pipeline's remote video operations and checks which subscriptions reach the engine,
 * which errors reach the client and which calls reach the consumers that draw the streams.
 * SubscriptionEngine writes engine calls as text in the order they arrive, so the tests can
 * compare whole sequences. Operations start on the test thread and are carried out on runner_, so
 * Sync() has to come before a result is read.
 */
#include "sdk/vexa/pipeline_remote_video.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/test/remote_video_test_support.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {
namespace pipeline_remote_video_test {
namespace {

using testing_support::ConsumerCapture;
using testing_support::VideoLineClient;
using StreamType = internal::VexaVideoStreamType;
using ImageHandle = PipelineInterface::ImageHandle;

// In the engine's lines the big stream appears as 2, the small as 3 and the sub stream as 7. The
// custom type has no remote stream, so the tests expect neither a subscription nor a consumer from
// it.
constexpr auto kBig = internal::kVexaVideoStreamTypeBig;
constexpr auto kSmall = internal::kVexaVideoStreamTypeSmall;
constexpr auto kSub = internal::kVexaVideoStreamTypeSub;
constexpr auto kCustom = internal::kVexaVideoStreamTypeCustom;

// Notes the subscription and preference calls with their arguments, and the
// remote video reports.
class SubscriptionEngine : public FakeVexaEngine {
 public:
  using FakeVexaEngine::FakeVexaEngine;

  // Returns a copy made under the lock, because the pipeline's runner adds lines while the test
  // thread reads them.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // A missing type is written as "none", which tells the untyped StartRemoteView ("Subscribe bob
  // none 1") from the typed one ("Subscribe bob 2 1").
  void Subscribe(const std::string& user_id,
                 mav_base::Optional<::vexa::StreamType> type,
                 bool flag) override {
    Add("Subscribe " + user_id + " " +
        (type ? std::to_string(*type) : std::string("none")) + " " +
        std::to_string(flag));
  }
  void Unsubscribe(const std::string& user_id,
                   ::vexa::StreamType type,
                   bool flag) override {
    Add("Unsubscribe " + user_id + " " + std::to_string(type) + " " +
        std::to_string(flag));
  }
  void Subscribe(::vexa::MediaType media) override {
    Add("Subscribe media=" + std::to_string(media));
  }
  void Unsubscribe(::vexa::MediaType media) override {
    Add("Unsubscribe media=" + std::to_string(media));
  }
  void SetPreferredRemoteVideo(::vexa::StreamType type) override {
    Add("SetPreferredRemoteVideo " + std::to_string(type));
  }
  void SetUserPreferredRemoteVideo(const std::string& user_id,
                                   ::vexa::StreamType type) override {
    Add("SetUserPreferredRemoteVideo " + user_id + " " + std::to_string(type));
  }
  // The base class still gets every report. Only 4014 and 4015 become lines, so that other reports
  // do not disturb the compared sequences. A missing param1 is written as 9, which no test
  // expects.
  void AddMonitorEvent(const ::vexa::EventReport& report) override {
    FakeVexaEngine::AddMonitorEvent(report);
    if (report.event_id == 4014 || report.event_id == 4015) {
      Add("report " + std::to_string(report.event_id) + " " + report.message +
          " " + std::to_string(report.param1.value_or(9)));
    }
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A pipeline on its own runner thread, with the recording consumers under
// its remote streams.
class PipelineRemoteVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine factory has to be in place before the pipeline is constructed, so that the
    // pipeline gets this engine and engine_ points to it.
    UseEngineForTesting<SubscriptionEngine>(&engine_);
    runner_.Start();
    pipeline_ = std::make_unique<Pipeline>(runner_.task_runner());
    pipeline_->AddClient(client_);
    Sync();
  }
  // The order matters: the pipeline is deleted on its runner, Sync() waits for that, and only then
  // does the thread stop. The main queue is flushed next for work still waiting there, and the
  // factory is reset last. The pointer is null when a test has already given the pipeline away.
  void TearDown() override {
    if (pipeline_)
      runner_.task_runner()->DeleteSoon(FROM_HERE, pipeline_.release());
    Sync();
    runner_.Stop();
    Flush(core::GetMainQueueTaskRunner().get());
    Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
  }
  // Waits until the tasks posted earlier to this runner have run. The event lives on the stack,
  // which is enough because this blocks until it is signalled; calling it on the runner itself
  // would never return.
  static void Flush(mav_base::SequencedTaskRunner* runner) {
    mav_base::WaitableEvent done;
    runner->PostTask(FROM_HERE,
                     mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&done)));
    done.Wait();
  }
  void Sync() { SyncPipelineRunner(runner_); }
  void Online(std::vector<std::string> users) {
    std::vector<::vexa::RemoteUserInfo> infos;
    for (const std::string& user : users)
      infos.emplace_back(1, user, 0);
    pipeline_->OnUserOnline(infos);
    Sync();
  }
  std::vector<std::string> Lines() { return engine_->lines(); }
  std::vector<std::string> Points() {
    std::vector<std::string> out;
    for (const ::vexa::KeyPathPoint& p : engine_->points())
      out.push_back(std::to_string(p.event) + " " + std::to_string(p.code));
    return out;
  }
  static PipelineInterface::ViewHandle View() {
    return std::make_shared<video::ObjcWrapper<PipelineInterface::UIView>>(
        nullptr, false);
  }
  // The snapshot answer as "image" (a handle to an image), "empty" (a
  // handle to none) or "" (not run).
  static mav_base::OnceCallback<void(ImageHandle)> Answer(std::string* out) {
    // A null handle writes "null", which no case expects, so it is told apart from a handle
    // without an image. The string must outlive the callback, so callers run Sync() before it goes
    // out of scope.
    return mav_base::BindOnce(
        [](std::string* out, ImageHandle image) {
          *out = !image ? "null" : image->get() ? "image" : "empty";
        },
        out);
  }

  // The consumers' snapshot requests so far.
  size_t Snapshots() {
    // Counts over all consumers made so far and is never reset, so callers compare with an earlier
    // count.
    size_t count = 0;
    for (const auto& consumer : consumers_.made()) {
      for (const std::string& call : consumer->calls())
        count += call == "Snapshot source=1";
    }
    return count;
  }

  ConsumerCapture consumers_;
  SubscriptionEngine* engine_ = nullptr;
  mav_base::Thread runner_{"pipeline_remote_video"};
  std::shared_ptr<VideoLineClient> client_ =
      std::make_shared<VideoLineClient>();
  std::unique_ptr<Pipeline> pipeline_;
};

// The 4015 report must come before the subscription. The untyped overload shows the view on the
// big stream but subscribes without naming a type.
TEST_F(PipelineRemoteVideoTest, StartRemoteViewGivesTheViewThenSubscribes) {
  struct Case {
    bool typed;
    StreamType type;
    const char* subscribe;
    const char* consumer_name;
  };
  const Case kCases[] = {
      {true, kBig, "Subscribe bob 2 1", "[uid:bob][type:BigStream]"},
      {true, kSub, "Subscribe bob 7 1", "[uid:bob][type:SubStream]"},
      {false, kBig, "Subscribe bob none 1", "[uid:bob][type:BigStream]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subscribe);
    // Lines from earlier cases stay in the engine, so only those added after this point are
    // compared.
    const size_t lines = Lines().size();
    if (c.typed)
      pipeline_->StartRemoteView("bob", c.type, View());
    else
      pipeline_->StartRemoteView("bob", View());
    Sync();
    const std::vector<std::string> all = Lines();
    EXPECT_EQ((std::vector<std::string>{"report 4015 bob 1", c.subscribe}),
              std::vector<std::string>(all.begin() + lines, all.end()));
    bool shown = false;
    for (const auto& consumer : consumers_.made()) {
      if (consumer->name() == c.consumer_name)
        shown = consumer->calls().back() == "SetDisplayView view=1";
    }
    EXPECT_TRUE(shown);
  }
  // The small stream is the big one's stream.
  pipeline_->StartRemoteView("bob", kSmall, View());
  Sync();
  // Four starts made only two consumers, one for big and one for sub: the untyped and the small
  // view reuse the big stream's. The small subscription still goes out under its own number, 3.
  EXPECT_EQ(2u, consumers_.made().size());
  EXPECT_EQ("Subscribe bob 3 1", Lines().back());
}

TEST_F(PipelineRemoteVideoTest, EmptyUserIdIsAnErrorOfTheOperation) {
  struct Case {
    std::function<void(Pipeline*)> call;
    const char* error;  // null: none
  };
  const Case kCases[] = {
      {[](Pipeline* p) { p->StartRemoteView("", kBig, View()); },
       "StartRemoteView"},
      {[](Pipeline* p) { p->StartRemoteView("", View()); }, "StartRemoteView"},
      {[](Pipeline* p) { p->UpdateRemoteView("", kBig, View()); },
       "UpdateRemoteView"},
      {[](Pipeline* p) { p->StopRemoteView("", kSub, true); },
       "StopRemoteView"},
      {[](Pipeline* p) { p->StopRemoteView("", false); }, "StopRemoteView"},
      // The stream type is checked first here, the user id first there.
      {[](Pipeline* p) { p->StartRemoteView("", kCustom, View()); }, nullptr},
      {[](Pipeline* p) { p->UpdateRemoteView("", kCustom, View()); },
       "UpdateRemoteView"},
      {[](Pipeline* p) { p->StopRemoteView("", kCustom, true); },
       "StopRemoteView"},
      {[](Pipeline* p) { p->UpdateRemoteView("bob", kCustom, View()); },
       nullptr},
  };
  for (const Case& c : kCases) {
    client_->seen.clear();
    c.call(pipeline_.get());
    Sync();
    if (c.error) {
      // The operation's name is put into the message, for example "[API][StopRemoteView]:invalid
      // param user_id", so the client can tell which call was refused.
      EXPECT_EQ(std::vector<std::string>{std::string("OnError code=-2 "
                                                     "message=[API][") +
                                         c.error + "]:invalid param user_id"},
                client_->seen);
    } else {
      // The streamed text is evaluated only when the check fails, and then the list has a first
      // element.
      EXPECT_TRUE(client_->seen.empty()) << client_->seen.front();
    }
  }
  // None of the calls, not even the one with a valid user and the custom type, may subscribe,
  // report or make a consumer.
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(consumers_.made().empty());
}

// Without a stream type the stop applies to the big stream: it unsubscribes 2, although only the
// sub stream was started. The sub stream keeps both its subscription and its view, even with view
// removal asked for.
TEST_F(PipelineRemoteVideoTest, TwoArgumentStopLeavesTheSubViewInPlace) {
  pipeline_->StartRemoteView("bob", kSub, View());
  pipeline_->StopRemoteView("bob", true);
  Sync();
  EXPECT_EQ(
      (std::vector<std::string>{"report 4015 bob 1", "Subscribe bob 7 1",
                                "report 4015 bob 0", "Unsubscribe bob 2 1"}),
      Lines());
  ASSERT_EQ(1u, consumers_.made().size());
  EXPECT_EQ("SetDisplayView view=1", consumers_.last()->calls().back());
}

TEST_F(PipelineRemoteVideoTest, StopAllWalksTheOnlineUsersBigThenSub) {
  // StopAllRemoteView takes its users from the online list, so bob has to be online before it can
  // stop him.
  Online({"bob"});
  pipeline_->StartRemoteView("bob", kBig, View());
  Sync();
  // The second round finds the streams already stopped and still expects the same four lines; only
  // the view's removal differs.
  for (bool remove_view : {false, true}) {
    SCOPED_TRACE(remove_view);
    const size_t lines = Lines().size();
    pipeline_->StopAllRemoteView(remove_view);
    Sync();
    const std::vector<std::string> all = Lines();
    EXPECT_EQ(
        (std::vector<std::string>{"report 4015 bob 0", "Unsubscribe bob 2 1",
                                  "report 4015 bob 0", "Unsubscribe bob 7 1"}),
        std::vector<std::string>(all.begin() + lines, all.end()));
    // Only the existing stream's view goes, and no stream is made.
    ASSERT_EQ(1u, consumers_.made().size());
    // When the view is kept, the consumer's last call is still the one that set it at the start.
    EXPECT_EQ(remove_view ? "SetDisplayView view=0" : "SetDisplayView view=1",
              consumers_.last()->calls().back());
  }
  // Each StopAllRemoteView files a single 313 point; the stops it makes per stream file none of
  // their own.
  EXPECT_EQ((std::vector<std::string>{"40001 313", "40001 313"}), Points());
}

// The last number in the subscription lines is 0 here, where the view operations send 1. Muting
// the custom type files its 310 point but goes no further, so three calls give three points and
// only two pairs of lines.
TEST_F(PipelineRemoteVideoTest, MuteOneReportsAndChangesTheSubscription) {
  pipeline_->MuteRemoteVideoStream("bob", kSmall, true);
  pipeline_->MuteRemoteVideoStream("bob", kSmall, false);
  pipeline_->MuteRemoteVideoStream("bob", kCustom, true);
  Sync();
  EXPECT_EQ(
      (std::vector<std::string>{"report 4014 bob 1", "Unsubscribe bob 3 0",
                                "report 4014 bob 0", "Subscribe bob 3 0"}),
      Lines());
  EXPECT_TRUE(consumers_.made().empty());
  EXPECT_EQ((std::vector<std::string>{"40001 310", "40001 310", "40001 310"}),
            Points());
}

// A view started while everything is muted still sends its own subscription. Lifting the mute then
// sends one subscription for the whole media type, not one per user.
TEST_F(PipelineRemoteVideoTest, MuteAllReachesTheEngineAndLaterStreams) {
  pipeline_->MuteAllRemoteVideoStreams(true);
  pipeline_->StartRemoteView("bob", kBig, View());
  pipeline_->MuteAllRemoteVideoStreams(false);
  Sync();
  EXPECT_EQ(
      (std::vector<std::string>{"Unsubscribe media=1", "report 4015 bob 1",
                                "Subscribe bob 2 1", "Subscribe media=1"}),
      Lines());
  EXPECT_EQ((std::vector<std::string>{"40001 314", "40001 314"}), Points());
}

TEST_F(PipelineRemoteVideoTest, PreferencesOfBigAndSmallOnly) {
  // Eight calls must give four lines: big and small pass through as 2 and 3, while sub and custom
  // are dropped without a trace at the engine.
  for (StreamType type : {kBig, kSmall, kSub, kCustom}) {
    pipeline_->SetPriorRemoteVideoStreamType(type);
    pipeline_->SetRemoteVideoStreamType("bob", type);
  }
  Sync();
  EXPECT_EQ(
      (std::vector<std::string>{
          "SetPreferredRemoteVideo 2", "SetUserPreferredRemoteVideo bob 2",
          "SetPreferredRemoteVideo 3", "SetUserPreferredRemoteVideo bob 3"}),
      Lines());
}

// No user "nobody" has come online, yet the settings must not be lost: each call makes the stream
// it names. The first two share the big stream's consumer, the third makes the sub stream's, and
// the custom type makes none.
TEST_F(PipelineRemoteVideoTest, RenderSettingsMakeTheStreamBeforeItsChannel) {
  video::RenderParams params;
  params.render_mode = video::kFillModeFit;
  pipeline_->SetRemoteRenderParams("nobody", kBig, params);
  pipeline_->EnableBackgroundDecoding("nobody", kBig, true);
  pipeline_->UpdateRemoteView("nobody", kSub, View());
  pipeline_->SetRemoteRenderParams("nobody", kCustom, params);
  Sync();
  ASSERT_EQ(2u, consumers_.made().size());
  // Settings arrive in call order, so the render mode is the call before last and background
  // decoding the last one.
  EXPECT_EQ("SetRenderParams render_mode=1",
            consumers_.made()[0]->calls().end()[-2]);
  EXPECT_EQ("EnableBackgroundDecoding enable=1",
            consumers_.made()[0]->calls().back());
  EXPECT_EQ("SetDisplayView view=1", consumers_.made()[1]->calls().back());
  // Render settings and a view update must not subscribe by themselves.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(PipelineRemoteVideoTest, SnapshotsAlwaysAnswer) {
  struct Case {
    const char* user;
    StreamType type;
    const char* answer;
    bool asks_consumer;
  };
  const Case kCases[] = {
      {"bob", kBig, "empty", true},
      {"bob", kSmall, "empty", true},
      // The local video's: the local streams answer.
      {"", kSmall, "empty", false},
      // No stream of that type: answered with no image, not dropped.
      {"bob", kCustom, "empty", false},
      {"", static_cast<StreamType>(7), "empty", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + std::to_string(c.type));
    const size_t before = Snapshots();
    // Starts empty, so a callback that is dropped leaves "" and fails against the expected
    // "empty".
    std::string answer;
    pipeline_->SnapshotVideo(c.user, c.type, video::kSnapshotSourceTypeView,
                             Answer(&answer));
    Sync();
    EXPECT_EQ(c.answer, answer);
    // Only requests for bob's big and small streams may reach a consumer, and each must add
    // exactly one call.
    EXPECT_EQ(c.asks_consumer ? before + 1 : before, Snapshots());
  }
}

TEST_F(PipelineRemoteVideoTest, SnapshotAfterThePipelineWentIsAnswered) {
  mav_base::WaitableEvent go;
  // Ownership moves to the task below, which leaves pipeline_ null so that TearDown() does not
  // delete the pipeline again.
  Pipeline* pipeline = pipeline_.release();
  runner_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](mav_base::WaitableEvent* go, Pipeline* pipeline) {
                       // Holds the runner until the snapshot is queued behind this task. The
                       // pipeline is therefore still alive while SnapshotVideo() is called, and
                       // gone when the queued work runs.
                       go->Wait();
                       delete pipeline;
                     },
                     &go, pipeline));
  std::string answer;
  pipeline->SnapshotVideo("bob", kBig, video::kSnapshotSourceTypeStream,
                          Answer(&answer));
  // Must come after the SnapshotVideo() call; signalling earlier would let the runner delete the
  // pipeline while the test thread is still using it.
  go.Signal();
  Sync();
  // The work finds no pipeline but must still run the callback, with a handle that holds no image,
  // so that the caller is not left waiting.
  EXPECT_EQ("empty", answer);
}

}  // namespace
}  // namespace pipeline_remote_video_test
}  // namespace vexa
}  // namespace mavel
