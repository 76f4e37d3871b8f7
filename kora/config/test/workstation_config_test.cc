/*
 * Checks the configuration from two sides: Parse is given JSON text directly and its effect on a
 * WorkstationConfig is compared field by field, while Reload and Current are driven through a
 * temporary file and environment variables. The Parse tests work on objects of their own and share
 * nothing. The last test changes process-wide state, namely the environment and the configuration
 * that Current hands out, so it clears both variables and reloads at its end.
 */
#include "kora/config/workstation_config.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace kora {
namespace {

// The texts and the timeouts 5 to 9 all differ, so a value stored in the wrong field fails a
// comparison.
TEST(WorkstationConfigTest, ParsesEveryFieldOverTheDefaults) {
  WorkstationConfig config;
  std::string error;
  ASSERT_TRUE(WorkstationConfig::Parse(
      R"({"api":{"production":"https://p","backup":"https://b",
                 "debug":"https://d","international":"https://i"},
          "sip_proxy":{"production":"sp","debug":"sd","international":"si"},
          "telemetry":{"default":"https://td","international":"https://ti"},
          "test_token_url":"https://t/kora-agent","test_app_ids":[1,4294967295],
          "ca_bundle":"/ca.pem","sip":{"bind_address":"127.0.0.9"},
          "timeout_ms":{"connect":5,"transfer":6,"export":7,
                        "sip_transaction":8,"sip_shutdown":9}})",
      &config, &error))
      << error;
  EXPECT_EQ(config.api_production, "https://p");
  EXPECT_EQ(config.api_backup, "https://b");
  EXPECT_EQ(config.api_debug, "https://d");
  EXPECT_EQ(config.api_international, "https://i");
  EXPECT_EQ(config.sip_proxy_production, "sp");
  EXPECT_EQ(config.sip_proxy_debug, "sd");
  EXPECT_EQ(config.sip_proxy_international, "si");
  EXPECT_EQ(config.telemetry_default, "https://td");
  EXPECT_EQ(config.telemetry_international, "https://ti");
  EXPECT_EQ(config.test_token_url, "https://t/kora-agent");
  // 4294967295 is the largest uint32_t, so this pins the upper end of the accepted id range.
  EXPECT_EQ(config.test_app_ids, (std::vector<uint32_t>{1, 4294967295u}));
  EXPECT_EQ(config.ca_bundle, "/ca.pem");
  EXPECT_EQ(config.connect_timeout_ms, 5);
  EXPECT_EQ(config.transfer_timeout_ms, 6);
  EXPECT_EQ(config.export_timeout_ms, 7);
  EXPECT_EQ(config.sip_bind_address, "127.0.0.9");
  EXPECT_EQ(config.sip_transaction_timeout_ms, 8);
  EXPECT_EQ(config.sip_shutdown_timeout_ms, 9);
}

// A missing key or group is no error: its field keeps the value it had before Parse.
TEST(WorkstationConfigTest, PartialFileKeepsTheOtherDefaults) {
  WorkstationConfig config;
  std::string error;
  ASSERT_TRUE(WorkstationConfig::Parse(R"({"api":{"backup":"https://b"}})",
                                       &config, &error));
  EXPECT_EQ(config.api_backup, "https://b");
  EXPECT_EQ(config.api_production, WorkstationConfig().api_production);
  // The literal pins the built-in value itself, whereas the comparison with a fresh object above
  // would follow a changed default.
  EXPECT_EQ(config.transfer_timeout_ms, 20000);
}

TEST(WorkstationConfigTest, BadDocumentsChangeNothing) {
  // Several entries sit just outside a limit: 4294967296 is one above the largest uint32_t, 600001
  // one above the longest timeout, 0 one below the shortest. The last entry has a valid api group,
  // which is read before the wrong ca_bundle is reached, so it shows that values already read do
  // not leak into the caller's object.
  const char* const kBad[] = {
      "",
      "[1]",
      "{\"api\":",
      R"({"api":"https://x"})",
      R"({"api":{"production":5}})",
      R"({"sip_proxy":{"debug":null}})",
      R"({"telemetry":{"default":["x"]}})",
      R"({"test_token_url":1})",
      R"({"test_app_ids":[-1]})",
      R"({"test_app_ids":[4294967296]})",
      R"({"test_app_ids":"1"})",
      R"({"timeout_ms":{"connect":0}})",
      R"({"timeout_ms":{"transfer":1.5}})",
      R"({"timeout_ms":{"export":600001}})",
      R"({"timeout_ms":{"sip_shutdown":-1}})",
      R"({"sip":{"bind_address":1}})",
      R"({"api":{"production":"https://changed"},"ca_bundle":7})",
  };
  for (const char* text : kBad) {
    // The same expectations run for each document, so the trace tells which one failed.
    SCOPED_TRACE(text);
    WorkstationConfig config;
    std::string error;
    EXPECT_FALSE(WorkstationConfig::Parse(text, &config, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(config.api_production, WorkstationConfig().api_production);
    EXPECT_EQ(config.connect_timeout_ms, 10000);
  }
}

TEST(WorkstationConfigTest, DefaultsAreLoopbackLiterals) {
  const WorkstationConfig config;
  for (const std::string& url :
       {config.api_production, config.api_backup, config.api_debug,
        config.api_international, config.telemetry_default,
        config.telemetry_international, config.test_token_url}) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind("https://127.", 0), 0u) << url;
  }
  for (const std::string& host :
       {config.sip_proxy_production, config.sip_proxy_debug,
        config.sip_proxy_international}) {
    EXPECT_EQ(host.rfind("127.", 0), 0u) << host;
  }
}

TEST(WorkstationConfigTest, FileAndTrustStoreSettingAreRead) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/kora_config_testXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = R"({"api":{"production":"https://from-file"}})";
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);

  setenv(WorkstationConfig::kFileVariable, path, 1);
  setenv(WorkstationConfig::kCaBundleVariable, "/engine/ca.pem", 1);
  // Current keeps handing out its cached object, so new variables or file contents show only after
  // a Reload.
  WorkstationConfig::Reload();
  EXPECT_EQ(WorkstationConfig::Current()->api_production, "https://from-file");
  EXPECT_EQ(WorkstationConfig::Current()->ca_bundle, "/engine/ca.pem");

  // A bad file: the defaults, still with the engine clients' trust store.
  const std::string bad = "{not json";
  // Mode "w" empties the file first, so nothing of the longer valid JSON remains behind the bad
  // text.
  FILE* f = fopen(path, "w");
  ASSERT_NE(f, nullptr);
  fwrite(bad.data(), 1, bad.size(), f);
  fclose(f);
  WorkstationConfig::Reload();
  EXPECT_EQ(WorkstationConfig::Current()->api_production,
            WorkstationConfig().api_production);
  EXPECT_EQ(WorkstationConfig::Current()->ca_bundle, "/engine/ca.pem");

  // The variables must go before the last Reload, or it would cache their values again for
  // whatever runs later in this process.
  unsetenv(WorkstationConfig::kFileVariable);
  unsetenv(WorkstationConfig::kCaBundleVariable);
  unlink(path);
  WorkstationConfig::Reload();
  EXPECT_TRUE(WorkstationConfig::Current()->ca_bundle.empty());
}

}  // namespace
}  // namespace kora
