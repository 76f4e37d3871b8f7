// RtcAudioJitterBuffer: the real-time receive buffer of one remote audio
// stream. Received Sonq packets are parsed, recovered from FEC where lost,
// checked for wrap and end of stream, filtered by the room's channel
// selector and inserted into the jitter-buffer core; retransmissions are
// requested (NACK); that much it shares with the record buffer through
// AudioJitterBufferBase. Playout decodes and conceals or time-stretches in
// 10 ms blocks. The delay bounds follow the cache parameters and the
// adaptive network assessment after every RTT update.
//
// Threads: PutPacket on the network thread, GetFrame on the playout
// thread, GetStats on the statistics thread. The buffer lock guards the
// packet path and the core; the statistics lock is taken inside it or
// alone, never around it. Values read without the buffer lock (sync info,
// delays, FEC ratio, decision counters, selection flags) are atomic; the
// channel id is replaced under the buffer lock and its log text under a
// lock of its own.
#ifndef VEXA_AUDIO_JITTER_RTC_AUDIO_JITTER_BUFFER_H_
#define VEXA_AUDIO_JITTER_RTC_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/time/tick_clock.h"
#include "common_audio/neteq/accelerate.h"
#include "common_audio/neteq/audio_frame.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/buffer_level_filter.h"
#include "common_audio/neteq/decision_logic.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/merge.h"
#include "common_audio/neteq/normal.h"
#include "common_audio/neteq/post_decode_vad.h"
#include "common_audio/neteq/preemptive_expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/timestamp_scaler.h"
#include "vexa/audio/jitter/audio_jitter_buffer_base.h"
#include "vexa/audio/jitter/audio_packet_receive_statistics.h"
#include "vexa/audio/jitter/audio_subjective_score_calculator.h"
#include "vexa/audio/jitter/rtc_adaptive_network_assessment.h"

namespace vexa {

class RtcAudioJitterBuffer : public AudioJitterBufferBase {
 public:
  // `decoder_factory` null: the default factory. `clock` (the default tick
  // clock when null) drives statistics, NACK timing and the assessment and
  // outlives the buffer.
  RtcAudioJitterBuffer(
      const Config& config,
      const internal::InnerChannelId& channel_id,
      std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
      const mav_base::TickClock* clock = nullptr);
  RtcAudioJitterBuffer(const RtcAudioJitterBuffer&) = delete;
  RtcAudioJitterBuffer& operator=(const RtcAudioJitterBuffer&) = delete;
  ~RtcAudioJitterBuffer() override;

  // AudioJitterBuffer:
  void OnRttUpdated(int rtt_ms) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams& params) override;
  void PutPacket(std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  int GetFrame(mavel::audio::AudioPacket* out) override;
  void SetAVSyncDelay(int ms) override;
  void ResetState() override;
  AudioJitterBufferStats GetStats() override;
  void SetDefaultSelected(bool selected) override;
  void SetEncodedDataProcessingListener(
      std::optional<std::weak_ptr<EncodedDataInterface>> listener) override;
  void OnLossRatioUpdated(uint32_t loss_percent) override;
  void UpdateReceiveJitter(int jitter_ms) override;
  void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo& info) override;

  // Per mille of runs of three or more missing packets since the last call.
  uint32_t GetContinuousUnrecoveredPacketRatio();

  // What tests look at (under the buffer lock).
  struct Inspect {
    int min_cache = 0;
    int max_cache = 0;
    int effective_max_cache = 0;
    int sample_rate = 0;
    int channels = 0;
    int bytes_10ms = 0;
    size_t nack_list_limit = 0;
    // The delay manager's bounds.
    int delay_min_ms = 0;
    int delay_max_ms = 0;
    bool started = false;
    bool eos_mode = false;
    size_t buffered_packets = 0;
    uint32_t playout_timestamp = 0;
  };
  Inspect InspectForTesting() const;

 private:
  // Like the engine's other repeating warnings.
  static constexpr int kSlowPullLogIntervalMs = 5000;
  // How long the delay keeps room for an FEC group after the last window
  // in which a packet missed its play-out by itself.
  static constexpr int kFecFloorHoldMs = 10000;
  // What the packet buffer holds while playout starts: the sender's burst
  // (what it held while the channel was not there, up to 500 ms) and the
  // packets that follow it while it is played faster. The cache maximum
  // applies again once the burst is played down.
  static constexpr int kStartBurstLimitMs = 600;
  // A packet is part of the start burst when it arrives within the window
  // after the first packet while the audio received runs ahead of the time
  // it took to come by more than a stream's jitter.
  static constexpr int kStartBurstWindowMs = 200;
  static constexpr int kStartBurstAheadMs = 60;

  // The core re-made for a stream format.
  void InitDecision(int rate, int channels);
  // AudioJitterBufferBase:
  void Reset() override;
  void DoInsertPacket(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override;
  void SetStatisticsValid(bool valid) override;
  bool IsPlayedOut(uint32_t timestamp) const override;

  bool CheckAndSaveMetadata(const mavel::audio::AudioPacketMetadata& m);
  void ApplyMaxCache();
  // The packet buffer's drop limit: the effective maximum cache, or room
  // for the start burst while playout starts on it.
  void ApplyBufferLimit();
  // Whether a packet (timestamp `ts` at `rate`) arriving now belongs to
  // the burst the stream started with; keeps the span received.
  bool IsStartBurstArrival(uint32_t ts, int rate);
  // Whether playout waits to start: less than the delay manager's minimum
  // is buffered and the stream's first packet came less than that long ago.
  bool StartIsHeld(int buffered_ms) const;
  // The delay manager's minimum: the one asked for (cache parameters, the
  // assessment) or, while FEC is on and packets go missing, the span of an
  // FEC group, so that a group's FEC packet comes before its first source
  // plays; within three quarters of the effective maximum cache, and not in
  // chorus mode.
  void ApplyMinimumDelay();
  int GetEstimatedDelay() const;
  size_t GetFrameLenInSample() const;
  void NotifyBufferStatusChange(uint32_t status);

  int ReadPcm(uint8_t* buffer, int bytes, bool* muted);
  int GetAudioInternal(mav_webrtc::AudioFrame* frame, bool* muted);
  int GetDecision(mav_webrtc::Operations* operation,
                  std::vector<mav_webrtc::Packet>* packets);
  bool GetOperation(mav_webrtc::Operations* operation,
                    const mav_webrtc::Packet* packet,
                    int samples_left);
  bool GetRequiredSamples(mav_webrtc::Operations* operation,
                          size_t* required,
                          int samples_left);
  int ExtractPackets(size_t required, std::vector<mav_webrtc::Packet>* list);
  int Decode(std::vector<mav_webrtc::Packet>* list,
             mav_webrtc::Operations* operation,
             int* length);
  int DecodeLoop(std::vector<mav_webrtc::Packet>* list, int* length);
  void DoNormal(int length);
  void DoMerge(int length);
  int DoExpand();
  int DoAccelerate(int length, bool fast);
  int DoPreemptiveExpand(int length);
  // Borrows from the sync buffer's end so that the decoded buffer holds 30
  // ms; returns the borrowed samples per channel.
  size_t BorrowForTimeStretch(int* length);

  int min_cache_ = -1;
  int max_cache_ = -1;
  int buffering_limit_ = 500;
  bool chorus_ = false;
  int effective_max_cache_ = 1200;
  // The minimum delay asked for, and the FEC group's span while it applies
  // (0: not), with the time of the last window that saw a loss.
  int requested_min_delay_ = 200;
  int fec_floor_ms_ = 0;
  int64_t fec_loss_seen_ms_ = 0;

  mav_webrtc::AudioFrame output_frame_;
  std::unique_ptr<mav_webrtc::BufferLevelFilter> buffer_level_filter_;
  std::unique_ptr<mav_webrtc::DecisionLogic> decision_logic_;
  mav_webrtc::TimestampScaler timestamp_scaler_;
  bool timestamp_scaler_initialised_ = false;
  std::unique_ptr<mav_webrtc::SyncBuffer> sync_buffer_;
  mav_webrtc::PostDecodeVad vad_;
  std::unique_ptr<mav_webrtc::BackgroundNoise> background_noise_;
  std::unique_ptr<mav_webrtc::Expand> expand_;
  std::unique_ptr<mav_webrtc::Normal> normal_;
  std::unique_ptr<mav_webrtc::Merge> merge_;
  std::unique_ptr<mav_webrtc::Accelerate> accelerate_;
  std::unique_ptr<mav_webrtc::PreemptiveExpand> preemptive_expand_;
  mav_webrtc::ExpandFactory expand_factory_;
  mav_webrtc::AccelerateFactory accelerate_factory_;
  mav_webrtc::PreemptiveExpandFactory preemptive_expand_factory_;
  mav_webrtc::RandomVector random_vector_;

  uint32_t output_timestamp_ = 0;

  mav_webrtc::Modes last_mode_ = mav_webrtc::kModeNormal;
  std::vector<int16_t> mute_factors_;
  std::unique_ptr<mav_webrtc::AudioMultiVector> algorithm_buffer_;
  std::vector<int16_t> decoded_buffer_;
  mavel::audio::AudioPacket decoded_pcm_;
  std::vector<mav_webrtc::Packet> packet_list_;
  size_t output_block_ = 480;
  size_t decoder_frame_length_ = 1440;
  int fs_mult_ = 6;
  int bytes_10ms_ = 1920;

  // Under the statistics lock.
  AudioPacketReceiveStatistics::Counts last_counts_;
  AudioSubjectiveScoreCalculator score_;
  uint32_t accelerate_count_ = 0;
  uint32_t preemptive_count_ = 0;
  uint32_t expand_count_ = 0;

  std::atomic<int> current_delay_{0};
  std::atomic<int> decisions_{0};
  std::atomic<int> non_normal_decisions_{0};
  std::atomic<int> operation_sum_{0};
  std::atomic<int> discarded_packets_{0};

  bool buffering_ = false;

  mav_base::Lock listener_lock_;
  bool has_listener_ = false;
  std::weak_ptr<EncodedDataInterface> listener_;

  mavel::CopyOnWriteBuffer side_buffer_2_;
  // Statuses raised under the buffer lock, reported after it.
  std::vector<uint32_t> pending_statuses_;
  // The statuses as PutPacket (network thread) and GetFrame (playout
  // thread) take them, each side swapped and cleared like the NACK lists.
  std::vector<uint32_t> statuses_in_;
  std::vector<uint32_t> statuses_out_;
  uint32_t last_status_ = StreamOutputStatus::kStatusStopped;

  std::set<uint16_t> received_sequences_;
  uint16_t highest_evaluated_ = 0;
  std::optional<uint16_t> last_inserted_;

  RtcAdaptiveNetworkAssessment assessment_;
  bool new_codec_ = false;
  // Playout started on a burst it is still playing faster.
  bool start_burst_ = false;
  // When the stream's first packet came, and the timestamps received since.
  int64_t start_arrival_ms_ = 0;
  uint32_t start_lowest_ts_ = 0;
  uint32_t start_highest_ts_ = 0;
  // The playout thread's warning of a slow pull, once per interval.
  mavel::Throtter slow_pull_log_{kSlowPullLogIntervalMs, clock_};
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_RTC_AUDIO_JITTER_BUFFER_H_
