// RTMPPlayerNetworkImpl: the player network of "rtmp://", "rtmps://" and
// "room://" URLs. It runs one RTMP connection at a time over a list of
// addresses (the URL itself, or the accelerated addresses in real-time
// mode), retries a lost connection with the next address (the same one
// after an end of stream) up to the configured limit, and smooths audio in
// an audio jitter buffer and video in the live video jitter buffer.
//
// Lives on the player's task runner, where it calls its client. The audio
// output thread pulls GetAudioFrame and the video path asks the time
// sources from their own threads (the buffers' plumbing is the shared
// base's).
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_PLAYER_NETWORK_IMPL_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_PLAYER_NETWORK_IMPL_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "sdk/live/common/net/player_network_base.h"
#include "sdk/live/common/net/rtmp/rtmp_acc_url_fetcher.h"
#include "sdk/live/common/net/rtmp/rtmp_connection.h"

namespace mavel {
namespace live {

class RTMPPlayerNetworkImpl : public PlayerNetworkBase,
                              public RTMPConnection::Client,
                              public RTMPAccURLFetcher::Client {
 public:
  RTMPPlayerNetworkImpl(PlayerNetwork::Client* client,
                        scoped_refptr<mav_base::SequencedTaskRunner> runner);

  // PlayerNetwork:
  void SetCacheParams(const CacheParams& params) override;
  void Start(const Config& config) override;
  void Stop() override;
  void Switch(const std::string& url) override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;

  // RTMPConnection::Client:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;
  void OnState(State state, RTMPChannel::ErrorCode error) override;

  // LiveVideoJitterBuffer::Client:
  void OnRequestKeyFrame() override;

  // RTMPAccURLFetcher::Client:
  void OnFetchURLListComplete(
      RTMPAccURLFetcher::ResultCode code,
      const std::string& message,
      std::list<RTMPAccURLFetcher::AccURL> list) override;

  // For tests and tools.
  State state() const { return state_; }
  bool rtmp_over_quic() const { return rtmp_over_quic_; }
  // What the audio jitter buffer was last given.
  AudioJitterBuffer::CacheParams audio_cache_params() const {
    return applied_audio_params_;
  }
  const std::string& current_url() const { return current_.url; }
  const std::vector<RTMPAccURLFetcher::AccURL>& url_list() const {
    return url_list_;
  }
  int retry_count() const { return retry_count_; }

 private:
  ~RTMPPlayerNetworkImpl() override;

  // PlayerNetworkBase:
  bool Active() const override { return state_ != kStateNone; }
  void ApplySEIMessage(bool enable, int payload_type) override;

  void ApplyCacheParams();
  void BuildURLList();
  RTMPAccURLFetcher::AccURL NextURL();
  void StartConnection(const std::string& url, int type);
  void HandleDisconnected(RTMPChannel::ErrorCode error);
  void RetryWith(const RTMPAccURLFetcher::AccURL& entry);
  void RetryConnectionInner(std::string url, int type);
  void ReportState(State state);
  void ReleaseConnection();

  std::unique_ptr<RTMPAccURLFetcher> fetcher_;
  std::vector<RTMPAccURLFetcher::AccURL> url_list_;
  uint32_t next_index_ = 0;
  RTMPAccURLFetcher::AccURL current_;
  Config config_;
  State state_ = kStateNone;
  uint32_t network_type_ = 0;
  bool rtmp_over_quic_ = false;
  bool is_rtmps_ = false;
  bool is_room_ = false;
  scoped_refptr<RTMPConnection> connection_;
  CacheParams cache_params_;
  AudioJitterBuffer::CacheParams applied_audio_params_;
  uint16_t audio_packet_count_ = 0;  // Guarded by lock_.
  int retry_count_ = 0;
  mav_base::WeakPtrFactory<RTMPPlayerNetworkImpl> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_PLAYER_NETWORK_IMPL_H_
