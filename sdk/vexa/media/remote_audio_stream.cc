#include "sdk/vexa/media/remote_audio_stream.h"

#include <string.h>

#include <algorithm>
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
  if (!channel_ || !frame || frame_length_ms < kPullMs)
    return -1;
  // The channel decodes in 10 ms pulls; a longer request is several.
  const int pulls = frame_length_ms / kPullMs;
  size_t filled = 0;
  bool any_muted = false;
  for (int i = 0; i < pulls; ++i) {
    packet_.metadata.frame_length_ms = kPullMs;
    packet_.metadata.sample_rate = kPullRate;
    packet_.metadata.channels = 1;
    const int result = channel_->GetAudioFrame(&packet_);
    const size_t bytes = packet_.payload.size();
    if (result < 0 || bytes == 0)
      return -1;
    if (i == 0) {
      frame->SetSampleRate(packet_.metadata.sample_rate);
      frame->SetChannels(packet_.metadata.channels);
      frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
      frame->SetTimestampInMs(packet_.timestamp);
      frame->SetEnergy(packet_.energy);
      if (packet_.extra_data.size() > 0)
        frame->SetExtraData(packet_.extra_data.data(),
                            packet_.extra_data.size());
      if (packet_.spatial_position.size() > 0)
        frame->Set3DSpatialPosition(
            CopyOnWriteBuffer(packet_.spatial_position));
    } else {
      frame->SetEnergy(std::max(frame->GetEnergy(), packet_.energy));
    }
    any_muted = any_muted || packet_.muted;
    frame->EnsureCapacity(filled + bytes);
    frame->SetSize(filled + bytes);
    memcpy(frame->GetMutableData() + filled, packet_.payload.data(), bytes);
    filled += bytes;
  }
  if (muted)
    *muted = any_muted;
  ++played_frames_;
  return static_cast<int>(filled);
}

}  // namespace vexa
}  // namespace mavel
