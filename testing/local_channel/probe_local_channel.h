// ProbeLocalChannel: a local channel built on LocalChannelBase alone, for
// the tests and the probe tool until the audio and video channels exist.
// It sends one small UDT v3 packet (command 1009, audio layout, the raw
// sequence given by the caller) per SendMediaPacket, keeps it in the send
// history, sends its redundancy copies under the gate the real channels
// use, and answers retransmission requests from the history.
//
// Owned like every local channel (scoped_refptr). SendMediaPacket runs on
// the caller's thread (the channel's thread in a real room); OnArqRequest
// on the manager's. Without a task runner everything runs at once.
#ifndef TESTING_LOCAL_CHANNEL_PROBE_LOCAL_CHANNEL_H_
#define TESTING_LOCAL_CHANNEL_PROBE_LOCAL_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vexa/channel/local_channel_base.h"

namespace vexa {

class ProbeLocalChannel : public LocalChannelBase {
 public:
  ProbeLocalChannel(LocalChannelManager* manager,
                    PacingSyncInterface* pacing_sync,
                    StreamType type,
                    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);

  // One first-time media packet with raw sequence `sequence`; its payload is
  // `payload_size` bytes of the sequence's low byte. Returns the redundancy
  // bytes sent with it.
  uint32_t SendMediaPacket(uint32_t sequence, uint32_t payload_size = 20);

  // Writes the statistics record (under the statistics lock), as a real
  // channel's send path does.
  void SetStatsForTesting(uint32_t sent_packets);

  // LocalChannelBase:
  void Start() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  std::vector<uint32_t> OnArqRequest(
      const std::vector<uint32_t>& sequence_numbers) override;
  mav_base::Optional<LocalChannelStats> GetStatsInternal() override;
  void OnConnectionServerChanged(TransportProtocol protocol) override;
  void SetEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener)
      override;
  mav_base::Optional<ChannelStatistics> GetChannelStatistics(
      StreamType type) override;
  // The mute state as a real channel's mute handling leaves it.
  void SetMuteForTesting(bool muted, bool without_data, int mode = 0) {
    muted_for_testing_.store(muted);
    muted_without_data_.store(without_data);
    mute_mode_.store(mode);
  }
  bool IsMuted() override { return muted_for_testing_.load(); }
  bool IsMutedWithoutData() override { return muted_without_data_.load(); }
  int GetAudioMuteMode() override { return mute_mode_.load(); }
  void SetChorusParam(const ChorusParam& param) override;
  void SetChorusBgmDelay(uint32_t ms) override;
  // A video channel's enable switch, as the media streams set it.
  void EnableVideo(bool enable) override { video_enabled_.store(enable); }
  bool GetVideoEnabled() override { return video_enabled_.load(); }
  // Kept for the tests (manager's sequence).
  void OnVideoQosChanged(const VideoQoSControl& control) override;
  void OnGotServerStats(const AudioStats& stats) override;
  void SetAudioPacketExtraDataListener(
      const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
          listener) override;

  uint32_t resend_count() const { return resend_count_.load(); }
  // How often Start ran (a second one restarts a real channel).
  uint32_t start_count() const { return start_count_.load(); }
  // The key the packet crypto holds (the channel thread's view).
  std::string packet_key() const;
  // The send history's keeping time of retransmission copies.
  uint32_t arq_cache_duration_ms();
  std::vector<VideoQoSControl> video_qos() const;
  std::vector<AudioStats> server_stats() const;
  // Each listener given, in order (empty optionals included).
  std::vector<mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>>
  extra_data_listeners() const;

 private:
  ~ProbeLocalChannel() override;

  std::atomic<uint32_t> resend_count_{0};
  std::atomic<uint32_t> start_count_{0};
  std::atomic<bool> video_enabled_{false};
  std::atomic<bool> muted_for_testing_{false};
  std::atomic<bool> muted_without_data_{false};
  std::atomic<int> mute_mode_{0};
  mutable mav_base::Lock qos_lock_;
  // Guarded by `qos_lock_`.
  std::vector<VideoQoSControl> video_qos_;
  std::vector<AudioStats> server_stats_;
  std::vector<mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>>
      extra_data_listeners_;
};

}  // namespace vexa

#endif  // TESTING_LOCAL_CHANNEL_PROBE_LOCAL_CHANNEL_H_
