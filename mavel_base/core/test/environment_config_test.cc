/*
 * Exercises the choice of a server environment: six built-in tables picked by name or type, and a
 * custom one made by laying JSON over the records in force. SetEnvByAPI takes a name or JSON and
 * records the choice under an app id; SetEnvBySDK later applies that choice, or its own argument
 * if none was recorded. Most state checks compare the current getters with the tables the config
 * was built from, or with a Snapshot taken before the call. Rejected input must leave both the
 * records and the recorded choices as they were. The shared instance is examined in a child
 * process, and a last test reads records while another thread switches them.
 */
#include "mavel_base/core/environment_config.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "mavel_base/core/environment_config_public.h"
#include "testing/child_run.h"
#include "testing/console_log_capture.h"

namespace mavel {
namespace {

using EnvType = EnvironmentConfig::EnvType;
using EnvInfos = EnvironmentConfig::EnvInfos;

// Searching backwards from position 0 can match only at the start, which makes rfind a prefix test
// here.
bool IsLoopbackAddress(const std::string& address) {
  return address == "::1" || address.rfind("127.", 0) == 0;
}

bool IsLoopbackHost(const std::string& host) {
  const std::string kSuffix = ".localhost";
  // The length check comes first because the subtraction below would wrap around for a host
  // shorter than the suffix. It also demands something before the suffix: "access.localhost" has
  // 16 characters against 10 and passes, a bare ".localhost" does not.
  return IsLoopbackAddress(host) ||
         (host.size() > kSuffix.size() &&
          host.compare(host.size() - kSuffix.size(), kSuffix.size(), kSuffix) ==
              0);
}

// The host of an https URL.
std::string HostOf(const std::string& url) {
  const std::string kScheme = "https://";
  // Anything but https yields an empty host, which IsLoopbackHost refuses, so an empty or plain
  // http URL in a table fails the loopback check.
  if (url.rfind(kScheme, 0) != 0)
    return std::string();
  return url.substr(kScheme.size(),
                    url.find('/', kScheme.size()) - kScheme.size());
}

// Every endpoint of an entry, for the loopback check.
std::vector<std::string> HostsOf(const EnvInfos& infos) {
  std::vector<std::string> hosts = infos.vexa.access_ip_list;
  hosts.insert(hosts.end(), infos.ping.ip_list.begin(),
               infos.ping.ip_list.end());
  hosts.insert(hosts.end(), infos.event_4x_report.access_ip_list.begin(),
               infos.event_4x_report.access_ip_list.end());
  // These names are added even when empty. An empty one is no loopback host, so a table must fill
  // in each of them, whereas an empty address list adds nothing.
  for (const std::string& name :
       {infos.vexa.anycast_domain, infos.vexa.access_host,
        infos.event_4x_report.anycast_ip, infos.proxy.domain}) {
    hosts.push_back(name);
  }
  for (const std::string& url :
       {infos.log_upload.sign_url, infos.log_upload.kob_url,
        infos.log_upload.report_url, infos.cdn_config.path,
        infos.completion_report.end_report_url, infos.event_4x_report.domain,
        infos.speed_test.req_url,
        infos.speed_test.report_url}) {
    hosts.push_back(HostOf(url));
  }
  return hosts;
}

// The whole current state, for "nothing changed" checks.
struct Snapshot {
  EnvType type;
  // Compared with its own operator==, which covers the access addresses, the access host and the
  // anycast domain but not the ports or the public key.
  EnvironmentConfig::VexaEnvInfo vexa;
  std::vector<std::string> ping;
  std::string sign_url;
  std::string cdn_path;
  std::string event_domain;
  std::string end_report;
  std::string speed_req;
  std::string proxy_domain;

  // Apart from vexa, each record is represented by a single field, so a new check that depends on
  // another field has to add it here and in Take.
  bool operator==(const Snapshot& other) const {
    return type == other.type && vexa == other.vexa && ping == other.ping &&
           sign_url == other.sign_url && cdn_path == other.cdn_path &&
           event_domain == other.event_domain &&
           end_report == other.end_report && speed_req == other.speed_req &&
           proxy_domain == other.proxy_domain;
  }
};

Snapshot Take(const EnvironmentConfig& config) {
  // The values fill Snapshot by position and must follow its field order; two swapped strings
  // would still compile. Each getter is a separate call, so the result is one consistent state
  // only while no other thread switches the config.
  return {config.GetEnv(),
          config.GetVexaEnvInfo(),
          config.GetPingEnvInfo().ip_list,
          config.GetLogUploadEnvInfo().sign_url,
          config.GetCdnConfigEnvInfo().path,
          config.GetEvent4XReportEnvInfo().domain,
          config.GetCompletionReportEnvInfo().end_report_url,
          config.GetSpeedTestEnvInfo().req_url,
          config.GetProxyEnvInfo().domain};
}

class EnvironmentConfigTest : public ::testing::Test {
 protected:
  EnvironmentConfigTest()
      : tables_(EnvironmentConfigPublic::DefaultTables()), config_(tables_) {}

  // Declared before config_, because members are initialized in declaration order and config_ is
  // built from it. It stays constant and serves as the reference for what each built-in type
  // should hold.
  const EnvironmentConfigPublic::Tables tables_;
  EnvironmentConfigPublic config_;
};

TEST(EnvironmentConfigNamesTest, NamesAndTypes) {
  struct Case {
    const char* name;
    int type;
  };
  const Case kCases[] = {
      {"default", 0}, {"Development", 1}, {"Experience", 2},
      {"PSTN", 3},    {"default_old", 4}, {"GDPR", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, EnvironmentConfig::StringToEnv(c.name));
    EXPECT_EQ(c.name,
              EnvironmentConfig::EnvToString(static_cast<EnvType>(c.type)));
  }
  // Names match exactly, including case and trailing spaces. Text that is no built-in name, JSON
  // included, maps to kCustom.
  for (const char* other :
       {"Custom", "development", "DEFAULT", "", "default ", "{}"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(EnvironmentConfig::kCustom,
              EnvironmentConfig::StringToEnv(other));
  }
  // Numbers outside 0 to 5 are named "Custom" too, negative ones included.
  for (int type : {6, 9, -1}) {
    EXPECT_EQ("Custom",
              EnvironmentConfig::EnvToString(static_cast<EnvType>(type)));
  }
}

TEST(EnvironmentConfigVexaInfoTest, EqualityIgnoresPortsAndKey) {
  EnvironmentConfig::VexaEnvInfo a;
  a.access_ip_list = {"127.0.0.1"};
  a.access_host = "access.localhost";
  a.anycast_domain = "anycast.localhost";
  EnvironmentConfig::VexaEnvInfo b = a;
  // The two port lists come filled in by default, without any table or JSON.
  EXPECT_EQ((std::vector<int32_t>{8000, 8080, 16285}), b.first_port_list);
  EXPECT_EQ((std::vector<int32_t>{443, 13275, 23275}), b.second_port_list);
  b.first_port_list = {1};
  b.access_public_key = "key";
  EXPECT_TRUE(a == b);
  // The unary plus turns each lambda into an ordinary function pointer. Three lambdas have three
  // different types, and the braced list needs one common element type.
  for (auto change : {+[](EnvironmentConfig::VexaEnvInfo* v) {
                        v->access_ip_list.push_back("::1");
                      },
                      +[](EnvironmentConfig::VexaEnvInfo* v) {
                        v->access_host = "other.localhost";
                      },
                      +[](EnvironmentConfig::VexaEnvInfo* v) {
                        v->anycast_domain = "other.localhost";
                      }}) {
    // Each change is made to a new copy of a, so every one of the three fields must break equality
    // by itself.
    EnvironmentConfig::VexaEnvInfo c = a;
    change(&c);
    EXPECT_FALSE(a == c);
  }
}

TEST_F(EnvironmentConfigTest, BuiltInTablesPointAtLoopbackAndHoldNoKeys) {
  // The loop covers types that have a table; kCustom has none and takes its values from JSON or
  // from other records.
  for (int type = 0; type < EnvironmentConfig::kBuiltInTypeCount; ++type) {
    SCOPED_TRACE(type);
    const EnvInfos& infos = tables_[type];
    for (const std::string& host : HostsOf(infos))
      EXPECT_TRUE(IsLoopbackHost(host)) << "'" << host << "'";
    EXPECT_TRUE(infos.vexa.access_public_key.empty());
    EXPECT_TRUE(infos.cdn_config.dec_key.empty());
  }
  // Each type is told apart.
  EXPECT_FALSE(tables_[0].vexa == tables_[1].vexa);
}

TEST_F(EnvironmentConfigTest, SelectsABuiltInEnvironmentByName) {
  EXPECT_EQ(EnvironmentConfig::kDefault, config_.GetEnv());
  EXPECT_FALSE(config_.EnvHasBeenSetByAPI());
  // "default" comes last, after "GDPR", so that reaching it takes a real switch. As the first name
  // it would match the starting state even if the call did nothing.
  for (const char* name : {"Development", "Experience", "PSTN", "default_old",
                           "GDPR", "default"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, config_.SetEnvByAPI(42, name));
    const EnvType type = EnvironmentConfig::StringToEnv(name);
    EXPECT_EQ(type, config_.GetEnv());
    // The plain getter reads the record in force and the With getter the one of a given type.
    // After a built-in choice both must agree, which shows that all the records moved along with
    // the type.
    EXPECT_TRUE(config_.GetVexaEnvInfo() == config_.GetVexaEnvInfoWith(type));
    EXPECT_EQ(config_.GetPingEnvInfoWith(type).ip_list,
              config_.GetPingEnvInfo().ip_list);
    EXPECT_EQ(config_.GetLogUploadEnvInfoWith(type).report_url,
              config_.GetLogUploadEnvInfo().report_url);
    EXPECT_EQ(config_.GetCdnConfigEnvInfoWith(type).path,
              config_.GetCdnConfigEnvInfo().path);
    EXPECT_EQ(config_.GetEvent4XReportEnvInfoWith(type).domain,
              config_.GetEvent4XReportEnvInfo().domain);
    EXPECT_EQ(config_.GetCompletionReportEnvInfoWith(type).end_report_url,
              config_.GetCompletionReportEnvInfo().end_report_url);
    EXPECT_EQ(config_.GetSpeedTestEnvInfoWith(type).report_url,
              config_.GetSpeedTestEnvInfo().report_url);
    EXPECT_EQ(config_.GetProxyEnvInfoWith(type).domain,
              config_.GetProxyEnvInfo().domain);
  }
  // The flag tells that a choice was made, not that it differs from the start: it is still set
  // although the last choice was "default".
  EXPECT_TRUE(config_.EnvHasBeenSetByAPI());
}

TEST_F(EnvironmentConfigTest, RejectedTextsChangeNothing) {
  // Starting from a type other than the default lets the snapshot also catch a rejected text that
  // resets the config.
  config_.SetEnvByAPI(1, "Experience");
  const Snapshot before = Take(config_);
  struct Case {
    const char* name;
    const char* text;
    const char* warning;
  };
  const Case kCases[] = {
      {"null", nullptr, "SetEnvByAPI failed: env_config is null"},
      {"the word Custom", "Custom",
       "SetEnvByAPI failed, env_config is invalid: Custom"},
      {"empty", "", "SetEnvByAPI failed, env_config is invalid: "},
      {"a list", "[1]", "SetEnvByAPI failed, env_config is invalid: [1]"},
      {"not JSON", "{\"vexa_env\":", "env_config is invalid"},
      {"lower-case name", "development", "env_config is invalid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Capturing starts anew for each case, so a warning from an earlier text cannot satisfy this
    // one.
    mav_testing::CaptureConsoleLog();
    EXPECT_EQ(-1, config_.SetEnvByAPI(7, c.text));
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_NE(std::string::npos, log.find(c.warning)) << log;
    EXPECT_TRUE(before == Take(config_));
  }
  // Nothing was recorded for 7 (nor for 0): joining applies the given type.
  config_.SetEnvBySDK(7, EnvironmentConfig::kGdpr);
  EXPECT_EQ(EnvironmentConfig::kGdpr, config_.GetEnv());
}

TEST_F(EnvironmentConfigTest, EmptyJsonMakesCustomWithoutChangingRecords) {
  const Snapshot before = Take(config_);
  // An empty object is valid JSON, unlike the empty text above, and so is accepted.
  EXPECT_EQ(0, config_.SetEnvByAPI(5, "{}"));
  Snapshot after = Take(config_);
  EXPECT_EQ(EnvironmentConfig::kCustom, after.type);
  // The type is the one expected difference. Setting it back leaves the comparison to the records
  // alone.
  after.type = before.type;
  EXPECT_TRUE(before == after);
}

TEST_F(EnvironmentConfigTest, JsonLaysCustomValuesOverTheCurrentRecords) {
  // Development is selected first so that values missing from the JSON can be traced to its table
  // rather than to the default one.
  config_.SetEnvByAPI(0, "Development");
  const EnvInfos& development = tables_[EnvironmentConfig::kDevelopment];
  // The sections do not map one to one onto records: end_report and speed_test sit inside vexa_env
  // but fill the completion report and speed test records, and kibana_env fills event_4x_report.
  // Values of the wrong type are mixed in, such as 5 among the addresses and 17 as report_url, to
  // show that they are passed over without rejecting the whole text.
  const char kJson[] = R"({
    "vexa_env": {"access_ip": ["127.0.9.1", 5, "::1"],
                 "access_host": "access.custom.localhost",
                 "access_public_key": "-----BEGIN PUBLIC KEY-----",
                 "end_report": "https://end.custom.localhost/",
                 "speed_test": {"req_url": "https://speed.custom.localhost/req"}},
    "ping_env": {"ip_list": []},
    "log_env": {"kob_upload_type": 3, "sign_url": "https://sign.custom.localhost/",
                "report_url": 17},
    "server_config": {"path": "https://cfg.custom.localhost/x"},
    "kibana_env": {"anycast_ip": "127.0.9.2", "access_ip": [1, 2]},
    "proxy_env": {"domain": "proxy.custom.localhost", "sdk_appid": 1400000001},
    "unknown_section": {"x": 1}
  })";
  ASSERT_EQ(0, config_.SetEnvByAPI(0, kJson));
  EXPECT_EQ(EnvironmentConfig::kCustom, config_.GetEnv());

  const EnvironmentConfig::VexaEnvInfo vexa = config_.GetVexaEnvInfo();
  // The number 5 is dropped and the two strings around it keep their order.
  EXPECT_EQ((std::vector<std::string>{"127.0.9.1", "::1"}),
            vexa.access_ip_list);
  EXPECT_EQ("access.custom.localhost", vexa.access_host);
  // The JSON does not name this domain, so the Development value shows through.
  EXPECT_EQ(development.vexa.anycast_domain, vexa.anycast_domain);
  EXPECT_EQ("-----BEGIN PUBLIC KEY-----", vexa.access_public_key);
  EXPECT_EQ("https://end.custom.localhost/",
            config_.GetCompletionReportEnvInfo().end_report_url);
  EXPECT_EQ("https://speed.custom.localhost/req",
            config_.GetSpeedTestEnvInfo().req_url);
  EXPECT_EQ(development.speed_test.report_url,
            config_.GetSpeedTestEnvInfo().report_url);
  // An empty ping list keeps the old addresses.
  EXPECT_EQ(development.ping.ip_list, config_.GetPingEnvInfo().ip_list);
  const EnvironmentConfig::LogUploadEnvInfo log = config_.GetLogUploadEnvInfo();
  EXPECT_EQ(3, log.kob_upload_type);
  EXPECT_EQ("https://sign.custom.localhost/", log.sign_url);
  // Here the key was present but held a number, which has the same effect as leaving it out.
  EXPECT_EQ(development.log_upload.report_url, log.report_url);
  EXPECT_EQ(development.log_upload.kob_url, log.kob_url);
  EXPECT_EQ("https://cfg.custom.localhost/x",
            config_.GetCdnConfigEnvInfo().path);
  const EnvironmentConfig::Event4XReportEnvInfo event =
      config_.GetEvent4XReportEnvInfo();
  EXPECT_EQ("127.0.9.2", event.anycast_ip);
  EXPECT_EQ(development.event_4x_report.domain, event.domain);
  // A list without strings keeps the old one.
  EXPECT_EQ(development.event_4x_report.access_ip_list, event.access_ip_list);
  EXPECT_EQ("proxy.custom.localhost", config_.GetProxyEnvInfo().domain);
  EXPECT_EQ(1400000001, config_.GetProxyEnvInfo().sdk_app_id);

  // An empty access list empties the access addresses.
  ASSERT_EQ(0, config_.SetEnvByAPI(0, R"({"vexa_env": {"access_ip": []}})"));
  EXPECT_TRUE(config_.GetVexaEnvInfo().access_ip_list.empty());
  // The host comes from the first JSON, so a second text is laid over the custom records in force
  // and not over a built-in table.
  EXPECT_EQ("access.custom.localhost", config_.GetVexaEnvInfo().access_host);
}

TEST_F(EnvironmentConfigTest, SetEnvBySdkAppliesTheRecordedChoice) {
  struct Case {
    const char* name;
    // Choices are made in this order before the SDK call. The cases give the lookup order: the
    // choice for the app id itself, then the one for 0, then the type passed in.
    std::vector<std::pair<uint32_t, const char*>> api_calls;
    uint32_t sdkappid;
    EnvType given;
    EnvType expected;
  };
  const Case kCases[] = {
      {"nothing recorded",
       {},
       7,
       EnvironmentConfig::kExperience,
       EnvironmentConfig::kExperience},
      {"only a choice for 0",
       {{0, "GDPR"}},
       7,
       EnvironmentConfig::kExperience,
       EnvironmentConfig::kGdpr},
      {"own choice first",
       {{0, "GDPR"}, {42, "Development"}},
       42,
       EnvironmentConfig::kDefault,
       EnvironmentConfig::kDevelopment},
      {"later choice replaces",
       {{42, "PSTN"}, {42, "Development"}},
       42,
       EnvironmentConfig::kDefault,
       EnvironmentConfig::kDevelopment},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Recorded choices stay with the config, so each case needs one of its own.
    EnvironmentConfigPublic config(tables_);
    for (const auto& [sdkappid, text] : c.api_calls)
      ASSERT_EQ(0, config.SetEnvByAPI(sdkappid, text));
    // Moves to a type that no case expects, so the result must come from SetEnvBySDK and not be
    // left over from the last API call. It also shows that SetEnv does not erase recorded choices.
    config.SetEnv(EnvironmentConfig::kDefaultOld);
    config.SetEnvBySDK(c.sdkappid, c.given);
    EXPECT_EQ(c.expected, config.GetEnv());
    EXPECT_TRUE(config.GetVexaEnvInfo() ==
                config.GetVexaEnvInfoWith(c.expected));
  }
}

TEST_F(EnvironmentConfigTest, RecordedCustomChoiceKeepsCustomValues) {
  ASSERT_EQ(0, config_.SetEnvByAPI(
                   9, R"({"vexa_env": {"access_host": "mine.localhost"}})"));
  // The recorded choice is kCustom, which is already in force, so the custom host survives and the
  // kDefault passed in is ignored.
  config_.SetEnvBySDK(9, EnvironmentConfig::kDefault);
  EXPECT_EQ(EnvironmentConfig::kCustom, config_.GetEnv());
  EXPECT_EQ("mine.localhost", config_.GetVexaEnvInfo().access_host);
  // Switching away and back to a type without a table takes the type-0
  // entry.
  config_.SetEnv(EnvironmentConfig::kGdpr);
  config_.SetEnvBySDK(9, EnvironmentConfig::kDefault);
  EXPECT_EQ(EnvironmentConfig::kCustom, config_.GetEnv());
  // The record for app id 9 brings back the type but not the JSON values, so "mine.localhost" is
  // gone and the records are those of type 0.
  EXPECT_TRUE(config_.GetVexaEnvInfo() == tables_[0].vexa);
}

TEST_F(EnvironmentConfigTest, LogLinesMaskTheDecryptionKey) {
  mav_testing::CaptureConsoleLog();
  // The key contains an escaped quote, which must not be mistaken for the end of the value.
  EXPECT_EQ(0, config_.SetEnvByAPI(
                   3, R"({"server_config": {"dec_key": "s3cr3t-k\"ey"}})"));
  // This text has a space before the colon and breaks off inside the key, so it cannot be parsed.
  // Masking therefore has to work on the raw text, since a rejected text is logged too.
  EXPECT_EQ(
      -1, config_.SetEnvByAPI(3, R"({"server_config": {"dec_key" : "s3cr3t)"));
  const std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_EQ(std::string::npos, log.find("s3cr3t")) << log;
  EXPECT_NE(std::string::npos, log.find("API set env, sdkappid:3, env config:"))
      << log;
  EXPECT_NE(std::string::npos, log.find("\"dec_key\": \"***\"")) << log;
  // Masking affects the log alone: the stored key is complete and its escape is resolved.
  EXPECT_EQ("s3cr3t-k\"ey", config_.GetCdnConfigEnvInfo().dec_key);
}

class BlackListedConfig : public EnvironmentConfigPublic {
 public:
  BlackListedConfig()
      : EnvironmentConfigPublic(EnvironmentConfigPublic::DefaultTables()) {}
  std::vector<std::string> GetBlackListAddress() const override {
    return {"10.0.0.1"};
  }
};

TEST(EnvironmentConfigBlackListTest, RefusesBlackListedAddresses) {
  BlackListedConfig config;
  mav_testing::CaptureConsoleLog();
  EXPECT_EQ(
      -1, config.SetEnvByAPI(1, R"({"ping_env": {"ip_list": ["10.0.0.1"]}})"));
  const std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_NE(std::string::npos,
            log.find("ParseEnvConfig failed due to blacklist ip:10.0.0.1"))
      << log;
  // The refusal comes before any change: neither the type nor the flag for a choice by API has
  // moved.
  EXPECT_EQ(EnvironmentConfig::kDefault, config.GetEnv());
  EXPECT_FALSE(config.EnvHasBeenSetByAPI());
  // Only the quoted address counts.
  EXPECT_EQ(
      0, config.SetEnvByAPI(1, R"({"ping_env": {"ip_list": ["10.0.0.10"]}})"));
}

TEST(EnvironmentConfigTablesTest, DeploymentFileIsLaidOverThePlaceholders) {
  mav_base::test::TempTree tree;
  // One member is usable and two must be skipped: Custom, which has no table to fill, and GDPR,
  // whose value is not an object. Neither may stop Development from being loaded.
  const std::string good = tree.WriteFile("env.json", R"({
        "Development": {
          "vexa_env": {"access_ip": ["127.0.1.7"],
                       "access_public_key": "PEM TEXT"},
          "server_config": {"dec_key": "deployment key"}
        },
        "Custom": {"vexa_env": {"access_host": "ignored.localhost"}},
        "GDPR": "not an object"
      })")
                               .value();
  const std::string not_json = tree.WriteFile("bad.json", "{oops").value();
  const EnvironmentConfigPublic::Tables defaults =
      EnvironmentConfigPublic::DefaultTables();

  mav_testing::CaptureConsoleLog();
  const EnvironmentConfigPublic::Tables tables =
      EnvironmentConfigPublic::LoadTables(good);
  std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_NE(std::string::npos, log.find("skipped member Custom")) << log;
  EXPECT_NE(std::string::npos, log.find("skipped member GDPR")) << log;
  const EnvInfos& development = tables[EnvironmentConfig::kDevelopment];
  EXPECT_EQ(std::vector<std::string>{"127.0.1.7"},
            development.vexa.access_ip_list);
  EXPECT_EQ("PEM TEXT", development.vexa.access_public_key);
  EXPECT_EQ("deployment key", development.cdn_config.dec_key);
  // The file gives no access_host for Development, so the placeholder remains: a member is laid
  // over its table and does not replace it. Index 1 is kDevelopment.
  EXPECT_EQ(defaults[1].vexa.access_host, development.vexa.access_host);
  // Type 5 is GDPR, so this also shows that its skipped member left the table alone.
  for (int type : {0, 2, 3, 4, 5})
    EXPECT_TRUE(tables[type].vexa == defaults[type].vexa) << type;

  // One file exists but does not parse, the other does not exist. Both must lead to the same
  // complete set of placeholders.
  for (const std::string& path :
       {not_json, tree.Path("missing.json").value()}) {
    SCOPED_TRACE(path);
    mav_testing::CaptureConsoleLog();
    const EnvironmentConfigPublic::Tables fallback =
        EnvironmentConfigPublic::LoadTables(path);
    log = mav_testing::GetCapturedConsoleLog();
    EXPECT_NE(std::string::npos, log.find("using the built-in placeholders"))
        << log;
    for (int type = 0; type < EnvironmentConfig::kBuiltInTypeCount; ++type)
      EXPECT_TRUE(fallback[type].vexa == defaults[type].vexa) << type;
  }
}

// The instance as a process first meets it: in a fresh run of the binary,
// since other tests of this one switch the shared instance.
MAV_TEST_CHILD(EnvironmentConfigFirstUse) {
  // Each check returns its own number, so the value the parent compares with 0 tells which one
  // failed.
  EnvironmentConfig* instance = EnvironmentConfig::GetInstance();
  if (!instance)
    return 1;
  if (instance != EnvironmentConfig::GetInstance())
    return 2;
  if (instance->GetEnv() != EnvironmentConfig::kDefault)
    return 3;
  if (!instance->GetBlackListAddress().empty())
    return 4;
  return 0;
}

TEST(EnvironmentConfigInstanceTest, OneInstanceStartingOnTypeZero) {
  // The name must be the one given to MAV_TEST_CHILD above, as it selects the code the child runs.
  const pid_t child = mav_testing::SpawnChildRun("EnvironmentConfigFirstUse");
  // Stops the test if no child was started, since there would be nothing to wait for.
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
}

// Getters hand out copies taken under the lock, so readers never see a
// record half replaced by a concurrent switch.
TEST_F(EnvironmentConfigTest, GettersRacingASwitchSeeWholeRecords) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  // Readers count bad records here, and the main thread makes the one assertion after they have
  // finished.
  std::atomic<int> torn{0};
  for (int i = 0; i < 3; ++i) {
    // The lambda holds references to locals of the test, so the threads must be joined before it
    // returns.
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The two getters lock separately and a switch may fall between them. Each record is
        // therefore judged by itself, and the two are not expected to belong to the same type.
        const EnvironmentConfig::VexaEnvInfo vexa = config_.GetVexaEnvInfo();
        const EnvironmentConfig::LogUploadEnvInfo log =
            config_.GetLogUploadEnvInfo();
        // A whole record equals table 0, table 1 or carries the custom host. The config starts on
        // type 0, so a read before the first switch passes as well.
        const bool vexa_whole = vexa == tables_[0].vexa ||
                                vexa == tables_[1].vexa ||
                                vexa.access_host == "custom.localhost";
        // The JSON below has no log section, so even in the custom state the URL is one left by
        // table 0 or table 1.
        const bool log_whole = log.sign_url == tables_[0].log_upload.sign_url ||
                               log.sign_url == tables_[1].log_upload.sign_url;
        if (!vexa_whole || !log_whole)
          torn.fetch_add(1);
      }
    });
  }
  // Even rounds select "default" and odd ones "Development", and each is followed by the custom
  // text, which makes 600 switches.
  for (int i = 0; i < 300; ++i) {
    config_.SetEnvByAPI(1, i % 2 ? "Development" : "default");
    config_.SetEnvByAPI(1, R"({"vexa_env": {"access_host": "custom.localhost",
                            "access_ip": ["127.0.5.5"]}})");
  }
  // Must come before the joins, because the readers loop until they see it.
  stop.store(true);
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
}  // namespace mavel
