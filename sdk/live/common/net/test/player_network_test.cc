#include "sdk/live/common/net/player_network.h"

#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/live/common/net/flv/flv_network_impl.h"
#include "sdk/live/common/net/player_network_dummy.h"
#include "sdk/live/common/net/rtmp/rtmp_player_network_impl.h"

namespace mavel {
namespace live {
namespace {

// Fails the test on any callback.
class SilentClient : public PlayerNetwork::Client {
 public:
  void OnBlockBegin(scoped_refptr<PlayerNetwork>) override { ADD_FAILURE(); }
  void OnBlockEnd(scoped_refptr<PlayerNetwork>) override { ADD_FAILURE(); }
  void OnState(scoped_refptr<PlayerNetwork>,
               State,
               mav_base::DictionaryValue&&) override {
    ADD_FAILURE();
  }
  void OnSwitchFinish(scoped_refptr<PlayerNetwork>, SwitchResult) override {
    ADD_FAILURE();
  }
  void OnSEIMessage(scoped_refptr<PlayerNetwork>,
                    int,
                    std::unique_ptr<CopyOnWriteBuffer>) override {
    ADD_FAILURE();
  }
  void OnFLVSessionId(scoped_refptr<PlayerNetwork>,
                      const std::string&) override {
    ADD_FAILURE();
  }
  void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork>,
                                 audio::AudioCodecType) override {
    ADD_FAILURE();
  }
  void OnError(scoped_refptr<PlayerNetwork>, int) override { ADD_FAILURE(); }
  void OnMetaData(
      scoped_refptr<PlayerNetwork>,
      std::unique_ptr<std::map<std::string, std::string>>) override {
    ADD_FAILURE();
  }
};

enum Kind { kRtmp, kDummy, kFlv };

Kind KindOf(PlayerNetwork* network) {
  if (dynamic_cast<RTMPPlayerNetworkImpl*>(network))
    return kRtmp;
  if (dynamic_cast<PlayerNetworkDummy*>(network))
    return kDummy;
  if (dynamic_cast<FLVNetworkImpl*>(network))
    return kFlv;
  return static_cast<Kind>(-1);
}

TEST(PlayerNetworkTest, FactoryPicksTheNetworkOfEachType) {
  mav_base::Thread thread("player");
  ASSERT_TRUE(thread.Start());
  SilentClient client;
  struct Case {
    int type;
    Kind want;
  } const kCases[] = {{0, kFlv}, {1, kRtmp},  {2, kDummy}, {3, kFlv},
                      {4, kFlv}, {5, kDummy}, {6, kFlv},   {7, kFlv}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    scoped_refptr<PlayerNetwork> network = PlayerNetwork::Create(
        static_cast<Type>(c.type), &client, thread.task_runner());
    ASSERT_TRUE(network);
    EXPECT_EQ(c.want, KindOf(network.get()));
  }
  thread.Stop();
}

TEST(PlayerNetworkTest, InertNetworkNeverCallsItsClient) {
  SilentClient client;
  for (Type type : {kTypeQuor, kTypeHls}) {
    scoped_refptr<PlayerNetwork> network =
        PlayerNetwork::Create(type, &client, nullptr);
    Config config;
    config.url = "webrtc://127.0.0.1/live/s";
    network->EnableSEIMessage(true, 5);
    network->Start(config);
    network->Switch("webrtc://127.0.0.1/live/t");
    audio::AudioPacket packet;
    EXPECT_FALSE(network->GetAudioFrame(&packet));
    const PlayerNetworkStats stats = network->GetStats();
    EXPECT_EQ(0u, stats.bytes);
    EXPECT_TRUE(stats.server_ip.empty());
    network->Stop();
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
