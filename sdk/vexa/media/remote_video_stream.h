// RemoteVideoStream: the play side of one remote user's video of one kind
// (the main video, whose big and small channels share one stream, the
// screen-sharing video or the custom-data stream). It owns the video
// consumer made for it and is bound to the room engine's remote channel of
// that user and kind: frames go to the consumer (or to the app in
// custom-decode mode), SEI and custom data become SEI messages, and the
// consumer's events become client callbacks, key-path points and reports.
//
// Made and held by the remote video manager (shared_ptr) on the pipeline's
// queue, where its control operations run. Frames, sink statistics and the
// sync time source come on the bound channel's worker thread; consumer
// events on the consumer's threads. Client callbacks are posted through the
// dispatcher, engine calls to the owner runner. The channel and the data
// client are guarded by `lock_` (both read from the worker and consumer
// threads); the flags several threads read are atomic.
#ifndef SDK_VEXA_MEDIA_REMOTE_VIDEO_STREAM_H_
#define SDK_VEXA_MEDIA_REMOTE_VIDEO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/video/video_sync_time_source_interface.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/common/video_stats.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace dashboard {
class VexaDashboardLogManager;
}  // namespace dashboard

namespace vexa {

class PipelineClientWrapper;
class VideoDataClient;

class RemoteVideoStream
    : public ::vexa::VideoReceiver,
      public std::enable_shared_from_this<RemoteVideoStream>,
      public ::vexa::VideoSyncTimeSourceInterface,
      public video::VideoConsumer::Client {
 public:
  using ChannelId = ::vexa::internal::InnerChannelId;

  static std::shared_ptr<RemoteVideoStream> Create(
      const ChannelId& id,
      scoped_refptr<OnlineLogger> logger,
      scoped_refptr<PlatformDispatcher> dispatcher,
      std::shared_ptr<PipelineClientWrapper> clients,
      mav_base::WeakPtr<::vexa::Engine> engine,
      scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
      bool use_new_consumer);

  // Use Create.
  RemoteVideoStream(const ChannelId& id,
                    scoped_refptr<OnlineLogger> logger,
                    scoped_refptr<PlatformDispatcher> dispatcher,
                    std::shared_ptr<PipelineClientWrapper> clients,
                    mav_base::WeakPtr<::vexa::Engine> engine,
                    scoped_refptr<dashboard::VexaDashboardLogManager> dashboard,
                    bool use_new_consumer);
  RemoteVideoStream(const RemoteVideoStream&) = delete;
  RemoteVideoStream& operator=(const RemoteVideoStream&) = delete;
  ~RemoteVideoStream() override;

  // The process's decode abilities, read once from the consumer and kept;
  // pipeline queue only.
  static video::DecodeAbility GetDecodeAbility();
  // The same as the engine's ability word: bit 0 RPS, 0x100 HEVC, 0x10000
  // SVC.
  static uint32_t DecodeAbilityBits();
  // Tests: the cached ability, or (Reset) none cached.
  static void SetDecodeAbilityForTesting(const video::DecodeAbility& ability);
  static void ResetDecodeAbilityForTesting();

  // Pipeline queue. Ignored when a channel is bound.
  void AddNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // Rebinds to `channel` (null: ignored) and starts the consumer again.
  void SwitchNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // Only when `id` is the bound channel's.
  void RemoveNetworkChannel(const ChannelId& id, ::vexa::RemoveReason reason);
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client);
  scoped_refptr<video::ScopedVideoConsumer> GetVideoConsumer() const {
    return consumer_;
  }
  void Mute(bool mute);
  void EnableConsumerClearLastImage(bool enable);
  void EnableCustomDecode(bool enable);

  // The user id and the bound channel's stream type (the one made with
  // until a channel is bound).
  ChannelId channel_id() const;
  bool muted() const { return muted_; }
  bool custom_decode() const { return custom_decode_.load(); }
  bool bound() const;

  // ::vexa::VideoReceiver, on the channel's worker thread:
  void OnReceiveVideoFrame_WT(
      std::unique_ptr<video::VideoFrame> frame) override;
  ::vexa::VideoSinkStats OnGetVideoSinkStats_WT() override;

  // ::vexa::VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override;
  int GetWritableState() override;

  // video::VideoConsumer::Client, on the consumer's threads:
  void OnError(const video::VideoConsumer* consumer,
               int32_t code,
               const EventMsg& msg) override;
  void OnWarning(const video::VideoConsumer* consumer,
                 int32_t code,
                 const EventMsg& msg) override;
  void OnDecoderTypeChanged(const video::VideoConsumer* consumer,
                            const video::DecoderProperty& property,
                            const EventMsg& msg) override;
  void OnRequestKeyFrame(const video::VideoConsumer* consumer,
                         const EventMsg& msg) override;
  void OnDecodeFirstFrame(const video::VideoConsumer* consumer) override;
  void OnRenderFirstFrame(const video::VideoConsumer* consumer,
                          uint32_t width,
                          uint32_t height,
                          const EventMsg& msg) override;
  void OnResolutionChanged(const video::VideoConsumer* consumer,
                           uint32_t width,
                           uint32_t height,
                           const EventMsg& msg) override;
  void OnCustomRenderFrame(
      const video::VideoConsumer* consumer,
      std::shared_ptr<video::NativePixelFrame> frame) override;
  void OnRenderFreeze(const video::VideoConsumer* consumer,
                      uint32_t duration_ms,
                      const EventMsg& msg) override;
  void OnAccurateRenderFreeze(const video::VideoConsumer* consumer,
                              uint32_t duration_ms) override;
  int GetAverageFrameInterval() override;

  // The online logger's instance text; every line of the stream starts
  // with it.
  std::string ToString() const;

 private:
  class VideoConsumerObserver;
  static std::shared_ptr<VideoConsumerObserver> GetVideoConsumerObserver();

  void MakeConsumer();
  void Bind(scoped_refptr<::vexa::RemoteChannel> channel);
  // Detaches and drops the bound channel, if any.
  void Detach();
  scoped_refptr<::vexa::RemoteChannel> channel() const;
  uint32_t stream_type() const { return stream_type_.load(); }
  // "[uid:%s][type:%s]".
  std::string IdText() const;
  internal::VexaVideoStreamType ApiStreamType() const;
  void DeliverSei(const video::VideoFrame& frame);
  void DeliverFrameToUser(std::unique_ptr<video::VideoFrame> frame);
  void PostKeyPathPoint(uint32_t event, mav_base::Optional<int64_t> value);
  void PostToClients(mav_base::OnceCallback<void(PipelineClientWrapper*)> task);
  void OnlineLog(int level, const std::string& text);
  void LocalLog(const std::string& text);
  void Dashboard(const std::string& text);
  std::string ApiLine(const char* name, int32_t code, const EventMsg& msg);
  void DoRequestKeyFrame();
  void NotifyHevcDecoderUnavailable();

  // The stream type and tinyid change at every binding and are read on
  // the worker and consumer threads; the user id never changes.
  const std::string user_id_;
  std::atomic<uint32_t> stream_type_;
  std::atomic<uint64_t> tinyid_;
  const scoped_refptr<OnlineLogger> logger_;
  const scoped_refptr<PlatformDispatcher> dispatcher_;
  const std::shared_ptr<PipelineClientWrapper> clients_;
  const mav_base::WeakPtr<::vexa::Engine> engine_;
  const scoped_refptr<dashboard::VexaDashboardLogManager> dashboard_;
  const scoped_refptr<mav_base::SequencedTaskRunner> owner_runner_;

  mutable mav_base::Lock lock_;
  scoped_refptr<::vexa::RemoteChannel> channel_;  // guarded by lock_
  std::weak_ptr<VideoDataClient> data_client_;    // guarded by lock_

  scoped_refptr<video::ScopedVideoConsumer> consumer_;
  std::atomic<bool> first_frame_received_{false};
  bool muted_ = false;
  std::atomic<uint32_t> custom_data_timestamp_{0};
  bool clear_last_image_ = true;
  std::atomic<bool> custom_decode_{false};
  const std::unique_ptr<video::NativePixelFrameFactory> frame_factory_;
  video::VideoStats stats_;
  std::atomic<uint32_t> user_timestamp_{0};
  const bool use_new_consumer_;
  std::atomic<int32_t> last_codec_{video::kVideoCodecH264};
  std::atomic<uint32_t> last_accurate_freeze_timestamp_{0};
  // The dump file number of the current binding.
  std::atomic<int32_t> dump_index_{0};

  mav_base::WeakPtrFactory<RemoteVideoStream> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_VIDEO_STREAM_H_
