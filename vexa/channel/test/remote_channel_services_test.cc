/*
 * Checks the settings and services that RemoteChannelManager passes on to its channels: cache
 * limits, NetEQ parameters, video limits, SEI payload types, the ARQ timer, audio selection and
 * volume levels. Some tests run text commands through RemoteSubsScript and compare the lines it
 * prints. Others put RecordingChannel objects directly into the script's manager and look at the
 * calls that reach them. Steps within a test share one manager, so the tables depend on their
 * order and many expected values are running totals.
 */
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "testing/remote_subs/remote_subs_script.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_channel_manager.h"

namespace vexa {
namespace remote_channel_services_test {
namespace {

using mav_testing::RemoteSubsScript;

// A channel that records what the services give it and has ARQ work on
// demand.
class RecordingChannel : public RemoteChannelBase {
 public:
  RecordingChannel(RemoteChannelManager* manager,
                   const internal::InnerChannelId& id,
                   const mav_base::TickClock* clock)
      : RemoteChannelBase(manager, id, nullptr, clock) {}

  bool NeedProcessArq() override { return arq_work; }
  void ProcessArq() override { ++arq_runs; }
  // A single type is stored as a set of one, so tests can compare both setters' calls in the same
  // way.
  void SetSeiPayloadType(int type) override {
    sei_calls.push_back({static_cast<uint8_t>(type)});
  }
  void SetAllSeiPayloadType(const std::set<uint8_t>& types) override {
    sei_calls.push_back(types);
  }
  void SetNetEQParams(const NetEQParams& params) override { ++neteq_calls; }
  // Both limits go into one list as text, which records the order of the calls along with their
  // values.
  void SetBlockJudgmentTime(uint32_t ms) override {
    limits.push_back("freeze=" + std::to_string(ms));
  }
  void SetAVSyncMaxMs(uint32_t ms) override {
    limits.push_back("sync=" + std::to_string(ms));
  }

  bool arq_work = false;
  int arq_runs = 0;
  int neteq_calls = 0;
  std::vector<std::set<uint8_t>> sei_calls;
  std::vector<std::string> limits;

 private:
  // Private because the object is reference counted: it is released through scoped_refptr and
  // cannot be placed on the stack or deleted directly.
  ~RecordingChannel() override = default;
};

class RemoteChannelServicesTest : public testing::Test {
 protected:
  // Inserts a channel without any packet being received. The returned reference lets a test go on
  // reading the counters even after the manager has dropped the channel.
  scoped_refptr<RecordingChannel> AddFake(uint64_t tinyid, StreamType type) {
    auto channel = mav_base::MakeRefCounted<RecordingChannel>(
        script_.manager(), internal::InnerChannelId(tinyid, type, "u"),
        script_.runner()->clock());
    script_.manager()->AddChannelForTesting(channel);
    return channel;
  }
  // ASSERT_TRUE needs a void function and returns only from this helper. A script error therefore
  // marks the test as failed, but the caller carries on with its next line.
  void Run(const std::string& text) {
    std::string error;
    ASSERT_TRUE(script_.Run(text, &error)) << error;
  }
  bool Printed(const std::string& line) const {
    for (const std::string& l : script_.lines()) {
      if (l == line)
        return true;
    }
    return false;
  }

  RemoteSubsScript script_;
};

// Three sources of limits compete. Chorus wins while it is on (20 to 100), then the application's
// pair if both values are set, then the limits of the current role (300 to 1600 for role 20, at
// first 700 to 2500 for role 21). The server values 500 and 2000 replace those of role 21 only, so
// going back to role 20 gives 300 and 1600 again.
TEST_F(RemoteChannelServicesTest, CacheLimitsByChorusApplicationAndRole) {
  struct Step {
    const char* line;
    const char* printed;  // the channel's new limits, or null: unchanged
  };
  // The setting made at 50 prints nothing because chorus hides it, but it is kept: turning chorus
  // off at 60 brings out 120 and 800, not the earlier 100 and 900.
  const Step kSteps[] = {
      // The anchor's built-in limits on add.
      {"10 av enter 5:alice:8", "t=10 cache alice 1 min=300 max=1600"},
      {"20 role 21", "t=20 cache alice 1 min=700 max=2500"},
      {"30 cache 100 900", "t=30 cache alice 1 min=100 max=900"},
      // Chorus limits over the application's.
      {"40 chorus 1", "t=40 cache alice 1 min=20 max=100"},
      {"50 cache 120 800", nullptr},
      // The application's again with chorus off.
      {"60 chorus 0", "t=60 cache alice 1 min=120 max=800"},
      // Half a setting leaves the role's limits in force.
      {"70 cache -1 800", "t=70 cache alice 1 min=700 max=2500"},
      {"80 play min_cache_audience=500 max_cache_audience=2000",
       "t=80 cache alice 1 min=500 max=2000"},
      {"90 role 20", "t=90 cache alice 1 min=300 max=1600"},
  };
  Run("0 mode auto\n0 host enter 5:alice\n");
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.line);
    // The script's output accumulates over the runs, so only lines from this index on belong to
    // the current step.
    const size_t before = script_.lines().size();
    Run(s.line);
    std::vector<std::string> cache_lines;
    for (size_t i = before; i < script_.lines().size(); ++i) {
      if (script_.lines()[i].find(" cache ") != std::string::npos)
        cache_lines.push_back(script_.lines()[i]);
    }
    if (s.printed) {
      // Exactly one line is wanted, so applying the same limits twice would fail as well.
      ASSERT_EQ(1u, cache_lines.size());
      EXPECT_EQ(s.printed, cache_lines[0]);
    } else {
      EXPECT_TRUE(cache_lines.empty());
    }
  }
  // The server's jitter values reach the stored params.
  Run("100 play max_loading=600 low_latency_packet_receive_jitter=30 "
      "max_cache_chorus_by_packet_receive_jitter=150");
  // The stored fields are not named after the server's keys: max_loading ends up in fourth_cache,
  // and max_cache_chorus_by_packet_receive_jitter in third_cache.
  EXPECT_EQ(600, script_.manager()->cache_params().fourth_cache);
  EXPECT_EQ(30, script_.manager()->cache_params().chorus_jitter_limit);
  EXPECT_EQ(150, script_.manager()->cache_params().third_cache);
}

TEST_F(RemoteChannelServicesTest, NetEqOnlyWhenItsFirstValueIsSet) {
  scoped_refptr<RecordingChannel> audio = AddFake(5, kStreamTypeAudio);
  scoped_refptr<RecordingChannel> video = AddFake(5, kStreamTypeBigVideo);
  struct Case {
    int32_t expired_duration;
    int audio_calls;
  };
  // Calls add up over the cases. -1 counts as unset and sends nothing, even after 200 was applied,
  // while 0 is a real value and raises the total to 2.
  const Case kCases[] = {{-1, 0}, {200, 1}, {-1, 1}, {0, 2}};
  for (const Case& c : kCases) {
    NetEQParams params;
    params.expired_duration = c.expired_duration;
    script_.manager()->SetNetEQParams(params);
    EXPECT_EQ(c.audio_calls, audio->neteq_calls) << c.expired_duration;
    // The video channel has the same tinyid as the audio one, so it is the stream type that keeps
    // the parameters away from it.
    EXPECT_EQ(0, video->neteq_calls);
  }
}

// The server's video part gives every video channel its freeze limit and
// A/V sync limit; audio channels and a configuration without a video part
// give nothing.
TEST_F(RemoteChannelServicesTest, ServerVideoLimitsReachVideoChannels) {
  scoped_refptr<RecordingChannel> audio = AddFake(5, kStreamTypeAudio);
  scoped_refptr<RecordingChannel> big = AddFake(5, kStreamTypeBigVideo);
  scoped_refptr<RecordingChannel> sub = AddFake(6, kStreamTypeSubVideo);
  struct Step {
    const char* name;
    bool video_part;
    int32_t freeze;
    int32_t sync;
    std::vector<std::string> want;
  };
  const Step kSteps[] = {
      {"no video part", false, 0, 0, {}},
      {"defaults", true, 600, 600, {"freeze=600", "sync=600"}},
      {"server values", true, 900, 800, {"freeze=900", "sync=800"}},
      {"negative is none", true, -1, -5, {"freeze=0", "sync=0"}},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    // Cleared for each step, so a step that should send nothing cannot pass or fail on the calls
    // of an earlier one.
    big->limits.clear();
    sub->limits.clear();
    VexaServerConfig config;
    // Without this block config.video stays unset, which is different from a video part with
    // zeros: the first step expects no calls, while the negative values are still delivered, as 0.
    if (s.video_part) {
      mavel::ServerVideoConfig video;
      video.freeze_delimit = s.freeze;
      video.adjust_audio_jitter_buffer_cache_threshold_ms = s.sync;
      config.video = video;
    }
    script_.manager()->OnServerConfig(config);
    // Comparing whole vectors also fixes the order: the freeze limit first, then the sync limit.
    EXPECT_EQ(s.want, big->limits);
    EXPECT_EQ(s.want, sub->limits);
    EXPECT_TRUE(audio->limits.empty());
  }
}

// Channels are told only when the set really changes. Adding 6 twice or removing the absent 9
// leaves the call count as it was, and a change sends the whole new set.
TEST_F(RemoteChannelServicesTest, SeiPayloadTypes) {
  scoped_refptr<RecordingChannel> audio = AddFake(5, kStreamTypeAudio);
  scoped_refptr<RecordingChannel> video = AddFake(5, kStreamTypeBigVideo);
  RemoteChannelManager* m = script_.manager();
  struct Step {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and receive the
    // manager as an argument.
    void (*call)(RemoteChannelManager*);
    std::set<uint8_t> set;
    size_t video_calls;
  };
  // The set starts out as {243}, so the first step changes nothing. In the truncation step 261 -
  // 256 = 5, so the call removes 5 from {5, 6} and leaves {6}.
  const Step kSteps[] = {
      {"alone already",
       [](RemoteChannelManager* m) { m->SetSeiPayloadType(243); },
       {243},
       0},
      {"replaced",
       [](RemoteChannelManager* m) { m->SetSeiPayloadType(5); },
       {5},
       1},
      {"added",
       [](RemoteChannelManager* m) { m->EnableReceiveSeiMessage(6, true); },
       {5, 6},
       2},
      {"added again",
       [](RemoteChannelManager* m) { m->EnableReceiveSeiMessage(6, true); },
       {5, 6},
       2},
      {"truncated to u8",
       [](RemoteChannelManager* m) { m->EnableReceiveSeiMessage(261, false); },
       {6},
       3},
      {"erase absent",
       [](RemoteChannelManager* m) { m->EnableReceiveSeiMessage(9, false); },
       {6},
       3},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    s.call(m);
    EXPECT_EQ(s.set, m->sei_payload_types());
    ASSERT_EQ(s.video_calls, video->sei_calls.size());
    // back() may not be called on an empty vector, and the first step has recorded no calls.
    if (s.video_calls) {
      EXPECT_EQ(s.set, video->sei_calls.back());
    }
    EXPECT_TRUE(audio->sei_calls.empty());
  }
}

TEST_F(RemoteChannelServicesTest, ArqTimerOnDemand) {
  scoped_refptr<RecordingChannel> channel = AddFake(5, kStreamTypeAudio);
  RemoteChannelManager* m = script_.manager();
  m->EnsureArqProcessTimerStart();
  EXPECT_TRUE(m->IsArqProcessTimerStart());
  // Work keeps it running well past the idle limit.
  channel->arq_work = true;
  script_.AdvanceTo(8000);
  EXPECT_TRUE(m->IsArqProcessTimerStart());
  // At one tick every 10 ms, 8000 ms gives about 800 runs. The lower bound leaves room for the
  // exact start.
  EXPECT_GT(channel->arq_runs, 700);
  // Idle from the tick at 8010: more than 5 s later it stops.
  channel->arq_work = false;
  // 13010 - 8010 is exactly 5000 ms, which is not yet over the limit. The next tick, at 13020,
  // makes it 5010 and stops the timer.
  script_.AdvanceTo(13010);
  EXPECT_TRUE(m->IsArqProcessTimerStart());
  script_.AdvanceTo(13020);
  EXPECT_FALSE(m->IsArqProcessTimerStart());
  // Started again on demand; stops at the first tick with no channel.
  m->EnsureArqProcessTimerStart();
  EXPECT_TRUE(m->IsArqProcessTimerStart());
  // The channel still has no work, but only 80 ms have passed since the restart, so the idle limit
  // is far off.
  script_.AdvanceTo(13100);
  EXPECT_TRUE(m->IsArqProcessTimerStart());
  m->Stop();
  EXPECT_FALSE(m->IsArqProcessTimerStart());
  // Stop() has removed the channels, so a new request must not leave the timer running beyond the
  // next tick.
  m->EnsureArqProcessTimerStart();
  script_.AdvanceTo(13110);
  EXPECT_FALSE(m->IsArqProcessTimerStart());
}

TEST_F(RemoteChannelServicesTest, AudioSelection) {
  Run("0 mode auto\n0 host enter 5:alice 6:bob\n"
      "10 av enter 5:alice:8 6:bob:8\n");
  // Holds the latest answer per user, so a repeated callback overwrites the earlier one. The maps
  // below therefore show the final selection, not the number of calls.
  struct Selected : RemoteChannelManager::ServiceObserverForTesting {
    void OnDefaultSelected(const internal::InnerChannelId& id,
                           bool selected) override {
      calls[id.user_id] = selected;
    }
    std::map<std::string, bool> calls;
  } observer;
  RemoteChannelManager* m = script_.manager();
  m->SetServiceObserverForTesting(&observer);

  // The SDK's own settings stay.
  m->SetMaxAudioChannelsToPlay(9999);
  EXPECT_TRUE(observer.calls.empty());
  // A count of 3 would have room for both users, yet each is reported as not selected by default:
  // the count alone selects nobody.
  m->SetMaxAudioChannelsToPlay(3);
  EXPECT_EQ((std::map<std::string, bool>{{"alice", false}, {"bob", false}}),
            observer.calls);

  // The application's parameters that ignore the server's count.
  observer.calls.clear();
  RemoteAudioSelectorParams params;
  params.max_count = 2;
  // carol is not in the room and the last name is empty. Neither may show up in the result, which
  // covers only alice and bob.
  params.default_selected_users = {"bob", "carol", ""};
  params.ignore_server_config = true;
  m->SetAudioSelectorParams(params);
  EXPECT_EQ((std::map<std::string, bool>{{"alice", false}, {"bob", true}}),
            observer.calls);

  // Refused from now on: the default selection stays.
  observer.calls.clear();
  m->SetMaxAudioChannelsToPlay(4);
  EXPECT_TRUE(observer.calls.empty());
  // The observer is a local of this test while the manager belongs to the fixture and outlives it,
  // so the pointer has to be taken back before the function returns.
  m->SetServiceObserverForTesting(nullptr);
}

// The same volumes are given twice, and the flag decides who can be named: host users 5 and 6 for
// the server mix, or members 7 and 8 of robot 9 otherwise. Tinyid 99 matches neither group and is
// left out both times.
TEST_F(RemoteChannelServicesTest, VolumeLevelsNameUsers) {
  Run("0 host enter 5:alice 6:bob\n10 av enter 9:mix:8:robot\n"
      "20 robots 9:mix=7/carol/8+8/dave/8\n");
  RemoteChannelManager* m = script_.manager();
  struct Case {
    const char* name;
    bool from_server_mix;
    std::map<std::string, uint32_t> expected;
  };
  const std::map<uint64_t, uint32_t> kVolumes = {
      {5, 10}, {6, 20}, {7, 30}, {8, 40}, {99, 50}};
  const Case kCases[] = {
      {"server mix: host users", true, {{"alice", 10}, {"bob", 20}}},
      {"robot: its members", false, {{"carol", 30}, {"dave", 40}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m->UpdateAnchorVolumeData(kVolumes, c.from_server_mix);
    // The second update replaces the first entirely: alice and bob are gone once the robot's
    // members are reported.
    EXPECT_EQ(c.expected, m->GetVolumeLevels());
  }
  // Changing the cache type to the audience role has to empty the stored levels without a new
  // volume update.
  m->SetAudioPlayCacheType(kVexaRoleAudience);
  EXPECT_TRUE(m->GetVolumeLevels().empty());
}

}  // namespace
}  // namespace remote_channel_services_test
}  // namespace vexa
