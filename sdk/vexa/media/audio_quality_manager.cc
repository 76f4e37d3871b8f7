/*
 * Merges audio settings from several sources into one set, where each field remembers the priority
 * that last claimed it. Scene and quality presets are expanded into full parameters and then take
 * the same path as custom and cloud ones, field by field; a changed sample rate or channel count
 * also brings a bitrate from a table. The client hears synchronously of changes to bitrate, volume
 * type, and sample rate or channels. No lock is taken here, so callers must not run these methods
 * at the same time.
 */
#include "sdk/vexa/media/audio_quality_manager.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

// The volume type is tested against this marker instead of zero, and so does not go through
// ApplyField.
constexpr int32_t kVolumeTypeNotGiven = kSystemVolumeTypeInvalid;

// The common rule of one field: a given value (non-zero) of at least the
// stored priority takes the priority; true when the value changed.
bool ApplyField(int32_t given,
                int32_t priority,
                AudioQualityManager::PriorityValue* field) {
  // Equal priority passes, so the latest call of one source wins. The priority is claimed even
  // when the value stays the same, which keeps weaker sources from changing it afterwards.
  if (given == 0 || priority < field->priority)
    return false;
  field->priority = priority;
  if (field->value == given)
    return false;
  field->value = given;
  return true;
}

}  // namespace

// static
AudioQualityParams AudioQualityManager::NotGiven() {
  // The starting point for a partial set: fields left like this keep their stored value and
  // priority when applied.
  AudioQualityParams params;
  params.sample_rate = 0;
  params.channels = 0;
  params.bitrate = 0;
  params.encode_mode = 0;
  params.bitrate_mode = 0;
  params.system_volume_type = kVolumeTypeNotGiven;
  params.audio_quality = 0;
  return params;
}

// static
std::string AudioQualityManager::ToDebugString(
    const AudioQualityParams& params) {
  return "sample_rate=" + std::to_string(params.sample_rate) +
         " channels=" + std::to_string(params.channels) +
         " bitrate=" + std::to_string(params.bitrate) +
         " encode_mode=" + std::to_string(params.encode_mode) +
         " bitrate_mode=" + std::to_string(params.bitrate_mode) +
         " volume_type=" + std::to_string(params.system_volume_type) +
         " quality=" + std::to_string(params.audio_quality);
}

AudioQualityManager::AudioQualityManager() = default;
AudioQualityManager::~AudioQualityManager() = default;

// Null turns the callbacks off. A new client is not told the current values; it can read them with
// GetQualityParams.
void AudioQualityManager::SetClient(Client* client) {
  client_ = client;
}

// The two call scenes get the speech preset and every other scene the default one; music is chosen
// only through SetParamsByQuality.
void AudioQualityManager::SetParamsByScene(AppScene scene) {
  const bool speech =
      scene == kAppSceneVideoCall || scene == kAppSceneAudioCall;
  SetAudioQualityInternal(speech ? kAudioQualitySpeech : kAudioQualityDefault,
                          kPriorityScene);
}

void AudioQualityManager::SetParamsByQuality(AudioQuality quality) {
  SetAudioQualityInternal(quality, kPriorityQuality);
}

// Disabling does nothing: the media type and its priority remain until Reset or a source of at
// least that priority replaces them.
void AudioQualityManager::Notify3DSpatialEnabled(bool enabled) {
  if (enabled)
    SetSystemVolumeTypeInternal(kSystemVolumeTypeMedia, kPrioritySpatial);
}

void AudioQualityManager::SetSystemVolumeType(
    AudioDeviceSystemVolumeType type) {
  SetSystemVolumeTypeInternal(type, kPriorityDevice);
}

void AudioQualityManager::SetParamsByCustom(const AudioQualityParams& params) {
  SetAudioQualityInternal(params, kPriorityCustom);
}

void AudioQualityManager::SetParamsByCloud(const AudioQualityParams& params) {
  SetAudioQualityInternal(params, kPriorityCloud);
}

AudioQualityParams AudioQualityManager::GetQualityParams() const {
  AudioQualityParams params;
  params.sample_rate = params_.sample_rate.value;
  params.channels = params_.channels.value;
  params.bitrate = params_.bitrate.value;
  params.encode_mode = params_.encode_mode.value;
  params.bitrate_mode = params_.bitrate_mode.value;
  params.system_volume_type = params_.system_volume_type.value;
  params.audio_quality = params_.quality.value;
  return params;
}

// static
AudioDeviceSystemVolumeType AudioQualityManager::GetSystemVolumeType(
    int index) {
  switch (index) {
    case 1:
      return kSystemVolumeTypeVoip;
    case 2:
      return kSystemVolumeTypeMedia;
    case 3:
    case 4:
      return kSystemVolumeTypeAuto;
    default:
      return kSystemVolumeTypeInvalid;
  }
}

// The old type is read before the fields are replaced, since it decides whether the client is
// told. Clearing the priorities lets any source set the fields again.
void AudioQualityManager::Reset() {
  const int32_t type = params_.system_volume_type.value;
  params_ = AudioQualityPriorityParams();
  if (type != kSystemVolumeTypeAuto && client_)
    client_->OnSystemVolumeTypeChanged(kSystemVolumeTypeAuto);
}

// static
int32_t AudioQualityManager::GenEncodeBitRateInternal(int32_t sample_rate,
                                                      int32_t channels) {
  if (sample_rate == 16000 && channels == 1)
    return 16384;
  if (sample_rate == 48000 && channels == 2)
    return 131072;
  return 51200;
}

void AudioQualityManager::SetAudioQualityInternal(AudioQuality quality,
                                                  int32_t priority) {
  if (quality == kAudioQualityUnknown)
    return;
  // The presets leave both mode fields as not given, so choosing a quality does not disturb modes
  // set by another source.
  AudioQualityParams params = NotGiven();
  params.audio_quality = quality;
  switch (quality) {
    case kAudioQualitySpeech:
      params.sample_rate = 16000;
      params.channels = 1;
      params.system_volume_type = kSystemVolumeTypeVoip;
      break;
    case kAudioQualityMusic:
      params.sample_rate = 48000;
      params.channels = 2;
      params.system_volume_type = kSystemVolumeTypeMedia;
      break;
    default:
      params.sample_rate = 48000;
      params.channels = 1;
      params.system_volume_type = kSystemVolumeTypeAuto;
      break;
  }
  params.bitrate =
      GenEncodeBitRateInternal(params.sample_rate, params.channels);
  LOG(INFO) << "AudioQualityManager: quality " << AudioQualityToString(quality)
            << " priority " << priority;
  SetAudioQualityInternal(params, priority);
}

void AudioQualityManager::SetAudioQualityInternal(const AudioQualityParams& p,
                                                  int32_t priority) {
  bool metadata_changed =
      ApplyField(p.sample_rate, priority, &params_.sample_rate);
  // ApplyField stands before the || on purpose: the other way round, a changed sample rate would
  // skip the call and the new channel count would be lost.
  metadata_changed =
      ApplyField(p.channels, priority, &params_.channels) || metadata_changed;
  bool bitrate_changed = false;
  // The table bitrate goes in first, unless a stronger source already holds the field, and an
  // explicit bitrate of sufficient priority then replaces it. Going from 16000 Hz mono to 48000 Hz
  // stereo without a bitrate gives 131072; with 64000 given as well, 64000 is the final value.
  if (metadata_changed && params_.bitrate.priority <= kPriorityBitrateTable) {
    const int32_t table = GenEncodeBitRateInternal(p.sample_rate, p.channels);
    params_.bitrate.priority = kPriorityBitrateTable;
    if (params_.bitrate.value != table) {
      params_.bitrate.value = table;
      bitrate_changed = true;
    }
  }
  bitrate_changed =
      ApplyField(p.bitrate, priority, &params_.bitrate) || bitrate_changed;
  // Told once, after both steps, so a table value that was replaced at once is not reported.
  // Sample rate and channels are already stored, but the modes, volume type and quality are not
  // yet.
  if (bitrate_changed && client_)
    client_->OnEncodeBitrateChanged(params_.bitrate.value);
  ApplyField(p.encode_mode, priority, &params_.encode_mode);
  ApplyField(p.bitrate_mode, priority, &params_.bitrate_mode);
  if (p.system_volume_type != kVolumeTypeNotGiven)
    SetSystemVolumeTypeInternal(p.system_volume_type, priority);
  ApplyField(p.audio_quality, priority, &params_.quality);
  // Comes last, so a client that calls GetQualityParams from here sees all fields of this call
  // settled.
  if (metadata_changed && client_) {
    client_->OnAudioMetadataChanged(params_.sample_rate.value,
                                    params_.channels.value);
  }
}

// Follows the rule of ApplyField without its zero test: equal priority wins, the priority is
// claimed even for the same type, and only a real change reaches the client.
void AudioQualityManager::SetSystemVolumeTypeInternal(int32_t type,
                                                      int32_t priority) {
  if (priority < params_.system_volume_type.priority)
    return;
  params_.system_volume_type.priority = priority;
  if (params_.system_volume_type.value == type)
    return;
  params_.system_volume_type.value = type;
  if (client_) {
    client_->OnSystemVolumeTypeChanged(
        static_cast<AudioDeviceSystemVolumeType>(type));
  }
}

}  // namespace audio
}  // namespace mavel
