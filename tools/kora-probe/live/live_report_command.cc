// The live player's reporting side:
//   live-report [--type 0|1] SCRIPT: one PlayerReporter on virtual time
//     over a printing report channel. Script lines (T in ms, not going
//     back): "T start", "T tick FIELD=VALUE...", "T channel_interval MS",
//     "T stop", "T config datareport.enable=0|1". Output: "t=T report
//     command=C module=M json=JSON" per report sent and "t=T dropped
//     reason=disabled|whitelist command=C" per report withheld.
//   live-whitelist [--list WORD,...] [--hosts FILE] [--wait-ms MS] URL...:
//     "url=U allowed=0|1" per URL, then the same again once the lookups
//     have had MS (200 unless given). --hosts: aliases from a hosts-format
//     file instead of the platform's resolver.
//   live-timing SCRIPT: the first-frame timing alone, lines "T point N
//     [VALUE]"; output "t=T received=R decoded=D rendered=X decoder=N
//     codec=N error=E" per line.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json/json_reader.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/https/reliable_report_channel.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/live/player/player_reporter.h"
#include "sdk/live/player/player_video_stream_stats_caculator.h"
#include "sdk/live/player/reporter_white_list.h"
#include "testing/mock_time_task_runner.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::PlayerReporter;
using mavel::live::ReporterWhiteList;

constexpr int64_t kUnixBase = 1800000000000;

class ProbeConfig : public mavel::IIriselConfigService {
 public:
  std::shared_ptr<IIriselConfigService> QueryInterface() override {
    return nullptr;
  }
  void Initialize() override {}
  mav_base::Optional<bool> GetBool(TopLevelKey key) override {
    if (key == kDatareportEnable && enable.has_value())
      return *enable;
    return mav_base::nullopt;
  }
  mav_base::Optional<double> GetDouble(TopLevelKey) override {
    return mav_base::nullopt;
  }
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey) override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetStringInfoList(TopLevelKey key) override {
    return key == kDatareportDnsWhitelist ? list : std::vector<std::string>();
  }

  std::optional<bool> enable;
  std::vector<std::string> list;
};

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    out.push_back(item);
  if (!text.empty() && text.back() == ',')
    out.push_back("");
  return out;
}

void StartPool() {
  if (!mav_base::ThreadPoolInstance::Get())
    mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");
}

// Prints each report as it is handed to the channel, at the virtual time.
class PrintingChannel : public mavel::ReliableReportChannel {
 public:
  explicit PrintingChannel(std::function<int64_t()> now)
      : now_(std::move(now)) {}
  void Initialize() override {}
  void Terminate() override {}
  void SendPacket(const char* data,
                  size_t length,
                  bool /*persist*/,
                  bool /*send_now*/) override {
    const std::string text(data, length);
    int64_t command = 0;
    int64_t module = 0;
    if (mav_base::Optional<mav_base::Value> v =
            mav_base::JSONReader::Read(text)) {
      if (const mav_base::Value* c = v->FindKey("command"))
        command = c->GetInt64();
      if (const mav_base::Value* m = v->FindKey("module_id"))
        module = m->GetInt64();
    }
    printf("t=%lld report command=%lld module=%lld json=%s\n",
           static_cast<long long>(now_()), static_cast<long long>(command),
           static_cast<long long>(module), text.c_str());
  }
  void SendPacketWithDelay(const char* data,
                           size_t length,
                           bool persist,
                           mav_base::TimeDelta) override {
    SendPacket(data, length, persist, false);
  }
  void FlushPacket() override {}
  void SetResendInterval(uint32_t) override {}
  void SetMaxResendCount(uint32_t) override {}
  void SetServerDomain(const std::string&) override {}

 private:
  const std::function<int64_t()> now_;
};

using Setter = std::function<void(PlayerReporter::Stats*, const std::string&)>;

template <typename T>
Setter Int(std::optional<T> PlayerReporter::Stats::*field) {
  return [field](PlayerReporter::Stats* s, const std::string& v) {
    s->*field = static_cast<T>(strtoll(v.c_str(), nullptr, 10));
  };
}

Setter Str(std::optional<std::string> PlayerReporter::Stats::*field) {
  return [field](PlayerReporter::Stats* s, const std::string& v) {
    s->*field = v;
  };
}

template <typename Part, typename T>
Setter PartInt(Part PlayerReporter::Stats::*part,
               std::optional<T> Part::*field) {
  return [part, field](PlayerReporter::Stats* s, const std::string& v) {
    (s->*part).*field = static_cast<T>(strtoll(v.c_str(), nullptr, 10));
  };
}

const std::map<std::string, Setter>& TickFields() {
  using S = PlayerReporter::Stats;
  using A = PlayerReporter::AudioStats;
  using V = PlayerReporter::VideoStats;
  using N = PlayerReporter::NetworkStats;
  static const std::map<std::string, Setter>* const fields =
      new std::map<std::string, Setter>{
          {"start_ms", Int(&S::start_ms)},
          {"user_id", Str(&S::user_id)},
          {"url", Str(&S::url)},
          {"session_id", Str(&S::session_id)},
          {"stream_id", Str(&S::stream_id)},
          {"bizid", Str(&S::bizid)},
          {"errors",
           [](S* s, const std::string& v) {
             for (const std::string& e : SplitComma(v))
               s->errors.push_back(strtoll(e.c_str(), nullptr, 10));
           }},
          {"connect_ms", PartInt(&S::network, &N::connect_ms)},
          {"dns_ms", PartInt(&S::network, &N::dns_ms)},
          {"rtt_ms", PartInt(&S::network, &N::rtt_ms)},
          {"first_audio_ms", PartInt(&S::audio, &A::first_frame_ms)},
          {"audio_bitrate", PartInt(&S::audio, &A::bitrate)},
          {"audio_block_count", PartInt(&S::audio, &A::block_count)},
          {"first_video_recv_ms", PartInt(&S::video, &V::first_recv_ms)},
          {"first_video_decoded_ms", PartInt(&S::video, &V::first_decoded_ms)},
          {"first_video_rendered_ms",
           PartInt(&S::video, &V::first_rendered_ms)},
          {"first_video_jitter_ms", PartInt(&S::video, &V::first_jitter_ms)},
          {"video_bitrate", PartInt(&S::video, &V::bitrate)},
          {"decode_fps", PartInt(&S::video, &V::decode_fps)},
          {"render_fps", PartInt(&S::video, &V::render_fps)},
          {"drop_count", PartInt(&S::video, &V::drop_count)},
          {"block_count", PartInt(&S::video, &V::block_count)},
          {"block_time_ms", PartInt(&S::video, &V::block_time_ms)},
          {"video_decoder_type", PartInt(&S::video, &V::decoder_type)},
          {"width", PartInt(&S::video, &V::width)},
          {"height", PartInt(&S::video, &V::height)},
      };
  return *fields;
}

}  // namespace

int RunLiveReport(const std::vector<std::string>& args) {
  int type = 0;
  std::string script;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type" && i + 1 < args.size())
      type = atoi(args[++i].c_str());
    else if (script.empty() && args[i].rfind("--", 0) != 0)
      script = args[i];
    else
      return UsageError("live-report");
  }
  std::ifstream in(script);
  if (script.empty() || !in) {
    fprintf(stderr, "live-report: cannot read %s\n", script.c_str());
    return script.empty() ? UsageError("live-report") : 1;
  }
  StartPool();
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  const mav_base::TimeTicks origin = runner->NowTicks();
  const int64_t origin_ms = runner->clock()->NowMs();
  // Script and output times are ms since the probe's start.
  const std::function<int64_t()> now = [&] {
    return runner->clock()->NowMs() - origin_ms;
  };
  mavel::Event4XReportChannelImpl impl(mav_base::BindOnce(
      [](std::function<int64_t()> now, mavel::ReliableReportChannel::Delegate*)
          -> std::unique_ptr<mavel::ReliableReportChannel> {
        return std::make_unique<PrintingChannel>(std::move(now));
      },
      now));
  mavel::Event4XReportChannel::SetImplForTesting(&impl);
  ProbeConfig config;
  ReporterWhiteList::SetConfigForTesting(&config);
  PlayerReporter::Environment env;
  env.clock = runner->clock();
  env.runner = runner;
  env.config = &config;
  env.unix_ms = [&] { return kUnixBase + runner->clock()->NowMs(); };
  env.on_dropped = [&now](int32_t command, const char* reason) {
    printf("t=%lld dropped reason=%s command=%d\n",
           static_cast<long long>(now()), reason, command);
  };
  auto reporter = std::make_unique<PlayerReporter>(std::move(env));

  std::string line;
  int rc = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    long long at = 0;
    std::string op;
    if (!(words >> at >> op))
      continue;
    runner->FastForwardTo(origin + mav_base::TimeDelta::FromMilliseconds(at));
    // Script times are relative to the probe's start; "start_ms" and the
    // other monotonic fields are too.
    if (op == "start") {
      reporter->Start(static_cast<PlayerReporter::ReporterType>(type));
    } else if (op == "stop") {
      reporter->Stop();
    } else if (op == "tick") {
      PlayerReporter::Stats stats;
      std::string field;
      while (words >> field) {
        const size_t eq = field.find('=');
        auto it = TickFields().find(field.substr(0, eq));
        if (eq == std::string::npos || it == TickFields().end()) {
          fprintf(stderr, "live-report: unknown field %s\n", field.c_str());
          rc = 1;
          break;
        }
        it->second(&stats, field.substr(eq + 1));
      }
      if (rc)
        break;
      for (auto* v :
           {&stats.start_ms, &stats.network.connect_ms,
            &stats.audio.first_frame_ms, &stats.video.first_recv_ms,
            &stats.video.first_decoded_ms, &stats.video.first_rendered_ms,
            &stats.video.first_jitter_ms}) {
        if (v->has_value())
          **v += origin_ms;
      }
      reporter->UpdateStats(stats);
    } else if (op == "channel_interval") {
      long long ms = 0;
      words >> ms;
      const std::string answer =
          "{\"bytes_errinfo\":\"success\",\"uint32_report_duration\":" +
          std::to_string(ms / 1000) + "}";
      impl.HandleResponse(answer.data(), static_cast<unsigned>(answer.size()),
                          nullptr);
    } else if (op == "config") {
      std::string kv;
      words >> kv;
      if (kv == "datareport.enable=0") {
        config.enable = false;
      } else if (kv == "datareport.enable=1") {
        config.enable = true;
      } else {
        fprintf(stderr, "live-report: unknown config %s\n", kv.c_str());
        rc = 1;
        break;
      }
    } else {
      fprintf(stderr, "live-report: unknown line %s\n", line.c_str());
      rc = 1;
      break;
    }
    fflush(stdout);
  }
  reporter.reset();
  runner->ClearPendingTasks();
  mavel::Event4XReportChannel::SetImplForTesting(nullptr);
  ReporterWhiteList::SetConfigForTesting(nullptr);
  return rc;
}

int RunLiveWhitelist(const std::vector<std::string>& args) {
  ProbeConfig config;
  std::string hosts;
  int wait_ms = 200;
  std::vector<std::string> urls;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--list" && i + 1 < args.size())
      config.list = SplitComma(args[++i]);
    else if (args[i] == "--hosts" && i + 1 < args.size())
      hosts = args[++i];
    else if (args[i] == "--wait-ms" && i + 1 < args.size())
      wait_ms = atoi(args[++i].c_str());
    else if (args[i].rfind("--", 0) == 0)
      return UsageError("live-whitelist");
    else
      urls.push_back(args[i]);
  }
  if (urls.empty())
    return UsageError("live-whitelist");
  StartPool();
  ReporterWhiteList::SetConfigForTesting(&config);
  if (!hosts.empty()) {
    // Each line: address, canonical name, aliases; a host's aliases are the
    // names after the first on the first line that names it.
    ReporterWhiteList::SetResolverForTesting([hosts](const std::string& host) {
      std::ifstream in(hosts);
      std::string line;
      while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address;
        std::vector<std::string> names;
        std::string name;
        words >> address;
        while (words >> name)
          names.push_back(name);
        for (const std::string& n : names) {
          if (n == host)
            return std::vector<std::string>(names.begin() + 1, names.end());
        }
      }
      return std::vector<std::string>();
    });
  }
  auto print = [&] {
    for (const std::string& url : urls)
      printf("url=%s allowed=%d\n", url.c_str(),
             ReporterWhiteList::CheckUrl(url) ? 1 : 0);
    fflush(stdout);
  };
  print();
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  print();
  ReporterWhiteList::WaitForLookupsForTesting();
  ReporterWhiteList::SetResolverForTesting(nullptr);
  ReporterWhiteList::SetConfigForTesting(nullptr);
  return 0;
}

int RunLiveTiming(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("live-timing");
  std::ifstream in(args[0]);
  if (!in) {
    fprintf(stderr, "live-timing: cannot read %s\n", args[0].c_str());
    return 1;
  }
  mav_base::SimpleTestTickClock clock;
  mavel::live::PlayerVideoStreamStatsCaculator calc(&clock);
  using Calc = mavel::live::PlayerVideoStreamStatsCaculator;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    long long at = 0;
    std::string op;
    int point = 0;
    if (!(words >> at >> op >> point) || op != "point") {
      fprintf(stderr, "live-timing: bad line %s\n", line.c_str());
      return 1;
    }
    // The monotonic clock reads the script's time itself.
    clock.SetNowTicks(mav_base::TimeTicks() +
                      mav_base::TimeDelta::FromMilliseconds(at));
    long long value = 0;
    const bool has_value = static_cast<bool>(words >> value);
    int32_t value32 = static_cast<int32_t>(value);
    int64_t value64 = value;
    void* arg = nullptr;
    if (has_value)
      arg = point == Calc::kVideoError ? static_cast<void*>(&value64)
                                       : static_cast<void*>(&value32);
    calc.UpdatePoint(static_cast<Calc::Point>(point), arg);
    const mavel::live::PlayerVideoStreamStats s = calc.GetStats();
    printf(
        "t=%lld received=%lld decoded=%lld rendered=%lld decoder=%d "
        "codec=%d error=%lld\n",
        at, static_cast<long long>(s.first_frame_received_ms),
        static_cast<long long>(s.first_frame_decoded_ms),
        static_cast<long long>(s.first_frame_rendered_ms), s.decoder_type,
        s.codec, static_cast<long long>(s.last_error_code));
  }
  return 0;
}

}  // namespace kora_probe
