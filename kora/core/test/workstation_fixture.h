// A fixture for tests of the workstation and its user agent: the back-end
// fixture's loopback HTTPS peer (back end and telemetry sink), a sandbox in
// the peer's directory (so the SIP log lands in its Documents/kora), and the
// recording room cloud in place of the shared one. Rate-limit windows are
// closed and the workstation destroyed after each test.
#ifndef KORA_CORE_TEST_WORKSTATION_FIXTURE_H_
#define KORA_CORE_TEST_WORKSTATION_FIXTURE_H_

#include <string>
#include <vector>

#include "kora/core/frequency_manager.h"
#include "kora/core/kora_workstation_impl.h"
#include "kora/core/test/back_end_fixture.h"
#include "kora/sip/user_agent_client.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"

namespace kora {

class WorkstationTest : public BackEndTest {
 protected:
  static constexpr const char* kWindows[] = {
      "login", "logout", "call", "checkLogin", "genTestTokenByUser"};

  void SetUp() override {
    BackEndTest::SetUp();
    if (IsSkipped())
      return;
    zy_shim::SetSandboxRoot(peer_.dir() + "/sandbox");
    UserAgentClient::ResetLogForTesting();
    mavel::testing::RecordingVexaCloud::Install(nullptr);
    CloseWindows();
  }

  void TearDown() override {
    destroyKoraShareInstance();
    zy_shim::DispatchMainQueueDrain();
    mavel::testing::RecordingVexaCloud::Uninstall();
    CloseWindows();
    UserAgentClient::ResetLogForTesting();
    zy_shim::SetSandboxRoot("");
    BackEndTest::TearDown();
  }

  static void CloseWindows() {
    for (const char* name : kWindows)
      FrequencyManager::getInstance()->removeLimitByName(name);
  }

  KoraWorkstationImpl* Workstation() {
    return static_cast<KoraWorkstationImpl*>(getKoraShareInstance());
  }
  static mavel::testing::RecordingVexaCloud* Room() {
    return mavel::testing::RecordingVexaCloud::Current();
  }

  std::string LogDirectory() const {
    return peer_.dir() + "/sandbox/Documents/kora";
  }
  // Both files the SIP log has written in the sandbox.
  std::string WorkstationLog() const {
    return ReadFile(LogDirectory() + "/PreLogin-KoraSDK.log") +
           ReadFile(LogDirectory() + "/KoraSDK.log");
  }

  static bool Contains(const std::vector<std::string>& lines,
                       const std::string& line) {
    for (const auto& l : lines) {
      if (l == line)
        return true;
    }
    return false;
  }
};

}  // namespace kora

#endif  // KORA_CORE_TEST_WORKSTATION_FIXTURE_H_
