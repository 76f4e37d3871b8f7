// PlayerNetworkDummy: the inert network of stream kinds this SDK does not
// play (low-latency and HLS): every operation does nothing, there is no
// audio, the statistics stay at their defaults and the client is never
// called.
#ifndef SDK_LIVE_COMMON_NET_PLAYER_NETWORK_DUMMY_H_
#define SDK_LIVE_COMMON_NET_PLAYER_NETWORK_DUMMY_H_

#include <string>

#include "sdk/live/common/net/player_network.h"

namespace mavel {
namespace live {

class PlayerNetworkDummy : public PlayerNetwork {
 public:
  PlayerNetworkDummy() = default;

  void SetCacheParams(const CacheParams&) override {}
  void SetVideoSink(VideoSinkInterface*) override {}
  void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface*) override {}
  bool GetAudioFrame(audio::AudioPacket*) override { return false; }
  void EnableSEIMessage(bool, int) override {}
  void Start(const Config&) override {}
  void Stop() override {}
  void Switch(const std::string&) override {}
  PlayerNetworkStats GetStats() override { return {}; }
  void SetAESCodecParams(const AESCodecParams&) override {}
  void SetAudioJitterBufferControllerFactory(
      AudioJitterBufferControllerFactoryInterface*) override {}

 private:
  ~PlayerNetworkDummy() override = default;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_PLAYER_NETWORK_DUMMY_H_
