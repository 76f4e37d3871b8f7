// A fixture for tests that talk to the back end: a loopback HTTPS peer on
// two ports (production and backup) and a workstation configuration that
// points the API, its backup, the test-token endpoint and the telemetry at
// it, trusting the peer's test CA, with a short transfer limit; the SIP stack
// binds to 127.0.0.1.
#ifndef KORA_CORE_TEST_BACK_END_FIXTURE_H_
#define KORA_CORE_TEST_BACK_END_FIXTURE_H_

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "kora/config/workstation_config.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"
#include "kora/testing/https_fake_peer.h"
#include "nlohmann/json.hpp"

namespace kora {

class BackEndTest : public ::testing::Test {
 protected:
  static constexpr int kTransferTimeoutMs = 400;

  void SetUp() override {
    ZyLogger::destroyInstance();
    std::string error;
    if (!peer_.Start(2, &error))
      GTEST_SKIP() << error;
    closed_ = "https://127.0.0.1:" +
              std::to_string(testing::HttpsFakePeer::PickFreePort());
    WriteConfig(extra_config_);
  }

  void TearDown() override {
    ZyLogger::destroyInstance();
    sipx::Log::SetFile("", 0);
    sipx::Log::SetLevel(sipx::Log::kInfo);
    unsetenv(WorkstationConfig::kFileVariable);
    WorkstationConfig::Reload();
    KoraSettingImpl::destroyShareInstance();
  }

  // Rewrites the configuration with `extra` merged over the fixture's.
  void WriteConfig(const nlohmann::json& extra) {
    nlohmann::json config = {
        {"api",
         {{"production", peer_.base(0)},
          {"backup", peer_.base(1)},
          {"debug", closed_},
          {"international", closed_}}},
        {"telemetry",
         {{"default", peer_.base(0)}, {"international", peer_.base(1)}}},
        {"ca_bundle", peer_.ca_path()},
        {"sip", {{"bind_address", "127.0.0.1"}}},
        {"test_token_url", peer_.base(0) + "/kora-agent"},
        {"test_app_ids", {1400000001u, 1400000002u}},
        {"timeout_ms", {{"connect", 2000}, {"transfer", kTransferTimeoutMs}}},
    };
    config.merge_patch(extra);
    const std::string path = peer_.dir() + "/workstation.json";
    std::ofstream(path) << config.dump();
    setenv(WorkstationConfig::kFileVariable, path.c_str(), 1);
    WorkstationConfig::Reload();
    KoraSettingImpl::destroyShareInstance();
  }

  // The bodies the peer received on the OTLP paths.
  std::string Exports() const {
    std::string all;
    for (const auto& r : peer_.Requests()) {
      if (r.path.rfind("/v1/", 0) == 0)
        all += r.body + "\n";
    }
    return all;
  }

  // Sends the workstation log to a file of the peer's directory at `level`.
  std::string LogToFile(int32_t level) {
    const std::string path = peer_.dir() + "/KoraSDK.log";
    EXPECT_TRUE(sipx::Log::SetFile(path, sipx::Log::kMaxLinesPerFile));
    sipx::Log::SetLevel(level);
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::HttpsFakePeer peer_;
  std::string closed_;
  nlohmann::json extra_config_ = nlohmann::json::object();
};

}  // namespace kora

#endif  // KORA_CORE_TEST_BACK_END_FIXTURE_H_
