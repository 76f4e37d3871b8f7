#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace mixed_transcoding_manager_test {
namespace {

class RecordingClient : public MixedTranscodingManager::Client {
 public:
  void RequestStartMixedTranscoding(const MixedTranscodingConfig& config,
                                    const std::string& session_id,
                                    bool is_new_stream) override {
    calls.push_back("start " + session_id + " new=" +
                    std::to_string(is_new_stream) +
                    " users=" + std::to_string(config.users.size()));
  }
  void RequestStopMixedTranscoding(const std::string& session_id,
                                   bool is_new_stream) override {
    calls.push_back("stop " + session_id + " new=" +
                    std::to_string(is_new_stream));
  }
  void OnMixedTranscodingResult(bool is_start,
                                int32_t code,
                                const std::string& message) override {
    calls.push_back(std::string("result ") + (is_start ? "start" : "stop") +
                    " " + std::to_string(code) + " " + message);
  }
  std::vector<std::string> Take() { return std::move(calls); }
  std::vector<std::string> calls;
};

MixedTranscodingConfig Manual(const std::string& stream_id = "") {
  MixedTranscodingConfig c;
  c.app_id = 1400000001;
  c.biz_id = 3891;
  c.width = 640;
  c.height = 360;
  c.stream_id = stream_id;
  MixedUserConfig u;
  u.user_id = "alice";
  u.width = 320;
  u.height = 180;
  c.users.push_back(u);
  return c;
}

class MixedTranscodingManagerTest : public ::testing::Test {
 protected:
  MixedTranscodingManagerTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        manager_(std::make_unique<MixedTranscodingManager>(&client_, nullptr,
                                                           runner_)) {
    manager_->SetUserInfo(1400000001, "8001", "alice", "sig", "key");
  }
  void Answer(bool start, MixedTranscodingErrorCode code,
              const std::string& message = "m") {
    manager_->ProcessMixedTranscodingResponse(start, code, message);
    runner_->RunUntilIdle();
  }
  std::string Main() const { return manager_->GetMcuSessionId(2); }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  RecordingClient client_;
  std::unique_ptr<MixedTranscodingManager> manager_;
};

using Calls = std::vector<std::string>;

TEST_F(MixedTranscodingManagerTest, QueuesOneRequestAtATime) {
  manager_->StartMixedTranscoding(Manual());
  manager_->StartMixedTranscoding(Manual());
  EXPECT_EQ(client_.Take(), Calls({"start " + Main() + " new=0 users=1"}));
  Answer(true, kMixedTranscodingOk);
  // The second start runs; only its result is reported.
  EXPECT_EQ(client_.Take(), Calls({"start " + Main() + " new=0 users=1"}));
  manager_->StopMixedTranscoding();
  Answer(true, kMixedTranscodingOk);
  EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"}));
  Answer(false, kMixedTranscodingOk);
  EXPECT_EQ(client_.Take(), Calls({"result stop 0 OK."}));
  manager_->StopMixedTranscoding();  // Already not wanted: nothing.
  EXPECT_TRUE(client_.Take().empty());
  // Wanted again but the start fails: a stop is refused with -4.
  manager_->StartMixedTranscoding(Manual());
  Answer(true, kMixedTranscodingNotAnchor, "You are not an anchor role");
  manager_->StopMixedTranscoding();
  EXPECT_EQ(client_.Take(),
            Calls({"start " + Main() + " new=0 users=1",
                   "result start -4 You are not an anchor role",
                   "result stop -4 No use to StopMixedTranscoding. because it "
                   "has been done last time"}));
}

TEST_F(MixedTranscodingManagerTest, MapsResultCodes) {
  struct Case {
    MixedTranscodingErrorCode code;
    int32_t reported;
  } kCases[] = {{kMixedTranscodingOk, 0},
                {kMixedTranscodingInvalidParams, -2},
                {kMixedTranscodingNotAnchor, -4},
                {kMixedTranscodingServerError, -3324},
                {kMixedTranscodingTimeout, -3322}};
  for (const Case& c : kCases) {
    manager_->StartMixedTranscoding(Manual());
    client_.Take();
    Answer(true, c.code, "x");
    EXPECT_EQ(client_.Take(),
              Calls({"result start " + std::to_string(c.reported) + " " +
                     (c.code == kMixedTranscodingOk ? "OK." : "x")}));
  }
}

TEST_F(MixedTranscodingManagerTest, RetriesEveryTwoSecondsUntilInRoom) {
  manager_->StopMixedTranscoding();  // Before any start: the main session.
  EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"}));
  Answer(false, kMixedTranscodingNotInRoom, "You haven't joined room.");
  EXPECT_TRUE(client_.Take().empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1999));
  EXPECT_TRUE(client_.Take().empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"}));
  Answer(false, kMixedTranscodingNotInRoom, "You haven't joined room.");
  // A start asked for meanwhile waits behind the retried stop.
  manager_->StartMixedTranscoding(Manual());
  EXPECT_TRUE(client_.Take().empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(2));
  EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"}));
  Answer(false, kMixedTranscodingOk);
  EXPECT_EQ(client_.Take(), Calls({"start " + Main() + " new=0 users=1"}));
}

TEST_F(MixedTranscodingManagerTest, RestartsAMixWhoseSessionChanges) {
  manager_->StartMixedTranscoding(Manual());
  Answer(true, kMixedTranscodingOk);
  client_.Take();
  // Its own output stream: a new session, a stop first.
  manager_->StartMixedTranscoding(Manual("mine"));
  EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"}));
  Answer(false, kMixedTranscodingOk);
  EXPECT_EQ(client_.Take(), Calls({"start mine new=1 users=1"}));
  Answer(true, kMixedTranscodingOk);
  EXPECT_EQ(client_.Take(), Calls({"result start 0 OK."}));
  // Still wanted: the application's stop is sent.
  manager_->StopMixedTranscoding();
  EXPECT_EQ(client_.Take(), Calls({"stop mine new=1"}));
}

TEST_F(MixedTranscodingManagerTest, GivesUpStoppingAfterFiveRestartStops) {
  manager_->StartMixedTranscoding(Manual());
  manager_->StartMixedTranscoding(Manual("other"));
  client_.Take();
  Answer(true, kMixedTranscodingOk);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(client_.Take(), Calls({"stop " + Main() + " new=0"})) << i;
    Answer(false, kMixedTranscodingNotAnchor);
  }
  EXPECT_EQ(client_.Take(), Calls({"start other new=1 users=1"}));
}

TEST_F(MixedTranscodingManagerTest, RefusesLayoutsOutsideTheCanvas) {
  MixedTranscodingConfig c = Manual();
  c.users[0].x = 1;
  c.users[0].width = 0xFFFFFFFF;  // Wraps to 0 in 32 bits.
  manager_->StartMixedTranscoding(c);
  runner_->RunUntilIdle();
  EXPECT_EQ(client_.Take(),
            Calls({"result start -2 Layout param error, mix user:alice, "
                   "rect(1,0,-1,180), out video resolution(640*360)"}));
  struct Case {
    uint32_t x, y, w, h;
    bool ok;
  } kCases[] = {{0, 0, 640, 360, true},   {320, 180, 320, 180, true},
                {641, 0, 0, 0, false},    {0, 0, 641, 1, false},
                {0, 1, 1, 360, false},    {1, 0, 0xFFFFFFFF, 1, false},
                {0, 5, 1, 0xFFFFFFFB, false}};
  for (const Case& k : kCases) {
    c.users[0].x = k.x;
    c.users[0].y = k.y;
    c.users[0].width = k.w;
    c.users[0].height = k.h;
    std::string error;
    EXPECT_EQ(MixedTranscodingManager::IsMixedTranscodingConfigValid(c, &error),
              k.ok)
        << k.x << "," << k.y << "," << k.w << "," << k.h;
  }
}

TEST_F(MixedTranscodingManagerTest, DropsResultsAfterDestruction) {
  manager_->StartMixedTranscoding(Manual());
  client_.Take();
  manager_->ProcessMixedTranscodingResponse(true, kMixedTranscodingOk, "");
  manager_.reset();
  runner_->RunUntilIdle();
  EXPECT_TRUE(client_.Take().empty());
}

TEST_F(MixedTranscodingManagerTest, AutomaticModesRerunOnRoomChanges) {
  MixedTranscodingConfig c = Manual();
  c.mixed_mode = kMixedModePureAudio;
  manager_->SetLocalMediaState(kMediaStateAudio);
  manager_->StartMixedTranscoding(c);
  Answer(true, kMixedTranscodingOk);
  client_.Take();
  UserInfo bob;
  bob.tinyid = 7;
  bob.user_id = "bob";
  bob.media_state = kMediaStateAudio;
  manager_->SetRemoteUserInfo({bob});
  EXPECT_EQ(client_.Take(), Calls({"start " + Main() + " new=0 users=2"}));
  Answer(true, kMixedTranscodingOk);
  client_.Take();
  manager_->SetRemoteUserInfo({bob});  // Unchanged: nothing.
  EXPECT_TRUE(client_.Take().empty());
}

TEST(MixedTranscodingTemplateTest, TrimsTheAutomaticModes) {
  MixedTranscodingTemplate t;
  MixedTranscodingUserInfo id;
  id.room_id = "8001";
  id.user_id = "alice";
  t.SetUserInfo(id);
  UserInfo bob, carol;
  bob.user_id = "bob";
  bob.media_state = kMediaStateAudio | kMediaStateMainVideo;
  carol.user_id = "carol";
  carol.media_state = kMediaStateMainVideo;
  t.SetRemoteUserInfo({bob, carol});

  MixedTranscodingConfig c;
  c.width = 1280;
  c.height = 720;
  c.mixed_mode = kMixedModePureAudio;
  t.SetLocalMediaState(kMediaStateAudio);
  MixedTranscodingConfig out = t.TrimMixedTranscodingConfig(c);
  ASSERT_EQ(out.users.size(), 2u);
  EXPECT_EQ(out.users[0].user_type, kUserTypeLocal);
  EXPECT_EQ(out.users[1].user_id, "bob");
  EXPECT_EQ(out.users[1].layer, 2u);
  EXPECT_EQ(out.users[1].input_type, kMixedInputTypePureAudio);
  EXPECT_EQ(out.video_bitrate, 0u);

  c.mixed_mode = kMixedModeScreenShare;
  t.SetLocalMediaState(kMediaStateAudio | kMediaStateSubVideo);
  out = t.TrimMixedTranscodingConfig(c);
  ASSERT_EQ(out.users.size(), 3u);
  EXPECT_EQ(out.users[0].stream_type, kStreamTypeSubVideo);
  EXPECT_EQ(out.users[0].input_type, kMixedInputTypeAudioVideo);
  EXPECT_EQ(out.users[0].width, 1280u);
  EXPECT_EQ(out.users[1].user_id, "alice");
  EXPECT_EQ(out.users[1].input_type, kMixedInputTypePureAudio);
  EXPECT_EQ(out.users[2].user_id, "bob");
  EXPECT_EQ(out.video_bitrate, 1632u);

  c.mixed_mode = kMixedModePreset;
  auto entry = [](const char* id, uint32_t x) {
    MixedUserConfig u;
    u.user_id = id;
    u.x = x;
    u.width = 10;
    u.height = 10;
    return u;
  };
  MixedUserConfig mark = entry("", 99);
  mark.input_type = kMixedInputTypeWaterMark;
  mark.image = "http://mark";
  c.users = {entry(MixedTranscodingTemplate::kLocalMainPlaceholder, 1),
             entry(MixedTranscodingTemplate::kLocalSubPlaceholder, 2),
             entry(MixedTranscodingTemplate::kRemotePlaceholder, 3),
             entry(MixedTranscodingTemplate::kRemotePlaceholder, 4), mark};
  t.SetLocalMediaState(0);
  t.SetRemoteUserInfo({carol});
  out = t.TrimMixedTranscodingConfig(c);
  ASSERT_EQ(out.users.size(), 2u);
  EXPECT_EQ(out.users[0].user_id, "carol");
  EXPECT_EQ(out.users[0].x, 3u);
  EXPECT_EQ(out.users[0].layer, 0u);
  EXPECT_EQ(out.users[0].input_type, kMixedInputTypeAudioVideo);
  EXPECT_EQ(out.users[1].input_type, kMixedInputTypeWaterMark);
  EXPECT_EQ(out.users[1].image, "http://mark");
  EXPECT_EQ(out.users[1].layer, 1u);

  t.SetLocalMediaState(kMediaStateMainVideo | kMediaStateSubVideo);
  out = t.TrimMixedTranscodingConfig(c);
  ASSERT_EQ(out.users.size(), 4u);
  EXPECT_EQ(out.users[0].input_type, kMixedInputTypeAudioVideo);
  EXPECT_EQ(out.users[1].stream_type, kStreamTypeSubVideo);
  EXPECT_EQ(out.users[1].input_type, kMixedInputTypePureVideo);
}

}  // namespace
}  // namespace mixed_transcoding_manager_test
}  // namespace vexa
