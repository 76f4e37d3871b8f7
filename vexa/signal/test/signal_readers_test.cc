// The readers against bodies that protobuf's own writer made from the test
// .proto of the message tables.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/enter_room_response.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace {

using testing_util::Encode;

constexpr uint64_t kOwn = 1001;
constexpr uint64_t kPseudo = 0x7EEEEEEE22222222;

uint32_t Packed(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return a | (b << 8) | (c << 16) | (uint32_t{d} << 24);
}

std::string ServersText(const std::vector<internal::ServerInfo>& servers) {
  std::string out;
  for (const auto& s : servers) {
    out += s.endpoint.ToString() +
           (s.protocol == kTransportProtocolUdp ? " udp;" : " tcp;");
  }
  return out;
}

TEST(QueryAccessResponseTest, ReadsServersKeysAndPolicies) {
  sigmsg_test::QueryAccessResponse m;
  m.set_key("access-key");
  auto* both = m.add_servers();
  both->set_address(std::string("\x0a\x01\x01\x01", 4));
  both->set_ip(Packed(10, 1, 1, 2));
  both->set_port(8000);
  both->set_transport(1);
  auto* udp = m.add_servers();
  udp->set_ip(Packed(10, 1, 1, 3));
  udp->set_port(0x10000 + 9000);  // low 16 bits
  auto* v6 = m.add_servers();
  v6->set_address(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') +
                  "\x05");
  v6->set_port(443);
  v6->set_transport(7);
  auto* bad_bytes = m.add_servers();
  bad_bytes->set_address(std::string(17, '\x01'));
  bad_bytes->set_ip(Packed(10, 1, 1, 4));
  bad_bytes->set_port(1);
  m.add_servers()->set_port(5);  // neither address
  m.set_room_id(0);
  m.set_encrypt_disabled(2);
  m.set_aes_key("00ff");
  m.set_tag_length(8);
  m.set_token("tok");
  m.set_token_validity(3600);
  m.set_client_ip(0);
  m.set_bgp_server(1);
  m.add_any_cast_ip("1.1.1.1");
  m.add_any_cast_ip("2.2.2.2");
  auto* ping = m.mutable_ping_policy();
  ping->set_flags(9);
  ping->add_ip_list("a");
  ping->add_ip_list("b");
  ping->set_weak_count(3);

  QueryAccessResponse r;
  ASSERT_TRUE(r.Init(Encode(m)));
  EXPECT_EQ(r.GetKey(), "access-key");
  EXPECT_EQ(ServersText(r.GetServers()),
            "10.1.1.1:8000 tcp;10.1.1.2:8000 tcp;10.1.1.3:9000 udp;"
            "[2001:db8::5]:443 tcp;10.1.1.4:1 udp;");
  EXPECT_TRUE(r.HasRoomId());
  EXPECT_EQ(r.GetRoomId(), 0u);
  EXPECT_TRUE(r.IsEncryptDisabled());
  EXPECT_TRUE(r.HasAesKey());
  EXPECT_EQ(r.GetAesKey(), "00ff");
  EXPECT_EQ(r.GetTagLength(), 8u);
  EXPECT_TRUE(r.HasToken());
  EXPECT_EQ(r.GetToken(), "tok");
  EXPECT_EQ(r.GetTokenValidity(), 3600u);
  ASSERT_TRUE(r.GetClientIp().has_value());
  EXPECT_EQ(*r.GetClientIp(), 0u);
  EXPECT_TRUE(r.IsBgpServer());
  EXPECT_EQ(r.GetAnyCastIp(), "1.1.1.1;2.2.2.2;");
  EXPECT_FALSE(r.GetSignalRequestControl().has_value());
  const PingPolicy policy = r.GetPingPolicy();
  EXPECT_EQ(policy.flags, 9u);
  EXPECT_EQ(policy.ip_list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(policy.weak_threshold, 4u);
  EXPECT_EQ(policy.weak_count, 3u);
  EXPECT_EQ(policy.packet_size, 0u);
}

TEST(QueryAccessResponseTest, AbsentFieldsReadDefaults) {
  sigmsg_test::QueryAccessResponse m;
  m.set_server_type(2);
  m.add_any_cast_ip("9.9.9.9");
  QueryAccessResponse r;
  ASSERT_TRUE(r.Init(Encode(m)));
  EXPECT_EQ(r.GetServerType(), 2u);
  EXPECT_EQ(r.GetKey(), "");
  EXPECT_TRUE(r.GetServers().empty());
  EXPECT_FALSE(r.HasRoomId());
  EXPECT_FALSE(r.IsEncryptDisabled());
  EXPECT_FALSE(r.HasAesKey());
  EXPECT_FALSE(r.HasToken());
  EXPECT_FALSE(r.GetClientIp().has_value());
  EXPECT_EQ(r.GetAnyCastIp(), "9.9.9.9;");
  const PingPolicy policy = r.GetPingPolicy();
  EXPECT_EQ(policy.flags, 3u);
  EXPECT_EQ(policy.weak_threshold, 4u);
  EXPECT_EQ(policy.weak_count, 10u);

  EXPECT_FALSE(r.Init(mavel::CopyOnWriteBuffer()));
  EXPECT_EQ(r.GetServerType(), 0u);
  EXPECT_EQ(r.GetAnyCastIp(), "");
}

TEST(QueryAccessResponseTest, SignalRequestControlSkipsBrokenEntries) {
  sigmsg_test::SignalRequestControl control;
  control.set_default_interval(0xFFFFFFFF);
  auto* c = control.add_controls();
  c->set_cmd(0x2001);
  c->add_interval_list(500);
  c->add_interval_list(1000);
  control.add_controls()->set_cmd(0x2003);
  std::string bytes = control.SerializeAsString();
  // A tag-2 entry whose varint runs out.
  bytes += std::string("\x12\x02\x08\x82", 4);
  sigmsg_test::SignalRequestControl tail;
  tail.add_controls()->set_interval(300);
  bytes += tail.SerializeAsString();

  std::string body;
  body += '\x52';  // tag 10, length-delimited
  body += static_cast<char>(bytes.size());
  body += bytes;
  QueryAccessResponse r;
  ASSERT_TRUE(r.Init(mavel::CopyOnWriteBuffer(body)));
  auto read = r.GetSignalRequestControl();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->default_interval, 0xFFFFFFFFu);
  EXPECT_EQ(read->frequency_limit_interval, 0u);
  ASSERT_EQ(read->controls.size(), 3u);
  EXPECT_EQ(read->controls[0].cmd, 0x2001u);
  EXPECT_EQ(read->controls[0].interval_list,
            (std::vector<uint32_t>{500, 1000}));
  EXPECT_EQ(read->controls[1].cmd, 0x2003u);
  EXPECT_EQ(read->controls[2].interval, 300u);
}

std::string UsersText(const std::vector<UserInfo>& users) {
  std::string out;
  for (const UserInfo& u : users) {
    out += std::to_string(u.tinyid) + "/" + u.user_id + "/" +
           std::to_string(u.user_attr) + "/" + std::to_string(u.media_state) +
           (u.is_mixing_robot ? "/robot" : "") + ";";
  }
  return out;
}

void AddUser(sigmsg_test::UserEntry* e,
             uint64_t tinyid,
             const char* id,
             uint32_t flags) {
  e->set_tinyid(tinyid);
  e->set_user_id(id);
  e->set_media_state(flags);
}

TEST(EnterRoomResponseTest, UserListRules) {
  sigmsg_test::Body body;
  auto* m = body.mutable_enter_room();
  m->set_room_index(3);
  m->set_location_id(4);
  AddUser(m->add_users(), 5, "a", 0x82);
  AddUser(m->add_users(), kOwn, "me", 0x8);
  AddUser(m->add_users(), kPseudo, "mix", 0x8);
  auto* b = m->add_users();
  AddUser(b, 6, "b", 0x02);
  b->set_user_attr(77);
  m->set_mix_mode(1);
  m->set_hevc_enc_on(1);

  EnterRoomResponse r;
  ASSERT_TRUE(r.Init(Encode(body)));
  EXPECT_EQ(r.GetRoomIndex(), 3u);
  EXPECT_EQ(r.GetLocationId(), 4u);
  EXPECT_TRUE(r.HasUserList());
  EXPECT_EQ(UsersText(r.GetUserList(kOwn)), "5/a/0/128;6/b/77/2;");
  // Asked again, the kept entries give the same.
  EXPECT_EQ(UsersText(r.GetUserList(kOwn)), "5/a/0/128;6/b/77/2;");
  EXPECT_EQ(r.GetMixMode(), 1u);
  EXPECT_EQ(r.GetRedirectFlag(), 0u);
  EXPECT_TRUE(r.GetIsHevcEncOn());

  // A body without the payload tag decodes but is not an answer.
  sigmsg_test::Body other;
  other.set_app_id(7);
  other.mutable_heartbeat();
  EXPECT_FALSE(r.Init(Encode(other)));
  EXPECT_FALSE(r.HasUserList());
  EXPECT_TRUE(r.GetUserList(kOwn).empty());
}

TEST(HeartbeatResponseTest, ReadsStatistics) {
  sigmsg_test::Body body;
  auto* m = body.mutable_heartbeat();
  m->mutable_rtt()->set_send_time(123456);
  m->mutable_rtt()->set_holding(7);
  m->mutable_rtt()->set_server_time(99);
  m->set_expected(100);
  m->set_received(97);
  m->mutable_audio()->set_v1(1);
  m->mutable_audio()->set_v5(5);
  struct {
    uint32_t wire, read;
  } const kTypes[] = {{3, 3}, {4, 4}, {5, 2}, {6, 2}, {7, 7}, {9, 2}, {0, 2}};
  for (const auto& t : kTypes) {
    auto* v = m->add_video();
    v->set_v1(t.wire * 10);
    v->set_v6(6);
    v->set_stream_type(t.wire);
  }
  m->mutable_bandwidth()->set_value(2000);
  m->mutable_server_ability()->set_value(5);

  HeartbeatResponse r;
  ASSERT_TRUE(r.Init(Encode(body)));
  const RttResponse rtt = r.GetRttResponse();
  EXPECT_EQ(rtt.send_time_ms, 123456u);
  EXPECT_EQ(rtt.holding_ms, 7u);
  EXPECT_EQ(rtt.server_time, 99u);
  EXPECT_EQ(r.GetPacketRecvStats(), (uint64_t{97} << 32) | 100);
  const AudioStats audio = r.GetAudioStats();
  EXPECT_EQ(audio.values[0], 1u);
  EXPECT_EQ(audio.values[4], 5u);
  EXPECT_EQ(audio.values[2], 0u);
  const std::vector<RemoteVideoStats> video = r.GetVideoStats();
  ASSERT_EQ(video.size(), std::size(kTypes));
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].values[0], kTypes[i].wire * 10);
    EXPECT_EQ(video[i].values[5], 6u);
    EXPECT_EQ(video[i].values[6], kTypes[i].read) << kTypes[i].wire;
  }
  EXPECT_EQ(r.GetBandwidthStats(), 2000u);
  EXPECT_EQ(r.GetServerAbility(), 5u);

  sigmsg_test::Body empty;
  empty.mutable_heartbeat();
  ASSERT_TRUE(r.Init(Encode(empty)));
  EXPECT_EQ(r.GetRttResponse().send_time_ms, 0u);
  EXPECT_EQ(r.GetAudioStats().values[0], 0u);
  EXPECT_TRUE(r.GetVideoStats().empty());
  EXPECT_EQ(r.GetServerAbility(), 0u);
}

TEST(ArqResponseTest, AllUnavailableIsComputedFromTheStates) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> states;
    bool all_unavailable;
  } const kCases[] = {
      {"no entries", {}, true},
      {"no states", {{}}, true},
      {"all zero", {{0, 0}, {0}}, true},
      {"one resendable in the last entry", {{0, 0}, {0, 1}}, false},
      {"resendable first", {{1}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sigmsg_test::Body body;
    auto* m = body.mutable_arq();
    uint32_t seq = 100;
    for (const auto& entry : c.states) {
      auto* e = m->add_entries();
      e->set_tinyid(5);
      e->set_stream_type(2);
      for (uint32_t state : entry) {
        auto* s = e->add_states();
        s->set_seq(seq++);
        s->set_state(state);
      }
    }
    ArqResponse r;
    ASSERT_TRUE(r.Init(Encode(body)));
    // Asked first, before GetArq.
    EXPECT_EQ(r.IsAllPacketUnavailable(), c.all_unavailable);
    const auto arq = r.GetArq();
    ASSERT_EQ(arq.size(), c.states.size());
    uint32_t expected_seq = 100;
    for (size_t i = 0; i < arq.size(); ++i) {
      EXPECT_EQ(arq[i].tinyid, 5u);
      ASSERT_EQ(arq[i].states.size(), c.states[i].size());
      for (size_t j = 0; j < arq[i].states.size(); ++j) {
        EXPECT_EQ(arq[i].states[j].seq, expected_seq++);
        EXPECT_EQ(arq[i].states[j].state, c.states[i][j]);
      }
    }
    EXPECT_EQ(r.IsAllPacketUnavailable(), c.all_unavailable);
  }
}

TEST(ServerArqRequestTest, ReadsUnpackedSequencesOnly) {
  sigmsg_test::Body body;
  auto* e = body.mutable_server_arq()->add_entries();
  e->set_tinyid(8);
  e->set_stream_type(3);
  e->add_seqs(1);
  e->add_seqs(4294967295u);
  ServerArqRequest r;
  ASSERT_TRUE(r.Init(Encode(body)));
  auto arqs = r.GetArqs();
  ASSERT_EQ(arqs.size(), 1u);
  EXPECT_EQ(arqs[0].tinyid, 8u);
  EXPECT_EQ(arqs[0].stream_type, 3u);
  EXPECT_EQ(arqs[0].seqs, (std::vector<uint32_t>{1, 4294967295u}));

  // Body {15: {1: {1: 8, 3: packed [1, 2]}}}.
  const std::string packed("\x7a\x08\x0a\x06\x08\x08\x1a\x02\x01\x02", 10);
  ASSERT_TRUE(r.Init(mavel::CopyOnWriteBuffer(packed)));
  arqs = r.GetArqs();
  ASSERT_EQ(arqs.size(), 1u);
  EXPECT_TRUE(arqs[0].seqs.empty());
}

TEST(ServerVideoControlRequestTest, KeyFramesAndAcknowledgements) {
  sigmsg_test::Body body;
  auto* m = body.mutable_video_control();
  m->set_option(2);
  auto* k = m->add_key_frames();
  k->set_tinyid(4);
  k->set_stream_type(3);
  struct {
    std::string bytes;
    uint16_t value;
  } const kAcks[] = {
      {"\x01\x02", 0x0102}, {"\xff\xfe\x03", 0xFFFE}, {"\x07", 0}, {"", 0}};
  for (const auto& a : kAcks) {
    auto* ack = m->add_rps_acks();
    ack->set_value(1ull << 40);
    ack->set_stream_type(2);
    ack->set_v3(3);
    ack->set_v5(5);
    ack->set_v6(a.bytes);
  }
  ServerVideoControlRequest r;
  ASSERT_TRUE(r.Init(Encode(body)));
  EXPECT_TRUE(r.GetOptions());
  const auto frames = r.GetKeyFrameRequest();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].tinyid, 4u);
  EXPECT_EQ(frames[0].stream_type, 3u);
  const auto acks = r.GetRpsAck();
  ASSERT_EQ(acks.size(), std::size(kAcks));
  for (size_t i = 0; i < acks.size(); ++i) {
    EXPECT_EQ(acks[i].value, 1ull << 40);
    EXPECT_EQ(acks[i].stream_type, 2u);
    EXPECT_EQ(acks[i].values[0], 3u);
    EXPECT_EQ(acks[i].values[1], 0u);
    EXPECT_EQ(acks[i].values[2], 5u);
    EXPECT_EQ(acks[i].value_16, kAcks[i].value) << i;
  }
  m->set_option(1);
  ServerVideoControlRequest key_frames;
  ASSERT_TRUE(key_frames.Init(Encode(body)));
  EXPECT_FALSE(key_frames.GetOptions());
}

TEST(MembershipReadersTest, UserSyncStates) {
  sigmsg_test::Body body;
  auto* m = body.mutable_full_sync();
  m->set_sync_seq(9);
  m->set_code(-2);
  auto* a = m->add_states();
  a->set_tinyid(5);
  a->set_seq(0);
  a->set_user_id("a");
  a->set_media_state(8);
  a->set_room_action(2);
  m->add_states()->set_tinyid(kOwn);
  m->add_states()->set_tinyid(6);
  FullSyncResponse r;
  ASSERT_TRUE(r.Init(Encode(body)));
  EXPECT_EQ(r.GetSyncSeq(), 9u);
  EXPECT_EQ(r.GetCode(), -2);
  const auto states = r.GetUserSyncStates(kOwn);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].user_id, "a");
  EXPECT_EQ(states[0].media_state, 8u);
  ASSERT_TRUE(states[0].seq.has_value());
  EXPECT_EQ(*states[0].seq, 0u);
  ASSERT_TRUE(states[0].room_action.has_value());
  EXPECT_EQ(*states[0].room_action, 2u);
  EXPECT_EQ(states[1].tinyid, 6u);
  EXPECT_FALSE(states[1].seq.has_value());
  EXPECT_FALSE(states[1].room_action.has_value());

  sigmsg_test::Body empty;
  empty.mutable_full_sync()->set_sync_seq(1);
  ASSERT_TRUE(r.Init(Encode(empty)));
  EXPECT_TRUE(r.GetUserSyncStates(kOwn).empty());

  sigmsg_test::Body inc;
  inc.mutable_inc_sync()->set_sync_seq(4);
  IncSyncRequest i;
  ASSERT_TRUE(i.Init(Encode(inc)));
  EXPECT_EQ(i.GetSyncSeq(), 4u);
  EXPECT_FALSE(i.GetUserSyncState().has_value());
  inc.mutable_inc_sync()->mutable_state()->set_tinyid(kOwn);
  ASSERT_TRUE(i.Init(Encode(inc)));
  ASSERT_TRUE(i.GetUserSyncState().has_value());
  EXPECT_EQ(i.GetUserSyncState()->tinyid, kOwn);
}

TEST(MembershipReadersTest, HostPushUsersAndRobots) {
  sigmsg_test::Body body;
  auto* m = body.mutable_host_push();
  AddUser(m->add_users(), 5, "a", 0x82);
  auto* self = m->add_users();
  AddUser(self, kOwn, "me", 0x82);
  self->set_user_attr(3);
  AddUser(m->add_users(), kPseudo, "mix", 0x8);
  auto* robot = m->add_robots();
  robot->set_tinyid(kPseudo);
  robot->set_user_id("robot");
  robot->set_flags(0x82);
  auto* mixed = robot->add_users();
  mixed->set_tinyid(5);
  mixed->set_user_id("a");
  mixed->set_media_state(0x82);
  m->add_robots()->set_tinyid(kOwn);

  HostPushRequest r;
  ASSERT_TRUE(r.Init(Encode(body)));
  EXPECT_TRUE(r.HasAvUserList());
  EXPECT_TRUE(r.HasMixingRobotList());
  EXPECT_EQ(UsersText(r.GetAvUserList(kOwn)),
            "5/a/0/128;" + std::to_string(kPseudo) + "/robot/0/130/robot;");
  const auto robots = r.GetMixingRobotList();
  ASSERT_EQ(robots.size(), 2u);
  EXPECT_EQ(robots[0].tinyid, kPseudo);
  EXPECT_EQ(robots[0].robot_value, 0x82u);
  EXPECT_EQ(UsersText(robots[0].users), "5/a/0/130;");
  auto me = r.GetSelf(kOwn);
  ASSERT_TRUE(me.has_value());
  EXPECT_EQ(me->media_state, 0x82u);
  EXPECT_EQ(me->user_attr, 3u);
  EXPECT_FALSE(r.GetSelf(42).has_value());

  sigmsg_test::Body robots_only;
  robots_only.mutable_host_push()->add_robots()->set_tinyid(77);
  ASSERT_TRUE(r.Init(Encode(robots_only)));
  EXPECT_TRUE(r.HasAvUserList());
  EXPECT_EQ(UsersText(r.GetAvUserList(kOwn)), "77//0/0/robot;");
}

// A reader keeps what it parsed in a buffer of its own and, past it, on the
// heap: long lists read whole, and a reader read again forgets the last
// body.
TEST(MembershipReadersTest, LongListsAndReadingAgain) {
  sigmsg_test::Body big;
  auto* m = big.mutable_host_push();
  for (uint64_t i = 0; i < 300; ++i)
    AddUser(m->add_users(), 10 + i, "u", 0x8);
  for (uint64_t r = 0; r < 20; ++r) {
    auto* robot = m->add_robots();
    robot->set_tinyid(5000 + r);
    // Empty entries are users with every field absent.
    for (uint64_t i = 0; i < 30; ++i) {
      if (i == 29)
        robot->add_users()->set_tinyid(39);
      else
        robot->add_users();
    }
  }
  sigmsg_test::Body small;
  AddUser(small.mutable_host_push()->add_users(), 7, "seven", 0x8);

  HostPushRequest r;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(r.Init(Encode(big)));
    const std::vector<UserInfo> users = r.GetAvUserList(kOwn);
    ASSERT_EQ(users.size(), 320u);
    EXPECT_EQ(users[299].tinyid, 309u);
    EXPECT_TRUE(users[300].is_mixing_robot);
    const auto robots = r.GetMixingRobotList();
    ASSERT_EQ(robots.size(), 20u);
    ASSERT_EQ(robots[19].users.size(), 30u);
    EXPECT_EQ(robots[19].users[0].tinyid, 0u);
    EXPECT_EQ(robots[19].users[29].tinyid, 39u);

    ASSERT_TRUE(r.Init(Encode(small)));
    EXPECT_EQ(UsersText(r.GetAvUserList(kOwn)), "7/seven/0/8;");
    EXPECT_TRUE(r.GetMixingRobotList().empty());
    EXPECT_FALSE(r.Init(mavel::CopyOnWriteBuffer(std::string("\x08", 1))));
    EXPECT_TRUE(r.GetAvUserList(kOwn).empty());
  }
}

TEST(MembershipReadersTest, KickOutRedirectAndCustomMessage) {
  sigmsg_test::Body body;
  body.mutable_kick_out()->set_code(-7);
  body.mutable_kick_out()->set_reason("bye");
  body.mutable_redirect()->set_code(3);
  body.mutable_redirect()->set_reason("elsewhere");
  body.mutable_custom_message()->set_message(std::string("a\0b", 3));
  KickOutRequest kick;
  ASSERT_TRUE(kick.Init(Encode(body)));
  EXPECT_EQ(kick.GetCode(), -7);
  EXPECT_EQ(kick.GetReason(), "bye");
  RoomRedirectRequest redirect;
  ASSERT_TRUE(redirect.Init(Encode(body)));
  EXPECT_EQ(redirect.GetRedirectCode(), 3);
  EXPECT_EQ(redirect.GetRedirectReason(), "elsewhere");
  CustomMessagePushRequest push;
  ASSERT_TRUE(push.Init(Encode(body)));
  EXPECT_EQ(push.GetMessage(), std::string("a\0b", 3));

  sigmsg_test::Body no_message;
  no_message.set_app_id(7);
  EXPECT_FALSE(push.Init(Encode(no_message)));
  EXPECT_EQ(push.GetMessage(), "");
}

// Broken bytes give Init false or defaults, never a read past the bytes.
TEST(SignalReadersTest, BadBodiesReadAsAbsent) {
  const std::string kBodies[] = {
      "",
      std::string("\x08", 1),
      std::string("\x12\x05\x08", 3),
      std::string("\x12\x7f", 2),
      // Tag 2 holds a number: no payload.
      std::string("\x10\x05", 2),
      // A payload whose inner varint runs out.
      std::string("\x12\x02\x38\x82", 4),
      std::string(12, '\xff'),
      // Nested entries that do not decode.
      std::string("\x12\x04\x3a\x02\x08\x82", 6),
      std::string("\x1a\x04\x32\x02\x08\x82", 6),
      std::string("\x52\x04\x0a\x02\x08\x82", 6),
  };
  for (const std::string& bytes : kBodies) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const mavel::CopyOnWriteBuffer body(bytes);
    EnterRoomResponse enter;
    enter.Init(body);
    EXPECT_TRUE(enter.GetUserList(0).empty());
    EXPECT_EQ(enter.GetMixMode(), 0u);
    HeartbeatResponse heartbeat;
    heartbeat.Init(body);
    EXPECT_TRUE(heartbeat.GetVideoStats().empty());
    EXPECT_EQ(heartbeat.GetRttResponse().holding_ms, 0u);
    QueryAccessResponse access;
    access.Init(body);
    access.GetServers();
    access.GetSignalRequestControl();
    access.GetPingPolicy();
    HostPushRequest host;
    host.Init(body);
    EXPECT_TRUE(host.GetAvUserList(0).empty());
    EXPECT_TRUE(host.GetMixingRobotList().empty());
  }
}

}  // namespace
}  // namespace vexa
