// AudioJitterBuffer: the interface of the remote audio jitter buffers of a
// room (the RTC one for real-time playout, the record one for record
// playout). The remote audio channel creates one per remote audio stream,
// hands it received Sonq packets on the network thread (PutPacket) and pulls
// PCM from it on the playout thread (GetFrame); statistics are read on the
// statistics thread. Held by std::shared_ptr; each implementation says
// which lock guards what.
#ifndef VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_H_
#define VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/audio/audio_channel_selector.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_output_status.h"
#include "video/common/video_frame.h"

namespace vexa {

// Sees each packet right before it is decoded, and each local packet right
// after it is encoded (an observer of the encoded stream, which may change
// the payload in place).
class EncodedDataInterface {
 public:
  virtual ~EncodedDataInterface() = default;
  virtual void WillDecodeAudio(const std::string& user_id,
                               mavel::audio::AudioPacket* packet) = 0;
  virtual void DidEncodeAudio(mavel::audio::AudioPacket*) {}
  // May rewrite the payload of a local video frame before it is packed.
  virtual void DidEncodeVideo(uint32_t /*stream_type*/,
                              mavel::video::VideoFrame*) {}
};

// What a jitter buffer reports per statistics collection; the counters
// cover the time since the previous call.
struct AudioJitterBufferStats {
  uint32_t expected = 0;
  uint32_t raw_received = 0;
  uint32_t fec_recovered = 0;
  uint32_t arq_recovered = 0;
  // Per mille.
  uint32_t unrecovered_loss = 0;
  uint32_t bitrate_bps = 0;
  uint32_t fec_ratio = 0;
  uint32_t current_delay_ms = 0;
  // Percent of decisions that were not normal playout.
  uint32_t non_normal_percent = 0;
  // Mean operation code x 100; 500 without decisions.
  uint32_t mean_operation_x100 = 500;
  uint32_t output_energy = 0;
  uint32_t stutter_count = 0;
  uint32_t stutter_duration_ms = 0;
  uint32_t sample_rate = 0;
  int32_t stutter_elapsed_ms = 0;
  int32_t estimated_delay_ms = 0;
  int32_t subjective_score = 0;
  uint32_t accelerate_count = 0;
  uint32_t preemptive_expand_count = 0;
  uint32_t expand_count = 0;
  // Per mille of runs of three or more lost packets.
  uint32_t continuous_loss = 0;
};

class AudioJitterBuffer : public RttObserver {
 public:
  class Client {
   public:
    virtual void SendNack(const std::vector<uint32_t>& sequence_numbers) = 0;
    virtual void OnOutputStatus(StreamOutputStatus status) = 0;
    virtual void OnPacketRecoveredByFec(uint32_t sequence_number) = 0;
    virtual void OnPlayFirstAudioFrame() {}

   protected:
    virtual ~Client() = default;
  };

  struct Config {
    Client* client = nullptr;
    int unused_mode = 1;
    double unused_factor = 2.0;
    scoped_refptr<mavel::OnlineLogger> logger;
    scoped_refptr<AudioChannelSelector> selector;
  };

  struct SyncInfo {
    uint32_t playing_timestamp = 0;
    uint32_t received_timestamp = 0;
    int buffer_duration_ms = 0;
    int estimated_delay_ms = 0;
  };

  ~AudioJitterBuffer() override = default;

  virtual void SetCacheParams(const CacheParams& params) = 0;
  virtual void SetNetEQParams(const NetEQParams& params) = 0;
  virtual void PutPacket(std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
  // Bytes of PCM written into `out`'s payload for its frame length; 0 when
  // nothing is played; -1 once closed.
  virtual int GetFrame(mavel::audio::AudioPacket* out) = 0;
  virtual void SetAVSyncDelay(int ms) = 0;
  virtual SyncInfo GetSyncInfo() const = 0;
  virtual void ResetState() = 0;
  virtual void SetStutterThreshold(uint32_t ms) = 0;
  virtual AudioJitterBufferStats GetStats() = 0;
  virtual void Close() = 0;
  virtual void SetDefaultSelected(bool selected) = 0;
  virtual void SetEncodedDataProcessingListener(
      std::optional<std::weak_ptr<EncodedDataInterface>> listener) = 0;
  virtual void UpdateId(const internal::InnerChannelId& id) = 0;
  virtual void HandleArqResponse(const internal::ArqResponseData&) {}
  virtual bool NeedProcessArq() { return false; }
  virtual void ProcessArq() {}
  virtual void OnLossRatioUpdated(uint32_t loss_percent) = 0;
  virtual void UpdateReceiveJitter(int jitter_ms) = 0;
  virtual void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo& info) = 0;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_JITTER_BUFFER_H_
