// RemoteChannel: one received stream of one remote user as the media streams
// and the engine's client callbacks see it. The remote channel manager makes
// and owns the channels on the network thread; the media streams hold the
// channels announced to them and call in from their own threads (the audio
// playout thread pulls GetAudioFrame). Reference-counted across threads.
//
// Also the small interfaces the channels hand packets or frames to: the raw
// packet sink, the receiver of complete video frames and the remote audio
// extra-data listener.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/stream_type.h"
#include "vexa/signal_manager_interface.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/video/video_sync_time_source_interface.h"
#include "video/common/video_frame.h"

namespace vexa {

class AudioReceiver;

// Takes every packet of a channel, whole and decrypted, instead of the
// channel's own processing. Called on the network thread.
class MediaSinkInterface {
 public:
  virtual void OnMediaPacket(const uint8_t* data, size_t length) = 0;

 protected:
  virtual ~MediaSinkInterface() = default;
};

// The remote video stream: complete frames and its render statistics, on
// the channel's worker thread.
class VideoReceiver {
 public:
  virtual void OnReceiveVideoFrame_WT(
      std::unique_ptr<mavel::video::VideoFrame> frame) = 0;
  virtual VideoSinkStats OnGetVideoSinkStats_WT() = 0;
  virtual ~VideoReceiver() = default;
};

// The application's listener of audio packet extra data: filled for each
// local audio packet sent, shown for each remote one received (TLV 10004 of
// a normal packet, on the network thread).
class AudioPacketExtraDataInterface {
 public:
  virtual void OnSendAudioPacketExtraData(const std::string& user_id,
                                          mavel::CopyOnWriteBuffer& data) = 0;
  virtual void OnReceiveAudioPacketExtraData(
      const internal::InnerChannelId& id,
      const mavel::CopyOnWriteBuffer& data) = 0;
  virtual ~AudioPacketExtraDataInterface() = default;
};

// What the playout side tells with its sync buffer's writeable signal.
enum VolumeStatus : int32_t {
  kVolumeStatusNone = 0,
};

class RemoteChannel : public mav_base::RefCountedThreadSafe<RemoteChannel> {
 public:
  enum AudioRenderMode : uint32_t {
    kAudioRenderModeRealTime = 0,
    kAudioRenderModeRecord = 1,
  };

  virtual std::string ToString() const = 0;
  virtual void SetAudioRenderMode(AudioRenderMode mode) = 0;
  virtual void SetCacheParams(const CacheParams& params) = 0;
  virtual void SetNetEQParams(const NetEQParams& params) = 0;
  // Audio playout thread; negative when there is no frame.
  virtual int GetAudioFrame(mavel::audio::AudioPacket* packet) = 0;
  virtual void SetVideoReceiver(VideoReceiver* receiver) = 0;
  virtual void SetVideoSyncTimeSource(VideoSyncTimeSourceInterface* source) = 0;
  virtual void SetAbilityOptions(const VideoDecodeAbility& ability) = 0;
  virtual StreamType GetType() const = 0;
  virtual internal::InnerChannelId GetId() const = 0;
  // A copy of the last statistics record.
  virtual RemoteChannelStats GetStats() const = 0;
  virtual void SetMediaSinkInterface(MediaSinkInterface* sink) = 0;
  virtual void RequestVideoKeyFrame() = 0;
  virtual int GetAverageFrameInterval() = 0;
  virtual void SetAudioReceiver(std::weak_ptr<AudioReceiver> receiver) = 0;
  virtual void OnSyncBufferWriteableSignal(int count, VolumeStatus status) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<RemoteChannel>;
  virtual ~RemoteChannel() = default;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_H_
