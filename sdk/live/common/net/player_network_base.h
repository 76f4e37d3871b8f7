// PlayerNetworkBase: what the HTTP-FLV and RTMP player networks share: the
// live video jitter buffer and the audio jitter buffer between the
// connection and the player, the plumbing of both (the video sink and time
// source, the audio pull and the playing time, cache settings, the SEI
// types asked for, statistics) and the buffers' callbacks, re-posted to
// the runner when they come from another thread. A rule about the
// buffers (a bound, a gate) is written here once for both networks.
//
// Lives on the runner given at construction, where the client is called.
// The playout thread pulls GetAudioFrame and the video path asks the time
// sources from their own threads. The audio buffer is replaced only on the
// runner, under `lock_`: the runner uses it without the lock, other threads
// with it.
#ifndef SDK_LIVE_COMMON_NET_PLAYER_NETWORK_BASE_H_
#define SDK_LIVE_COMMON_NET_PLAYER_NETWORK_BASE_H_

#include <stdint.h>

#include <memory>
#include <set>

#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "sdk/live/common/audio/audio_jitter_buffer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/common/video/live_video_jitter_buffer.h"
#include "sdk/live/common/video/video_sync_time_source.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class PlayerNetworkBase : public PlayerNetwork,
                          public AudioJitterBuffer::Client,
                          public LiveVideoJitterBuffer::Client,
                          public VideoSyncTimeSourceInterface,
                          public AudioSyncTimeSourceInterface,
                          public Loggable {
 public:
  // PlayerNetwork:
  void SetVideoSink(VideoSinkInterface* sink) override;
  void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* source) override;
  bool GetAudioFrame(audio::AudioPacket* packet) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void SetAudioJitterBufferControllerFactory(
      AudioJitterBufferControllerFactoryInterface* factory) override;

  // AudioJitterBuffer::Client (any thread):
  void OnBlockBegin() override;
  void OnBlockEnd() override;
  void OnDecoderTypeChanged(audio::AudioCodecType type) override;
  void OnAudioJitterBufferError(AudioJitterBuffer::Error error) override;

  // LiveVideoJitterBuffer::Client:
  void OnFrame(std::unique_ptr<video::VideoFrame> frame) override;
  void OnSEIMessage(int payload_type,
                    std::unique_ptr<CopyOnWriteBuffer> payload) override;
  void OnRequestKeyFrame() override;

  // VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override;
  video::WritableState GetWritableState() override;
  // AudioSyncTimeSourceInterface:
  uint32_t GetPlayingTimestamp() override;

  // For tests and tools.
  LiveVideoJitterBuffer* video_jitter() { return video_jitter_.get(); }

 protected:
  // `clock` (null: the monotonic clock) drives the video buffer.
  PlayerNetworkBase(PlayerNetwork::Client* client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner,
                    const mav_base::TickClock* clock);
  ~PlayerNetworkBase() override;

  // Whether the buffers' block events reach the client now.
  virtual bool Active() const = 0;
  // Whether a decoder type change reaches the client now.
  virtual bool ReportsDecoderType() const { return Active(); }
  // Passes an SEI type asked for (or no longer) to the connections.
  virtual void ApplySEIMessage(bool enable, int payload_type) = 0;

  bool OnRunner() const;
  // Takes the buffer under the lock; null drops the current one.
  void SetAudioJitter(std::unique_ptr<AudioJitterBuffer> buffer);
  void ResetAudioJitter();
  // The audio cache settings into the audio buffer (when there is one)
  // and the maximum into the video buffer; whether the audio buffer took
  // them.
  bool ApplyCacheParams(const CacheParams& params,
                        AudioJitterBuffer::CacheParams* applied);
  // Adds both buffers' figures to a connection's.
  PlayerNetworkStats AddJitterStats(PlayerNetworkStats stats);

  PlayerNetwork::Client* const client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::unique_ptr<LiveVideoJitterBuffer> video_jitter_;
  mutable mav_base::Lock lock_;
  std::unique_ptr<AudioJitterBuffer> audio_jitter_;  // See above.
  std::set<int> sei_types_;
  AudioJitterBufferControllerFactoryInterface* controller_factory_ = nullptr;

 private:
  VideoSinkInterface* video_sink_ = nullptr;
  VideoSyncTimeSourceInterface* video_sync_source_ = nullptr;
  // Made on the runner; copied by the audio thread's callbacks.
  mav_base::WeakPtr<PlayerNetworkBase> weak_this_;
  mav_base::WeakPtrFactory<PlayerNetworkBase> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_PLAYER_NETWORK_BASE_H_
