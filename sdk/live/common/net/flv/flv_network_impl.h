// FLVNetworkImpl: the player network of http and https stream URLs. It
// runs one FLV connection for the stream being played, smooths its audio
// and video in the live jitter buffers and switches seamlessly to another
// rendition of the same stream: a second connection starts at a key frame
// the player already holds (or caches until the two streams meet), is
// spliced into the buffers, and only then replaces the first. One switch
// at a time; one that cannot finish in 10 s is forced when the new stream
// delivers media, else abandoned.
//
// Lives on the runner given at construction, where the connections and the
// client are called; GetAudioFrame is pulled on the playout thread (the
// audio buffer locks itself) and the buffer's block events are re-posted.
#ifndef SDK_LIVE_COMMON_NET_FLV_FLV_NETWORK_IMPL_H_
#define SDK_LIVE_COMMON_NET_FLV_FLV_NETWORK_IMPL_H_

#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/timer/timer.h"
#include "sdk/live/common/net/flv/flv_connection.h"
#include "sdk/live/common/net/player_network_base.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class FLVNetworkImpl : public PlayerNetworkBase, public FLVConnection::Client {
 public:
  enum NetState : uint8_t {
    kStopped = 0,
    kStarted = 1,
    kPlaying = 2,
    kSwitchPrepared = 3,
    kSwitching = 4,
  };

  static constexpr int64_t kSwitchTimeoutMs = 10000;
  static constexpr int64_t kSwitchMaxDiffMs = 100000;

  // What tests replace: how connections are made and the clock of the
  // switch timer and the video buffer (null: the monotonic clock).
  struct Environment {
    std::function<scoped_refptr<FLVConnection>(const std::string& url,
                                               FLVConnection::Client* client)>
        make_connection;
    const mav_base::TickClock* clock = nullptr;
  };

  FLVNetworkImpl(PlayerNetwork::Client* client,
                 scoped_refptr<mav_base::SequencedTaskRunner> runner);
  FLVNetworkImpl(PlayerNetwork::Client* client,
                 scoped_refptr<mav_base::SequencedTaskRunner> runner,
                 Environment env);

  // The URL asked of the next stream: `url` with "abr_pts=N" appended.
  static std::string SwitchRequestUrl(const std::string& url, uint64_t pts);

  // PlayerNetwork:
  void SetCacheParams(const CacheParams& params) override;
  void Start(const Config& config) override;
  void Stop() override;
  void Switch(const std::string& url) override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;

  // FLVConnection::Client:
  void OnVideoFrame(scoped_refptr<FLVConnection> connection,
                    std::unique_ptr<video::VideoFrame> frame) override;
  void OnAudioPacket(scoped_refptr<FLVConnection> connection,
                     std::unique_ptr<audio::AudioPacket> packet) override;
  void OnMetaData(
      scoped_refptr<FLVConnection> connection,
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;
  void OnState(scoped_refptr<FLVConnection> connection,
               State state,
               mav_base::DictionaryValue&& info) override;
  void OnFLVSessionId(scoped_refptr<FLVConnection> connection,
                      const std::string& session_id) override;
  void OnError(scoped_refptr<FLVConnection> connection,
               HttpClient::Code code) override;

  // For tests and tools.
  NetState net_state() const { return state_; }
  FLVConnection* current_connection() const { return current_.get(); }
  FLVConnection* next_connection() const { return next_.get(); }
  size_t cached_video() const { return next_video_cache_.size(); }
  size_t cached_audio() const { return next_audio_cache_.size(); }
  const Config& config() const { return config_; }

 private:
  ~FLVNetworkImpl() override;

  // PlayerNetworkBase:
  bool Active() const override { return state_ != kStopped; }
  bool ReportsDecoderType() const override { return true; }
  void ApplySEIMessage(bool enable, int payload_type) override;

  scoped_refptr<FLVConnection> MakeConnection(const std::string& url);
  void ReleaseSoon(scoped_refptr<FLVConnection> connection);
  void ResetSwitchState();
  void DoSwitch(const std::string& url, uint64_t pts);
  void HandleCurrentVideo(std::unique_ptr<video::VideoFrame> frame);
  void HandleNextVideo(std::unique_ptr<video::VideoFrame> frame);
  void HandleSwitchTimeout();
  void HandleSwitchResult(SwitchResult result);
  void SetStreamIdAll(const std::string& url);
  void ResetBuffers();

  Environment env_;
  Config config_;
  NetState state_ = kStopped;
  scoped_refptr<FLVConnection> current_;
  scoped_refptr<FLVConnection> next_;
  std::string next_url_;
  uint64_t switch_pts_ = 0;
  mav_base::OneShotTimer switch_timer_;
  bool caching_ = false;
  bool audio_check_ = false;
  uint64_t last_current_pts_ = 0;
  uint32_t last_audio_ts_ = 0;
  std::deque<std::unique_ptr<video::VideoFrame>> next_video_cache_;
  std::deque<std::unique_ptr<audio::AudioPacket>> next_audio_cache_;
  std::unique_ptr<audio::AudioPacket> next_aac_header_;
  std::optional<AESCodecParams> aes_params_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_FLV_FLV_NETWORK_IMPL_H_
