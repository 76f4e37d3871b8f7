#include "video/mac/Capture/ScreenShare/zyc_screen_capturer_delegate_bridge.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace zyc_screen_capturer_delegate_bridge_test {
namespace {

class Client : public video::ScreenPlatformInterface::Client {
 public:
  void OnScreenCaptureStopped(int32_t source) override {
    calls.push_back("stop " + std::to_string(source));
  }
  void OnScreenCapturePaused(int32_t source) override {
    calls.push_back("pause " + std::to_string(source));
  }
  void OnScreenCaptureResumed(int32_t source) override {
    calls.push_back("resume " + std::to_string(source));
  }
  std::vector<std::string> calls;
};

TEST(ZyCScreenCapturerDelegateBridgeTest, PassesStateWhileTheClientLives) {
  ZyCScreenCapturerDelegateBridge bridge;
  bridge.onCapturerDidStop();  // no client yet
  auto client = std::make_shared<Client>();
  bridge.setClient(client);
  EXPECT_EQ(client, bridge.client());
  bridge.onCapturerDidStart();
  bridge.onScreenSizeChange(zy_shim::CGSizeMake(1, 2));
  bridge.onCapturerDidPause();
  bridge.onCapturerDidResume();
  bridge.onCapturerDidStop();
  EXPECT_EQ((std::vector<std::string>{"pause 1", "resume 1", "stop 1"}),
            client->calls);
  client.reset();
  EXPECT_EQ(nullptr, bridge.client());
  bridge.onCapturerDidStop();  // dropped
}

}  // namespace
}  // namespace zyc_screen_capturer_delegate_bridge_test
}  // namespace mavel
