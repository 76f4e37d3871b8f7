// QuorAudioJitterBuffer: the low-latency audio buffer of the RTMP player,
// a thin layer over the jitter-buffer core (common_audio/neteq/). A
// packet's index gives it a sample timestamp; every 10 ms the core decides
// whether to play, conceal, merge, accelerate or slow down, and this class
// decodes what the core takes out through the live decoder controller.
// On top of the core it keeps the cache limits in ms, restarts when
// timestamps and indices disagree about wrapping, reports stalls from
// 50 ms on, tracks the audible timestamp for A/V sync and follows format
// changes within a stream. No controller: a factory, block threshold or
// jitter cycle set through the interface changes nothing.
//
// Owned by the RTMP network. PutPacket comes from the reading thread and
// GetFrame from the playout thread; both hold the buffer lock for their
// whole work, decoding included. Statistics counters are atomics; their
// copy-and-clear and the bitrate meter use the statistics lock. The
// block callbacks come after the lock is released (a pull's block lines
// are written by the next PutPacket or GetStats); the decoder's client
// calls come from PutPacket under the lock. The resampler is made with the
// buffer, not in a pull.
#ifndef SDK_LIVE_COMMON_AUDIO_QUOR_AUDIO_JITTER_BUFFER_H_
#define SDK_LIVE_COMMON_AUDIO_QUOR_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "common_audio/neteq/accelerate.h"
#include "common_audio/neteq/audio_frame.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/buffer_level_filter.h"
#include "common_audio/neteq/decision_logic.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/merge.h"
#include "common_audio/neteq/normal.h"
#include "common_audio/neteq/packet.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/post_decode_vad.h"
#include "common_audio/neteq/preemptive_expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "common_audio/neteq/timestamp_scaler.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/rate_statistics.h"
#include "sdk/live/common/audio/audio_decoder_controller.h"
#include "sdk/live/common/audio/audio_jitter_buffer.h"
#include "sdk/live/common/audio/live_audio_config.h"
#include "sdk/live/common/audio/live_audio_environment.h"

namespace mavel {
namespace audio {
class AudioResampleInterface;
}

namespace live {

class QuorAudioJitterBuffer : public AudioJitterBuffer,
                              public AudioDecoderController::Client {
 public:
  enum Mode : int32_t {
    // The remote configuration and the wrap check apply.
    kModeChecked = 0,
    // Neither (what the RTMP network uses).
    kModePlain = 1,
  };

  QuorAudioJitterBuffer(Mode mode,
                        AudioJitterBuffer::Client* client,
                        const LiveAudioEnvironment& env = {});
  ~QuorAudioJitterBuffer() override;

  // AudioJitterBuffer:
  void SetCacheParams(const CacheParams& params) override;
  void SetDecoderType(audio::AudioCodecType type) override;
  void SetControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) override;
  void PutPacket(std::unique_ptr<audio::AudioPacket> packet) override;
  int32_t GetFrame(audio::AudioPacket* out) override;
  void SetBlockThreshold(unsigned ms) override;
  void SetJitterCycle(unsigned ms) override;
  SyncInfo GetSyncInfo() const override;
  Stats GetStats() override;
  void Reset() override;

  // AudioDecoderController::Client:
  void OnAudioDecoderCreateFailed(audio::AudioCodecFormat format) override;
  void OnAudioDecoderTypeChanged(audio::AudioCodecType from,
                                 audio::AudioCodecType to) override;

  // For tests and tools; each takes the lock.
  int32_t min_cache_ms() const;
  int32_t max_cache_ms() const;
  int playout_sample_rate() const;
  size_t packet_count() const;

 private:
  struct Counters {
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> pulls{0};
    std::atomic<int32_t> cache_sum{0};
    std::atomic<int32_t> discarded{0};
    std::atomic<int32_t> non_normal{0};
    std::atomic<int32_t> buckets[9] = {};
    std::atomic<int32_t> blocks{0};
    std::atomic<int32_t> block_total_ms{0};
    std::atomic<int32_t> max_block_ms{0};
    std::atomic<int32_t> decode_failures{0};
    void Clear();
  };

  int64_t NowMs() const;
  void ApplyRemoteConfigLocked();
  void ApplyLimitsLocked();
  void InitPlayoutLocked(int input_rate, int channels);
  void RestartLocked();
  void CreateDecoderLocked(const audio::AudioPacket& config);
  bool WrapCheckLocked(uint32_t timestamp, uint16_t frame_id);
  void InsertLocked(std::unique_ptr<audio::AudioPacket> packet);
  void CheckBlockLocked(int64_t now);
  void PutPacketLocked(std::unique_ptr<audio::AudioPacket> packet);
  int32_t GetFrameLocked(audio::AudioPacket* out,
                         int rate,
                         int channels,
                         int frame_ms);
  // The block events noted since the last call, as callbacks (`call`) and
  // log lines (`log`), the lock released.
  void DeliverBlockEvents(int begins, int ends, bool call, bool log);
  // A format change or a decoder switch met under the lock (in a pull, or
  // with the first configuration): its line waits for the next packet or
  // statistics read, the client's call for the lock's release.
  struct DecoderNotes {
    int32_t rate_from = 0;
    int32_t rate_to = 0;  // 0: no format change to write.
    bool type_line = false;
    bool type_call = false;
    audio::AudioCodecType type_from{};
    audio::AudioCodecType type_to{};
    AudioDecoderController::Notes decoder;  // Lines.
  };
  // What is owed of `notes_` as calls (`calls`) and lines (`lines`); the
  // parts taken are cleared.
  DecoderNotes TakeDecoderNotesLocked(bool calls, bool lines);
  void DeliverDecoderNotes(const DecoderNotes& notes);
  // One 10 ms step into `frame_`; false when the step failed or the
  // format changed.
  bool PlayoutStepLocked();
  bool GetRequiredSamplesLocked(mav_webrtc::Operations* operation,
                                size_t* required,
                                int samples_left);
  int ExtractPacketsLocked(size_t required);
  // False when the format changed (the step ends).
  bool DecodeLocked(mav_webrtc::Operations* operation, int* length);
  void DoNormal(int length);
  void DoMerge(int length);
  void DoExpand();
  size_t BorrowForTimeStretch(int* length);
  void DoAccelerate(int length, bool fast);
  void DoPreemptiveExpand(int length);

  const Mode mode_;
  AudioJitterBuffer::Client* const client_;
  const LiveAudioEnvironment env_;

  mutable mav_base::Lock lock_;
  audio::AudioCodecType decoder_type_ = audio::kAudioCodecTypeHardware;
  std::unique_ptr<AudioDecoderController> decoder_;
  LowLatencyBufferTuning tuning_;

  int input_sample_rate_ = 48000;
  int channels_ = 2;
  int playout_rate_ = 48000;
  size_t block_bytes_ = 1920;
  int fs_mult_ = 6;
  size_t output_block_ = 480;

  mav_webrtc::TickTimer tick_timer_{10};
  std::unique_ptr<mav_webrtc::PacketBuffer> packet_buffer_;
  std::unique_ptr<mav_webrtc::DelayPeakDetector> peak_detector_;
  std::unique_ptr<mav_webrtc::BufferLevelFilter> buffer_level_filter_;
  mav_webrtc::TimestampScaler timestamp_scaler_;
  bool timestamp_scaler_initialised_ = false;
  mav_webrtc::PostDecodeVad vad_;
  std::unique_ptr<mav_webrtc::DelayManager> delay_manager_;
  std::unique_ptr<mav_webrtc::DecisionLogic> decision_logic_;
  std::unique_ptr<mav_webrtc::SyncBuffer> sync_buffer_;
  std::unique_ptr<mav_webrtc::BackgroundNoise> background_noise_;
  mav_webrtc::RandomVector random_vector_;
  mav_webrtc::ExpandFactory expand_factory_;
  mav_webrtc::AccelerateFactory accelerate_factory_;
  mav_webrtc::PreemptiveExpandFactory preemptive_expand_factory_;
  std::unique_ptr<mav_webrtc::Expand> expand_;
  std::unique_ptr<mav_webrtc::Merge> merge_;
  std::unique_ptr<mav_webrtc::Normal> normal_;
  std::unique_ptr<mav_webrtc::Accelerate> accelerate_;
  std::unique_ptr<mav_webrtc::PreemptiveExpand> preemptive_expand_;
  std::vector<int16_t> mute_factors_;
  std::unique_ptr<mav_webrtc::AudioMultiVector> algorithm_buffer_;
  std::vector<int16_t> decoded_buffer_;
  audio::AudioPacket decoded_;
  std::vector<mav_webrtc::Packet> extracted_;
  mav_webrtc::AudioFrame frame_;
  mav_webrtc::Modes last_mode_ = mav_webrtc::kModeNormal;
  uint32_t output_timestamp_ = 0;
  uint32_t playout_timestamp_ = 0;
  bool format_changed_ = false;

  bool first_packet_inserted_ = false;
  int64_t first_index_ = -1;
  int samples_per_packet_ = 1024;
  bool has_last_ = false;
  uint32_t last_timestamp_ = 0;
  uint16_t last_frame_id_ = 0;
  bool restart_pending_ = false;

  std::atomic<uint32_t> playing_timestamp_ms_{0};
  std::atomic<uint32_t> received_timestamp_ms_{0};
  std::atomic<uint32_t> cache_ms_{0};
  std::atomic<int64_t> playing_index_{0};
  mav_base::TimeTicks playing_receive_time_;

  bool waiting_first_data_ = true;
  bool underrun_seen_ = false;
  int64_t block_begin_ms_ = 0;
  // Noted under the lock by CheckBlockLocked; the callbacks owed and the
  // lines not yet written.
  int pending_begin_calls_ = 0;
  int pending_end_calls_ = 0;
  int pending_begin_lines_ = 0;
  int pending_end_lines_ = 0;
  DecoderNotes notes_;
  int64_t last_data_ms_ = 0;

  std::unique_ptr<audio::AudioResampleInterface> resampler_;
  audio::AudioFrame resample_in_;
  audio::AudioFrame resample_out_;
  mavel::Throtter log_gate_;

  mutable mav_base::Lock stats_lock_;
  Counters counters_;
  RateStatistics bitrate_;
  int64_t last_stats_ms_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_QUOR_AUDIO_JITTER_BUFFER_H_
