// A joined signal manager with a real remote channel manager behind its
// proxy: users the server lists are subscribed through the signal
// manager's subscribe request.
#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/app_terminate_manager.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace {

class RemoteSubscriptionInRoomTest : public sigtest::KeepAliveTest {
 protected:
  ~RemoteSubscriptionInRoomTest() override {
    if (manager_)
      manager_->set_remote_channel_manager(nullptr);
    remote_proxy_.reset();
    remote_manager_.reset();
    // The room is not left: forget the instance the join recorded, as a
    // leave would.
    AppTerminateManager::RemoveInstanceInfo(
        params_.sdk_app_id, std::to_string(params_.room_id), params_.user_id,
        params_.role == kVexaRoleAnchor ? "Anchor" : "Audience");
  }

  void JoinWithRemoteManager() {
    MakeManager();
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
    remote_manager_ = std::make_unique<RemoteChannelManager>(
        nullptr, manager_.get(), nullptr, runner_->clock());
    remote_proxy_ = std::make_unique<RemoteChannelManagerProxy>(
        remote_manager_.get(), runner_);
    manager_->set_remote_channel_manager(remote_proxy_.get());
    params_ = Params();
    Join(params_);
    Pump(1000);
    ASSERT_EQ(0, client_.joins.at(0).code);
  }

  // The bits that subscribe requests gave `tinyid`, request by request.
  std::vector<uint64_t> BitsSentFor(uint64_t tinyid) const {
    std::vector<uint64_t> bits;
    for (const room_sim::RequestRecord& r : core_->RequestsOf(0x2015)) {
      for (const room_sim::Tree& entry : r.payload.Subs(1)) {
        if (entry.Uint(1) == tinyid)
          bits.push_back(entry.Uint(4));
      }
    }
    return bits;
  }

  VexaInitParams params_;
  std::unique_ptr<RemoteChannelManager> remote_manager_;
  std::unique_ptr<RemoteChannelManagerProxy> remote_proxy_;
};

TEST_F(RemoteSubscriptionInRoomTest, AutomaticReceiveSubscribesListedUsers) {
  JoinWithRemoteManager();
  ASSERT_TRUE(Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio)));
  // The first heartbeat finds the wanted audio not arriving.
  Pump(1500);
  const std::vector<uint64_t> bits = BitsSentFor(777);
  ASSERT_FALSE(bits.empty());
  EXPECT_EQ(0x8u, bits.front());
}

}  // namespace
}  // namespace vexa
