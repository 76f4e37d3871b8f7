// Room switches, role switches and cross-room links of the signal manager,
// on virtual time against the in-process room simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/signal/enter_room_request.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace sigtest {
namespace {

// Drives the manager through role switches, room switches and links, and compares the client's
// event strings, the captured packets and the manager's state with the expected ones. Checks
// placed before a Pump look at what a call does at once; checks after it look at the outcome once
// virtual time has moved on and the simulator has answered. A rule that silences, denies or delays
// a command has to be added before the request it is meant for goes out. JoinAs empties the
// recorded events and packets after the join, so later counts cover only what the test itself
// caused.
class SwitchTest : public KeepAliveTest {
 protected:
  // Joins room 1234 as `role` on access servers of `server_type` (0 access
  // servers, 1 a proxy).
  void JoinAs(uint32_t role, uint32_t server_type = 0) {
    room_sim::SimOptions o;
    o.server_type = server_type;
    MakeSim(o);
    MakeManager();
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
    // The client outlives the managers, and a test may call JoinAs repeatedly. Without this the
    // check for exactly one join would also count earlier rounds.
    client_.joins.clear();
    Join(Params(1234, role));
    Pump(1000);
    ASSERT_EQ(1u, client_.joins.size());
    ASSERT_EQ(0, client_.joins[0].code);
    // Only events and packets are emptied. The join entry stays, so a later count of 1 in
    // client_.joins means that no further OnJoinRoom came, and key-path points also stay until a
    // test clears them.
    client_.events.clear();
    sent_.clear();
  }
  SwitchRoleController* controller() {
    return manager_->switch_role_controller_for_testing();
  }
  static CrossRoomLinkMicParams UserLink(const std::string& room,
                                         const std::string& user) {
    CrossRoomLinkMicParams p;
    p.link_type = kCrossRoomLinkUser;
    p.destination_room_id = room;
    p.user_id = user;
    p.sign = "link-sign";
    return p;
  }
  // With `numeric` false the ids are reported under connectStrRoomId and connectedStrRoomId
  // instead of connectRoomId and connectedRoomId.
  static CrossRoomLinkMicParams RoomLink(const std::string& origin,
                                         const std::string& destination,
                                         bool numeric = true) {
    CrossRoomLinkMicParams p;
    p.link_type = kCrossRoomLinkRoom;
    p.origin_room_id = origin;
    p.destination_room_id = destination;
    p.numeric_room_id = numeric;
    p.sign = "link-sign";
    return p;
  }
};

// --- role switch -----------------------------------------------------------

TEST_F(SwitchTest, RoleSwitchGoesByCommandOrByReenteringAsTheServerAllows) {
  struct Case {
    const char* name;
    uint32_t from;
    uint32_t to;
    uint32_t server_type;
    bool with_key;
    uint32_t command;  // 0: by re-entering
  };
  // Without a key the command is 0x201D, with one it is 0x203D. Only anchor to audience on a proxy
  // goes by re-entering; the opposite direction on the same proxy still uses the command.
  const Case kCases[] = {
      {"anchor to audience, access server", 20, 21, 0, false, 0x201D},
      {"anchor to audience, proxy", 20, 21, 1, false, 0},
      {"audience to anchor, access server", 21, 20, 0, false, 0x201D},
      {"audience to anchor, proxy", 21, 20, 1, false, 0x201D},
      {"with a key", 21, 20, 0, true, 0x203D},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    JoinAs(c.from, c.server_type);
    // A switch by command stays in the same session, so the index must be unchanged afterwards.
    const uint32_t index = manager_->room_index();
    manager_->SwitchRole(c.to, c.with_key ? "map-key" : "", c.with_key);
    // The new role is in force as soon as SwitchRole returns, before any answer. A failed switch
    // towards anchor therefore has to put it back.
    EXPECT_EQ(c.to, static_cast<uint32_t>(manager_->current_role()));
    EXPECT_EQ(c.command != 0, controller()->IsSwitchingByCmd());
    EXPECT_EQ(c.command == 0, controller()->IsSwitchingByReenter());
    if (c.to == kVexaRoleAudience) {
      EXPECT_EQ(3, local_.state_for_testing()) << "publishing paused";
    }
    Pump(1500);
    EXPECT_EQ(std::vector<std::string>{"OnSwitchRole 0 OK. role=" +
                                       std::to_string(c.to)},
              Events("OnSwitchRole"));
    EXPECT_FALSE(controller()->IsSwitchingByCmd());
    EXPECT_FALSE(controller()->IsSwitchingByReenter());
    if (c.command != 0) {
      EXPECT_EQ(1u, SentOf(c.command).size());
      // Checks the sibling command: for 0x201D that no 0x203D reached the server, and the other
      // way round.
      EXPECT_EQ(0,
                core_->CountCmd(true, c.command == 0x201D ? 0x203D : 0x201D));
      EXPECT_TRUE(SentOf(0x2001).empty()) << "no re-entry";
      EXPECT_EQ(index, manager_->room_index());
    } else {
      EXPECT_TRUE(SentOf(0x201D).empty());
      EXPECT_EQ(1, core_->CountCmd(true, 0x200D)) << "the old session quit";
      EXPECT_EQ(1u, SentOf(0x2001).size()) << "entered again";
      EXPECT_EQ(kEnterRoomReasonChangeRole, manager_->enter_room_reason());
    }
    EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
    if (c.to == kVexaRoleAnchor) {
      EXPECT_EQ(1, local_.state_for_testing()) << "publishing again";
    }
  }
}

TEST_F(SwitchTest, RoleSwitchRefusals) {
  // Before any join.
  MakeManager();
  manager_->SwitchRole(21, "", false);
  // The text asked for is only a part of the event, which goes on with the role, as in the full
  // strings below.
  EXPECT_EQ(1u, Events("OnSwitchRole -4 You haven't joined room.").size());

  JoinAs(20);
  // Role 22 is refused with -2, while the current role 20 is answered with code 0 and "Same
  // role.". Both answers come inside the call, and both name the role still held, not the one
  // asked for.
  manager_->SwitchRole(22, "", false);
  manager_->SwitchRole(20, "", false);
  EXPECT_EQ((std::vector<std::string>{
                "OnSwitchRole -2 Invalid parameter: role. role=20",
                "OnSwitchRole 0 Same role. role=20"}),
            client_.events);

  // Leaving, and left.
  client_.events.clear();
  manager_->LeaveRoom(1, false);
  // The first attempt comes while the leave is under way, the second after it has finished. Both
  // get -4, hence the count of 2.
  manager_->SwitchRole(21, "", false);
  Pump(500);
  manager_->SwitchRole(21, "", false);
  EXPECT_EQ(2u, Events("OnSwitchRole -4 You haven't joined room.").size());

  // A leave held during the enter.
  AddRule("access1", 0x2001, std::nullopt, /*silent=*/true);
  Join(Params());
  Pump(600);
  // The silenced enter keeps the manager waiting here, so the leave that follows cannot complete
  // at once. The switch must be refused although the room state is not yet back to none.
  ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
  manager_->LeaveRoom(1, false);
  client_.events.clear();
  manager_->SwitchRole(21, "", false);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -4 You haven't joined "
                                     "room. role=20"},
            client_.events);
  EXPECT_TRUE(SentOf(0x201D).empty());
}

TEST_F(SwitchTest, ChangeRoleAnswersAndTimeout) {
  // A server error towards anchor leaves an audience.
  JoinAs(21);
  // The last argument limits the rule to one answer, so only this first command is denied.
  AddRule("access1", 0x201D, -100, false, 1);
  manager_->SwitchRole(20, "", false);
  Pump(500);
  // The server's -100 moves into the text in brackets and the event's own code is -7. The role
  // shown is the restored 21, not the requested 20.
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -7 [-100]denied role=21"},
            Events("OnSwitchRole"));
  EXPECT_EQ(kVexaRoleAudience, manager_->current_role());
  EXPECT_EQ(-7, controller()->last_error());

  // Unanswered: -6 after its retries, audience again; then the same role
  // is asked for again instead of being refused.
  client_.events.clear();
  AddRule("access1", 0x201D, std::nullopt, /*silent=*/true);
  manager_->SwitchRole(20, "", false);
  // With the first send at 0 s and retries at about 1 to 10 s, 9 s is still within the retries and
  // the 12 s reached by the next Pump is past the time-out.
  Pump(9000);
  EXPECT_TRUE(Events("OnSwitchRole").empty()) << "ten retries a second apart";
  Pump(3000);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -6 Request Timeout. "
                                     "role=21"},
            Events("OnSwitchRole"));
  EXPECT_EQ(kVexaRoleAudience, manager_->current_role());
  EXPECT_FALSE(controller()->IsSwitchingByCmd());

  client_.events.clear();
  // The key makes this go out as 0x203D, which the rule silencing 0x201D does not touch, so it is
  // answered.
  manager_->SwitchRole(21, "map-key", true);
  Pump(500);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole 0 OK. role=21"},
            Events("OnSwitchRole"));
  EXPECT_EQ(1u, SentOf(0x203D).size());
  // After a success the shortcut for an unchanged role applies again.
  manager_->SwitchRole(21, "", false);
  EXPECT_EQ("OnSwitchRole 0 Same role. role=21", client_.events.back());
}

TEST_F(SwitchTest, SwitchDuringTheAccessQueryReentersAtOnce) {
  MakeManager();
  Join(Params(1234, kVexaRoleAudience));
  ASSERT_EQ(internal::kRoomStateRequestingAccessInfo, manager_->GetRoomState());
  // Nothing has run between Join and this call, so the access query is still pending. There is no
  // session to send a command in, and the switch restarts the entry with the new role.
  manager_->SwitchRole(20, "", false);
  EXPECT_TRUE(controller()->IsSwitchingByReenter());
  Pump(1000);
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(kVexaRoleAnchor, manager_->current_role());
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole 0 OK. role=20"},
            Events("OnSwitchRole"));
  EXPECT_EQ(1u, SentOf(0x3001).size()) << "the first query went with it";
  EXPECT_EQ(1u, SentOf(0x2001).size());
  // The application gets both its OnSwitchRole and the one OnJoinRoom it was waiting for, the
  // latter already with the new role.
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(kVexaRoleAnchor, client_.joins[0].role);
}

TEST_F(SwitchTest, ReentryTimeoutEndsTheSwitchOnlyAfterFifteenSeconds) {
  JoinAs(20, /*server_type=*/1);
  manager_->SwitchRole(21, "", false);
  ASSERT_TRUE(controller()->IsSwitchingByReenter());
  // Nothing is answered from here on: the re-entry's own time-outs come
  // before 15 s and are ignored.
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
  // The handler is called directly, standing in for a time-out of the re-entry at 10 s and then at
  // exactly 15 s. Both calls must leave the switch running.
  controller()->HandleSwitchByReenterTimeout(-3308, "Request Timeout.");
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(5));
  controller()->HandleSwitchByReenterTimeout(-3308, "Request Timeout.");
  EXPECT_TRUE(Events("OnSwitchRole").empty());
  EXPECT_TRUE(controller()->IsSwitchingByReenter());
  // The limit is strict: 15 s exactly is still ignored, one microsecond more ends the switch. The
  // code -3308 is then passed on unchanged, where a server's denial becomes -7.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMicroseconds(1));
  controller()->HandleSwitchByReenterTimeout(-3308, "Request Timeout.");
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -3308 Request Timeout. "
                                     "role=21"},
            Events("OnSwitchRole"));
  EXPECT_FALSE(controller()->IsSwitchingByReenter());
  EXPECT_EQ(-3308, controller()->last_error());
}

TEST_F(SwitchTest, ReentryErrorTowardsAnchorEndsAsAudienceAndReconnects) {
  JoinAs(21);
  // Audience to anchor would go by command in a joined room. Putting the manager back into the
  // access query forces the re-entry path; RunUntilIdle starts the reconnect without moving time
  // on.
  manager_->ReconnectForTesting(kEnterRoomReasonTimeout);
  runner_->RunUntilIdle();
  ASSERT_EQ(internal::kRoomStateRequestingAccessInfo, manager_->GetRoomState());
  AddRule("access1", 0x2001, -102010, false, 1);
  manager_->SwitchRole(20, "", false);
  ASSERT_TRUE(controller()->IsSwitchingByReenter());
  Pump(2000);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -7 denied role=21"},
            Events("OnSwitchRole"));
  EXPECT_TRUE(Events("OnError").empty());
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(kVexaRoleAudience, manager_->current_role());
  EXPECT_EQ(kEnterRoomReasonChangeRoleError, manager_->enter_room_reason());
  // One enter as anchor, which the rule denies once, and one as audience from the reconnect, which
  // succeeds.
  ASSERT_EQ(2u, SentOf(0x2001).size());
  // The refused enter's answer comes at once and the reconnect is not
  // delayed: the two enters are a query apart.
  EXPECT_LT(SentOf(0x2001)[1].ms - SentOf(0x2001)[0].ms, 500);
}

TEST_F(SwitchTest, ReentryErrorAsAudienceReportsTheError) {
  JoinAs(20, /*server_type=*/1);
  // With audience as the target there is no lesser role to fall back to, so the denial ends the
  // session: the switch reports -7, OnError follows with -3301 and the room state returns to none.
  AddRule("access1", 0x2001, -102010, false, 1);
  manager_->SwitchRole(21, "", false);
  Pump(1500);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRole -7 denied role=21"},
            Events("OnSwitchRole"));
  EXPECT_EQ(std::vector<std::string>{"OnError -3301 denied"},
            Events("OnError"));
  EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
}

// --- room switch -----------------------------------------------------------

TEST_F(SwitchTest, RoomSwitchQuitsQueriesAndEntersTheNewRoom) {
  JoinAs(20);
  const uint64_t tinyid = manager_->tinyid();
  // JoinAs keeps the points of the first join; emptying them lets the counts of 31001 and 30001
  // below cover the switch alone.
  client_.points.clear();
  SwitchRoomParams p;
  p.room_id = 5678;
  p.user_sig = "new-sig";
  manager_->SwitchRoom(p);
  EXPECT_EQ(3, local_.state_for_testing()) << "paused in between";
  EXPECT_EQ(0u, manager_->connection_state());
  Pump(1500);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom 0 OK."},
            Events("OnSwitchRoom"));
  // The one entry is the original join. The new room is announced through OnSwitchRoom only.
  EXPECT_EQ(1u, client_.joins.size()) << "no second OnJoinRoom";
  EXPECT_EQ(5678u, manager_->room_id());
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(1, local_.state_for_testing());
  EXPECT_EQ(tinyid, manager_->tinyid());
  ASSERT_EQ(1u, SentOf(0x200D).size());
  ASSERT_EQ(1u, SentOf(0x3001).size());
  ASSERT_EQ(1u, SentOf(0x2001).size());
  // The quit must not go out after the query for the new room. Equal times are allowed because
  // virtual time may stand still between the two sends.
  EXPECT_LE(SentOf(0x200D)[0].ms, SentOf(0x3001)[0].ms);
  EXPECT_EQ(1, core_->CountCmd(true, 0x200D)) << "the old room was quit";
  EXPECT_EQ(1u, core_->SessionCount());
  EXPECT_EQ(1, client_.CountPoints(31001, 0));
  EXPECT_EQ(1, client_.CountPoints(30001, 0));
  // In the new room the heartbeat goes on.
  const size_t beats = SentOf(0x2003).size();
  Pump(1000);
  EXPECT_GT(SentOf(0x2003).size(), beats);
}

TEST_F(SwitchTest, RoomSwitchRefusals) {
  MakeManager();
  SwitchRoomParams none;
  none.room_id = 5678;
  manager_->SwitchRoom(none);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom -4 You haven't joined "
                                     "room."},
            client_.events);

  // Joined by a string id.
  client_.events.clear();
  // With the numeric id invalid, the room is known by its string id, and that is what the
  // same-room case below is compared with.
  VexaInitParams by_name = Params(kInvalidRoomId);
  by_name.str_room_id = "room-a";
  Join(by_name);
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  struct Case {
    uint32_t room;
    const char* str_room;
    const char* event;
  };
  // A numeric id of 0 or kInvalidRoomId leaves the string id to decide: empty or "bad/name" gives
  // -3318, and the current name "room-a" gives code 0 without any switch.
  const Case kCases[] = {
      {0, "", "OnSwitchRoom -3318 Room id is invalid!"},
      {kInvalidRoomId, "bad/name", "OnSwitchRoom -3318 Room id is invalid!"},
      {0, "room-a", "OnSwitchRoom 0 Switch to the same room."},
  };
  for (const Case& c : kCases) {
    client_.events.clear();
    SwitchRoomParams p;
    p.room_id = c.room;
    p.str_room_id = c.str_room;
    manager_->SwitchRoom(p);
    EXPECT_EQ(std::vector<std::string>{c.event}, client_.events) << c.str_room;
  }
  // No case in the table may quit the room the user is in.
  EXPECT_TRUE(SentOf(0x200D).empty());

  // A leave held during the enter refuses the switch.
  client_.events.clear();
  manager_->LeaveRoom(1, false);
  Pump(1000);
  AddRule("access1", 0x2001, std::nullopt, /*silent=*/true);
  Join(Params());
  Pump(600);
  ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
  manager_->LeaveRoom(1, false);
  client_.events.clear();
  none.room_id = 5678;
  manager_->SwitchRoom(none);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom -4 You haven't joined "
                                     "room."},
            client_.events);
}

TEST_F(SwitchTest, RoomSwitchWhileTheEnterWaitsStartsOver) {
  MakeManager();
  // Swallows only the first enter, so the one for room 5678 is answered.
  AddRule("access1", 0x2001, std::nullopt, /*silent=*/true, 1);
  Join(Params());
  Pump(300);
  ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
  ASSERT_EQ(1u, SentOf(0x2001).size());
  SwitchRoomParams p;
  p.room_id = 5678;
  manager_->SwitchRoom(p);
  Pump(3000);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom 0 OK."},
            Events("OnSwitchRoom"));
  EXPECT_TRUE(client_.joins.empty()) << "the first join ended in the switch";
  EXPECT_EQ(5678u, manager_->room_id());
  // One enter for the first room and one for 5678. A resend of the first would make it three.
  EXPECT_EQ(2u, SentOf(0x2001).size()) << "the held enter is not resent";
  // The first room was never entered, so there is nothing to quit.
  EXPECT_TRUE(SentOf(0x200D).empty());
}

TEST_F(SwitchTest, RoomSwitchWhileAReconnectIsScheduledGoesAhead) {
  JoinAs(20);
  // No time passes before SwitchRoom, so the reconnect is scheduled but has not run. It must
  // neither block the switch nor bring the manager back to room 1234.
  manager_->ReconnectForTesting(kEnterRoomReasonTimeout);
  SwitchRoomParams p;
  p.room_id = 5678;
  manager_->SwitchRoom(p);
  Pump(2000);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom 0 OK."},
            Events("OnSwitchRoom"));
  EXPECT_EQ(5678u, manager_->room_id());
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
}

TEST_F(SwitchTest, JoinErrorDuringARoomSwitchReportsOnlyTheSwitch) {
  JoinAs(20);
  // Both access servers deny once, so the enter is refused whichever of them it goes to.
  AddRule("access1", 0x2001, -102010, false, 1);
  AddRule("access2", 0x2001, -102010, false, 1);
  SwitchRoomParams p;
  p.room_id = 5678;
  manager_->SwitchRoom(p);
  Pump(1500);
  EXPECT_EQ(std::vector<std::string>{"OnSwitchRoom -7 denied"},
            Events("OnSwitchRoom"));
  // Unlike a failed re-entry as audience, which reports OnError as well, a failed room switch is
  // told only through OnSwitchRoom.
  EXPECT_TRUE(Events("OnError").empty());
  EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
}

TEST_F(SwitchTest, RoomSwitchFinishesARoleSwitchFirst) {
  JoinAs(21);
  AddRule("access1", 0x201D, std::nullopt, /*silent=*/true);
  manager_->SwitchRole(20, "", false);
  Pump(300);
  ASSERT_TRUE(controller()->IsSwitchingByCmd());
  SwitchRoomParams p;
  p.room_id = 5678;
  manager_->SwitchRoom(p);
  // SwitchRoom closes the open role switch inside the call, although its command was never
  // answered.
  EXPECT_FALSE(controller()->IsSwitchingByCmd());
  // Longer than the roughly 11 s a silenced role command takes to time out, so a leftover retry
  // timer would show up as an extra -6 event.
  Pump(15000);
  EXPECT_EQ((std::vector<std::string>{"OnSwitchRole 0 OK. role=20",
                                      "OnSwitchRoom 0 OK."}),
            Events("OnSwitch"));
}

// --- cross-room links ------------------------------------------------------

TEST_F(SwitchTest, CrossRoomParametersAreChecked) {
  JoinAs(20);
  // Each of the four calls lacks one required field: the user, the room, the origin room and the
  // destination room.
  manager_->JoinOtherRoom(UserLink("r2", ""));
  manager_->JoinOtherRoom(UserLink("", "u9"));
  manager_->JoinOtherRoom(RoomLink("", "5678"));
  manager_->LeaveOtherRoom(RoomLink("1234", ""));
  const std::string invalid_json =
      "{\"connectRoomId\":\"\",\"connectedRoomId\":\"5678\","
      "\"errMsg\":\"Invalid parameter\"}";
  // User links report "room/user" with plain text. Room links leave both parts empty, hence the
  // bare "/", and name their rooms in the JSON message instead.
  EXPECT_EQ((std::vector<std::string>{
                "OnJoinOtherRoom r2/ -3328 Invalid parameter",
                "OnJoinOtherRoom /u9 -3328 Invalid parameter",
                "OnJoinOtherRoom / -3328 " + invalid_json,
                "OnLeftOtherRoom -3328 {\"connectRoomId\":\"1234\","
                "\"connectedRoomId\":\"\",\"errMsg\":\"Invalid parameter\"}"}),
            client_.events);
  EXPECT_TRUE(SentOf(0x2017).empty());
  EXPECT_TRUE(SentOf(0x2019).empty());
}

TEST_F(SwitchTest, CrossRoomRefusalsOutsideTheRoomAndAsAudience) {
  MakeManager();
  manager_->JoinOtherRoom(UserLink("r2", "u9"));
  manager_->LeaveOtherRoom(UserLink("r2", "u9"));
  EXPECT_EQ((std::vector<std::string>{
                "OnJoinOtherRoom r2/u9 -4 You haven't joined room",
                "OnLeftOtherRoom -4 You haven't joined room"}),
            client_.events);
  JoinAs(21);
  manager_->JoinOtherRoom(UserLink("r2", "u9"));
  manager_->LeaveOtherRoom(UserLink("r2", "u9"));
  // The audience refusal has different codes: -3330 for linking but -4 for unlinking, with the
  // same text.
  EXPECT_EQ((std::vector<std::string>{
                "OnJoinOtherRoom r2/u9 -3330 You are not an anchor role",
                "OnLeftOtherRoom -4 You are not an anchor role"}),
            client_.events);
}

TEST_F(SwitchTest, LinksRunOneAtATimeAndReportTheirAnswers) {
  JoinAs(20);
  // Only the first link's answer is held back for 400 ms, which gives the other two requests time
  // to overtake it if they were not queued.
  AddRule("access1", 0x2017, std::nullopt, false, 1, /*delay_ms=*/400);
  manager_->JoinOtherRoom(UserLink("r2", "u9"));
  manager_->JoinOtherRoom(RoomLink("room-a", "room-b", /*numeric=*/false));
  manager_->LeaveOtherRoom(RoomLink("1234", "5678"));
  Pump(200);
  EXPECT_EQ(1u, SentOf(0x2017).size()) << "the second waits for the first";
  EXPECT_TRUE(SentOf(0x2019).empty());
  Pump(1000);
  EXPECT_EQ((std::vector<std::string>{
                "OnJoinOtherRoom r2/u9 0 OK.",
                "OnJoinOtherRoom / 0 {\"connectStrRoomId\":\"room-a\","
                "\"connectedStrRoomId\":\"room-b\",\"errMsg\":\"OK.\"}",
                "OnLeftOtherRoom 0 {\"connectRoomId\":\"1234\","
                "\"connectedRoomId\":\"5678\",\"errMsg\":\"OK.\"}"}),
            client_.events);
  ASSERT_EQ(2u, SentOf(0x2017).size());
  ASSERT_EQ(1u, SentOf(0x2019).size());
  // The second link may leave only after the first one's delayed answer, and the unlink not before
  // the second link, so links and unlinks share one queue.
  EXPECT_GE(SentOf(0x2017)[1].ms, SentOf(0x2017)[0].ms + 400);
  EXPECT_GE(SentOf(0x2019)[0].ms, SentOf(0x2017)[1].ms);
}

TEST_F(SwitchTest, LinkErrorsAndTimeouts) {
  JoinAs(20);
  AddRule("access1", 0x2017, -100, false, 1);
  manager_->JoinOtherRoom(UserLink("r2", "u9"));
  Pump(300);
  EXPECT_EQ(std::vector<std::string>{"OnJoinOtherRoom r2/u9 -7 [-100]denied"},
            client_.events);

  // Unanswered: five retries a second apart, then the time-out codes; the
  // unlink waits for the link's time-out.
  client_.events.clear();
  AddRule("access1", 0x2017, std::nullopt, /*silent=*/true);
  AddRule("access1", 0x2019, std::nullopt, /*silent=*/true);
  manager_->JoinOtherRoom(UserLink("r3", "u9"));
  manager_->LeaveOtherRoom(UserLink("r3", "u9"));
  // The link is sent at 0 s and retried at about 1 to 5 s, timing out near 6 s. At 5.5 s nothing
  // may be reported yet; at 6.5 s the link has failed and the unlink has just started.
  Pump(5500);
  EXPECT_TRUE(client_.events.empty());
  Pump(1000);
  EXPECT_EQ(std::vector<std::string>{"OnJoinOtherRoom r3/u9 -3326 Request "
                                     "Timeout."},
            client_.events);
  // The packet list still holds the denied link to r2, which is subtracted: 7 packets in all, 6 of
  // them for r3.
  EXPECT_EQ(6u, SentOf(0x2017).size() - 1) << "first send and five retries";
  // The unlink began only near 6 s and needs about 6 s of its own, so its -3327 is due near 12 s,
  // within the 13 s reached here.
  Pump(6500);
  EXPECT_EQ("OnLeftOtherRoom -3327 Request Timeout.", client_.events.back());
  EXPECT_EQ(2u, client_.events.size());
}

}  // namespace
}  // namespace sigtest
}  // namespace vexa
