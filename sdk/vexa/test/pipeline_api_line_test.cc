#include "sdk/vexa/pipeline_api_line.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/vexa/pipeline_interface.h"

namespace mavel {
namespace vexa {
namespace pipeline_api_line_test {
namespace {

using internal::VexaRoleType;
using internal::VexaVideoStreamType;

TEST(PipelineApiLineTest, PrintsTheFormsOfEachFieldKind) {
  struct Case {
    PipelineApiLine line;
    const char* expected;
  };
  const void* view = reinterpret_cast<const void*>(uintptr_t{0xbeef});
  const Case kCases[] = {
      {PipelineApiLine("StopLocalPreview"), "vexa_api: StopLocalPreview "},
      {std::move(PipelineApiLine("MuteLocalVideo")
                     .AddStreamType("stream_type",
                                    internal::kVexaVideoStreamTypeSmall)
                     .AddBool("mute", true)),
       "vexa_api: MuteLocalVideo [stream_type:SmallStream|mute:True]"},
      {std::move(
           PipelineApiLine("StartRemoteView")
               .Add("user_id", "bob")
               .AddStreamType("stream_type", internal::kVexaVideoStreamTypeSub)
               .AddAddress("view", view)),
       "vexa_api: StartRemoteView "
       "[user_id:bob|stream_type:SubStream|view:0x0000beef]"},
      {std::move(PipelineApiLine("SwitchRole")
                     .AddRole("role", internal::kVexaRoleAudience)),
       "vexa_api: SwitchRole [role:Audience]"},
      {std::move(PipelineApiLine("SwitchRole")
                     .AddRole("role", static_cast<VexaRoleType>(7))),
       "vexa_api: SwitchRole [role:7]"},
      {std::move(PipelineApiLine("MuteLocalVideo")
                     .AddStreamType("stream_type",
                                    static_cast<VexaVideoStreamType>(5))
                     .AddBool("mute", false)),
       "vexa_api: MuteLocalVideo [stream_type:5|mute:False]"},
      {std::move(PipelineApiLine("SetAudioCaptureVolume")
                     .AddInt("volume", -3)
                     .Add("note", "")),
       "vexa_api: SetAudioCaptureVolume [volume:-3|note:]"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.line.ToString());
}

TEST(PipelineApiLineTest, KeyPathPointCarriesTheApiId) {
  struct Case {
    PipelineApiId id;
    int64_t code;
    std::string text;
  };
  const Case kCases[] = {
      {kApiIdEnterRoom, 200, ""},
      {kApiIdExitRoomSync, 202, ""},
      {kApiIdSwitchRoleWithPrivateMapKey, 210, ""},
      {kApiIdSetNetworkQosParam, 306, "2"},
      {kApiIdStartLocalAudio, 400, "3"},
      {kApiIdStopPublishMediaStream, 507, ""},
      {kApiIdEnableVideoCustomRender, 1010, ""},
      {kApiIdSetAudioQuality, 6200, "1"},
      {kApiIdSetSystemVolumeType, 6826, ""},
  };
  for (const auto& c : kCases) {
    ::vexa::KeyPathPoint point = ApiCallKeyPathPoint(c.id, c.text);
    EXPECT_EQ(kApiCallKeyPathEvent, point.event);
    EXPECT_EQ(c.code, point.code);
    EXPECT_EQ(c.text, point.message);
  }
}

TEST(PipelineApiLineTest, OnlyTheThreeVideoStreamsAreValid) {
  struct Case {
    int32_t type;
    bool valid;
  };
  const Case kCases[] = {{-1, false}, {0, true},  {1, true},
                         {2, true},   {3, false}, {4, false}};
  for (const auto& c : kCases) {
    auto type = static_cast<VexaVideoStreamType>(c.type);
    EXPECT_EQ(c.valid, IsValidVideoStreamType(type)) << c.type;
  }
  EXPECT_EQ("VexaPipeline[API] stream_type = 3 is illegal value ",
            IllegalStreamTypeText("VexaPipeline[API]",
                                  internal::kVexaVideoStreamTypeCustom));
}

// An owner of work on a runner, as the pipeline is.
class Worker {
 public:
  void Note(const std::string& text) { log.push_back(text); }
  mav_base::WeakPtr<Worker> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

  std::vector<std::string> log;

 private:
  mav_base::WeakPtrFactory<Worker> weak_factory_{this};
};

void Flush(mav_base::Thread& runner) {
  mav_base::WaitableEvent done;
  runner.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                    mav_base::Unretained(&done)));
  done.Wait();
}

TEST(RunOrPostToRunnerTest, RunsAtOnceOnTheRunnerAndLaterFromElsewhere) {
  mav_base::Thread runner("pipeline_test");
  ASSERT_TRUE(runner.Start());
  auto worker = std::make_unique<Worker>();
  mav_base::WaitableEvent hold;
  // Keep the runner busy so that work posted from here cannot run yet.
  runner.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&hold)));
  RunOrPostToRunner(*runner.task_runner(), FROM_HERE,
                    mav_base::BindOnce(&Worker::Note, worker->GetWeakPtr(),
                                       std::string("posted")));
  runner.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](Worker* worker, mav_base::SequencedTaskRunner* r) {
            RunOrPostToRunner(
                *r, FROM_HERE,
                mav_base::BindOnce(&Worker::Note, worker->GetWeakPtr(),
                                   std::string("inline")));
            worker->Note("after inline");
          },
          worker.get(), runner.task_runner().get()));
  EXPECT_TRUE(worker->log.empty());
  hold.Signal();
  Flush(runner);
  EXPECT_EQ((std::vector<std::string>{"posted", "inline", "after inline"}),
            worker->log);
  runner.Stop();
}

TEST(RunOrPostToRunnerTest, DropsWorkWhoseOwnerIsGone) {
  mav_base::Thread runner("pipeline_test");
  ASSERT_TRUE(runner.Start());
  auto worker = std::make_unique<Worker>();
  mav_base::WaitableEvent hold;
  runner.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                    mav_base::Unretained(&hold)));
  // The owner's deletion is already queued on the runner when the work is;
  // a dropped task touches nothing (ASan would see a use after free).
  mav_base::WeakPtr<Worker> weak = worker->GetWeakPtr();
  runner.task_runner()->DeleteSoon(FROM_HERE, worker.release());
  RunOrPostToRunner(
      *runner.task_runner(), FROM_HERE,
      mav_base::BindOnce(&Worker::Note, weak, std::string("dropped")));
  hold.Signal();
  Flush(runner);
  runner.Stop();
}

}  // namespace
}  // namespace pipeline_api_line_test
}  // namespace vexa
}  // namespace mavel
