#include "sdk/vexa/media/remote_audio_stream.h"

#include <utility>

namespace mavel {
namespace vexa {

RemoteAudioStream::RemoteAudioStream(const std::string& user_id)
    : user_id_(user_id),
      track_(mav_base::MakeRefCounted<audio::RemoteAudioTrack>(this, user_id)) {
}

RemoteAudioStream::~RemoteAudioStream() = default;

void RemoteAudioStream::SetNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  mav_base::AutoLock lock(lock_);
  channel_ = std::move(channel);
}

bool RemoteAudioStream::HasChannel() {
  mav_base::AutoLock lock(lock_);
  return channel_ != nullptr;
}

int RemoteAudioStream::GetAudioFrame(int frame_length_ms,
                                     audio::AudioFrame* frame,
                                     bool* muted) {
  mav_base::AutoLock lock(lock_);
  if (!channel_ || !frame)
    return -1;
  packet_.metadata.frame_length_ms = frame_length_ms;
  const int result = channel_->GetAudioFrame(&packet_);
  if (result < 0 || packet_.payload.size() == 0)
    return -1;
  frame->SetData(packet_.payload.data(), packet_.payload.size());
  frame->SetSampleRate(packet_.metadata.sample_rate);
  frame->SetChannels(packet_.metadata.channels);
  frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
  frame->SetTimestampInMs(packet_.timestamp);
  frame->SetEnergy(packet_.energy);
  if (packet_.extra_data.size() > 0)
    frame->SetExtraData(packet_.extra_data.data(), packet_.extra_data.size());
  if (packet_.spatial_position.size() > 0)
    frame->Set3DSpatialPosition(CopyOnWriteBuffer(packet_.spatial_position));
  if (muted)
    *muted = packet_.muted;
  ++played_frames_;
  return result;
}

}  // namespace vexa
}  // namespace mavel
