/*
 * Drives a VexaDashboardManager with stream kinds, log lines and statistics and checks what
 * reaches the dashboard below it. RecordingDashboard stands in for that dashboard and turns each
 * call into a short line. A test makes its calls, empties the list with Take() and compares all of
 * it, so a surplus call fails just like a missing one. Status texts are long and go to a second
 * list, in the same order as their "status" lines. The record builders near the end fill in
 * figures that can be found again in those texts.
 */
#include "sdk/vexa/vexa_dashboard_manager.h"

#include <ctype.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/mav_base.h"
#include "sdk/common/dashboard/ios/dashboard_manager.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stats_report_records.h"

namespace mavel {
namespace vexa {
namespace vexa_dashboard_manager_test {
namespace {

constexpr auto kAudio = ::vexa::kStreamTypeAudio;
constexpr auto kBig = ::vexa::kStreamTypeBigVideo;
constexpr auto kSmall = ::vexa::kStreamTypeSmallVideo;
constexpr auto kSub = ::vexa::kStreamTypeSubVideo;
// Kind 0 has no panel of its own: adding it does nothing, while removing it takes away what the
// user still has.
constexpr auto kAll = static_cast<::vexa::StreamType>(0);

// Whether `text` starts with "HH:MM:SS.mmm".
bool StartsWithTime(const std::string& text) {
  // A '0' in the shape stands for any digit, the other characters for themselves. Ranges are not
  // checked, so "99:99:99.999" passes as well.
  const std::string shape = "00:00:00.000";
  if (text.size() < shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast matters because isdigit() is undefined for negative values, which a plain char can
    // hold.
    if (shape[i] == '0' ? !isdigit(static_cast<unsigned char>(text[i]))
                        : text[i] != shape[i])
      return false;
  }
  return true;
}

// Notes every call; log lines lose their time stamp (checked on its own).
class RecordingDashboard : public dashboard::DashboardManager {
 public:
  int ShowDashboard(bool show) override {
    calls.push_back("show " + std::to_string(show));
    return 0;
  }
  int AddDashboard(const std::string& id) override {
    calls.push_back("add " + id);
    return 0;
  }
  int RemoveDashboard(const std::string& id) override {
    calls.push_back("remove " + id);
    return 0;
  }
  int RemoveAllDashboard() override {
    calls.push_back("remove-all");
    return 0;
  }
  int SetStatus(const std::string& id, const std::string& status) override {
    // The text is kept apart from the call, so the n-th text belongs to the n-th "status" line.
    calls.push_back("status " + id);
    statuses.push_back(status);
    return 0;
  }
  int AppendLog(const std::string& id, const std::string& log) override {
    // The time takes 12 characters and three spaces follow, so the text begins at 15:
    // "12:34:56.789   early" is noted as "log u_main early". The time check goes first because
    // compare() throws when the string is shorter than 12.
    EXPECT_TRUE(StartsWithTime(log) && log.compare(12, 3, "   ") == 0) << log;
    calls.push_back("log " + id + " " + log.substr(15));
    return 0;
  }
  // Swapping hands out the lines and leaves the list empty, so the next check sees just what came
  // after this one.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  std::vector<std::string> statuses;
};

using Calls = std::vector<std::string>;

// The manager gets a raw pointer to the dashboard. Members are built in order and destroyed in
// reverse, so dashboard_ has to stay declared first.
class VexaDashboardManagerTest : public ::testing::Test {
 protected:
  RecordingDashboard dashboard_;
  scoped_refptr<VexaDashboardManager> manager_ =
      mav_base::MakeRefCounted<VexaDashboardManager>(&dashboard_);
};

TEST_F(VexaDashboardManagerTest, PanelIdsAndLocalKey) {
  EXPECT_EQ(VexaDashboardManager::GetDashboardID("u", kSub), "u_aux");
  for (auto kind : {kAll, kAudio, kBig, kSmall, ::vexa::kStreamTypeCustomData})
    EXPECT_EQ(VexaDashboardManager::GetDashboardID("u", kind), "u_main");
  const std::string local = manager_->GetDashboardLocalUser();
  EXPECT_EQ(local.rfind("local_user_0x", 0), 0u) << local;
  // The prefix has 13 characters, so at least one more must follow it.
  EXPECT_GT(local.size(), 13u);
  const std::string now = VexaDashboardManager::GetCurrentTime();
  EXPECT_TRUE(StartsWithTime(now) && now.size() == 12) << now;
}

TEST_F(VexaDashboardManagerTest, LinesWaitForTheirPanelAndAreReplayed) {
  manager_->AppendDashboardLog("u", kBig, "early");
  manager_->AppendDashboardLog("u", kAudio, "both");
  // An empty line is dropped at once: it does not turn up in the replay below.
  manager_->AppendDashboardLog("u", kBig, "");
  EXPECT_EQ(dashboard_.Take(), Calls{});
  manager_->AddDashboard("u", kBig);
  EXPECT_EQ(dashboard_.Take(),
            (Calls{"add u_main", "log u_main early", "log u_main both"}));
  // Only "both" is replayed here, as "early" was meant for the main panel. An audio line must
  // therefore stay queued for the aux panel after the main panel has shown it.
  manager_->AddDashboard("u", kSub);
  EXPECT_EQ(dashboard_.Take(), (Calls{"add u_aux", "log u_aux both"}));
  // Shown panels take lines at once; audio lines go to both.
  manager_->AppendDashboardLog("u", kAudio, "now");
  manager_->AppendDashboardLog("u", kSub, "aux only");
  EXPECT_EQ(dashboard_.Take(),
            (Calls{"log u_aux now", "log u_main now", "log u_aux aux only"}));
  // Adding a kind again changes nothing; kind 0 is ignored.
  manager_->AddDashboard("u", kBig);
  manager_->AddDashboard("u", kAll);
  EXPECT_EQ(dashboard_.Take(), Calls{});
}

TEST_F(VexaDashboardManagerTest, KindRulesForAddingAndRemoving) {
  struct Step {
    bool add;
    ::vexa::StreamType kind;
    Calls calls;
  };
  // The steps build on each other, so their order is part of the test. After the first three, big,
  // audio and small share u_main; it survives the removal of big and small because audio is still
  // there.
  const Step kSteps[] = {
      {true, kBig, {"add u_main"}},
      // Audio shares the panel of the video.
      {true, kAudio, {}},
      {true, kSmall, {}},
      {false, kBig, {}},
      // Audio remains: the main panel stays.
      {false, kSmall, {}},
      {true, kSub, {"add u_aux"}},
      // Only audio remains besides it: the aux panel stays.
      {false, kSub, {}},
      {false, kAudio, {"remove u_aux", "remove u_main"}},
      // Audio first makes the main panel.
      {true, kAudio, {"add u_main"}},
      {true, kSub, {"add u_aux"}},
      {true, kBig, {}},
      {false, kSub, {"remove u_aux"}},
      {false, kAll, {"remove u_main"}},
  };
  for (const Step& step : kSteps) {
    // All steps fail at the same expectation, so the trace tells which one it was.
    SCOPED_TRACE(std::to_string(step.add) + " " + std::to_string(step.kind));
    if (step.add)
      manager_->AddDashboard("u", step.kind);
    else
      manager_->RemoveDashboard("u", step.kind);
    EXPECT_EQ(dashboard_.Take(), step.calls);
  }
}

TEST_F(VexaDashboardManagerTest, LocalPanelStartsWithTheVersionLine) {
  const std::string local = manager_->GetDashboardLocalUser();
  // Queued before the panel exists, to show that the version line is still put in front of waiting
  // lines.
  manager_->AppendDashboardLog(local, kBig, "queued");
  manager_->AddDashboard(local, kBig);
  EXPECT_EQ(dashboard_.Take(),
            (Calls{"add " + local + "_main",
                   "log " + local + "_main sdkversion:" + GetSDKVersion(),
                   "log " + local + "_main queued"}));
}

TEST_F(VexaDashboardManagerTest, RemoveAllDropsPanelsAndPendingLines) {
  manager_->AddDashboard("a", kBig);
  manager_->AddDashboard("a", kSub);
  manager_->AppendDashboardLog("b", kBig, "pending");
  dashboard_.Take();
  manager_->RemoveAllDashboard();
  // The manager removes its panels one by one, so "remove-all" must not appear.
  EXPECT_EQ(dashboard_.Take(), (Calls{"remove a_main", "remove a_aux"}));
  manager_->AddDashboard("b", kBig);
  // No "log b_main pending" follows the new panel: the waiting line went with the panels, although
  // its user had none yet.
  EXPECT_EQ(dashboard_.Take(), Calls{"add b_main"});
  manager_->ShowDashboard(true);
  EXPECT_EQ(dashboard_.Take(), Calls{"show 1"});
}

::vexa::VideoStatsReport Video(uint32_t kind, uint32_t base) {
  ::vexa::VideoStatsReport v;
  // The base shifts most figures, so a text shows which record it came from: field_13 is 13 with
  // base 0 and 113 with base 100. Size and rates stay the same for all records.
  v.field_1 = kind;
  v.field_2 = base + 2;
  v.field_3 = base + 3;
  v.field_4 = base + 4;
  v.field_5 = 640;
  v.field_6 = 360;
  // Rates are divided by 1024 for display, so this one reads 512 after BIT.
  v.field_11 = 512 * 1024;
  v.field_13 = base + 13;
  v.field_14 = base + 14;
  v.field_16 = base + 16;
  v.field_17 = base + 17;
  v.field_18 = base + 18;
  v.field_19 = base + 19;
  v.field_20 = base + 20;
  v.field_21 = base + 21;
  v.field_22 = base + 22;
  v.field_24 = base + 24;
  v.field_25 = base + 25;
  v.field_29 = 64 * 1024;
  return v;
}

::vexa::AudioStatsReport Audio() {
  ::vexa::AudioStatsReport a;
  // field_1 gives the 40kbps of the remote texts and field_3 the 48kbps of the local ones, so the
  // two cannot be swapped unnoticed.
  a.field_1 = 40 * 1024;
  a.field_2 = 200;
  a.field_3 = 48 * 1024;
  a.field_4 = 8 * 1024;
  a.field_5 = 4;
  a.field_6 = 10;
  a.field_9 = 9;
  a.field_10 = 10;
  a.field_11 = 11;
  a.field_12 = 12;
  a.field_13 = 13;
  a.field_30 = 30;
  a.field_33 = 33;
  return a;
}

::vexa::VexaStats BaseStats() {
  ::vexa::VexaStats stats;
  stats.rtt = 45;
  // The two losses differ because the local text ends its LOSS part with the up loss (3%) and the
  // remote text with the down loss (4%).
  stats.up_loss = 3;
  stats.down_loss = 4;
  stats.app_cpu = 12;
  stats.system_cpu = 34;
  stats.server_address = "127.0.0.1:8000";
  return stats;
}

TEST_F(VexaDashboardManagerTest, StatusTextsByTableOfStatistics) {
  const std::string local = manager_->GetDashboardLocalUser();
  struct Case {
    const char* name;
    ::vexa::VexaStats stats;
    Calls calls;
    std::vector<std::string> texts;
  };
  std::vector<Case> cases;
  {
    Case c{"no local record", BaseStats(), {}, {}};
    cases.push_back(c);
  }
  {
    ::vexa::VexaStats stats = BaseStats();
    stats.local_report.emplace();
    Case c{"local record without audio or video", stats, {}, {}};
    cases.push_back(c);
  }
  {
    ::vexa::VexaStats stats = BaseStats();
    stats.local_report.emplace();
    // Shown as 300 in a field of five characters, hence the two spaces after SEND:. The remote
    // RECV figure is not padded.
    stats.local_report->network_field_1 = 300 * 1024;
    stats.local_report->audio = Audio();
    stats.local_report->video = {Video(kBig, 0), Video(kSmall, 100),
                                 Video(kSub, 200)};
    ::vexa::QosStatsReport qos;
    // field_10 carries the stream kind, here that of the big record; the rate set next appears as
    // 700kbps after QOS.
    qos.field_10 = kBig;
    qos.field_5 = 700 * 1024;
    stats.local_report->qos = {qos};
    Case c{"big, small, sub: the scan stops at the small one",
           stats,
           {"status " + local + "_main"},
           {"RTT:45ms SEND:  300kbps LOSS:13-14-16-17|9-10-11-12|3%\n"
            "BIT:512|-1|48kbps RES:640x360 FPS:2-3\n"
            "FEC:18%|13%  ARQ:64|8kbps  RPS:19\n"
            "CPU:12%|34%    QOS:|700kbps|20-4\n"
            "SVR:127.0.0.1:8000"}};
    cases.push_back(c);
  }
  {
    ::vexa::VexaStats stats = BaseStats();
    stats.local_report.emplace();
    stats.local_report->audio = Audio();
    Case c{"audio only: one text for kind 1, video figures -1",
           stats,
           {"status " + local + "_main"},
           {"RTT:45ms SEND:    0kbps LOSS:-1--1--1--1|9-10-11-12|3%\n"
            "BIT:-1|-1|48kbps RES:-1x-1 FPS:-1--1\n"
            "FEC:-1%|13%  ARQ:-1|8kbps  RPS:-1\n"
            "CPU:12%|34%    QOS:|-1kbps|-1--1\n"
            "SVR:127.0.0.1:8000"}};
    cases.push_back(c);
  }
  {
    ::vexa::VexaStats stats = BaseStats();
    ::vexa::RemoteChannelStatsReport remote;
    remote.user_id = "bob";
    remote.network.field_3 = 900 * 1024;
    remote.audio = Audio();
    ::vexa::VideoStatsReport big = Video(kBig, 0);
    // The percentage is worked out from these two and cut, not rounded: 6 * 100 / 400 = 1.5 gives
    // 1%. The sub record keeps 13 and 14, so 14 * 100 / 13 gives 107%; nothing caps it at 100.
    big.field_13 = 400;
    big.field_14 = 6;
    // Set on the big record alone: its Jitter part reads 25,36 while the sub record shows 25,0.
    big.field_36 = 36;
    remote.video = {big, Video(kSub, 0)};
    ::vexa::RemoteChannelStatsReport carol;
    // A user with a name and nothing else still gets a text on the main panel, with -1 for the
    // figures that are missing.
    carol.user_id = "carol";
    stats.remote_reports = {remote, carol};
    ::vexa::VexaRemoteStats bob_stats;
    bob_stats.user_id = "bob";
    // Joined to the report by user_id: both texts of bob show 88 and carol, who has no such entry,
    // shows -1.
    bob_stats.point_to_point_delay = 88;
    stats.remote_stats = {bob_stats};
    Case c{"remote users: one text per video record, or one for audio",
           stats,
           {"status bob_main", "status bob_aux", "status carol_main"},
           {"RTT:45ms RECV:900kbps LOSS:400-6-1%|200-10-5%|4%\n"
            "BIT:512|40kbps RES:640x360 FPS:2-4\n"
            "FEC:16-17-18%|9-10-11%    ARQ:19-20|12-13\n"
            "CPU:12%|34%  RPS:21  LFR:22\n"
            "Jitter: 30,24|25,36|33  p2pDelay: 88 \n"
            "QUALITY: 4\n",
            "RTT:45ms RECV:900kbps LOSS:13-14-107%|200-10-5%|4%\n"
            "BIT:512|40kbps RES:640x360 FPS:2-4\n"
            "FEC:16-17-18%|9-10-11%    ARQ:19-20|12-13\n"
            "CPU:12%|34%  RPS:21  LFR:22\n"
            "Jitter: 30,24|25,0|33  p2pDelay: 88 \n"
            "QUALITY: 4\n",
            "RTT:45ms RECV:0kbps LOSS:-1--1--1%|-1--1--1%|4%\n"
            "BIT:-1|-1kbps RES:-1x-1 FPS:-1--1\n"
            "FEC:-1--1--1%|-1--1--1%    ARQ:-1--1|-1--1\n"
            "CPU:12%|34%  RPS:-1  LFR:-1\n"
            "Jitter: -1,-1|-1,-1|-1  p2pDelay: -1 \n"
            "QUALITY: -1\n"}};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Take() empties only the calls, so the texts of the case before have to be cleared here.
    dashboard_.statuses.clear();
    manager_->SetStatus(c.stats);
    EXPECT_EQ(dashboard_.Take(), c.calls);
    EXPECT_EQ(dashboard_.statuses, c.texts);
  }
}

}  // namespace
}  // namespace vexa_dashboard_manager_test
}  // namespace vexa
}  // namespace mavel
