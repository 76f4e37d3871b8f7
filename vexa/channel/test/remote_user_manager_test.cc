/*
 * Checks how RemoteUserManager merges three sources into its user lists: full sync answers,
 * incremental sync requests and pushes of the audio/video user list. Input goes in through the
 * handler methods, and the results are read as text lines from Recorder, or as sequence numbers in
 * requests_ when the manager asks for a full sync. The tables run on one manager, so a case starts
 * from the list and sequence number that the case before it left, and their order is part of the
 * test. The mock clock drives the request timers.
 */
#include "vexa/channel/remote_user_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "sig_msg_test.pb.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace remote_user_manager_test {
namespace {

constexpr uint64_t kOwn = 1000;

// Every observer call as one line.
class Recorder : public RemoteUserManager::Observer {
 public:
  static std::string Tinyids(const std::vector<RemoteUserInfo>& users) {
    std::string out;
    for (const RemoteUserInfo& u : users)
      out += (out.empty() ? "" : ",") + std::to_string(u.tinyid);
    return out;
  }
  static std::string Tinyids(const std::vector<UserInfo>& users) {
    std::string out;
    for (const UserInfo& u : users) {
      out += (out.empty() ? "" : ",") + std::to_string(u.tinyid);
      // A changed user carries its earlier media state, printed after a less-than sign: 1<8 is
      // user 1 whose state was 8. A zero is not printed, so added and removed users normally show
      // the id alone.
      if (u.previous_media_state)
        out += "<" + std::to_string(u.previous_media_state);
    }
    return out;
  }
  static std::string Join(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids)
      out += (out.empty() ? "" : ",") + id;
    return out;
  }
  void OnUserListChanged(const std::vector<RemoteUserInfo>& entered,
                         const std::vector<RemoteUserInfo>& left) override {
    calls.push_back("list +" + Tinyids(entered) + " -" + Tinyids(left));
  }
  void OnAvUserStateChanged(const std::vector<UserInfo>& added,
                            const std::vector<UserInfo>& changed,
                            const std::vector<UserInfo>& removed) override {
    calls.push_back("av +" + Tinyids(added) + " ~" + Tinyids(changed) + " -" +
                    Tinyids(removed));
  }
  void OnAvUserListChanged(const std::vector<std::string>& added,
                           const std::vector<std::string>& removed) override {
    calls.push_back("ids +" + Join(added) + " -" + Join(removed));
  }
  void OnRemoteUsersEmpty(bool empty) override {
    calls.push_back(empty ? "empty" : "not empty");
  }
  std::vector<std::string> calls;
};

UserInfo User(uint64_t tinyid, uint32_t media) {
  UserInfo u;
  u.tinyid = tinyid;
  u.user_id = "u" + std::to_string(tinyid);
  u.media_state = media;
  return u;
}

// The user id is derived from the tinyid in the same way as in User and FullSync, so that the
// sources agree on who a user is.
UserSyncState Sync(uint64_t tinyid, uint32_t action) {
  UserSyncState s;
  s.tinyid = tinyid;
  s.user_id = "u" + std::to_string(tinyid);
  s.room_action = action;
  return s;
}

class RemoteUserManagerTest : public testing::Test {
 protected:
  RemoteUserManagerTest() {
    manager_.SetTinyid(kOwn);
    manager_.SetTickClockForTesting(runner_->clock());
  }

  // Goes through the encoded form: the answer is built as a protobuf message, serialized and
  // parsed by FullSyncResponse, so the parsing is tested along with the merge. A failed parse
  // returns from this helper and the manager gets nothing.
  void FullSync(uint32_t seq, int32_t code, std::vector<uint64_t> tinyids) {
    sigmsg_test::Body body;
    auto* m = body.mutable_full_sync();
    m->set_sync_seq(seq);
    m->set_code(code);
    for (uint64_t t : tinyids) {
      auto* s = m->add_states();
      s->set_tinyid(t);
      s->set_user_id("u" + std::to_string(t));
    }
    FullSyncResponse r;
    ASSERT_TRUE(r.Init(testing_util::Encode(body)));
    manager_.HandleFullSyncResponse(&r);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  Recorder observer_;
  // Declared before the manager, whose callback writes into it; members are destroyed in reverse
  // order, so the list outlives the manager.
  std::vector<uint32_t> requests_;
  RemoteUserManager manager_{
      &observer_, [this](uint32_t seq) { requests_.push_back(seq); }};
};

TEST_F(RemoteUserManagerTest, FullSyncAnswers) {
  struct Case {
    const char* name;
    uint32_t seq;
    int32_t code;
    std::vector<uint64_t> tinyids;
    std::vector<std::string> calls;
  };
  // The first answer also names user 1 twice, and it is reported once. Accepted numbers are 3, 5
  // and 6. The rejected answers carry user 9, who would show up in a later line if one of them had
  // been stored. Both "empty" and "not empty" appear just when the list changes between having
  // users and having none.
  const Case kCases[] = {
      {"first list, own and pseudo user left out",
       3,
       0,
       {1, kOwn, RemoteUserManager::kServerMixTinyid, 2, 1},
       {"list +1,2 -", "not empty"}},
      {"same sequence: nothing", 3, 0, {9}, {}},
      {"older sequence: ignored", 2, 0, {9}, {}},
      {"error code: ignored", 4, -1, {9}, {}},
      {"one left, one came", 5, 0, {2, 3}, {"list +3 -1"}},
      {"all gone", 6, 0, {}, {"list + -2,3", "empty"}},
  };
  for (const Case& c : kCases) {
    observer_.calls.clear();
    FullSync(c.seq, c.code, c.tinyids);
    // The host map does not keep an order of its own.
    std::vector<std::string> got = observer_.calls;
    // The two departures may come out in either order, so the other spelling is rewritten to the
    // expected one before the comparison.
    for (std::string& line : got) {
      if (line == "list + -3,2")
        line = "list + -2,3";
    }
    EXPECT_EQ(c.calls, got) << c.name;
  }
}

TEST_F(RemoteUserManagerTest, IncrementalSyncGapsBringAFullSync) {
  manager_.Start();
  ASSERT_EQ(1u, requests_.size()) << "a full sync at once";
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(500));
  // Stored + 2: nothing now, one request 1 s later.
  manager_.HandleIncSyncRequest(1, 2, Sync(5, kRoomActionEnter));
  EXPECT_TRUE(observer_.calls.empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(300));
  // A second gap postpones it to 1 s after itself.
  manager_.HandleIncSyncRequest(2, 3, Sync(5, kRoomActionEnter));
  // The clock goes from 800 to 1700. The first gap alone would have sent its request at 1500, so a
  // count that is still 1 shows that the second gap moved it to 1800.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(900));
  EXPECT_EQ(1u, requests_.size());
  // At 1900 the postponed request has gone out, and it is a single one for both gaps.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(200));
  EXPECT_EQ(2u, requests_.size());
  // 1.2 s after the last request: at once.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1200));
  manager_.HandleIncSyncRequest(3, 4, Sync(5, kRoomActionEnter));
  EXPECT_EQ(3u, requests_.size());
  // Every 10 s while started.
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
  EXPECT_EQ(4u, requests_.size());
  // Thirty more seconds would bring three periodic requests, so the unchanged count shows that
  // stopping cancels the timer.
  manager_.Stop();
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(30));
  EXPECT_EQ(4u, requests_.size());
}

TEST_F(RemoteUserManagerTest, IncrementalSyncInOrder) {
  struct Case {
    const char* name;
    uint32_t seq;
    UserSyncState state;
    std::vector<std::string> calls;
    uint32_t stored;
  };
  // Messages that change nothing, such as a repeated enter or the exit of an unknown user, still
  // move the stored number on. The pseudo user does not: the number stays 3, and so the next case
  // can use 4 again and be accepted as the one in order.
  const Case kCases[] = {
      {"enter", 1, Sync(5, kRoomActionEnter), {"list +5 -", "not empty"}, 1},
      {"enter of a known user", 2, Sync(5, kRoomActionEnter), {}, 2},
      {"exit of an unknown user", 3, Sync(6, kRoomActionExit), {}, 3},
      {"pseudo user: sequence kept",
       4,
       Sync(RemoteUserManager::kServerMixTinyid, kRoomActionEnter),
       {},
       3},
      {"exit", 4, Sync(5, kRoomActionExit), {"list + -5", "empty"}, 4},
      {"repeated", 4, Sync(7, kRoomActionEnter), {}, 4},
  };
  for (const Case& c : kCases) {
    observer_.calls.clear();
    manager_.HandleIncSyncRequest(c.seq, c.seq, c.state);
    EXPECT_EQ(c.calls, observer_.calls) << c.name;
    EXPECT_EQ(c.stored, manager_.sync_seq()) << c.name;
  }
}

TEST_F(RemoteUserManagerTest, AvUserListPushes) {
  struct Case {
    const char* name;
    uint32_t seq;
    std::vector<UserInfo> users;
    std::vector<std::string> calls;
  };
  // A push holds the whole list, so a step from 0 to 7 is no gap. Numbers below the stored 7 are
  // judged by distance: 3 is 4 below and dropped as late, 2 is 5 below and taken as a restarted
  // count. 0 is refused although it is further below, as it is valid just until counting has
  // begun.
  const Case kCases[] = {
      {"enter-room list",
       0,
       {User(1, 8)},
       {"list +1 -", "ids +u1 -", "av +1 ~ -", "not empty"}},
      {"unchanged", 7, {User(1, 8)}, {}},
      {"media changed", 7, {User(1, 9)}, {"av + ~1<8 -"}},
      {"out of order", 3, {User(2, 8)}, {}},
      {"sequence 0 once counting", 0, {User(2, 8)}, {}},
      {"restart: 5 below",
       2,
       {User(2, 8)},
       {"list +2 -", "ids +u2 -u1", "av +2 ~ -1"}},
  };
  for (const Case& c : kCases) {
    observer_.calls.clear();
    manager_.HandleAvUserlistPush(c.seq, c.users);
    EXPECT_EQ(c.calls, observer_.calls) << c.name;
  }
}

TEST_F(RemoteUserManagerTest, DataFlagIsThePublishedBitOfTheAvTable) {
  manager_.HandleAvUserlistPush(
      0, {User(1, kMediaStateAudio | kMediaStateAudioMuted |
                      kMediaStateMainVideo)});
  struct Case {
    uint64_t tinyid;
    uint32_t type;
    bool set;
  };
  // The answer depends on the publish bit alone. Unknown stream types such as 99, and users
  // missing from the table, give false.
  const Case kCases[] = {
      {1, kStreamTypeAudio, true},  // muted still publishes
      {1, kStreamTypeBigVideo, true},
      {1, kStreamTypeSmallVideo, false},
      {1, kStreamTypeSubVideo, false},
      {1, kStreamTypeCustomData, false},
      {1, 99, false},
      {2, kStreamTypeAudio, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.set, manager_.IsDataFlagSet(
                         internal::InnerChannelId(c.tinyid, c.type)))
        << c.tinyid << " " << c.type;
  }
}

TEST_F(RemoteUserManagerTest, MixingRobots) {
  MixingRobotInfo robot;
  robot.tinyid = 50;
  robot.robot_value = 1;
  robot.users = {User(kOwn, 8), User(2, 8)};
  EXPECT_TRUE(manager_.CheckIfMixingRobotListChanged({robot}));
  // The check does not store what it compares; without this update the same list would be reported
  // as changed again.
  manager_.UpdateMixingRobotList({robot});
  EXPECT_FALSE(manager_.CheckIfMixingRobotListChanged({robot}));
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t media;
    size_t users;
  };
  // Each row differs from the stored robot in one property, so each proves that this property
  // takes part in the comparison.
  const Case kCases[] = {
      {"another number", 2, 8, 2},
      {"another media state", 1, 9, 2},
      {"fewer users", 1, 8, 1},
  };
  for (const Case& c : kCases) {
    MixingRobotInfo other = robot;
    other.robot_value = c.value;
    // Set before the resize below, which removes index 1 in the case with fewer users.
    other.users[1].media_state = c.media;
    other.users.resize(c.users);
    EXPECT_TRUE(manager_.CheckIfMixingRobotListChanged({other})) << c.name;
  }
  // A mix holding the local user is not a remote user.
  manager_.HandleAvUserlistPush(1, {User(50, 8), User(2, 8)});
  // User 50 is the robot stored above, whose mix includes kOwn, so it is left out and user 2 is
  // the one counted.
  EXPECT_EQ(1u, manager_.av_user_count());
}

}  // namespace
}  // namespace remote_user_manager_test
}  // namespace vexa
