// kora-probe sig-resolver [--env JSON] [--stored TEXT] [--dns-wait-ms M]
// udp|tcp: a signal server resolver of its own on the vexa_env section of a
// custom environment (laid over the current one; for this tool the section
// may also give "first_port_list" and "second_port_list", arrays of ports).
// With a query host name it waits up to M ms (2000) for the DNS notification
// and prints "notify endpoint=IP:PORT protocol=1|2" per entry; then
// "server=IP:PORT" per endpoint of GetServers for the protocol (with the
// stored addresses when given). Exit 1 when the environment is refused, 2
// for bad arguments.
#include "tools/kora-probe/room_signal/room_signal_commands.h"

#include <stdio.h>

#include <mutex>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "tools/kora-probe/json_probe_util.h"
#include "vexa/signal_server_resolver.h"
#include "vexa/task_runner_factory.h"

namespace kora_probe {

namespace {

class PrintingObserver : public vexa::SignalServerResolver::Observer {
 public:
  void OnAddressResolved(
      const std::vector<vexa::internal::ServerInfo>& servers) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (const auto& s : servers) {
        lines_.push_back("notify endpoint=" + s.endpoint.ToString() +
                         " protocol=" + std::to_string(s.protocol));
      }
    }
    notified_.Signal();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  mav_base::WaitableEvent& notified() { return notified_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  mav_base::WaitableEvent notified_;
};

// The tool's own port keys of the vexa_env section.
bool ReadPorts(const mav_base::Value& vexa,
               const char* key,
               std::vector<int32_t>* ports) {
  const mav_base::Value* list = vexa.FindListKey(key);
  if (!list)
    return true;
  ports->clear();
  for (const mav_base::Value& v : list->GetList()) {
    uint16_t port = 0;
    if (!GetJsonInteger(v, &port))
      return false;
    ports->push_back(port);
  }
  return true;
}

}  // namespace

int RunSigResolver(const std::vector<std::string>& args) {
  std::string env_json;
  mav_base::Optional<std::string> stored;
  int wait_ms = 2000;
  std::string protocol_text;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--env" && has_value) {
      env_json = args[++i];
    } else if (args[i] == "--stored" && has_value) {
      stored = args[++i];
    } else if (args[i] == "--dns-wait-ms" && has_value) {
      if (!mav_base::StringToInt(args[++i], &wait_ms) || wait_ms < 0 ||
          wait_ms > 60000) {
        return UsageError("sig-resolver");
      }
    } else if (protocol_text.empty() &&
               (args[i] == "udp" || args[i] == "tcp")) {
      protocol_text = args[i];
    } else {
      return UsageError("sig-resolver");
    }
  }
  if (protocol_text.empty())
    return UsageError("sig-resolver");

  mavel::EnvironmentConfig* config = mavel::EnvironmentConfig::GetInstance();
  std::vector<int32_t> first_ports, second_ports;
  bool has_first = false, has_second = false;
  if (!env_json.empty()) {
    if (config->SetEnvByAPI(0, env_json.c_str()) != 0) {
      fprintf(stderr, "kora-probe: environment refused\n");
      return 1;
    }
    mav_base::Optional<mav_base::Value> value =
        mav_base::JSONReader::Read(env_json);
    const mav_base::Value* vexa =
        value && value->is_dict() ? value->FindDictKey("vexa_env") : nullptr;
    if (vexa) {
      has_first = vexa->FindListKey("first_port_list") != nullptr;
      has_second = vexa->FindListKey("second_port_list") != nullptr;
      if (!ReadPorts(*vexa, "first_port_list", &first_ports) ||
          !ReadPorts(*vexa, "second_port_list", &second_ports)) {
        return UsageError("sig-resolver");
      }
    }
  }
  mavel::EnvironmentConfig::VexaEnvInfo env = config->GetVexaEnvInfo();
  if (has_first)
    env.first_port_list = first_ports;
  if (has_second)
    env.second_port_list = second_ports;

  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");
  std::vector<std::string> notify_lines;
  std::vector<mav_net::IPEndPoint> servers;
  {
    vexa::SignalServerResolver resolver;
    resolver.Initialize();
    PrintingObserver observer;
    auto observer_sequence = vexa::TaskRunnerFactory::CreateTaskRunner();
    mav_base::WaitableEvent added;
    observer_sequence->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](vexa::SignalServerResolver* r, PrintingObserver* o,
                          mav_base::WaitableEvent* added) {
                         r->AddObserver(o);
                         added->Signal();
                       },
                       &resolver, &observer, &added));
    added.Wait();
    resolver.StartResolve(env);
    if (!env.access_host.empty()) {
      observer.notified().TimedWait(
          mav_base::TimeDelta::FromMilliseconds(wait_ms));
    }
    notify_lines = observer.lines();
    servers = resolver.GetServers(protocol_text == "udp"
                                      ? vexa::kTransportProtocolUdp
                                      : vexa::kTransportProtocolTcp,
                                  stored);
    resolver.RemoveObserver(&observer);
    // The lookup may still run: it uses the resolver, so wait for it.
    mav_base::ThreadPoolInstance::Get()->FlushForTesting();
  }
  mav_base::ThreadPoolInstance::Get()->JoinForTesting();
  mav_base::ThreadPoolInstance::Set(nullptr);

  for (const std::string& line : notify_lines)
    printf("%s\n", line.c_str());
  for (const mav_net::IPEndPoint& e : servers)
    printf("server=%s\n", e.ToString().c_str());
  return 0;
}

}  // namespace kora_probe
