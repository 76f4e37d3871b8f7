/*
 * Publishes local voice, system loopback and BGM, and carries the captured frames to the room's
 * audio channel. Control calls work on a stream created on first use and track the active sources
 * in publish_bits_; the first source creates the room channel and the last one removed destroys
 * it. SetNetworkChannel supplies the channel and replays the mute state and encode parameters to
 * it. OnLocalAudioFrame turns frames into packets, queued until that channel exists. lock_ guards
 * the channel, mute state and queue, while RunOnOwner brings callbacks from other threads back to
 * the owner's sequence.
 */
#include "sdk/vexa/media/local_audio_manager.h"

#include <array>
#include <utility>

#include "audio/device/audio_device.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "mavel_base/core/audio_encode_params.h"

namespace mavel {
namespace vexa {

namespace {

constexpr char kLogPrefix[] = "VexaPipeline-LocalAudioManager: ";
// Queued packets go out in batches of this many per lock.
constexpr size_t kSendBatch = 32;

// Null when the calling thread has no sequence; RunOnOwner then runs its tasks inline.
scoped_refptr<mav_base::SequencedTaskRunner> CurrentRunner() {
  if (mav_base::SequencedTaskRunnerHandle::IsSet())
    return mav_base::SequencedTaskRunnerHandle::Get();
  return nullptr;
}

}  // namespace

LocalAudioManager::LocalAudioManager(
    audio::AudioEngine* engine,
    ::vexa::Engine* room_engine,
    audio::AudioQualityManager* quality_manager,
    std::shared_ptr<manager::AudioEffectManager> effect_manager,
    scoped_refptr<PlatformDispatcher> dispatcher,
    std::shared_ptr<PipelineClient> client,
    scoped_refptr<mav_base::SequencedTaskRunner> owner)
    : engine_(engine ? engine : audio::AudioEngine::GetInstance()),
      room_engine_(room_engine),
      own_quality_manager_(
          quality_manager ? nullptr
                          : std::make_unique<audio::AudioQualityManager>()),
      quality_manager_(quality_manager ? quality_manager
                                       : own_quality_manager_.get()),
      effect_manager_(std::move(effect_manager)),
      dispatcher_(std::move(dispatcher)),
      client_(std::move(client)),
      owner_(owner ? std::move(owner) : CurrentRunner()) {
  // Taken once here and copied into each posted task, so a task still pending when the manager is
  // destroyed does not run.
  weak_this_ = weak_factory_.GetWeakPtr();
  quality_manager_->SetClient(this);
}

LocalAudioManager::~LocalAudioManager() {
  // Comes first because a quality manager passed in can outlive this object and would keep calling
  // it.
  quality_manager_->SetClient(nullptr);
  DestroyStreamIfNeeded();
}

void LocalAudioManager::CreateStreamIfNeeded() {
  if (stream_)
    return;
  // The BGM manager belongs to the effect manager when there is one; otherwise this object creates
  // and owns it for as long as the stream lives.
  audio::AudioBgmManagerInterface* bgm_manager = nullptr;
  if (effect_manager_) {
    bgm_manager = effect_manager_->GetBgmManager();
  } else {
    own_bgm_manager_ = engine_->CreateBgmManager();
    bgm_manager = own_bgm_manager_.get();
  }
  stream_ = engine_->CreateLocalStream(bgm_manager);
  if (stream_)
    stream_->AddObserver(this);
}

void LocalAudioManager::DestroyStreamIfNeeded() {
  if (!stream_)
    return;
  // The observer and the loopback entry are raw pointers, so both are withdrawn while the stream
  // still exists. The stream then goes before the BGM manager it was created with.
  stream_->RemoveObserver(this);
  if (audio::AudioDevice* device = engine_->GetDevice())
    device->RemoveLoopbackObserver(stream_.get());
  stream_.reset();
  own_bgm_manager_.reset();
}

void LocalAudioManager::InitIfNeeded() {
  CreateStreamIfNeeded();
}

void LocalAudioManager::Uninit() {
  DestroyStreamIfNeeded();
  // Naming all three bits leaves no source over, so the channel is destroyed if anything was
  // published. The mute flag is cleared below, but mute_mode_ is kept.
  Unpublish(kPublishVoice | kPublishLoopback | kPublishBgm);
  mav_base::AutoLock lock(lock_);
  muted_ = false;
}

// Creates the stream when there is none, so even a plain setter called before InitIfNeeded or
// after Uninit brings one into being.
audio::LocalAudioStreamInterface* LocalAudioManager::GetStream() {
  CreateStreamIfNeeded();
  return stream_.get();
}

void LocalAudioManager::Publish(uint32_t bit) {
  LOG(INFO) << kLogPrefix << "start create audio channel";
  // Only the step from no source to one creates a channel; BGM added to a published voice just
  // sets another bit. channel_ stays null until SetNetworkChannel delivers it.
  if (publish_bits_ == 0 && room_engine_)
    room_engine_->CreateAudioChannel(nullptr);
  publish_bits_ |= bit;
}

void LocalAudioManager::Unpublish(uint32_t bits) {
  // True only if sources were active and none remains. With voice and BGM published, removing
  // voice leaves BGM and keeps the channel; removing BGM next destroys it. The test for 0 makes a
  // repeated stop harmless to the channel.
  if (publish_bits_ != 0 && (publish_bits_ & ~bits) == 0) {
    if (room_engine_)
      room_engine_->DestroyChannel(::vexa::kStreamTypeAudio);
    mav_base::AutoLock lock(lock_);
    channel_ = nullptr;
  }
  publish_bits_ &= ~bits;
}

void LocalAudioManager::StartLocalAudio() {
  // Microphone and custom capture share the stream's voice source and the kPublishVoice bit, so
  // only one of them may be active.
  if (started_ || custom_capture_enabled_) {
    LOG(WARNING) << kLogPrefix << "local audio has been started";
    return;
  }
  GetStream()->PublishVoice(audio::kAudioCaptureTypeMicrophone,
                            GetQualityParams());
  Publish(kPublishVoice);
  started_ = true;
  mav_base::AutoLock lock(lock_);
  // Lets the next frame that is not dropped trigger the first-frame notice again.
  first_frame_reported_ = false;
}

// False while custom capture is active, true if nothing was started; otherwise it tells whether
// the source just unpublished really was the microphone.
bool LocalAudioManager::StopLocalAudio() {
  if (custom_capture_enabled_) {
    LOG(WARNING) << kLogPrefix
                 << "local audio hasn't been created because of custom "
                    "capture enabled.";
    return false;
  }
  if (!started_) {
    LOG(WARNING) << kLogPrefix << "local audio hasn't been created.";
    return true;
  }
  LOG(INFO) << kLogPrefix << "remove audio sender from audio engine.";
  started_ = false;
  {
    mav_base::AutoLock lock(lock_);
    first_frame_reported_ = false;
  }
  const audio::AudioCaptureType stopped = GetStream()->UnpublishVoice();
  Unpublish(kPublishVoice);
  return stopped == audio::kAudioCaptureTypeMicrophone;
}

// Returns false and changes nothing when the request does not fit the state: enabling with either
// capture already active, or disabling when custom capture is off.
bool LocalAudioManager::SetCustomAudioCaptureEnabled(bool enable) {
  if (enable) {
    if (custom_capture_enabled_ || started_) {
      LOG(WARNING) << kLogPrefix
                   << "local audio or custom capture has been started";
      return false;
    }
    GetStream()->PublishVoice(audio::kAudioCaptureTypeCustom,
                              GetQualityParams());
    Publish(kPublishVoice);
    custom_capture_enabled_ = true;
  } else {
    if (!custom_capture_enabled_) {
      LOG(WARNING) << kLogPrefix << "custom audio capture not started";
      return false;
    }
    GetStream()->UnpublishVoice();
    Unpublish(kPublishVoice);
    custom_capture_enabled_ = false;
  }
  mav_base::AutoLock lock(lock_);
  first_frame_reported_ = false;
  return true;
}

void LocalAudioManager::SendCustomAudioData(const audio::AudioFrame& frame) {
  // The caller's frame is const while the engine takes a mutable pointer, so it gets a clone.
  audio::AudioFrame copy = frame.Clone();
  engine_->SendCustomAudioData(&copy);
}

void LocalAudioManager::Mute(bool mute) {
  GetStream()->Mute(mute);
  int mode;
  {
    mav_base::AutoLock lock(lock_);
    mode = mute_mode_;
  }
  MuteNetworkChannel(mute, mode);
}

// Changes only how muting is done on the channel; the stream's own mute and the muted flag stay as
// they are.
void LocalAudioManager::SetMuteMode(int mode) {
  bool muted;
  {
    mav_base::AutoLock lock(lock_);
    muted = muted_;
  }
  MuteNetworkChannel(muted, mode);
}

void LocalAudioManager::MuteNetworkChannel(bool mute, int mode) {
  scoped_refptr<::vexa::LocalChannel> held;
  {
    mav_base::AutoLock lock(lock_);
    // The state is stored even without a channel, so that SetNetworkChannel can apply it later.
    // The reference taken here keeps the channel alive during the call below.
    held = channel_;
    muted_ = mute;
    mute_mode_ = mode;
  }
  // Control calls all come from the owner runner, so they reach the
  // channel in order without the lock held across the call.
  if (held) {
    ::vexa::AudioMuteSettings settings;
    settings.mode = mode;
    settings.auto_produce_muted_pcm = false;
    held->MuteAudio(mute, settings);
  }
}

void LocalAudioManager::SetNetworkChannel(
    scoped_refptr<::vexa::LocalChannel> channel) {
  LOG(INFO) << kLogPrefix << "SetNetworkChannel:" << channel.get();
  if (!channel) {
    mav_base::AutoLock lock(lock_);
    channel_ = nullptr;
    return;
  }
  const audio::AudioQualityParams params = GetQualityParams();
  bool muted;
  int mode;
  {
    mav_base::AutoLock lock(lock_);
    // Must be stored before the calls below, because MuteNetworkChannel and
    // SetAudioEncodeParamsToNetwork both fetch the channel from channel_ and do nothing to it when
    // that is null.
    channel_ = channel;
    muted = muted_;
    mode = mute_mode_;
  }
  MuteNetworkChannel(muted, mode);
  SetAudioEncodeParamsToNetwork(params);
  GetStream()->SetAudioQualityParams(params);
}

void LocalAudioManager::SetAudioEncodeParamsToNetwork(
    const audio::AudioQualityParams& params) {
  scoped_refptr<::vexa::LocalChannel> held = channel();
  if (!held)
    return;
  // Frame length, sample width and FEC are fixed here; the rest follows the quality manager. At
  // its initial 48000 Hz mono and 51200 bit/s, a 20 ms frame holds 960 samples and averages 1024
  // bits, or 128 bytes.
  audio::AudioEncodeParams encode;
  encode.num_channels = params.channels;
  encode.sample_rate = params.sample_rate;
  encode.frame_length_ms = 20;
  encode.bits_per_channel = 16;
  encode.bitrate_bps = params.bitrate;
  encode.encode_mode = params.encode_mode;
  encode.bitrate_mode = params.bitrate_mode;
  encode.inbandfec_enabled = false;
  held->SetAudioEncodeParams(encode);
}

// Returns a counted reference, so the caller can use the channel without the lock even if channel_
// is cleared meanwhile.
scoped_refptr<::vexa::LocalChannel> LocalAudioManager::channel() {
  mav_base::AutoLock lock(lock_);
  return channel_;
}

void LocalAudioManager::SetCaptureVolume(int volume) {
  GetStream()->SetCaptureVolume(volume);
}

void LocalAudioManager::SetSystemAudioLoopbackVolume(unsigned volume) {
  LOG(INFO) << kLogPrefix << "Set system loopback volume: " << volume;
  GetStream()->SetSystemLoopbackVolume(static_cast<int>(volume));
}

void LocalAudioManager::StartSystemAudioLoopback() {
  GetStream()->PublishSystemLoopback(GetQualityParams());
  Publish(kPublishLoopback);
  // The device gets a raw stream pointer, which StopSystemAudioLoopback or DestroyStreamIfNeeded
  // takes back.
  if (audio::AudioDevice* device = engine_->GetDevice())
    device->AddLoopbackObserver(stream_.get());
}

void LocalAudioManager::StopSystemAudioLoopback() {
  GetStream()->UnPublishSystemLoopback();
  Unpublish(kPublishLoopback);
  if (audio::AudioDevice* device = engine_->GetDevice())
    device->RemoveLoopbackObserver(stream_.get());
}

void LocalAudioManager::SetBgmPublishDelay(int delay_ms) {
  GetStream()->SetBgmPublishDelay(delay_ms);
}

void LocalAudioManager::AddTrack(
    const scoped_refptr<audio::AudioTrack>& track) {
  GetStream()->AddExternalTrack(track);
}

void LocalAudioManager::RemoveTrack(
    const scoped_refptr<audio::AudioTrack>& track) {
  GetStream()->RemoveExternalTrack(track);
}

void LocalAudioManager::AddLocalAudioObserver(
    audio::LocalAudioStreamInterface::Observer* o) {
  GetStream()->AddObserver(o);
}

void LocalAudioManager::RemoveLocalAudioObserver(
    audio::LocalAudioStreamInterface::Observer* o) {
  GetStream()->RemoveObserver(o);
}

int LocalAudioManager::GetVolumeLevel() {
  return GetStream()->GetVolumeLevel();
}

int LocalAudioManager::GetVadValue() {
  // Unlike the other getters this one does not create a stream; without one it reports 0.
  return stream_ ? stream_->GetVadValue() : 0;
}

void LocalAudioManager::EnableAudioSpectrumCalculate(bool enable) {
  GetStream()->EnableAudioSpectrumCalculate(enable);
}

std::span<const float> LocalAudioManager::GetAudioSpectrumData() {
  return GetStream()->GetAudioSpectrumData();
}

void LocalAudioManager::SetLocalAudioStreamDataCallback(
    audio::LocalAudioStreamDataCallback* callback) {
  GetStream()->SetLocalProcessedDataCallback(callback);
}

bool LocalAudioManager::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return GetStream()->SetLocalProcessedDataCallbackFormat(format);
}

void LocalAudioManager::SetAudioQualityByScene(audio::AppScene scene) {
  LOG(INFO) << kLogPrefix
            << "set audio quality by scene: " << audio::AppSceneToString(scene);
  // Nothing is applied here directly. If the manager's values change, they come back through the
  // On...Changed callbacks below; the other quality setters work the same way.
  quality_manager_->SetParamsByScene(scene);
}

void LocalAudioManager::SetAudioQualityByQuality(audio::AudioQuality quality) {
  LOG(INFO) << kLogPrefix << "set audio quality by type: "
            << audio::AudioQualityToString(quality);
  quality_manager_->SetParamsByQuality(quality);
}

void LocalAudioManager::SetAudioQualityByCustom(
    const audio::AudioQualityParams& params) {
  quality_manager_->SetParamsByCustom(params);
}

void LocalAudioManager::SetSystemVolumeType(
    audio::AudioDeviceSystemVolumeType type) {
  quality_manager_->SetSystemVolumeType(type);
}

audio::AudioQualityParams LocalAudioManager::GetQualityParams() const {
  return quality_manager_->GetQualityParams();
}

void LocalAudioManager::RunOnOwner(mav_base::OnceClosure task) {
  // Inline execution means the effect is complete when the call returns; from any other sequence
  // it happens later, so tasks must not assume the state that held when they were posted.
  if (!owner_ || owner_->RunsTasksInCurrentSequence()) {
    std::move(task).Run();
    return;
  }
  owner_->PostTask(FROM_HERE, std::move(task));
}

void LocalAudioManager::OnFirstBgmStarted() {
  RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoBgmStart, weak_this_));
  LOG(INFO) << kLogPrefix << "BGM start.";
}

void LocalAudioManager::OnAllBgmStopped() {
  RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoBgmStop, weak_this_));
  LOG(INFO) << kLogPrefix << "BGM stop.";
}

// Runs on the owner's sequence because publish_bits_ is changed without a lock.
void LocalAudioManager::DoBgmStart() {
  GetStream()->PublishBgm(GetQualityParams());
  Publish(kPublishBgm);
}

void LocalAudioManager::DoBgmStop() {
  GetStream()->UnpublishBgm();
  Unpublish(kPublishBgm);
}

void LocalAudioManager::OnSystemVolumeTypeChanged(
    audio::AudioDeviceSystemVolumeType type) {
  // Goes straight to the device on the caller's thread, unlike the bitrate and metadata changes,
  // and is dropped if the engine has no device.
  if (audio::AudioDevice* device = engine_->GetDevice())
    device->SetSystemVolumeType(type);
}

void LocalAudioManager::OnEncodeBitrateChanged(int bitrate) {
  RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoAudioEncodeBitrate,
                                weak_this_, bitrate));
}

void LocalAudioManager::OnAudioMetadataChanged(int /*sample_rate*/,
                                               int /*channels*/) {
  // The arguments are ignored because DoAudioMetadataChanged reads the full parameter set when it
  // runs, so a delayed task applies the newest values.
  RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoAudioMetadataChanged,
                                weak_this_));
}

void LocalAudioManager::DoAudioEncodeBitrate(int bitrate) {
  // Without a channel the change can be skipped: SetNetworkChannel sends the full parameters,
  // bitrate included, once one arrives.
  if (scoped_refptr<::vexa::LocalChannel> held = channel())
    held->SetAudioEncodeBitrate(bitrate);
}

void LocalAudioManager::DoAudioMetadataChanged() {
  const audio::AudioQualityParams params = GetQualityParams();
  GetStream()->SetAudioQualityParams(params);
  SetAudioEncodeParamsToNetwork(params);
}

void LocalAudioManager::DoCaptureFirstAudioFrame() {
  // Checked when the task runs, not when the frame arrived, so a stop in between suppresses the
  // notice.
  if (!(started_ || custom_capture_enabled_) || !dispatcher_ || !client_)
    return;
  // The closure holds its own shared reference, so the client outlives this manager if the
  // dispatch is still pending.
  dispatcher_->DispatchAsync(FROM_HERE,
                             mav_base::BindOnce(
                                 [](std::shared_ptr<PipelineClient> client) {
                                   client->OnCaptureFirstLocalAudioFrame();
                                 },
                                 client_));
}

void LocalAudioManager::DoHowlingEventNotify() {
  if (!dispatcher_ || !client_)
    return;
  dispatcher_->DispatchAsync(
      FROM_HERE, mav_base::BindOnce(
                     [](std::shared_ptr<PipelineClient> client) {
                       client->OnWarning(kHowlingWarning, "howling detected",
                                         mav_base::Value());
                     },
                     client_));
}

size_t LocalAudioManager::queued_packets() {
  mav_base::AutoLock lock(lock_);
  return queue_.size();
}

void LocalAudioManager::OnLocalAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  if (!frame)
    return;
  // Allocates nothing per frame once warm: the packet comes from the pool
  // of packet objects, and the frame is the capture chain's copy for this
  // stream, so its PCM buffer (pooled by the chain) becomes the packet's
  // payload without a copy; both go back to their pools wherever the
  // channel lets go of them. Only the queue's growth while no channel
  // exists and the posted notices (the first frame, a howling frame)
  // allocate.
  std::unique_ptr<audio::AudioPacket> packet = audio::AudioPacket::MakePooled();
  packet->metadata.codec_format = frame->GetAudioFrameFormat();
  packet->metadata.sample_rate = frame->GetSampleRate();
  packet->metadata.channels = frame->GetChannels();
  packet->metadata.frame_length_ms =
      static_cast<int32_t>(frame->GetFrameSizeInMs());
  packet->timestamp = frame->GetTimestampInMs();
  packet->timestamp_for_local_delay = frame->GetTimestampForLocalDelay();
  packet->energy = frame->GetEnergy();
  packet->muted = frame->IsMuted();
  packet->spatial_position = frame->Get3DSpatialPosition();
  packet->extra_data = std::move(frame->MoveExtraData());
  // Moved out last; after this only the howling value is still read from the frame.
  packet->payload = std::move(frame->MoveData());
  if (packet->muted)
    ++muted_frames_;

  std::array<std::unique_ptr<audio::AudioPacket>, kSendBatch> batch;
  scoped_refptr<::vexa::LocalChannel> held;
  bool report_first = false;
  {
    mav_base::AutoLock lock(lock_);
    // In this mode either the frame's own mute flag or the manager's is enough to discard the
    // frame and everything queued: with 5 packets waiting, dropped_frames_ grows by 6. Returning
    // here leaves first_frame_reported_ unset, so the first frame that gets past this check is the
    // one reported.
    if ((packet->muted || muted_) && mute_mode_ == kMuteModeDropAtManager) {
      dropped_frames_ += queue_.size() + 1;
      queue_.clear();
      return;
    }
    if (!first_frame_reported_) {
      first_frame_reported_ = true;
      report_first = true;
    }
    held = channel_;
    if (!held) {
      // Removes at most one packet per frame added, and only when the new one is more than
      // kQueueWindowMs later than the oldest. With steady timestamps the queue spans about that
      // window; after a jump its length holds instead of shrinking.
      if (!queue_.empty() &&
          packet->timestamp > queue_.front()->timestamp + kQueueWindowMs) {
        queue_.pop_front();
        ++dropped_frames_;
      }
      // The packet is given away only when there is no channel, so the sending branch below still
      // owns it.
      queue_.push_back(std::move(packet));
    }
  }
  if (held) {
    // Oldest first, ahead of the new packet, the lock taken per batch.
    while (true) {
      size_t n = 0;
      {
        // The lock covers only the moves out of the queue, not SendFrame, so control calls do not
        // wait for the channel. 70 queued packets leave as 32, 32 and 6, and a fourth, empty pass
        // ends the loop.
        mav_base::AutoLock lock(lock_);
        while (n < kSendBatch && !queue_.empty()) {
          batch[n++] = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (n == 0)
        break;
      for (size_t i = 0; i < n; ++i)
        held->SendFrame(std::move(batch[i]));
      sent_frames_ += n;
    }
    held->SendFrame(std::move(packet));
    ++sent_frames_;
  }
  // Done outside the lock because RunOnOwner may run the task inline. A frame that was merely
  // queued counts too, so the notice does not wait for a channel.
  if (report_first) {
    RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoCaptureFirstAudioFrame,
                                  weak_this_));
  }
  // Tested on each frame that was not dropped, so howling over 10 such frames posts 10 notices.
  if (frame->GetHowlingValue() == 1) {
    RunOnOwner(mav_base::BindOnce(&LocalAudioManager::DoHowlingEventNotify,
                                  weak_this_));
  }
}

}  // namespace vexa
}  // namespace mavel
