/*
 * Feeds a bound channel's PCM to the engine's mixer. Binding stores the channel and adds the
 * track; the playout thread then calls GetAudioFrame, which has the channel fill a reused packet
 * and copies the result into the mixer's frame. Volume, mute, spectrum and callback controls go to
 * the track without taking lock_.
 */
#include "sdk/vexa/media/remote_audio_stream.h"

#include <string.h>

#include <utility>

namespace mavel {
namespace vexa {

// The track gets this stream as its client, which is how pulls reach GetAudioFrame. It is not
// added to the engine until a channel is bound.
RemoteAudioStream::RemoteAudioStream(const std::string& user_id,
                                     audio::AudioEngine* engine,
                                     ::vexa::Engine* /*room_engine*/)
    : user_id_(user_id),
      engine_(engine),
      track_(mav_base::MakeRefCounted<audio::RemoteAudioTrack>(this, user_id)) {
}

RemoteAudioStream::~RemoteAudioStream() {
  // Once RemoveTrack returns no pull reaches this stream.
  if (engine_)
    engine_->RemoveTrack(track_);
}

void RemoteAudioStream::SetNetworkChannel(
    scoped_refptr<::vexa::RemoteChannel> channel) {
  // Read now because the move below empties `channel`.
  const bool bound = channel != nullptr;
  // Declared outside the locked block so the previous channel is released after lock_ and, when
  // unbinding, after the track has left the engine.
  scoped_refptr<::vexa::RemoteChannel> old;
  {
    mav_base::AutoLock lock(lock_);
    old = std::move(channel_);
    channel_ = std::move(channel);
  }
  // A pull takes lock_, so holding it while the engine waits for a running pull could leave both
  // stuck.
  if (bound)
    DoStart();
  else
    DoStop();
}

void RemoteAudioStream::DoStart() {
  if (engine_)
    engine_->AddTrack(track_);
}

void RemoteAudioStream::DoStop() {
  if (engine_)
    engine_->RemoveTrack(track_);
}

bool RemoteAudioStream::IsRunning() {
  mav_base::AutoLock lock(lock_);
  return channel_ != nullptr;
}

void RemoteAudioStream::EnableAutoStart(bool enable) {
  auto_start_ = enable;
}

void RemoteAudioStream::SetVolume(uint32_t volume) {
  track_->SetVolume(volume);
}

uint32_t RemoteAudioStream::GetVolume() {
  return track_->GetVolume();
}

void RemoteAudioStream::Mute(bool mute) {
  track_->Mute(mute);
}

uint16_t RemoteAudioStream::GetVolumeLevel() {
  return static_cast<uint16_t>(track_->GetVolumeLevel());
}

void RemoteAudioStream::EnableAudioSpectrumCalculate(bool enable) {
  track_->EnableAudioSpectrumCalculate(enable);
}

std::vector<float> RemoteAudioStream::GetAudioSpectrumData() {
  return track_->GetAudioSpectrumData();
}

void RemoteAudioStream::SetRemoteStreamDataCallback(
    audio::RemoteAudioStreamDataCallback* callback) {
  track_->SetRemoteStreamDataCallback(callback);
}

void RemoteAudioStream::SetRemoteStreamDataCallbackFormat(
    const audio::DataCallbackFormat& format) {
  track_->SetRemoteStreamDataCallbackFormat(format);
}

int RemoteAudioStream::GetAudioFrame(int frame_length_ms,
                                     audio::AudioFrame* frame,
                                     bool* muted) {
  // Counted ahead of every exit: three pulls giving -1, an empty payload and 1920 bytes make
  // pulls() 3 and played_frames() 1.
  ++pulls_;
  // Held until the return, so the channel cannot be replaced while its packet is being copied.
  mav_base::AutoLock lock(lock_);
  if (!channel_ || !frame)
    return -1;
  packet_.metadata.frame_length_ms = frame_length_ms;
  const int result = channel_->GetAudioFrame(&packet_);
  // A negative answer leaves the caller's frame and `muted` as they were.
  if (result < 0)
    return result;
  // The packet and the frame keep their buffers from pull to pull: the
  // PCM is copied into the frame's, so the steady pull allocates nothing.
  const size_t bytes = packet_.payload.size();
  frame->EnsureCapacity(bytes);
  frame->SetSize(bytes);
  if (bytes > 0)
    memcpy(frame->GetMutableData(), packet_.payload.cdata(), bytes);
  frame->SetSampleRate(packet_.metadata.sample_rate);
  frame->SetChannels(packet_.metadata.channels);
  frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
  frame->SetTimestampInMs(packet_.timestamp);
  frame->SetEnergy(packet_.energy);
  if (packet_.extra_data.size() > 0)
    frame->SetExtraData(std::move(packet_.extra_data));
  if (packet_.spatial_position.size() > 0)
    frame->Set3DSpatialPosition(std::move(packet_.spatial_position));
  if (muted)
    *muted = packet_.muted;
  // Emptied so that a pull in which the channel writes no payload cannot repeat the last audio.
  // Clear() also brings the moved-from fields back to a known state.
  packet_.payload.SetSize(0);
  packet_.extra_data.Clear();
  packet_.spatial_position.Clear();
  if (bytes > 0)
    ++played_frames_;
  return result;
}

}  // namespace vexa
}  // namespace mavel
