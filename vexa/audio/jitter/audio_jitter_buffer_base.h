// AudioJitterBufferBase: what the RTC and the record jitter buffers of a
// remote audio stream share. It sets both up from their Config (client,
// logger, channel selector, decoder factory, tick clock), owns the packet
// buffer, delay manager and NACK tracker they fill, the Sonq parser, the
// wrap and end-of-stream checks, the channel selection, FEC recovery on
// insertion, the NACK list and the receive statistics, and answers the
// calls that both answer alike. Each buffer keeps its playout and what it
// alone tracks.
//
// Threads: as its subclasses say. The buffer lock (`lock_`) guards the
// packet path and what it touches; the statistics lock (`stats_lock_`) is
// taken inside it or alone, never around it; the sync values, the FEC
// ratio and the selection flags are atomic for lock-free readers; the
// channel id is replaced under the buffer lock and its log text under
// `id_lock_`.
#ifndef VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_BASE_H_
#define VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_BASE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/nack_tracker.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "common_audio/codec/audio_decoder.h"
#include "common_audio/base/energy_calculator.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/audio/jitter/audio_mute_detector.h"
#include "vexa/audio/jitter/audio_packet_receive_statistics.h"
#include "vexa/audio/jitter/audio_stutter_statistics.h"
#include "vexa/audio/sonq/sonq_parser.h"
#include "vexa/common/loggable.h"

namespace vexa {

class AudioJitterBufferBase : public AudioJitterBuffer, public Loggable {
 public:
  AudioJitterBufferBase(const AudioJitterBufferBase&) = delete;
  AudioJitterBufferBase& operator=(const AudioJitterBufferBase&) = delete;
  ~AudioJitterBufferBase() override;

  // AudioJitterBuffer:
  SyncInfo GetSyncInfo() const override;
  void SetStutterThreshold(uint32_t ms) override;
  void Close() override;
  void UpdateId(const internal::InnerChannelId& id) override;

  // Loggable: the buffer's prefix, the logger's and the channel id.
  std::string ToString() const override;

 protected:
  // What sets the two buffers apart at construction.
  struct Limits {
    // Begins every log line.
    const char* log_prefix = "";
    // The packet buffer's capacity and the delay manager's packet count.
    size_t max_packets = 0;
    int max_delay_packets = 0;
    // The delay manager's first maximum delay.
    int max_delay_ms = 0;
  };

  // `decoder_factory` null: the default factory. `clock` (the default tick
  // clock when null) outlives the buffer.
  AudioJitterBufferBase(
      const Config& config,
      const internal::InnerChannelId& channel_id,
      std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory,
      const mav_base::TickClock* clock,
      const Limits& limits);

  // The buffer starts over after a wrap, on leaving end-of-stream mode and
  // when its channel is deselected (buffer lock held).
  virtual void Reset() = 0;
  // Turns a packet into the jitter-buffer core's form and inserts it
  // (buffer lock held).
  virtual void DoInsertPacket(
      std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
  // Whether the statistics count the time from now on (end of stream and
  // deselection stop them); nothing by default.
  virtual void SetStatisticsValid(bool) {}
  // Whether audio of `timestamp` (samples) is behind what plays next, so
  // that a copy rebuilt from FEC comes too late (buffer lock held).
  virtual bool IsPlayedOut(uint32_t timestamp) const = 0;

  // The packet path (buffer lock held). AcceptPacket: the wrap check,
  // the Sonq header parsed and the end-of-stream check; false for a packet
  // that goes no further. CheckSeqWrap: whether the
  // timestamp and the sequence number disagree on the direction, which
  // resets the buffer. CheckEOS: false for a packet that end-of-stream
  // mode drops. IsChannelSelected: whether the selector lets the packet's
  // channel play.
  bool AcceptPacket(mavel::audio::AudioPacket* packet);
  bool CheckSeqWrap(const mavel::audio::AudioPacket& packet);
  bool CheckEOS(const mavel::audio::AudioPacket& packet);
  bool IsChannelSelected(const mavel::audio::AudioPacket& packet);
  // Inserts a media packet, keeps it for FEC recovery and inserts what the
  // parser rebuilds and may still play. A rebuilt copy waits in the packet
  // buffer: its original replaces it when it comes in time, and only a copy
  // that is decoded counts as recovered.
  void InsertAndRecover(std::unique_ptr<mavel::audio::AudioPacket> packet);
  // The core's form of `audio`, which it takes; the NACK tracker hears of
  // its arrival.
  mav_webrtc::Packet ToCorePacket(
      std::unique_ptr<mavel::audio::AudioPacket> audio);

  // NACK (buffer lock held). Once, at the first accepted packet: the
  // tracker made with a list of `max_cache_ms` worth of frames.
  void EnsureNackInitialised(int max_cache_ms);
  void SetNackListLimit(int max_cache_ms);
  // Every 20 ms of playout: the numbers to request, each once, kept for
  // the owner to send after the buffer lock.
  void QueueNackList(int rtt_ms);

  // Playout (buffer lock held). SuppressOutput: nothing plays in
  // end-of-stream mode or while the selector keeps the channel from
  // playing, and the output energy starts over. PcmBytes: the size of
  // `duration_ms` of the stream's PCM. FillPcmOutput: the description,
  // `timestamp` and side data of a frame of PCM out.
  bool SuppressOutput();
  int PcmBytes(int duration_ms) const;
  void FillPcmOutput(mavel::audio::AudioPacket* out, uint32_t timestamp);
  // The output energy of the first `bytes` of `out` (statistics lock
  // held).
  void SetOutputEnergy(mavel::audio::AudioPacket* out, int bytes);

  // To the client, after the buffer lock: the sequence numbers of the
  // rebuilt copies decoded since the last call.
  void NotifyRecovered(const std::vector<uint32_t>& sequence_numbers);
  void SendNacks(const std::vector<uint32_t>& sequence_numbers);

  // Settings: whether `params` is usable (an unusable one is logged).
  bool CheckCacheParams(const CacheParams& params) const;

  // Statistics (statistics lock held). CountDecodedPacket: a packet that
  // goes to the decoder. TakeStats: the counters both buffers report,
  // reset (buffer lock held too). ResetStatistics: all counters.
  void CountDecodedPacket(const mavel::audio::AudioPacket& packet);
  AudioPacketReceiveStatistics::Counts TakeStats(AudioJitterBufferStats* s);
  void ResetStatistics();

  const mav_base::TickClock* const clock_;
  Client* const client_;
  const bool nack_enabled_ = true;
  const bool fec_recovery_ = true;
  mutable mav_base::Lock lock_;
  bool closed_ = false;

  int sample_rate_ = 48000;
  int channels_ = 2;
  int frame_length_ms_ = 20;

  mav_webrtc::TickTimer tick_timer_{10};
  std::unique_ptr<mavel::audio::AudioDecoderFactory> decoder_factory_;
  std::unique_ptr<mavel::audio::AudioDecoderInterface> decoder_;
  int decoder_format_ = mavel::audio::kAudioCodecFormatOpus;
  std::unique_ptr<mav_webrtc::PacketBuffer> packet_buffer_;
  std::unique_ptr<mav_webrtc::NackTracker> nack_;
  bool nack_active_ = false;
  bool nack_initialised_ = false;
  std::unique_ptr<mav_webrtc::TickTimer::Stopwatch> nack_stopwatch_;
  std::unique_ptr<mav_webrtc::DelayPeakDetector> peak_detector_;
  std::unique_ptr<mav_webrtc::DelayManager> delay_manager_;
  std::unique_ptr<audio::SonqParser> parser_;

  mavel::SeqNumUnwrapper<uint32_t> timestamp_unwrapper_;
  int64_t eos_timestamp_ = 0;
  int64_t current_unwrapped_timestamp_ = 0;
  int64_t last_unwrapped_timestamp_ = 0;
  bool has_last_timestamp_ = false;
  uint16_t last_sequence_ = 0;

  bool started_ = false;
  bool first_packet_seen_ = false;
  bool eos_mode_ = false;

  std::atomic<uint32_t> playing_timestamp_{0};
  std::atomic<uint32_t> received_timestamp_{0};
  std::atomic<int> estimated_delay_{0};
  uint32_t playout_timestamp_ = 0;
  mav_base::TimeTicks decoded_receive_time_;
  // The side data of the packet last decoded, for the next frame out.
  mavel::CopyOnWriteBuffer side_buffer_1_;

  mutable mav_base::Lock stats_lock_;
  AudioPacketReceiveStatistics receive_stats_;
  mavel::RateStatistics bitrate_{1000, 8000};
  AudioStutterStatistics stutter_;
  mavel::audio::EnergyCalculator energy_;
  AudioMuteDetector mute_detector_;
  std::atomic<int> fec_ratio_{0};
  std::atomic<int> buffer_duration_{0};

  internal::InnerChannelId channel_id_;
  mutable mav_base::Lock id_lock_;
  std::string id_text_;
  const std::string log_prefix_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  scoped_refptr<AudioChannelSelector> selector_;
  // Set by the owner: the channel plays whatever the selector says.
  std::atomic<bool> default_selected_{false};
  // Cleared by a packet that carries no selection flag.
  std::atomic<bool> selection_applies_{true};

  // Numbers to request (each once, however many NACK intervals the pull
  // spans) made under the buffer lock, sent after it.
  std::vector<uint32_t> pending_nacks_;
  // Rebuilt copies decoded, for the owner to report after the buffer lock.
  std::vector<uint32_t> pending_recovered_;
  // Playout thread only: the pending lists as GetFrame takes them under the
  // buffer lock and hands them on after it. The two sides are swapped and
  // cleared, never freed, so that neither allocates again once it has
  // grown (the playout thread must not allocate per pull).
  std::vector<uint32_t> nacks_out_;
  std::vector<uint32_t> recovered_out_;
  // The tracker's list of one NACK interval (buffer lock held).
  std::vector<uint32_t> nack_listed_;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_BASE_H_
