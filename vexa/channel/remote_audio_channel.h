// RemoteAudioChannel: the remote channel of one remote user's audio stream,
// or of the server's mixed audio (pseudo tinyid 0x7eeeeeee22222222). Every
// delivered packet becomes an audio packet in a jitter buffer, which
// recovers, decodes and conceals; the playout side pulls decoded frames
// with GetAudioFrame. Besides, it measures receive jitter and the delay from
// arrival to playout, forwards anchors' volumes and extra packet data,
// turns the jitter buffer's retransmission wishes into ARQ requests and is
// the audio clock of the user's video channels.
//
// Made by the RemoteChannelManager on the network thread, where its packet
// path, ARQ processing and statistics run. GetAudioFrame runs on the audio
// playout thread, the time-source queries on the playout and the video
// worker threads, SetAudioRenderMode on the caller's thread. The jitter
// buffer is replaced on a render-mode switch while those threads use it:
// `jitter_buffer_` is read and replaced under `jitter_buffer_lock_` (a leaf
// lock held only for the pointer copy), and every call works on its own
// reference, so an old buffer goes after its last call. `stats_lock_` (the
// base's) is held while a packet goes into the buffer, while NetEQ
// parameters and the stutter threshold are set and around the statistics.
#ifndef VEXA_CHANNEL_REMOTE_AUDIO_CHANNEL_H_
#define VEXA_CHANNEL_REMOTE_AUDIO_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/histogram.h"
#include "vexa/audio/audio_channel_selector.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/report_records.h"
#include "vexa/stats/audio_receive_jitter.h"
#include "vexa/sync/audio_sync_time_source_interface.h"

namespace vexa {

class RemoteAudioChannel : public RemoteChannelBase,
                           public AudioJitterBuffer::Client,
                           public AudioSyncTimeSourceInterface {
 public:
  // Makes the jitter buffer for mode 0. `clock` as for the base; the jitter
  // buffers run on it too.
  RemoteAudioChannel(RemoteChannelManager* manager,
                     const internal::InnerChannelId& id,
                     scoped_refptr<mavel::OnlineLogger> logger,
                     scoped_refptr<AudioChannelSelector> selector,
                     const mav_base::TickClock* clock = nullptr);

  // RemoteChannel.
  void SetAudioRenderMode(AudioRenderMode mode) override;
  void SetCacheParams(const CacheParams& params) override;
  void SetNetEQParams(const NetEQParams& params) override;
  int GetAudioFrame(mavel::audio::AudioPacket* packet) override;

  // RemoteChannelBase.
  void DeliverAudioPacket(mavel::CopyOnWriteBuffer payload,
                          mav_base::TimeTicks arrival,
                          const PacketInfo& info,
                          const PacketExtInfo& ext) override;
  void HandleArqResponse(const internal::ArqResponseData& data) override;
  void ResetState() override;
  void SetAudioPlayConfig(const mavel::ServerAudioPlayConfig& config) override;
  void OnRttUpdated(int rtt_ms) override;
  void NotifyDataAvailable() override;
  void NotifyUnknownPacketReceived() override;
  bool NeedProcessArq() override;
  void ProcessArq() override;
  RemoteChannelStats GetStatsInternal(bool network_only) override;
  void DoSetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener)
      override;
  void UpdateIdInternal(const internal::InnerChannelId& id) override;

  // AudioJitterBuffer::Client.
  void SendNack(const std::vector<uint32_t>& sequence_numbers) override;
  void OnOutputStatus(StreamOutputStatus status) override;
  void OnPacketRecoveredByFec(uint32_t sequence_number) override;
  void OnPlayFirstAudioFrame() override;

  // AudioSyncTimeSourceInterface.
  uint32_t GetPlayingTimestamp() override;
  uint32_t GetReceivedTimestamp() override;
  uint32_t GetEstimatedDelay() override;
  bool IsAudioMixedByServer() override { return false; }
  void AdjustJitterBufferCache(int ms) override;

  // Manager.
  void SetDefaultSelected(bool selected);
  void SetAudioPacketExtraDataListener(
      mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>
          listener);
  void UpdateRemoteAnchorInfo(const internal::AnchorNetInfo& info);

  AudioRenderMode render_mode() const { return render_mode_.load(); }
  // The buffer in use, for tests.
  std::shared_ptr<AudioJitterBuffer> jitter_buffer_for_testing() const {
    return jitter_buffer();
  }
  // Replaces the buffer, for tests that watch what reaches it.
  void SetJitterBufferForTesting(std::shared_ptr<AudioJitterBuffer> buffer);

  // TLV 10020: 9-byte entries of a big-endian tinyid and a volume byte,
  // mapped to 0..100; empty unless the length is a non-zero multiple of 9.
  static std::map<uint64_t, uint32_t> ParseVolumeData(const uint8_t* data,
                                                      size_t length);
  // Percent lost of `expected` packets; 0 without expected packets or with
  // more received than expected.
  static uint32_t LossRatio(uint32_t expected, uint32_t received);

 private:
  ~RemoteAudioChannel() override;

  std::shared_ptr<AudioJitterBuffer> jitter_buffer() const;
  void CreateJitterBuffer(AudioRenderMode mode);

  const scoped_refptr<AudioChannelSelector> selector_;
  std::atomic<AudioRenderMode> render_mode_{kAudioRenderModeRealTime};
  mutable mav_base::Lock jitter_buffer_lock_;
  // Guarded by `jitter_buffer_lock_`.
  std::shared_ptr<AudioJitterBuffer> jitter_buffer_;
  AudioReceiveJitter receive_jitter_;
  // Playout thread.
  mavel::Histogram playout_delay_;
  // Network thread.
  bool first_packet_notified_ = false;
  CacheParams cache_params_;
  // Guarded by `stats_lock_`.
  mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>
      extra_data_listener_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_AUDIO_CHANNEL_H_
