// RemoteVideoChannel: the remote channel of one video stream (big, small or
// sub video) of one remote user. Its packets are tracked for retransmission
// (ArqReceiver), rebuilt into frames (VideoDepacketizer), put in reference
// order (FrameReferenceFinder), split into SEI messages and the frame, and
// paced out (VideoJitterBuffer) to the video receiver the remote video
// stream attaches. It asks for key frames (at most one a second), raises
// the key-path points of a stream's start and faults and measures what it
// receives and outputs.
//
// Made and owned by the RemoteChannelManager on the network thread, which
// gives it the task runner of the user's worker thread. The packet path,
// ARQ processing, SEI, output and the frame statistics run on that worker
// thread; calls from the network and API threads are posted there, except
// OnRttUpdated, NeedProcessArq and GetStatsInternal, which run on the
// manager's thread, and GetAverageFrameInterval (any thread, atomic).
// `stats_lock_` (the base's) guards the receiver and time-source pointers,
// the jitter buffer's client, the output rate meter, the SPS parser, the
// hand-over of output frames, the PTS-gap watchdog and the component
// pointers: the worker thread creates and drops the components under it,
// and the manager's thread reads their statistics under it. Close blocks
// until the worker thread has dropped them.
#ifndef VEXA_CHANNEL_REMOTE_VIDEO_CHANNEL_H_
#define VEXA_CHANNEL_REMOTE_VIDEO_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "mavel_base/core/histogram.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "vexa/arq/arq_receiver.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/common/loggable.h"
#include "vexa/internal/cache_params.h"
#include "vexa/sync/audio_sync_time_source_interface.h"
#include "vexa/video/frame_reference_finder.h"
#include "vexa/video/h264_sps_parser.h"
#include "vexa/video/key_frame_request_sender.h"
#include "vexa/video/video_depacketizer.h"
#include "vexa/video/video_jitter_buffer.h"
#include "vexa/video/video_sync_time_source_interface.h"
#include "video/common/video_frame.h"

namespace vexa {

namespace internal {

// One group of pictures being received.
struct GOPRecvInfo {
  uint16_t gop_index = 0;
  // Highest frame index seen in the group.
  int16_t max_frame_index = 0;
  // Unwrapped timestamp of the group's first received frame.
  int64_t first_timestamp = 0;
};

}  // namespace internal

class RemoteVideoChannel : public RemoteChannelBase,
                           public ArqReceiver::Delegate,
                           public VideoDepacketizer::Client,
                           public FrameReferenceFinder::Client,
                           public VideoJitterBuffer::Client,
                           public KeyFrameRequestSender,
                           public AudioSyncTimeSourceInterface,
                           public VideoSyncTimeSourceInterface,
                           public Loggable {
 public:
  // Decodable frames per group of pictures: how many frames the groups
  // output so far should have given and how many they gave. Owned by the
  // channel; fed on the worker thread, read (GetDecodableStat) on the
  // manager's thread: the totals and the last output GOP the log line names
  // sit under `lock_`.
  class FrameRecvStat {
   public:
    explicit FrameRecvStat(const Loggable* log_source);
    FrameRecvStat(const FrameRecvStat&) = delete;
    FrameRecvStat& operator=(const FrameRecvStat&) = delete;
    ~FrameRecvStat();

    // After each packet given to the depacketizer; -1 is "not reported".
    void OnFrameReceiving(int16_t gop_index,
                          int16_t frame_index,
                          uint32_t timestamp);
    // For each frame the jitter buffer outputs.
    void OnFrameOutputted(uint64_t gop_index);
    // (expected, decodable) since the last call; both start again at 0.
    std::pair<uint32_t, uint32_t> GetDecodableStat();
    // (expected, decodable) of the whole stream: every group counted once,
    // whoever reads GetDecodableStat and whatever resets came between.
    std::pair<uint64_t, uint64_t> GetDecodableTotals();
    void Reset();

    size_t groups_for_testing() const { return groups_.size(); }

   private:
    const Loggable* const log_source_;
    mavel::TruncatedSeqNumUnwrapper<uint32_t, 0, 0xFFFFFFFFu> unwrapper_;
    std::unordered_map<uint16_t, internal::GOPRecvInfo> groups_;
    // 0: nothing output yet.
    uint64_t last_output_gop_ = 0;
    uint64_t output_count_ = 0;
    mav_base::Lock lock_;
    // Guarded by `lock_`.
    uint32_t expected_total_ = 0;
    uint32_t decodable_total_ = 0;
    uint64_t reported_gop_ = 0;
    uint64_t stream_expected_ = 0;
    uint64_t stream_decodable_ = 0;
  };

  // One capture cycle: a group of pictures, or a run of 15 frames of type
  // 7 (an unlimited group of pictures). Worker thread.
  struct CaptureFrameCycleTimeInfo {
    uint64_t min_timestamp = 0;
    uint64_t max_timestamp = 0;
    uint64_t min_index = 0;
    uint64_t max_index = 0;
    uint64_t gop_index = 0;
    uint64_t count = 0;

    void ResetTo(const mavel::video::VideoFrame& frame);
    void HandleFrame(const mavel::video::VideoFrame& frame);
    // Timestamp span per frame step; 0 for an empty cycle.
    uint64_t GetPtsInterval(bool type7_mode) const;
  };

  // Frames of type 7 a cycle holds before the next starts a new one.
  static constexpr uint64_t kType7CycleFrames = 15;

  // `clock` as for the base; the components and timers run on it too.
  RemoteVideoChannel(RemoteChannelManager* manager,
                     const internal::InnerChannelId& id,
                     scoped_refptr<mavel::OnlineLogger> logger,
                     const mav_base::TickClock* clock = nullptr);

  // RemoteChannel.
  std::string ToString() const override;
  void SetVideoReceiver(VideoReceiver* receiver) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams&) override {}
  void SetAbilityOptions(const VideoDecodeAbility& ability) override;
  void RequestVideoKeyFrame() override;
  int GetAverageFrameInterval() override;

  // RemoteChannelBase.
  void DeliverVideoPacket(mavel::CopyOnWriteBuffer payload,
                          mav_base::TimeTicks arrival,
                          const PacketInfo& info,
                          const PacketExtInfo& ext) override;
  void HandleArqResponse(const internal::ArqResponseData& data) override;
  void EnableArq(bool enable) override;
  void Close() override;
  void ResetState() override;
  void OnRttUpdated(int rtt_ms) override;
  void SetSeiPayloadType(int type) override;
  void SetAllSeiPayloadType(const std::set<uint8_t>& types) override;
  void NotifyDataAvailable() override;
  void NotifyUnknownPacketReceived() override;
  bool NeedProcessArq() override;
  void ProcessArq() override;
  RemoteChannelStats GetStatsInternal(bool network_only) override;
  void DoSetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener)
      override;
  void UpdateIdInternal(const internal::InnerChannelId& id) override;

  // Posted to the worker thread.
  void SetBlockJudgmentTime(uint32_t ms) override;
  void SetAVSyncMaxMs(uint32_t ms) override;

  // ArqReceiver::Delegate.
  void SendArq(const std::vector<uint32_t>& seqs) override;
  // VideoDepacketizer::Client.
  void OnSeqRecoveredByFec(const std::vector<uint32_t>& seqs) override;
  void OnPacketParsedErrorNotify() override;
  // FrameReferenceFinder::Client.
  void OnCompleteFrame(
      std::unique_ptr<mavel::video::VideoFrame> frame) override;
  void SendRpsAck(int a, int b, uint32_t c, uint16_t d) override;
  void ResetChannel() override;
  void OnToManyUnexpectedFrame() override;
  // VideoJitterBuffer::Client.
  void OutputFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override;
  void OnOutputStatus(const StreamOutputStatus& status) override;
  // KeyFrameRequestSender.
  void RequestKeyFrame(KeyFrameRequestReason reason) override;
  // AudioSyncTimeSourceInterface (any thread).
  uint32_t GetPlayingTimestamp() override;
  uint32_t GetReceivedTimestamp() override;
  uint32_t GetEstimatedDelay() override;
  void AdjustJitterBufferCache(int ms) override;
  bool IsAudioMixedByServer() override;
  // VideoSyncTimeSourceInterface (any thread).
  uint32_t GetRenderingTimestamp() override;
  int GetWritableState() override;

  // The SEI frames of `frame` whose payload type is in `accepted` (type 17,
  // the decoded message as payload), then the frame itself, unchanged.
  // `unsupported` (may be null) gets the payload type of every other SEI
  // unit. Reads nothing outside the frame's payload.
  static std::vector<std::unique_ptr<mavel::video::VideoFrame>> SplitSeiUnits(
      const mavel::video::VideoFrame& frame,
      const std::set<uint8_t>& accepted,
      std::vector<uint8_t>* unsupported = nullptr);

  // Worker thread.
  void CalculateCaptureTimeInterval(const mavel::video::VideoFrame& frame);
  bool initialized() const { return initialized_.load(); }
  FrameRecvStat& frame_recv_stat() { return frame_recv_stat_; }
  // Any thread: the whole stream's (expected, decodable) frames.
  std::pair<uint64_t, uint64_t> GetDecodableTotals() {
    return frame_recv_stat_.GetDecodableTotals();
  }
  std::set<uint8_t> sei_payload_types_for_testing() const {
    return sei_payload_types_;
  }
  // Called on the worker thread: the live components, for tests.
  VideoJitterBuffer* jitter_buffer_for_testing() const {
    return jitter_buffer_.get();
  }
  VideoDepacketizer* depacketizer_for_testing() const {
    return depacketizer_.get();
  }

 private:
  ~RemoteVideoChannel() override;

  // Runs `task` on the worker thread, or at once without one.
  void RunOnWorker(mav_base::OnceClosure task);
  void EnsureInitialized();
  void DoClose();
  void DoSetVideoReceiver(bool attached);
  void AddKeyPathPoint(uint32_t event, int64_t code, uint64_t value);
  void AddChannelKeyPathPoint(uint32_t event, uint64_t value);
  void ReportReferenceStrategy(uint32_t strategy);
  void UpdateNeedProcessArq();
  void ResetFrameTiming();

  const int64_t creation_time_ms_;

  // Worker thread; the pointers are written under `stats_lock_`.
  std::unique_ptr<VideoDepacketizer> depacketizer_;
  std::unique_ptr<ArqReceiver> arq_receiver_;
  std::unique_ptr<FrameReferenceFinder> reference_finder_;
  std::unique_ptr<VideoJitterBuffer> jitter_buffer_;
  std::unique_ptr<mav_base::RepeatingTimer> cleanup_timer_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> arq_enabled_{true};
  // What the receiver answered last on the worker thread, for the
  // manager's ARQ timer.
  std::atomic<bool> need_process_arq_{false};

  // Worker thread.
  mavel::Throtter key_frame_throtter_;
  CacheParams cache_params_;
  std::optional<uint32_t> block_judgment_ms_;
  uint32_t av_sync_max_ms_ = 600;
  mav_base::TimeTicks key_frame_request_since_;
  bool first_packet_reported_ = false;
  bool first_frame_reported_ = false;
  int reference_strategy_ = 0;
  std::set<uint8_t> sei_payload_types_{243};
  mavel::Throtter unsupported_sei_throtter_;
  mav_base::Optional<std::weak_ptr<EncodedDataInterface>> encoded_listener_;
  CaptureFrameCycleTimeInfo previous_cycle_;
  CaptureFrameCycleTimeInfo current_cycle_;
  bool type7_mode_ = false;
  std::optional<mav_base::TimeTicks> first_timed_;
  std::atomic<uint64_t> average_frame_interval_{0};
  FrameRecvStat frame_recv_stat_;
  std::optional<uint32_t> arq_output_reference_;
  mavel::Histogram output_delay_;

  // Guarded by `stats_lock_`.
  mav_base::TimeTicks pts_gap_since_;
  mavel::RateStatistics output_frame_rate_;
  H264SpsParser sps_parser_;
  // Atomics: written on the worker thread, read on others.
  // Until a receiver reports a size, it comes from the key frames' SPS.
  std::atomic<bool> size_from_parser_{true};
  std::atomic<uint32_t> last_rendered_timestamp_{0};
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_VIDEO_CHANNEL_H_
