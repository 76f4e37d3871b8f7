// RemoteChannelBase: the common base of the remote audio and video
// channels. It keeps the channel's ids, counts every packet the manager
// delivers into rate meters and receive statistics, measures the one-way
// network delay, hands media packets to the subclass and keeps the last
// statistics record. A bare base stands for a stream kind that has no
// channel of its own yet: its packets are counted, not processed.
//
// Made and owned by the RemoteChannelManager on the network thread and
// reference-counted across threads. DeliverPacket and the counting run on
// the network thread; the subclass's packet path runs on the worker task
// runner when one is set (the video channels' per-user thread), else there
// too. `stats_lock_` guards the receivers and time sources, the payload
// rate meter and the cached statistics; `id_lock_` (reader-writer) guards
// both ids, so that GetType, GetId and ToString may be called from any
// thread. Delay sums, the drop flag and the first-output flag are atomic.
// Calls back into the manager go through the channel's own proxy, bound to
// the thread that constructed the channel.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_BASE_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_BASE_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/read_write_lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/core/server_config.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/stats/packet_recv_statistics.h"
#include "vexa/sync/audio_sync_time_source_interface.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

class RemoteChannelManager;
class RemoteChannelManagerProxy;

class RemoteChannelBase : public RemoteChannel, public RttObserver {
 public:
  // `manager` (may be null in tests) only serves to build the channel's own
  // proxy. `clock` (not owned) is the process tick clock unless a test
  // injects one.
  RemoteChannelBase(RemoteChannelManager* manager,
                    const internal::InnerChannelId& id,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);

  // RemoteChannel.
  std::string ToString() const override;
  void SetAudioRenderMode(AudioRenderMode) override {}
  void SetCacheParams(const CacheParams&) override {}
  void SetNetEQParams(const NetEQParams&) override {}
  int GetAudioFrame(mavel::audio::AudioPacket*) override { return -1; }
  void SetVideoReceiver(VideoReceiver* receiver) override;
  void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* source) override;
  void SetAbilityOptions(const VideoDecodeAbility&) override {}
  StreamType GetType() const override;
  internal::InnerChannelId GetId() const override;
  RemoteChannelStats GetStats() const override;
  void SetMediaSinkInterface(MediaSinkInterface* sink) override;
  void RequestVideoKeyFrame() override {}
  int GetAverageFrameInterval() override { return 0; }
  void SetAudioReceiver(std::weak_ptr<AudioReceiver>) override {}
  void OnSyncBufferWriteableSignal(int, VolumeStatus) override {}

  // The subclasses' packet path and services.
  virtual void DeliverAudioPacket(mavel::CopyOnWriteBuffer,
                                  mav_base::TimeTicks,
                                  const PacketInfo&,
                                  const PacketExtInfo&) {}
  virtual void DeliverVideoPacket(mavel::CopyOnWriteBuffer,
                                  mav_base::TimeTicks,
                                  const PacketInfo&,
                                  const PacketExtInfo&) {}
  virtual void HandleArqResponse(const internal::ArqResponseData&) {}
  virtual void EnableArq(bool) {}
  virtual void Close() {}
  virtual void ResetState() {}
  virtual void SetAudioPlayConfig(const mavel::ServerAudioPlayConfig&) {}
  // RttObserver.
  void OnRttUpdated(int) override {}
  virtual void SetSeiPayloadType(int) {}
  virtual void SetAllSeiPayloadType(const std::set<uint8_t>&) {}
  // The server's freeze limit and A/V sync limit, for video channels.
  virtual void SetBlockJudgmentTime(uint32_t) {}
  virtual void SetAVSyncMaxMs(uint32_t) {}
  virtual void NotifyDataAvailable() {}
  virtual void NotifyUnknownPacketReceived() {}
  virtual bool NeedProcessArq() { return false; }
  virtual void ProcessArq() {}
  // Network thread. The network part of the record; the subclasses add
  // theirs.
  virtual RemoteChannelStats GetStatsInternal(bool network_only);
  virtual void DoSetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>>) {}
  virtual void UpdateIdInternal(const internal::InnerChannelId&) {}

  // Network thread: the whole decrypted packet, its arrival, its parse
  // result and the extension TLVs. The payload is cut out of the packet
  // only for a packet that goes on to be processed.
  void DeliverPacket(mavel::CopyOnWriteBuffer packet,
                     mav_base::TimeTicks arrival,
                     const PacketInfo& info,
                     const PacketExtInfo& ext);
  void UpdateId(const internal::InnerChannelId& id);
  void SetEncodedDataProcessingListener(
      mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener);
  void SetWorkerTaskRunner(
      scoped_refptr<mav_base::SequencedTaskRunner> task_runner);
  void SetAudioSyncTimeSource(AudioSyncTimeSourceInterface* source);
  bool IsAddedCallbackNotified() const { return added_callback_notified_; }
  void SetAddedCallback(bool notified) { added_callback_notified_ = notified; }
  void SetDropPacket(bool drop) { drop_packet_.store(drop); }
  // One delay sample from the low 16 bits of the sender's network time.
  void CalculateNetworkP2PDelay(int64_t arrival_ms, uint16_t send_time);

  // Network thread. The raw-sequence receive counts of the whole stream so
  // far, each packet once (tools that report a session).
  PacketReceiveStatistics GetRecvTotals() { return raw_seq_stats_.GetTotals(); }

  // Network thread.
  mav_base::TimeTicks first_packet_time() const { return first_packet_time_; }
  mav_base::TimeTicks last_packet_time() const { return last_packet_time_; }
  void set_last_packet_time(mav_base::TimeTicks t) { last_packet_time_ = t; }
  const mav_base::TickClock* clock() const { return clock_; }

 protected:
  ~RemoteChannelBase() override;

  // Any thread: through the channel's proxy to the network thread.
  void UpdateStreamOutputStatus(StreamOutputStatus status);
  void EnsureArqProcessTimerStart();
  void NotifyFirstAudioFramePlay(const std::string& user_id);
  void SendArqRequest(const internal::ArqRequestData& request);

  internal::InnerChannelId worker_id() const;
  void SetCachedStats(const RemoteChannelStats& stats);
  // True the first time a subclass reports a first output frame.
  bool MarkFirstOutput() { return !first_output_.exchange(true); }
  // What the media streams and the manager attached; callers hold
  // `stats_lock_`.
  VideoReceiver* video_receiver_locked() const { return video_receiver_; }
  AudioSyncTimeSourceInterface* audio_sync_time_source_locked() const {
    return audio_sync_time_source_;
  }
  VideoSyncTimeSourceInterface* video_sync_time_source_locked() const {
    return video_sync_time_source_;
  }
  // The manager's operations for calls made off the network thread (the
  // worker and playout threads): at once there, else posted to it.
  RemoteChannelManagerProxy* channel_proxy() const { return proxy_.get(); }
  // The worker task runner, or null when the packet path runs at once.
  const scoped_refptr<mav_base::SequencedTaskRunner>& worker_task_runner()
      const {
    return worker_task_runner_;
  }

  RemoteChannelManager* const manager_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  mutable mav_base::Lock stats_lock_;
  // Fed by the subclasses; guarded by `stats_lock_`.
  mavel::RateStatistics payload_rate_;
  // Keyed by the raw sequence number; FEC recoveries come from the
  // subclass.
  PacketRecvStatistics raw_seq_stats_;

 private:
  void DeliverPacketInternal(mavel::CopyOnWriteBuffer packet,
                             mav_base::TimeTicks arrival,
                             const PacketInfo& info,
                             mavel::CopyOnWriteBuffer payload,
                             const PacketExtInfo& ext);
  void DoUpdateId(const internal::InnerChannelId& id);

  // Guarded by `stats_lock_`.
  VideoReceiver* video_receiver_ = nullptr;
  AudioSyncTimeSourceInterface* audio_sync_time_source_ = nullptr;
  VideoSyncTimeSourceInterface* video_sync_time_source_ = nullptr;
  RemoteChannelStats cached_stats_;

  mutable mav_base::subtle::ReadWriteLock id_lock_;
  // Guarded by `id_lock_`.
  internal::InnerChannelId id_;
  internal::InnerChannelId worker_id_;

  // Network thread.
  mavel::RateStatistics total_rate_;
  mavel::RateStatistics normal_rate_;
  mavel::RateStatistics fec_rate_;
  mavel::RateStatistics resent_rate_;
  PacketRecvStatistics mixed_seq_stats_;
  scoped_refptr<mav_base::SequencedTaskRunner> worker_task_runner_;
  std::unique_ptr<RemoteChannelManagerProxy> proxy_;
  std::atomic<bool> first_output_{false};
  mav_base::TimeTicks last_packet_time_;
  mav_base::TimeTicks first_packet_time_;
  MediaSinkInterface* media_sink_ = nullptr;
  std::atomic<int64_t> audio_delay_sum_{0};
  std::atomic<int64_t> audio_delay_count_{0};
  std::atomic<int64_t> video_delay_sum_{0};
  std::atomic<int64_t> video_delay_count_{0};
  bool added_callback_notified_ = false;
  std::atomic<bool> drop_packet_{false};
  bool invalid_packet_logged_ = false;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_BASE_H_
