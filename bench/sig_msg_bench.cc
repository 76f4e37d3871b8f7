// The signal message classes against protoc-generated code of the same
// fields: build and frame an enter-room request and a heartbeat with two
// video streams; decode an access answer (4 servers, 5 command controls, a
// ping policy) and a host push (20 users, a robot) and read them into the
// engine's records. Allocations are counted by the shared counter that
// replaces the global operator new.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_address.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/query_access_response.h"
#include "vexa/signal/server_requests.h"

namespace {

class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State* state)
      : state_(state), start_(mav_bench::AllocationCount()) {}
  ~AllocationCounter() {
    state_->counters["allocs"] = benchmark::Counter(
        static_cast<double>(mav_bench::AllocationCount() - start_),
        benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State* state_;
  uint64_t start_;
};

const std::string kToken = "tk_3f9a8c7e6d5b4a39281706f5e4d3c2b1";
const std::string kKey = "ak_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string kUserId = "agent-000123-eu";
const std::string kBusiness =
    R"({"Str_uc_params":{"userdefine_streamid_main":"main-stream-01"}})";

vexa::internal::PlatformSettings Platform() {
  vexa::internal::PlatformSettings p;
  p.sdk_version = 100;
  return p;
}

vexa::internal::AbilityOptionsSettings Ability() {
  vexa::internal::AbilityOptionsSettings s;
  s.audio_limits = {{10, 48000, 20, 64000, 2}};
  s.video_settings = {{2, 1200000, 300000, 15, 1280, 720},
                      {3, 300000, 100000, 15, 320, 180}};
  s.qos_preference = 1;
  s.qos_app_scene = 1;
  return s;
}

// Frames a head and a body as the signal frame does.
mavel::Buffer Frame(const std::string& head, const std::string& body) {
  mavel::Buffer frame(head.size() + body.size() + 10);
  uint8_t* p = frame.data();
  p[0] = 0x7B;
  const uint32_t h = static_cast<uint32_t>(head.size());
  const uint32_t b = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) {
    p[1 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    p[5 + i] = static_cast<uint8_t>(b >> (24 - 8 * i));
  }
  memcpy(p + 9, head.data(), head.size());
  memcpy(p + 9 + head.size(), body.data(), body.size());
  p[frame.size() - 1] = 0x7D;
  return frame;
}

void BM_CodecEnterRoom(benchmark::State& state) {
  const vexa::internal::PlatformSettings platform = Platform();
  const vexa::internal::AbilityOptionsSettings ability = Ability();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    mavel::Buffer frame =
        vexa::EnterRoomRequest::Builder()
            .SetSdkAppId(1400000001)
            .SetSeq(1)
            .SetToken(kToken)
            .SetKey(kKey)
            .SetTinyId(144115188075855873ull)
            .SetRoomId(123456u)
            .SetUserId(kUserId)
            .SetPlatformSettings(platform)
            .SetVideoRecvMode(1)
            .SetAuxRecvMode(1)
            .SetBussinessInfo(kBusiness)
            .SetAbilityOptions(
                vexa::AbilityOptions::FromSettings(ability).GetMessage())
            .SetRpsEnabled(1)
            .SetUnlimitedGop(0)
            .SetInvisibility(0)
            .SetRoomType(0)
            .SetReason(1)
            .Build()
            .TakeBuffer();
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CodecEnterRoom)->Apply(mav_bench::FixedIterations);

void FillAudio(sigmsg_test::AudioParams* a,
               int32_t codec,
               uint32_t rate,
               uint32_t interval,
               uint32_t bitrate,
               uint32_t channels) {
  a->set_codec(codec);
  a->set_sample_rate(rate);
  a->set_frame_interval(interval);
  a->set_bitrate(bitrate);
  a->set_channels(channels);
}

void BM_GeneratedEnterRoom(benchmark::State& state) {
  const vexa::internal::PlatformSettings platform = Platform();
  const vexa::internal::AbilityOptionsSettings ability = Ability();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    sigmsg_test::AccessHead head;
    head.set_type(1);
    auto* h = head.mutable_request();
    h->set_seq(1);
    h->set_cmd(0x2001);
    h->set_tinyid(144115188075855873ull);
    h->set_room_id(123456);
    h->set_room_index(0);
    h->set_location_id(0);
    h->set_key(kKey);
    h->set_token(kToken);
    sigmsg_test::RequestBody body;
    body.set_app_id(1400000001);
    auto* e = body.mutable_enter_room();
    e->set_user_id(kUserId);
    auto* p = e->mutable_platform();
    p->set_platform_type(static_cast<int32_t>(platform.platform_type));
    p->set_sdk_version(platform.sdk_version);
    p->set_always_3(3);
    p->set_network_type(platform.network_type);
    p->set_platform_name(platform.platform_name);
    p->set_system_version(platform.system_version);
    p->set_always_0(0);
    p->set_value_1(platform.value_1);
    auto* a = e->mutable_ability();
    for (const auto& l : ability.audio_limits) {
      FillAudio(a->add_audio_limits(), l.codec == 10 ? 2 : 3, l.sample_rate,
                l.frame_interval, l.encode_bitrate, l.channels);
    }
    auto* vl = a->mutable_video_limits();
    vl->set_rps(ability.rps);
    vl->set_enc(ability.enc);
    vl->set_adjust_res(ability.adjust_res);
    vl->set_support_codec(ability.support_codec);
    vl->set_expect_codec(ability.expect_codec);
    vl->set_svc_enc(ability.svc_enc);
    vl->set_svc_dec(ability.svc_dec);
    auto* s = a->mutable_settings();
    for (const auto& v : ability.video_settings) {
      auto* vs = s->add_video();
      vs->set_stream_type(static_cast<int32_t>(v.stream_type));
      vs->set_encode_bitrate(v.encode_bitrate);
      vs->set_frame_rate(v.frame_rate);
      vs->set_width(v.width);
      vs->set_height(v.height);
      vs->set_min_bitrate(v.min_bitrate);
    }
    FillAudio(s->mutable_audio(), 3, ability.audio_sample_rate,
              ability.audio_frame_interval, ability.audio_bitrate,
              ability.audio_channels);
    s->set_qos_preference(ability.qos_preference - 1);
    s->set_extra_fec_ratio(ability.extra_fec_ratio);
    s->set_qos_app_scene(ability.qos_app_scene);
    e->set_video_recv_mode(1);
    e->set_aux_recv_mode(1);
    e->set_business_info(kBusiness);
    e->set_rps_enabled(1);
    e->set_invisibility(0);
    e->set_reason(1);
    e->set_unlimited_gop(0);
    e->set_video_auto_recv(1);
    e->set_room_type(0);
    mavel::Buffer frame =
        Frame(head.SerializeAsString(), body.SerializeAsString());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_GeneratedEnterRoom)->Apply(mav_bench::FixedIterations);

const vexa::VideoStats kBig{{2, 1200000, 15, 30, 1, 0, 3, 1}};
const vexa::VideoStats kSmall{{3, 300000, 15, 10, 1, 0, 1, 0}};

void BM_CodecHeartbeat(benchmark::State& state) {
  const std::vector<vexa::VideoStats> video = {kBig, kSmall};
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    vexa::HeartbeatRequest::Builder b;
    b.sdk_app_id = 1400000001;
    mavel::Buffer frame = b.SetSeq(77)
                              .SetTinyId(144115188075855873ull)
                              .SetRoomId(123456)
                              .SetRoomIndex(3)
                              .SetLocationId(9)
                              .SetVideoStats(video)
                              .SetNetStats({1500000, 45, 10, 2, 900000})
                              .SetRttRequest({1700000000123, 20, 987654321})
                              .SetSysLoadStats({37})
                              .SetBandwidthStats({2000000})
                              .Build()
                              .TakeBuffer();
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CodecHeartbeat)->Apply(mav_bench::FixedIterations);

void BM_GeneratedHeartbeat(benchmark::State& state) {
  const std::vector<vexa::VideoStats> video = {kBig, kSmall};
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    sigmsg_test::AccessHead head;
    head.set_type(1);
    auto* h = head.mutable_request();
    h->set_seq(77);
    h->set_cmd(0x2003);
    h->set_tinyid(144115188075855873ull);
    h->set_room_id(123456);
    h->set_room_index(3);
    h->set_location_id(9);
    sigmsg_test::RequestBody body;
    body.set_app_id(1400000001);
    auto* hb = body.mutable_heartbeat();
    for (const vexa::VideoStats& v : video) {
      auto* e = hb->add_video();
      e->set_stream_type(v.values[0]);
      e->mutable_first()->set_a(v.values[1]);
      e->mutable_first()->set_b(v.values[2]);
      e->mutable_first()->set_c(v.values[3]);
      e->mutable_second()->set_a(v.values[5]);
      e->mutable_second()->set_b(v.values[6]);
      e->mutable_second()->set_c(v.values[7]);
    }
    auto* n = hb->mutable_net();
    n->set_send_bps(1500000);
    n->set_rtt(45);
    n->set_c1(10);
    n->set_c2(2);
    n->set_recv_bps(900000);
    auto* r = hb->mutable_rtt();
    r->set_server_time(1700000000123);
    r->set_since_response(20);
    r->set_send_time(987654321);
    hb->mutable_sys_load()->set_value(37);
    hb->mutable_bandwidth()->set_value(2000000);
    mavel::Buffer frame =
        Frame(head.SerializeAsString(), body.SerializeAsString());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_GeneratedHeartbeat)->Apply(mav_bench::FixedIterations);

mavel::CopyOnWriteBuffer AccessAnswer() {
  sigmsg_test::QueryAccessResponse m;
  m.set_key(kKey);
  for (uint32_t i = 0; i < 4; ++i) {
    auto* s = m.add_servers();
    s->set_ip(0x0101010A + (i << 24));
    s->set_port(8000 + i);
    s->set_transport(i % 2);
  }
  m.set_aes_key("00112233445566778899aabbccddeeff");
  m.set_tag_length(8);
  m.set_token(kToken);
  m.set_token_validity(86400);
  auto* c = m.mutable_signal_request_control();
  c->set_default_interval(1000);
  for (uint32_t i = 0; i < 5; ++i) {
    auto* e = c->add_controls();
    e->set_cmd(0x2001 + 2 * i);
    e->set_interval(i == 0 ? 0 : 500);
    if (i == 0) {
      e->add_interval_list(300);
      e->add_interval_list(600);
      e->add_interval_list(1200);
    }
  }
  c->set_frequency_limit_interval(50);
  m.set_client_ip(0x0100007F);
  auto* p = m.mutable_ping_policy();
  p->set_flags(0xF);
  p->add_ip_list("10.0.0.1");
  p->add_ip_list("10.0.0.2");
  p->set_packet_size(64);
  p->set_ping_interval(1000);
  p->set_ping_count(3);
  p->set_run_period(60000);
  p->set_weak_threshold(4);
  p->set_weak_count(10);
  return mavel::CopyOnWriteBuffer(m.SerializeAsString());
}

struct AccessRecords {
  std::vector<vexa::internal::ServerInfo> servers;
  vexa::internal::SignalRequestControl control;
  vexa::PingPolicy policy;
  std::string key, aes_key, token;
};

void BM_CodecAccessAnswer(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer body = AccessAnswer();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    vexa::QueryAccessResponse r;
    AccessRecords records;
    r.Init(body);
    records.key = r.GetKey();
    records.servers = r.GetServers();
    records.aes_key = r.GetAesKey();
    records.token = r.GetToken();
    records.control = *r.GetSignalRequestControl();
    records.policy = r.GetPingPolicy();
    benchmark::DoNotOptimize(records.servers.data());
  }
}
BENCHMARK(BM_CodecAccessAnswer)->Apply(mav_bench::FixedIterations);

void BM_GeneratedAccessAnswer(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer body = AccessAnswer();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    sigmsg_test::QueryAccessResponse m;
    AccessRecords records;
    m.ParseFromArray(body.cdata(), static_cast<int>(body.size()));
    records.key = m.key();
    // Sized up front, as the codec's readers do.
    records.servers.reserve(static_cast<size_t>(m.servers_size()));
    for (const auto& s : m.servers()) {
      const uint16_t port = static_cast<uint16_t>(s.port());
      const auto protocol = s.transport() == 0 ? vexa::kTransportProtocolUdp
                                               : vexa::kTransportProtocolTcp;
      uint8_t ip[4];
      const uint32_t v = s.ip();
      memcpy(ip, &v, 4);
      records.servers.emplace_back(
          mav_net::IPEndPoint(mav_net::IPAddress(ip, 4), port), protocol);
    }
    records.aes_key = m.aes_key();
    records.token = m.token();
    const auto& c = m.signal_request_control();
    records.control.default_interval = c.default_interval();
    records.control.frequency_limit_interval = c.frequency_limit_interval();
    records.control.controls.reserve(static_cast<size_t>(c.controls_size()));
    for (const auto& e : c.controls()) {
      vexa::internal::SignalControl sc;
      sc.cmd = e.cmd();
      sc.interval = e.interval();
      sc.interval_list.assign(e.interval_list().begin(),
                              e.interval_list().end());
      records.control.controls.push_back(std::move(sc));
    }
    const auto& p = m.ping_policy();
    records.policy.flags = p.flags();
    records.policy.ip_list.reserve(static_cast<size_t>(p.ip_list_size()));
    for (const auto& ip : p.ip_list())
      records.policy.ip_list.push_back(ip);
    records.policy.packet_size = p.packet_size();
    records.policy.ping_interval = p.ping_interval();
    records.policy.ping_count = p.ping_count();
    records.policy.run_period = p.run_period();
    records.policy.weak_threshold = p.weak_threshold();
    records.policy.weak_count = p.weak_count();
    benchmark::DoNotOptimize(records.servers.data());
  }
}
BENCHMARK(BM_GeneratedAccessAnswer)->Apply(mav_bench::FixedIterations);

mavel::CopyOnWriteBuffer HostPush() {
  sigmsg_test::Body body;
  auto* m = body.mutable_host_push();
  for (uint64_t i = 0; i < 20; ++i) {
    auto* u = m->add_users();
    u->set_tinyid(144115188075855873ull + i);
    u->set_user_id("agent-" + std::to_string(100000 + i));
    u->set_media_state(i % 3 ? 0x8 : 0x8B);
  }
  auto* r = m->add_robots();
  r->set_tinyid(0x7EEEEEEE22222222);
  r->set_user_id("mix-robot-01");
  r->set_flags(0x8);
  for (uint64_t i = 0; i < 3; ++i) {
    auto* u = r->add_users();
    u->set_tinyid(144115188075855873ull + i);
    u->set_user_id("agent-" + std::to_string(100000 + i));
    u->set_media_state(0x8);
  }
  return mavel::CopyOnWriteBuffer(body.SerializeAsString());
}

constexpr uint64_t kOwn = 144115188075855873ull + 7;

void BM_CodecHostPush(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer body = HostPush();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    vexa::HostPushRequest r;
    r.Init(body);
    std::vector<vexa::UserInfo> users = r.GetAvUserList(kOwn);
    std::vector<vexa::MixingRobotInfo> robots = r.GetMixingRobotList();
    benchmark::DoNotOptimize(users.data());
    benchmark::DoNotOptimize(robots.data());
  }
}
BENCHMARK(BM_CodecHostPush)->Apply(mav_bench::FixedIterations);

void BM_GeneratedHostPush(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer body = HostPush();
  AllocationCounter allocs(&state);
  for (auto _ : state) {
    sigmsg_test::Body b;
    b.ParseFromArray(body.cdata(), static_cast<int>(body.size()));
    const auto& m = b.host_push();
    std::vector<vexa::UserInfo> users;
    users.reserve(static_cast<size_t>(m.users_size() + m.robots_size()));
    for (const auto& e : m.users()) {
      if (e.tinyid() == kOwn || e.tinyid() == 0x7EEEEEEE22222222)
        continue;
      vexa::UserInfo u;
      u.tinyid = e.tinyid();
      u.user_id = e.user_id();
      if (e.has_user_attr())
        u.user_attr = e.user_attr();
      u.media_state = e.media_state();
      if (u.media_state & 0x80)
        u.media_state &= ~0x2u;
      users.push_back(std::move(u));
    }
    std::vector<vexa::MixingRobotInfo> robots;
    for (const auto& e : m.robots()) {
      if (e.tinyid() != kOwn) {
        vexa::UserInfo u;
        u.tinyid = e.tinyid();
        u.user_id = e.user_id();
        u.media_state = e.flags();
        u.is_mixing_robot = true;
        users.push_back(std::move(u));
      }
      vexa::MixingRobotInfo robot;
      robot.tinyid = e.tinyid();
      robot.user_id = e.user_id();
      robot.robot_value = e.flags();
      robot.users.reserve(static_cast<size_t>(e.users_size()));
      for (const auto& x : e.users()) {
        vexa::UserInfo u;
        u.tinyid = x.tinyid();
        u.user_id = x.user_id();
        u.media_state = x.media_state();
        robot.users.push_back(std::move(u));
      }
      robots.push_back(std::move(robot));
    }
    benchmark::DoNotOptimize(users.data());
    benchmark::DoNotOptimize(robots.data());
  }
}
BENCHMARK(BM_GeneratedHostPush)->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
