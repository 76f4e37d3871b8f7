// RTMPPlayerNetworkImpl: the player network of "rtmp://", "rtmps://" and
// "room://" URLs. It runs one RTMP connection at a time over a list of
// addresses (the URL itself, or the accelerated addresses in real-time
// mode), retries a lost connection with the next address (the same one
// after an end of stream) up to the configured limit, and smooths audio in
// an audio jitter buffer and video in the live video jitter buffer.
//
// Lives on the player's task runner, where it calls its client. The audio
// output thread pulls GetAudioFrame and the video path asks the time
// sources from their own threads; the lock guards the audio jitter buffer
// pointer and every call into it. Jitter-buffer callbacks from other
// threads are posted to the runner through a weak pointer.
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
#include "base/synchronization/lock.h"
#include "sdk/live/common/audio/audio_jitter_buffer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/common/net/rtmp/rtmp_acc_url_fetcher.h"
#include "sdk/live/common/net/rtmp/rtmp_connection.h"
#include "sdk/live/common/video/live_video_jitter_buffer.h"
#include "sdk/live/common/video/video_sync_time_source.h"

namespace mavel {
namespace live {

class RTMPPlayerNetworkImpl : public PlayerNetwork,
                              public RTMPConnection::Client,
                              public AudioJitterBuffer::Client,
                              public LiveVideoJitterBuffer::Client,
                              public VideoSyncTimeSourceInterface,
                              public AudioSyncTimeSourceInterface,
                              public RTMPAccURLFetcher::Client,
                              public Loggable {
 public:
  RTMPPlayerNetworkImpl(PlayerNetwork::Client* client,
                        scoped_refptr<mav_base::SequencedTaskRunner> runner);

  // PlayerNetwork:
  void SetCacheParams(const CacheParams& params) override;
  void SetVideoSink(VideoSinkInterface* sink) override;
  void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* source) override;
  bool GetAudioFrame(audio::AudioPacket* packet) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void Start(const Config& config) override;
  void Stop() override;
  void Switch(const std::string& url) override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;
  void SetAudioJitterBufferControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) override;

  // RTMPConnection::Client:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;
  void OnState(State state, RTMPChannel::ErrorCode error) override;

  // AudioJitterBuffer::Client:
  void OnBlockBegin() override;
  void OnBlockEnd() override;
  void OnDecoderTypeChanged(audio::AudioCodecType type) override;
  void OnAudioJitterBufferError(AudioJitterBuffer::Error error) override;

  // LiveVideoJitterBuffer::Client:
  void OnFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnSEIMessage(int payload_type,
                    std::unique_ptr<CopyOnWriteBuffer> payload) override;
  void OnRequestKeyFrame() override;

  // VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override;
  video::WritableState GetWritableState() override;
  // AudioSyncTimeSourceInterface:
  uint32_t GetPlayingTimestamp() override;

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

  void ApplyCacheParams();
  void BuildURLList();
  RTMPAccURLFetcher::AccURL NextURL();
  void StartConnection(const std::string& url, int type);
  void HandleDisconnected(RTMPChannel::ErrorCode error);
  void RetryWith(const RTMPAccURLFetcher::AccURL& entry);
  void RetryConnectionInner(std::string url, int type);
  void ReportState(State state);
  void ReleaseConnection();
  bool OnRunner() const;

  std::unique_ptr<RTMPAccURLFetcher> fetcher_;
  std::vector<RTMPAccURLFetcher::AccURL> url_list_;
  uint32_t next_index_ = 0;
  RTMPAccURLFetcher::AccURL current_;
  PlayerNetwork::Client* const client_;
  VideoSinkInterface* video_sink_ = nullptr;
  VideoSyncTimeSourceInterface* video_sync_source_ = nullptr;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  Config config_;
  State state_ = kStateNone;
  uint32_t network_type_ = 0;
  bool rtmp_over_quic_ = false;
  bool is_rtmps_ = false;
  bool is_room_ = false;
  scoped_refptr<RTMPConnection> connection_;
  std::unique_ptr<LiveVideoJitterBuffer> video_jitter_;
  mutable mav_base::Lock lock_;
  std::unique_ptr<AudioJitterBuffer> audio_jitter_;  // Guarded by lock_.
  CacheParams cache_params_;
  AudioJitterBuffer::CacheParams applied_audio_params_;
  std::set<int> sei_types_;
  uint16_t audio_packet_count_ = 0;  // Guarded by lock_.
  int retry_count_ = 0;
  AudioJitterBufferControllerFactoryInterface* controller_factory_ = nullptr;
  // Made on the runner; copied by the audio thread's callbacks.
  mav_base::WeakPtr<RTMPPlayerNetworkImpl> weak_this_;
  mav_base::WeakPtrFactory<RTMPPlayerNetworkImpl> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_PLAYER_NETWORK_IMPL_H_
