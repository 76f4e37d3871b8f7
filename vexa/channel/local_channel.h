// LocalChannel: what the media streams see of one local (sending) channel
// of a room: they hand it encoded frames and settings of their kind and
// read its statistics. The local channel manager makes the channels and the
// room engine hands each started one to the media streams.
//
// Reference-counted across threads; held by scoped_refptr. Every operation
// may be called on any thread: the channels post the work to their own
// worker thread.
#ifndef VEXA_CHANNEL_LOCAL_CHANNEL_H_
#define VEXA_CHANNEL_LOCAL_CHANNEL_H_

#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/optional.h"
#include "mavel_base/core/audio_encode_params.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/internal/media_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/stats/channel_stats.h"
#include "vexa/video/muted_video_producer.h"
#include "video/common/video_frame.h"

namespace vexa {

class LocalChannel : public mav_base::RefCountedThreadSafe<LocalChannel> {
 public:
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  virtual std::string ToString() const = 0;
  virtual StreamType GetType() const = 0;
  virtual void SetAudioEncodeParams(
      const mavel::audio::AudioEncodeParams& params) = 0;
  virtual void SetAudioEncodeBitrate(int bitrate_bps) = 0;
  virtual void SendFrame(std::unique_ptr<mavel::audio::AudioPacket> frame) = 0;
  virtual void SendFrame(std::unique_ptr<mavel::video::VideoFrame> frame) = 0;
  virtual void SetAbilityOptions(const AudioAbilityOptions& options) = 0;
  virtual void SetAbilityOptions(const VideoAbilityOptions& options) = 0;
  virtual void MuteAudio(
      bool mute,
      const mav_base::Optional<AudioMuteSettings>& settings) = 0;
  virtual void MuteVideo(
      bool mute,
      const mav_base::Optional<VideoMuteSettings>& settings) = 0;
  virtual void EnableVideo(bool enable) = 0;
  virtual bool GetVideoEnabled() = 0;
  virtual void SendSeiMessage(const mavel::CopyOnWriteBuffer& payload,
                              const SeiSendOptions& options) = 0;
  // A copy of the channel's statistics record, taken under the channel's
  // statistics lock (the channel thread rewrites the record meanwhile).
  virtual LocalChannelStats GetStats() const = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<LocalChannel>;
  LocalChannel() = default;
  virtual ~LocalChannel() = default;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_H_
