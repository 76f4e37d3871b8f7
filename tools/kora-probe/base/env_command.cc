#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "base/json/json_writer.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"

namespace kora_probe {

namespace {

using mav_base::Value;

Value StringList(const std::vector<std::string>& strings) {
  Value list(Value::Type::LIST);
  for (const std::string& s : strings)
    list.Append(Value(s));
  return list;
}

Value IntList(const std::vector<int32_t>& numbers) {
  Value list(Value::Type::LIST);
  for (int32_t n : numbers)
    list.Append(n);
  return list;
}

// The current endpoints, under the names of the custom configuration. Keys
// are reported only as set or not: the decryption key is a secret.
Value Describe(const mavel::EnvironmentConfig& config) {
  const mavel::EnvironmentConfig::VexaEnvInfo vexa = config.GetVexaEnvInfo();
  const mavel::EnvironmentConfig::SpeedTestEnvInfo speed =
      config.GetSpeedTestEnvInfo();
  const mavel::EnvironmentConfig::LogUploadEnvInfo log =
      config.GetLogUploadEnvInfo();
  const mavel::EnvironmentConfig::CdnConfigEnvInfo cdn =
      config.GetCdnConfigEnvInfo();
  const mavel::EnvironmentConfig::Event4XReportEnvInfo event =
      config.GetEvent4XReportEnvInfo();
  const mavel::EnvironmentConfig::ProxyEnvInfo proxy = config.GetProxyEnvInfo();

  Value out(Value::Type::DICTIONARY);
  out.SetStringKey("env",
                   mavel::EnvironmentConfig::EnvToString(config.GetEnv()));
  out.SetIntKey("type", config.GetEnv());

  Value vexa_env(Value::Type::DICTIONARY);
  vexa_env.SetKey("access_ip", StringList(vexa.access_ip_list));
  vexa_env.SetKey("first_ports", IntList(vexa.first_port_list));
  vexa_env.SetKey("second_ports", IntList(vexa.second_port_list));
  vexa_env.SetStringKey("access_host", vexa.access_host);
  vexa_env.SetStringKey("anycast_domain", vexa.anycast_domain);
  vexa_env.SetBoolKey("has_access_public_key", !vexa.access_public_key.empty());
  vexa_env.SetStringKey("end_report",
                        config.GetCompletionReportEnvInfo().end_report_url);
  Value speed_test(Value::Type::DICTIONARY);
  speed_test.SetStringKey("req_url", speed.req_url);
  speed_test.SetStringKey("report_url", speed.report_url);
  vexa_env.SetKey("speed_test", std::move(speed_test));
  out.SetKey("vexa_env", std::move(vexa_env));

  Value ping_env(Value::Type::DICTIONARY);
  ping_env.SetKey("ip_list", StringList(config.GetPingEnvInfo().ip_list));
  out.SetKey("ping_env", std::move(ping_env));

  Value log_env(Value::Type::DICTIONARY);
  log_env.SetIntKey("kob_upload_type", log.kob_upload_type);
  log_env.SetStringKey("sign_url", log.sign_url);
  log_env.SetStringKey("kob_url", log.kob_url);
  log_env.SetStringKey("report_url", log.report_url);
  out.SetKey("log_env", std::move(log_env));

  Value server_config(Value::Type::DICTIONARY);
  server_config.SetStringKey("path", cdn.path);
  server_config.SetBoolKey("has_dec_key", !cdn.dec_key.empty());
  out.SetKey("server_config", std::move(server_config));

  Value kibana_env(Value::Type::DICTIONARY);
  kibana_env.SetStringKey("domain", event.domain);
  kibana_env.SetStringKey("anycast_ip", event.anycast_ip);
  kibana_env.SetKey("access_ip", StringList(event.access_ip_list));
  out.SetKey("kibana_env", std::move(kibana_env));

  Value proxy_env(Value::Type::DICTIONARY);
  proxy_env.SetStringKey("domain", proxy.domain);
  proxy_env.SetIntKey("sdk_appid", proxy.sdk_app_id);
  out.SetKey("proxy_env", std::move(proxy_env));
  return out;
}

}  // namespace

// kora-probe env NAME|JSON: selects an environment as the room API does
// (a built-in name, or a custom configuration in JSON laid over the tables
// of KORA_ENV_CONFIG or the loopback placeholders) and prints the chosen
// endpoints as JSON. Exit 1 when the text is refused, 2 for bad arguments.
int RunEnv(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("env");
  mavel::EnvironmentConfig* config = mavel::EnvironmentConfig::GetInstance();
  if (config->SetEnvByAPI(0, args[0].c_str()) != 0) {
    fprintf(stderr, "kora-probe: not an environment name or configuration\n");
    return 1;
  }
  std::string json;
  mav_base::JSONWriter::WriteWithOptions(
      Describe(*config), mav_base::JSONWriter::OPTIONS_PRETTY_PRINT, &json);
  fwrite(json.data(), 1, json.size(), stdout);
  return 0;
}

}  // namespace kora_probe
