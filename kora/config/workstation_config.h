// WorkstationConfig: the deployment data of the workstation: where the
// back end, the SIP proxies and the telemetry service are, the test-token
// endpoint and its test application ids, the trust store, the SIP stack's bind address and the time limits.
// Read from the JSON file named by KORA_WORKSTATION_CONFIG on first use; with
// no file, or a bad one (an error line says why), every address is a loopback
// IP literal on a closed port. The current value is shared read-only; any
// thread.
#ifndef KORA_CONFIG_WORKSTATION_CONFIG_H_
#define KORA_CONFIG_WORKSTATION_CONFIG_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace kora {

struct WorkstationConfig {
  static constexpr char kFileVariable[] = "KORA_WORKSTATION_CONFIG";
  // The engine clients' trust-store setting, used when the file names none.
  static constexpr char kCaBundleVariable[] = "KORA_CA_BUNDLE";

  // Back-end base texts: scheme and host (and port), no trailing "/".
  std::string api_production = "https://127.0.0.1:1";
  std::string api_backup = "https://127.0.0.2:1";
  std::string api_debug = "https://127.0.0.3:1";
  std::string api_international = "https://127.0.0.4:1";
  // SIP outbound proxy hosts.
  std::string sip_proxy_production = "127.0.0.1";
  std::string sip_proxy_debug = "127.0.0.3";
  std::string sip_proxy_international = "127.0.0.4";
  // The backups a log-in moves to when the primary of its environment
  // cannot be reached. No host may hold another host's text: the primary
  // is recognised by its host occurring in the proxy text.
  std::string sip_proxy_production_backup = "127.0.0.2";
  std::string sip_proxy_debug_backup = "127.0.0.5";
  // Telemetry report hosts: scheme and host, no trailing "/".
  std::string telemetry_default = "https://127.0.0.1:1";
  std::string telemetry_international = "https://127.0.0.4:1";
  // The complete URL of the test-token endpoint; only https:// is used.
  std::string test_token_url = "https://127.0.0.1:1/kora-agent";
  std::vector<uint32_t> test_app_ids;
  // The tone played locally for each DTMF digit sent (a file path or URL).
  std::string dtmf_tone_url = "https://127.0.0.1:1/assets/DTMF.mp3";
  // A PEM bundle; empty: the system roots.
  std::string ca_bundle;
  // The local IPv4 address the SIP stack binds its transport to (all
  // interfaces by default).
  std::string sip_bind_address = "0.0.0.0";
  int64_t connect_timeout_ms = 10000;
  int64_t transfer_timeout_ms = 20000;
  int64_t export_timeout_ms = 10000;
  // 64 times the SIP T1 (Timer F, the limit of a transaction) and how long
  // the SIP stack's teardown waits for its dialogs to end.
  int64_t sip_transaction_timeout_ms = 32000;
  int64_t sip_shutdown_timeout_ms = 2000;
  // The unit of the registration handler's retry answers (a second).
  int64_t sip_retry_unit_ms = 1000;

  // Parses a configuration document over the defaults. False with `error`
  // set when it is not a JSON object or a field has the wrong type or range;
  // `config` is then left as it was.
  static bool Parse(const std::string& text,
                    WorkstationConfig* config,
                    std::string* error);

  // The current configuration, read on first use.
  static std::shared_ptr<const WorkstationConfig> Current();
  // Reads the file (and the trust-store setting) again.
  static void Reload();
};

}  // namespace kora

#endif  // KORA_CONFIG_WORKSTATION_CONFIG_H_
