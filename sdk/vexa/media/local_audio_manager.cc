#include "sdk/vexa/media/local_audio_manager.h"

#include <utility>

#include "base/logging.h"
#include "mavel_base/core/audio_packet.h"

namespace mavel {
namespace vexa {

namespace {

constexpr char kLogPrefix[] = "LocalAudioManager: ";

}  // namespace

LocalAudioManager::LocalAudioManager(audio::AudioEngine* engine)
    : engine_(engine ? engine : audio::AudioEngine::GetInstance()) {}

LocalAudioManager::~LocalAudioManager() {
  Uninit();
}

void LocalAudioManager::InitIfNeeded() {
  if (stream_)
    return;
  bgm_manager_ = engine_->CreateBgmManager();
  stream_ = engine_->CreateLocalStream(bgm_manager_.get());
  stream_->AddObserver(this);
}

void LocalAudioManager::Uninit() {
  if (!stream_)
    return;
  StopLocalAudio();
  stream_->RemoveObserver(this);
  stream_.reset();
  bgm_manager_.reset();
}

void LocalAudioManager::StartLocalAudio() {
  InitIfNeeded();
  if (started_) {
    LOG(INFO) << kLogPrefix << "local audio has been started";
    return;
  }
  started_ = true;
  stream_->PublishVoice(audio::kAudioCaptureTypeMicrophone, quality_);
}

bool LocalAudioManager::StopLocalAudio() {
  if (!stream_ || !started_)
    return true;
  started_ = false;
  return stream_->UnpublishVoice() == audio::kAudioCaptureTypeMicrophone;
}

void LocalAudioManager::Mute(bool mute) {
  if (stream_)
    stream_->Mute(mute);
  scoped_refptr<::vexa::LocalChannel> channel;
  {
    mav_base::AutoLock lock(channel_lock_);
    channel = channel_;
  }
  if (channel)
    channel->MuteAudio(mute, mav_base::nullopt);
}

void LocalAudioManager::SetNetworkChannel(
    scoped_refptr<::vexa::LocalChannel> channel) {
  mav_base::AutoLock lock(channel_lock_);
  channel_ = std::move(channel);
}

void LocalAudioManager::SetCaptureVolume(int volume) {
  InitIfNeeded();
  stream_->SetCaptureVolume(volume);
}

int LocalAudioManager::GetVolumeLevel() {
  return stream_ ? stream_->GetVolumeLevel() : 0;
}

void LocalAudioManager::OnLocalAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  scoped_refptr<::vexa::LocalChannel> channel;
  {
    mav_base::AutoLock lock(channel_lock_);
    channel = channel_;
  }
  if (!channel || !frame)
    return;
  // A PCM packet: the channel's encoder turns it into Opus.
  auto packet = std::make_unique<audio::AudioPacket>();
  packet->metadata.codec_format = audio::kAudioCodecFormatPCM;
  packet->metadata.frame_length_ms = 20;
  packet->metadata.sample_rate = frame->GetSampleRate();
  packet->metadata.channels = frame->GetChannels();
  packet->payload.SetData(frame->GetData(), frame->GetSize());
  packet->timestamp = frame->GetTimestampInMs();
  packet->timestamp_for_local_delay = frame->GetTimestampForLocalDelay();
  packet->energy = frame->GetEnergy();
  if (frame->IsMuted())
    ++muted_frames_;
  ++sent_frames_;
  channel->SendFrame(std::move(packet));
}

}  // namespace vexa
}  // namespace mavel
