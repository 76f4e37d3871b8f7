// RTMPConnectionImpl: the RTMP pull of RTMPConnection. The reading thread
// makes channel calls only; parsing, statistics and client calls run on
// the client's runner. The started flag is the only state both read,
// besides the backlog of messages posted to the runner and not yet
// handled (under `backlog_lock_`): past kMaxBacklogMessages or
// kMaxBacklogBytes the reading thread stops reading until the runner
// catches up, so a runner that falls behind never queues without bound.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_IMPL_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/threading/thread.h"
#include "mavel_base/core/rate_statistics.h"
#include "sdk/live/common/demuxer/flv_audio_parser.h"
#include "sdk/live/common/demuxer/flv_video_parser.h"
#include "sdk/live/common/net/rtmp/rtmp_connection.h"

namespace mavel {
namespace live {

class RTMPConnectionImpl : public RTMPConnection {
 public:
  RTMPConnectionImpl(Client* client,
                     scoped_refptr<mav_base::SequencedTaskRunner> runner);

  // Loggable:
  void SetStreamId(const std::string& stream_id) override;
  // RTMPConnection:
  void Start(const RTMPChannel::Config& config) override;
  bool Stop() override;
  bool IsRecvAVFrame() override;
  PlayerNetworkStats GetStats() override;
  void SetAESCodecParams(const AESCodecParams& params) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void EnableMetaData(bool enable) override;

  static constexpr size_t kMaxBacklogMessages = 256;
  static constexpr size_t kMaxBacklogBytes = 8 * 1024 * 1024;

  // The channel, for tests that give it their own socket.
  RTMPChannel* channel_for_testing() { return &channel_; }
  // Any thread: the most messages ever waiting for the runner, and how
  // often reading paused for it.
  size_t max_backlog_messages();
  int backlog_pauses();

  // Client's runner: one complete message from the reading thread.
  void HandleRTMPPacket(RTMPChannel::PacketPtr packet);

 private:
  ~RTMPConnectionImpl() override;

  // Reading thread.
  void StartConnection(RTMPChannel::Config config);
  void DoRecvPacket();

  // Any thread: reaches the client on its runner while started.
  void NotifyState(State state, RTMPChannel::ErrorCode error);
  void NotifyStateOnRunner(State state, RTMPChannel::ErrorCode error);

  void OnRecvAudio(const uint8_t* data, size_t size, uint32_t timestamp);
  void OnRecvVideo(const uint8_t* data, size_t size, uint32_t timestamp);
  void OnRecvMetaData(const char* data, size_t size);
  void OnRecvAggregate(const uint8_t* data, size_t size, uint32_t timestamp);
  void StopFromReader();
  // Reading thread: waits while the runner is behind; false once stopped.
  bool WaitForRunner(size_t bytes);
  // Wakes a reading thread that waits for the runner.
  void WakeReader();

  std::atomic<bool> started_{false};
  bool metadata_enabled_ = false;
  Client* const client_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  int64_t last_video_ts_ = -1;
  int64_t last_audio_ts_ = -1;
  int64_t first_audio_ms_ = 0;
  int64_t first_video_ms_ = 0;
  RateStatistics total_rate_{1000, 8};
  RateStatistics video_rate_{1000, 8};
  RateStatistics audio_rate_{1000, 8};
  uint32_t stats_counter_ = 0;
  int64_t last_key_frame_ts_ = -1;
  uint32_t key_frame_interval_s_ = 0;
  uint64_t video_bytes_ = 0;
  uint64_t audio_bytes_ = 0;
  uint64_t total_bytes_ = 0;
  FLVAudioParser audio_parser_;
  FLVVideoParser video_parser_;
  RTMPChannel channel_;
  std::mutex backlog_lock_;
  std::condition_variable backlog_drained_;
  size_t backlog_messages_ = 0;      // Guarded by backlog_lock_.
  size_t backlog_bytes_ = 0;         // Guarded by backlog_lock_.
  size_t max_backlog_messages_ = 0;  // Guarded by backlog_lock_.
  int backlog_pauses_ = 0;           // Guarded by backlog_lock_.
  std::unique_ptr<mav_base::Thread> thread_;
  // Made once in the constructor, copied by both threads.
  mav_base::WeakPtr<RTMPConnectionImpl> weak_this_;
  mav_base::WeakPtrFactory<RTMPConnectionImpl> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_CONNECTION_IMPL_H_
