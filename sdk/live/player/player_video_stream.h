// PlayerVideoStream: the video half of a live player. It owns a video
// consumer, takes the encoded frames the network's video buffer releases
// (its video sink) and gives that buffer its render clock, passes the
// frames to encoded-frame listeners (the recorder) once the picture size is
// known, and turns the consumer's events into the client wrapper's events
// and first-frame statistics.
//
// Shared-owned by the live player core, which calls its operations on the
// player's sequence. Frames and clock queries come from the network side,
// consumer events from the consumer's queues: the started flag, the block
// threshold and the last size are atomics, the listener set is under its
// lock and listeners are called outside it.
#ifndef SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_H_
#define SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_frame_callbacks.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/common/video/video_sync_time_source.h"
#include "sdk/live/player/player.h"
#include "sdk/live/player/player_video_stream_stats_caculator.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
namespace live {

class LivePlayerClientWrapper;

class PlayerVideoStream
    : public video::VideoConsumer::Client,
      public VideoSinkInterface,
      public VideoSyncTimeSourceInterface,
      public Loggable,
      public std::enable_shared_from_this<PlayerVideoStream> {
 public:
  // Longest block a report carries.
  static constexpr uint32_t kMaxBlockMs = 10000;

  static std::shared_ptr<PlayerVideoStream> Create(
      ModuleVersion version,
      std::weak_ptr<LivePlayerClientWrapper> client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  ~PlayerVideoStream() override;
  PlayerVideoStream(const PlayerVideoStream&) = delete;
  PlayerVideoStream& operator=(const PlayerVideoStream&) = delete;

  void Start(scoped_refptr<PlayerNetwork> network);
  void Stop(bool clean);
  void SetView(std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view);
  void SetRenderParams(const video::RenderParams& params);
  void Mute(bool mute);
  void EnableHardwareDecoder(bool enable);
  void EnableBackgroundDecoding(bool enable);
  void EnableCustomRender(bool enable,
                          video::PixelFormat format,
                          video::BufferType type);
  void SetSharedEGLContext(
      std::shared_ptr<video::ObjcWrapper<EAGLContext>> context);
  void Snapshot(video::SnapshotSourceType source);
  void SetVideoBlockThreshold(int ms);
  void SetStreamId(const std::string& id) override;
  PlayerVideoStreamStats GetStats();
  void AddEncodedVideoFrameCallback(
      std::shared_ptr<EncodedVideoFrameCallback> cb);
  void RemoveEncodedVideoFrameCallback(
      std::shared_ptr<EncodedVideoFrameCallback> cb);

  // VideoSinkInterface (network side):
  void OnFrame(std::unique_ptr<video::VideoFrame> frame) override;
  // VideoSyncTimeSourceInterface (network side):
  uint32_t GetRenderingTimestamp() override;
  video::WritableState GetWritableState() override;
  void SwitchAndroidMediaCodecMode(bool use_low_latency) override;

  // video::VideoConsumer::Client (consumer's queues):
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
                         const EventMsg& msg) override {}
  void OnDecodeFirstFrame(const video::VideoConsumer* consumer) override;
  void OnRenderFirstFrame(const video::VideoConsumer* consumer,
                          uint32_t width,
                          uint32_t height,
                          const EventMsg& msg) override;
  void OnRenderFirstFrameOnView(const video::VideoConsumer* consumer,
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
                              uint32_t duration_ms) override {}
  int GetAverageFrameInterval() override { return 0; }

  bool started() const { return started_; }

 private:
  using Listeners =
      std::set<std::weak_ptr<EncodedVideoFrameCallback>,
               std::owner_less<std::weak_ptr<EncodedVideoFrameCallback>>>;

  PlayerVideoStream(ModuleVersion version,
                    std::weak_ptr<LivePlayerClientWrapper> client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner);
  void MakeConsumer();
  void OnSnapshot(video::VideoConsumer::ImageHandle image);
  void DeliverToListeners(const video::VideoFrame& frame);
  // The log prefix: the Loggable text and a blank.
  std::string Prefix() const;

  const ModuleVersion version_;
  const std::weak_ptr<LivePlayerClientWrapper> client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  scoped_refptr<video::ScopedVideoConsumer> consumer_;
  std::atomic<bool> started_{false};
  std::atomic<int32_t> block_threshold_ms_{800};
  PlayerVideoStreamStatsCaculator stats_;
  mav_base::Lock lock_;
  Listeners listeners_;  // Under lock_.
  // Width in the high half, height in the low half; 0 until known.
  std::atomic<uint64_t> last_size_{0};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_VIDEO_STREAM_H_
