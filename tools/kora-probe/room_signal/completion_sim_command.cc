// kora-probe completion-sim: one completion reporter over a scripted signal
// manager, a test clock and the real "completion_report" channel. Script
// lines "T CMD ..." (T: monotonic ms, the clock and the points' time):
//   T sm KEY=VALUE...      the signal manager's values
//   T kpp EVENT [code=C] [tinyid=N] [stream=S] [user=U] [msg=TEXT]
//   T stats JSON           room statistics by position
//   T users TINYID:MEDIA_STATE,...
//   T accumulated TYPE TINYID STREAM
//   T end
// Prints one line per packet given to the channel and per discarded report,
// and "sent=N pending=P" once the channel is done (or --wait-ms passed).
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/memory/weak_ptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"
#include "net/base/ip_address.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/json_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/stats/completion_reporter.h"

namespace kora_probe {

namespace {

constexpr int64_t kMaxWaitMs = 120000;
constexpr size_t kMaxScriptBytes = 4 << 20;

class ScriptedHost : public vexa::CompletionReporter::Host {
 public:
  JoinParams GetJoinParams() const override { return params; }
  uint64_t GetTinyid() const override { return tinyid; }
  mav_base::Optional<mav_net::IPEndPoint> GetAccessEndpoint() const override {
    return server;
  }
  mav_base::Optional<uint32_t> GetClientAddress() const override {
    return client_ip;
  }
  vexa::internal::PlatformSettings GetPlatformSettings() const override {
    return platform;
  }
  std::string GetRemoteUserId(uint64_t id) const override {
    for (const auto& [t, user] : remotes) {
      if (t == id)
        return user;
    }
    return std::string();
  }
  bool IsDataFlagSet(uint64_t, uint32_t) const override { return true; }
  void ClearFunctionRequestStatsCache() override {}

  JoinParams params;
  uint64_t tinyid = 0;
  mav_base::Optional<mav_net::IPEndPoint> server;
  mav_base::Optional<uint32_t> client_ip;
  vexa::internal::PlatformSettings platform;
  std::vector<std::pair<uint64_t, std::string>> remotes;
  mav_base::WeakPtrFactory<ScriptedHost> weak{this};
};

bool ParseU64(const std::string& text, uint64_t* out) {
  return mav_base::StringToUint64(text, out);
}

bool ParseU32(const std::string& text, uint32_t* out) {
  uint64_t v = 0;
  if (!ParseU64(text, &v) || v > 0xFFFFFFFFull)
    return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Four dotted numbers, the first byte lowest; or a plain number.
bool ParseIPv4Value(const std::string& text, uint32_t* out) {
  mav_net::IPAddress address;
  if (address.AssignFromIPLiteral(text) && address.IsIPv4()) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(address.bytes()[i]) << (8 * i);
    *out = v;
    return true;
  }
  return ParseU32(text, out);
}

bool ParseEndpoint(const std::string& text, mav_net::IPEndPoint* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return false;
  mav_net::IPAddress address;
  uint32_t port = 0;
  if (!address.AssignFromIPLiteral(text.substr(0, colon)) ||
      !ParseU32(text.substr(colon + 1), &port) || port > 65535) {
    return false;
  }
  *out = mav_net::IPEndPoint(address, static_cast<uint16_t>(port));
  return true;
}

bool ApplySm(const std::vector<std::string>& words, ScriptedHost* host) {
  for (size_t i = 2; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = words[i].substr(0, eq);
    const std::string value = words[i].substr(eq + 1);
    auto& p = host->params;
    bool ok = true;
    if (key == "app") {
      ok = ParseU32(value, &p.app_id);
    } else if (key == "user") {
      p.user_id = value;
    } else if (key == "room") {
      p.str_room_id = value;
    } else if (key == "room_num") {
      ok = ParseU32(value, &p.room_id);
    } else if (key == "role") {
      ok = ParseU32(value, &p.role);
    } else if (key == "tinyid") {
      ok = ParseU64(value, &host->tinyid);
    } else if (key == "server") {
      mav_net::IPEndPoint endpoint;
      ok = ParseEndpoint(value, &endpoint);
      if (ok)
        host->server = endpoint;
    } else if (key == "client_ip") {
      uint32_t v = 0;
      ok = ParseIPv4Value(value, &v);
      if (ok)
        host->client_ip = v;
    } else if (key == "room_scene") {
      ok = ParseU32(value, &p.room_scene);
    } else if (key == "app_scene") {
      ok = ParseU32(value, &p.app_scene);
    } else if (key == "recv_mode") {
      ok = ParseU32(value, &p.recv_mode);
    } else if (key == "remote") {
      for (const std::string& item :
           mav_base::SplitString(value, ",", mav_base::TRIM_WHITESPACE,
                                 mav_base::SPLIT_WANT_NONEMPTY)) {
        const size_t colon = item.find(':');
        uint64_t id = 0;
        if (colon == std::string::npos || !ParseU64(item.substr(0, colon), &id))
          return false;
        host->remotes.emplace_back(id, item.substr(colon + 1));
      }
    } else if (key == "platform") {
      const std::vector<std::string> parts = mav_base::SplitString(
          value, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
      if (parts.size() != 5)
        return false;
      ok = ParseU32(parts[0], &host->platform.platform_type) &&
           ParseU32(parts[3], &host->platform.value_1) &&
           ParseU32(parts[4], &host->platform.value_2);
      host->platform.platform_name = parts[1];
      host->platform.system_version = parts[2];
    } else {
      ok = false;
    }
    if (!ok)
      return false;
  }
  return true;
}

// Number readers for the statistics JSON: any number that fits the field.
template <typename T>
bool JsonNumber(const mav_base::Value& v, mav_base::Optional<T>* out) {
  T value{};
  if (!GetJsonNumber(v, &value))
    return false;
  *out = value;
  return true;
}

bool JsonDouble(const mav_base::Value& v, mav_base::Optional<double>* out) {
  double value = 0;
  if (!GetJsonDouble(v, &value))
    return false;
  *out = value;
  return true;
}

bool JsonField(const mav_base::Value& v, mav_base::Optional<uint32_t>* out) {
  return JsonNumber(v, out);
}
bool JsonField(const mav_base::Value& v, mav_base::Optional<int32_t>* out) {
  return JsonNumber(v, out);
}
bool JsonField(const mav_base::Value& v, mav_base::Optional<double>* out) {
  return JsonDouble(v, out);
}

bool ReadUser(const mav_base::Value& v, vexa::RoomUserInfo* user) {
  if (!v.is_dict())
    return false;
  for (const auto [key, item] : v.DictItems()) {
    if (key == "1" && item.is_string()) {
      user->user_id = item.GetString();
    } else if (key == "2") {
      if (!JsonNumber(item, &user->tinyid))
        return false;
    } else if (key == "3") {
      if (!JsonNumber(item, &user->role))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// Fills the record's positions 1..N from a dictionary keyed by position;
// `field` gives the member of a position, or false when there is none.
template <typename Record, typename Fields>
bool ReadPositions(const mav_base::Value& v, Record* record, Fields fields) {
  if (!v.is_dict())
    return false;
  for (const auto [key, item] : v.DictItems()) {
    int position = 0;
    if (!mav_base::StringToInt(key, &position) ||
        !fields(position, item, record)) {
      return false;
    }
  }
  return true;
}

#define POS(n) \
  case n:      \
    return JsonField(item, &r->p##n);

bool ReadBasic(const mav_base::Value& v, vexa::RoomBasicInfo* out) {
  return ReadPositions(
      v, out,
      [](int position, const mav_base::Value& item, vexa::RoomBasicInfo* r) {
        switch (position) {
          POS(1)
          POS(2)
          POS(3) POS(4) POS(5) POS(6) POS(7) POS(8) POS(9) POS(10) POS(11)
              POS(12) POS(13) POS(14) POS(15) POS(16) POS(17) default
              : return false;
        }
      });
}

bool ReadExtra(const mav_base::Value& v, vexa::RoomLocalVideoExtraStats* out) {
  return ReadPositions(v, out,
                       [](int position, const mav_base::Value& item,
                          vexa::RoomLocalVideoExtraStats* r) {
                         switch (position) {
                           POS(1)
                           POS(2)
                           POS(3) POS(4) POS(5) POS(6) POS(7) POS(8) POS(9)
                               POS(10) POS(11) POS(12) POS(13) POS(14) default
                               : return false;
                         }
                       });
}

bool ReadLocal(const mav_base::Value& v, vexa::RoomLocalStats* out) {
  return ReadPositions(
      v, out,
      [](int position, const mav_base::Value& item, vexa::RoomLocalStats* r) {
        if (position == 16) {
          if (!item.is_list())
            return false;
          for (const mav_base::Value& e : item.GetList()) {
            vexa::RoomLocalVideoExtraStats extra;
            if (!ReadExtra(e, &extra))
              return false;
            r->p16.push_back(std::move(extra));
          }
          return true;
        }
        switch (position) {
          POS(1)
          POS(2)
          POS(3) POS(4) POS(5) POS(6) POS(7) POS(8) POS(9) POS(10) POS(11)
              POS(12) POS(13) POS(14) POS(15) POS(17) POS(18) POS(19) POS(20)
                  POS(21) POS(22) POS(23) POS(24) POS(25) default
              : return false;
        }
      });
}

bool ReadRemote(const mav_base::Value& v, vexa::RoomRemoteStats* out) {
  return ReadPositions(
      v, out,
      [](int position, const mav_base::Value& item, vexa::RoomRemoteStats* r) {
        if (position == 1) {
          vexa::RoomUserInfo user;
          if (!ReadUser(item, &user))
            return false;
          r->p1 = std::move(user);
          return true;
        }
        switch (position) {
          POS(2)
          POS(3)
          POS(4) POS(5) POS(6) POS(7) POS(8) POS(9) POS(10) POS(11) POS(12)
              POS(13) POS(14) POS(15) POS(16) POS(17) POS(18) POS(19) POS(20)
                  POS(21) POS(22) POS(23) POS(24) POS(25) POS(26) POS(27)
                      POS(28) POS(29) POS(30) POS(31) POS(32) POS(33) POS(34)
                          POS(35) POS(36) POS(37) POS(38) POS(39)
                              POS(40) default : return false;
        }
      });
}

#undef POS

bool ReadRoomStats(const std::string& text, vexa::RoomStats* stats) {
  mav_base::Optional<mav_base::Value> json = mav_base::JSONReader::Read(text);
  if (!json || !json->is_dict())
    return false;
  for (const auto [key, item] : json->DictItems()) {
    if (key == "user") {
      vexa::RoomUserInfo user;
      if (!ReadUser(item, &user))
        return false;
      stats->p1 = std::move(user);
    } else if (key == "basic") {
      vexa::RoomBasicInfo basic;
      if (!ReadBasic(item, &basic))
        return false;
      stats->p2 = std::move(basic);
    } else if (key == "local") {
      vexa::RoomLocalStats local;
      if (!ReadLocal(item, &local))
        return false;
      stats->p3 = std::move(local);
    } else if (key == "remote") {
      if (!item.is_list())
        return false;
      for (const mav_base::Value& e : item.GetList()) {
        vexa::RoomRemoteStats remote;
        if (!ReadRemote(e, &remote))
          return false;
        stats->p4.push_back(std::move(remote));
      }
    } else {
      return false;
    }
  }
  return true;
}

bool ParseKpp(const std::vector<std::string>& words,
              const std::string& line,
              uint64_t time,
              vexa::KeyPathPoint* point) {
  uint32_t event = 0;
  if (words.size() < 3 || !ParseU32(words[2], &event))
    return false;
  *point = vexa::KeyPathPoint(event, time);
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& w = words[i];
    const size_t eq = w.find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = w.substr(0, eq);
    const std::string value = w.substr(eq + 1);
    if (key == "code") {
      if (!mav_base::StringToInt64(value, &point->code))
        return false;
    } else if (key == "tinyid") {
      if (!ParseU64(value, &point->tinyid))
        return false;
    } else if (key == "stream") {
      if (!ParseU32(value, &point->stream_type))
        return false;
    } else if (key == "user") {
      point->user_id = value;
    } else if (key == "msg") {
      // The message is the rest of the line.
      const size_t at = line.find(" msg=");
      point->message = line.substr(at + 5);
      return true;
    } else {
      return false;
    }
  }
  return true;
}

bool WriteDump(const std::string& dir,
               int index,
               const char* kind,
               const mavel::CopyOnWriteBuffer& payload,
               const mavel::CopyOnWriteBuffer& packet) {
  const std::string stem =
      dir + "/" + std::to_string(index) + "-" + std::string(kind);
  return mav_base::WriteFile(mav_base::FilePath(stem + ".pb"),
                             payload.cdata<char>(),
                             static_cast<int>(payload.size())) ==
             static_cast<int>(payload.size()) &&
         mav_base::WriteFile(mav_base::FilePath(stem + ".sso"),
                             packet.cdata<char>(),
                             static_cast<int>(packet.size())) ==
             static_cast<int>(packet.size());
}

}  // namespace

int RunCompletionSim(const std::vector<std::string>& args) {
  std::string env;
  std::string dump;
  int64_t wait_ms = 10000;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--env" && has_value) {
      env = args[++i];
    } else if (args[i] == "--dump" && has_value) {
      dump = args[++i];
    } else if (args[i] == "--wait-ms" && has_value) {
      if (!mav_base::StringToInt64(args[++i], &wait_ms) || wait_ms < 0 ||
          wait_ms > kMaxWaitMs) {
        return UsageError("completion-sim");
      }
    } else {
      return UsageError("completion-sim");
    }
  }
  if (!env.empty() && mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
                          0, env.c_str()) != 0) {
    fprintf(stderr, "completion-sim: the environment is refused\n");
    return 1;
  }
  const std::string script = ReadStdin();
  if (script.size() > kMaxScriptBytes)
    return UsageError("completion-sim");

  mavel::PersistStorageFactory::Initialize();
  mavel::ReliableReportChannel* channel = vexa::GetCompletionReportChannel();
  channel->Initialize();

  mav_base::SimpleTestTickClock clock;
  const int64_t start_ms = clock.NowMs();
  uint64_t now = 0;
  int sent = 0;
  bool dump_failed = false;
  ScriptedHost host;
  vexa::CompletionReporter::TestHooks hooks;
  hooks.clock = &clock;
  hooks.on_send = [&](const char* kind, int64_t delay_ms,
                      const mavel::CopyOnWriteBuffer& payload,
                      const mavel::CopyOnWriteBuffer& packet) {
    ++sent;
    printf("t=%llu send kind=%s delay_ms=%lld bytes=%zu\n",
           static_cast<unsigned long long>(now), kind,
           static_cast<long long>(delay_ms), packet.size());
    if (!dump.empty() && !WriteDump(dump, sent, kind, payload, packet))
      dump_failed = true;
  };
  hooks.on_discard = [&] {
    printf("t=%llu warning=discard\n", static_cast<unsigned long long>(now));
  };
  std::unique_ptr<vexa::CompletionReporter> reporter =
      vexa::CompletionReporter::CreateForTesting(host.weak.GetWeakPtr(),
                                                 nullptr, hooks);

  // The channel's thread ends before the process does, on every way out.
  auto stop = [&](int code) {
    fflush(stdout);
    reporter.reset();
    channel->Terminate();
    return code;
  };

  std::istringstream in(script);
  std::string line;
  int line_no = 0;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#')
      continue;
    const std::vector<std::string> words = mav_base::SplitString(
        line, " ", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_NONEMPTY);
    uint64_t t = 0;
    if (words.size() < 2 || !ParseU64(words[0], &t) || t < now) {
      fprintf(stderr, "completion-sim: bad line %d\n", line_no);
      return stop(2);
    }
    now = t;
    clock.SetNowTicks(mav_base::TimeTicks() +
                      mav_base::TimeDelta::FromMilliseconds(start_ms + t));
    const std::string& cmd = words[1];
    bool ok = true;
    if (cmd == "sm") {
      ok = ApplySm(words, &host);
    } else if (cmd == "kpp") {
      vexa::KeyPathPoint point(0);
      ok = ParseKpp(words, line, t, &point);
      if (ok)
        reporter->AddKeyPathPoint(point);
    } else if (cmd == "stats") {
      const size_t at = line.find("stats");
      vexa::RoomStats stats;
      ok = ReadRoomStats(line.substr(at + 5), &stats);
      if (ok)
        reporter->UpdateRoomStats(stats);
    } else if (cmd == "users") {
      std::vector<vexa::UserInfo> users;
      for (size_t i = 2; i < words.size() && ok; ++i) {
        for (const std::string& item :
             mav_base::SplitString(words[i], ",", mav_base::TRIM_WHITESPACE,
                                   mav_base::SPLIT_WANT_NONEMPTY)) {
          const size_t colon = item.find(':');
          vexa::UserInfo user;
          if (colon == std::string::npos ||
              !ParseU64(item.substr(0, colon), &user.tinyid) ||
              !ParseU32(item.substr(colon + 1), &user.media_state)) {
            ok = false;
            break;
          }
          users.push_back(user);
        }
      }
      if (ok)
        reporter->SetJoinRoomUserList(users);
    } else if (cmd == "accumulated") {
      uint32_t type = 0;
      uint64_t tinyid = 0;
      uint32_t stream = 0;
      ok = words.size() == 5 && ParseU32(words[2], &type) &&
           ParseU64(words[3], &tinyid) && ParseU32(words[4], &stream);
      if (ok) {
        const mav_base::Optional<uint32_t> v =
            reporter->GetAccumulatedStatsValue(type, tinyid, stream);
        if (v)
          printf("t=%llu accumulated=%u\n", static_cast<unsigned long long>(t),
                 *v);
        else
          printf("t=%llu accumulated=none\n",
                 static_cast<unsigned long long>(t));
      }
    } else if (cmd == "end") {
      ended = true;
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "completion-sim: bad line %d\n", line_no);
      return stop(2);
    }
  }

  auto* https = static_cast<mavel::ReliableReportChannelHttps*>(channel);
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() +
      mav_base::TimeDelta::FromMilliseconds(wait_ms);
  while (https->GetPendingCount() > 0 && mav_base::TimeTicks::Now() < end)
    usleep(20000);
  printf("sent=%d pending=%zu\n", sent, https->GetPendingCount());
  return stop(dump_failed ? 1 : 0);
}

}  // namespace kora_probe
