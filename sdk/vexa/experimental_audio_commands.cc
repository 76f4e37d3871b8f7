#include "sdk/vexa/experimental_api_invoker.h"

#include <stdint.h>

#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "sdk/vexa/experimental_command_target.h"

namespace mavel {
namespace vexa {

using mav_base::Value;

namespace {

const char* AudioPlayTypeName(int type) {
  switch (type) {
    case 0:
      return "Normal";
    case 1:
      return "LowDelay";
    default:
      return "";
  }
}

::vexa::CacheParams MakeCacheParams(int min_cache, int max_cache) {
  ::vexa::CacheParams params;
  params.min_cache = min_cache;
  params.max_cache = max_cache;
  params.third_cache = 200;
  params.fourth_cache = 500;
  params.chorus = false;
  params.chorus_jitter_limit = 40;
  return params;
}

}  // namespace

void ExperimentalApiInvoker::SetAudioQualityEx(Value params) {
  audio::AudioQualityParams quality;
  quality.sample_rate = params.FindIntKey("sampleRate").value_or(0);
  quality.channels = params.FindIntKey("channel").value_or(0);
  quality.bitrate = params.FindIntKey("bitrate").value_or(0) * 1024;
  quality.encode_mode = params.FindIntKey("encodeMode").value_or(0);
  quality.bitrate_mode = params.FindIntKey("bitrateMode").value_or(0);
  quality.system_volume_type =
      params.FindIntKey("systemVolumeType").value_or(-1);
  quality.audio_quality = 0;
  target_->SetAudioQualityByCustom(quality);
}

mav_base::Optional<int> ExperimentalApiInvoker::Get3aLevel(
    const Value& params,
    const char* command) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << command << "[lack parameter or illegal type]: enable.";
    return mav_base::nullopt;
  }
  if (!*enable)
    return 0;
  return params.FindIntKey("level").value_or(100);
}

void ExperimentalApiInvoker::SetAudioAECEnabled(Value params) {
  if (mav_base::Optional<int> level = Get3aLevel(params, "enableAudioAEC"))
    target_->SetAecLevel(*level);
}

void ExperimentalApiInvoker::SetAudioANSEnabled(Value params) {
  if (mav_base::Optional<int> level = Get3aLevel(params, "enableAudioANS"))
    target_->SetAnsLevel(*level);
}

void ExperimentalApiInvoker::SetAudioAGCEnabled(Value params) {
  if (mav_base::Optional<int> level = Get3aLevel(params, "enableAudioAGC"))
    target_->SetAgcLevel(*level);
}

void ExperimentalApiInvoker::SetAIDenoiseEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetAIDenoiseEnabled: get enable failed.";
    return;
  }
  target_->SetAIDenoiseEnabled(*enable);
}

void ExperimentalApiInvoker::SetExternalAudioReferenceEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR)
        << "enableExternalAudioReference[lack parameter or illegal type]: "
           "enable.";
    return;
  }
  target_->SetExternalAudioReferenceEnabled(*enable);
}

void ExperimentalApiInvoker::AppendExternalReferencePCM(Value params) {
  mav_base::Optional<int> sample_rate = params.FindIntKey("sample_rate");
  mav_base::Optional<int> channels = params.FindIntKey("channel");
  mav_base::Optional<int> size = params.FindIntKey("pcm_buffer_size");
  // Only the 64-bit form can hold an address; a smaller number is no buffer.
  const Value* point = params.FindKey("pcm_buffer_point");
  if (!sample_rate || !channels || !size || !point || !point->is_int64())
    return;
  const void* data =
      reinterpret_cast<const void*>(static_cast<intptr_t>(point->GetInt64()));
  target_->AppendExternalAudioReferencePCM(data, *size, *sample_rate,
                                           *channels);
}

std::string ExperimentalApiInvoker::GetEchoDelayInMS() {
  return std::to_string(target_->GetEchoDelayInMS());
}

void ExperimentalApiInvoker::SetCustom3aImplement(Value params) {
  static const char* const kNames[] = {
      "Audio3aStrategyCreator", "Audio3aStrategyDestroyer",
      "Audio3aProcessorCreator", "Audio3aProcessorDestroyer"};
  int64_t address[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const Value* member = params.FindKey(kNames[i]);
    if (!member)
      continue;
    if (!member->is_int() && !member->is_int64()) {
      LOG(WARNING) << "setCustom3aImplement[illegal type]: " << kNames[i];
      return;
    }
    address[i] = member->GetInt64();
  }
  const int64_t strategy_creator = address[0];
  const int64_t strategy_destroyer = address[1];
  const int64_t processor_creator = address[2];
  const int64_t processor_destroyer = address[3];
  const bool processor_set = processor_creator != 0 || processor_destroyer != 0;
  const bool strategy_set = strategy_creator != 0 || strategy_destroyer != 0;
  const bool strategy_incomplete =
      strategy_creator == 0 || strategy_destroyer == 0;
  const bool processor_incomplete =
      processor_creator == 0 || processor_destroyer == 0;
  if (processor_set && strategy_set && strategy_incomplete &&
      processor_incomplete) {
    LOG(WARNING) << "setCustom3aImplement[illegal value]: invalid params";
    return;
  }
  target_->SetDspCustomImplement(strategy_creator, strategy_destroyer);
  target_->SetProcessorCustomImplement(processor_creator, processor_destroyer);
}

void ExperimentalApiInvoker::EnableHowlingDetect(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "EnableHowlingDetect: get enable failed.";
    return;
  }
  target_->EnableHowlingDetect(*enable);
}

void ExperimentalApiInvoker::EnableHowlingSuppression(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "EnableHowlingSuppression: get enable failed.";
    return;
  }
  target_->EnableHowlingSuppression(*enable);
}

void ExperimentalApiInvoker::SetChorusEnable(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetChorusEnable: get enable failed.";
    return;
  }
  target_->SetAudioEngineChorus(*enable);
  mav_base::Optional<int> source = params.FindIntKey("audioSource");
  if (!source) {
    LOG(ERROR) << "SetChorusEnable: get audioSource failed.";
    return;
  }
  ::vexa::ChorusParam chorus;
  chorus.enabled = *enable;
  chorus.value = static_cast<uint32_t>(*source);
  target_->SetChorusParam(chorus);
}

void ExperimentalApiInvoker::SetLowLatencyModeEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetLowLatencyModeEnabled: get enable failed.";
    return;
  }
  target_->SetLowLatencyModeEnabled(*enable);
}

void ExperimentalApiInvoker::SetBluetoothA2DPEnabled(Value params) {
  mav_base::Optional<bool> enable = IsEnable(&params);
  if (!enable) {
    LOG(ERROR) << "SetBluetoothA2DPEnabled: get enable failed.";
    return;
  }
  target_->SetBluetoothA2DPEnabled(*enable);
}

void ExperimentalApiInvoker::Set3DSpatialAttenuationCurve(Value params) {
  mav_base::Optional<double> ratio = GetDouble(&params, "ratio");
  if (!ratio) {
    LOG(ERROR) << "Set3DSpatialAttenuationCurve: get ratio failed.";
    return;
  }
  if (!(*ratio > static_cast<double>(-1e-5f))) {
    LOG(ERROR)
        << "Set3DSpatialAttenuationCurve: ratio value illegal, must >= 0.";
    return;
  }
  target_->SetSpatializerAttenuationCurve(static_cast<float>(*ratio));
}

void ExperimentalApiInvoker::SetLocalAudioMuteMode(Value params) {
  mav_base::Optional<int> mode = params.FindIntKey("mode");
  if (!mode) {
    LOG(ERROR) << "SetLocalAudioMuteMode : get mode failed.";
    return;
  }
  if (*mode < 0 || *mode > 2) {
    LOG(ERROR) << "SetLocalAudioMuteMode[invalid param]: mode[" << *mode << "]";
    return;
  }
  target_->SetLocalAudioMuteMode(*mode);
}

void ExperimentalApiInvoker::SetBgmPublishDelay(Value params) {
  mav_base::Optional<int> delay = params.FindIntKey("delay");
  if (!delay) {
    LOG(ERROR) << "SetBgmPublishDelay: get delay failed";
    return;
  }
  target_->SetBgmPublishDelay(*delay);
}

void ExperimentalApiInvoker::SetMixExternalAudioDelay(Value params) {
  target_->SetMixExternalAudioPublishDelay(
      params.FindIntKey("publish_delay_ms").value_or(0));
}

void ExperimentalApiInvoker::SetAudioCacheParams(Value params) {
  mav_base::Optional<int> min_cache = params.FindIntKey("min_cache_time");
  if (!min_cache) {
    LOG(ERROR) << "SetAudioCacheParams[lack parameter or illegal type]: "
                  "min_cache_time";
    return;
  }
  mav_base::Optional<int> max_cache = params.FindIntKey("max_cache_time");
  if (!max_cache) {
    LOG(ERROR) << "SetAudioCacheParams[lack parameter or illegal type]: "
                  "max_cache_time";
    return;
  }
  target_->SetCacheParams(MakeCacheParams(*min_cache, *max_cache));
}

void ExperimentalApiInvoker::SetAudioCacheType(Value params) {
  mav_base::Optional<int> type = params.FindIntKey("type");
  if (!type) {
    LOG(ERROR) << "setAudioCacheType[lack parameter or illegal type]: type";
    return;
  }
  LOG(INFO) << "SetAudioCacheType, type:" << AudioPlayTypeName(*type);
  const ServerAudioPlayConfig config = target_->GetStoredAudioPlayConfig();
  if (*type == 1) {
    target_->SetCacheParams(
        MakeCacheParams(config.min_cache_anchor, config.max_cache_anchor));
  } else {
    target_->SetCacheParams(
        MakeCacheParams(config.min_cache_audience, config.max_cache_audience));
  }
}

void ExperimentalApiInvoker::PreloadMusic(Value params) {
  mav_base::Optional<int> id = params.FindIntKey("musicId");
  if (!id) {
    LOG(WARNING) << "preloadMusic[lack parameter or illegal type]: musicId.";
    return;
  }
  const std::string* path = params.FindStringKey("path");
  if (!path) {
    LOG(WARNING) << "preloadMusic[lack parameter or illegal type]: path.";
    return;
  }
  ExperimentalMusicPreload music;
  music.id = *id;
  music.path = *path;
  music.start_time_ms = params.FindIntKey("startTimeMS").value_or(0);
  music.end_time_ms = 0;
  switch (target_->PreloadMusic(music)) {
    case ExperimentalCommandTarget::EffectResult::kNoPipeline:
      LOG(WARNING) << "preloadMusic: pipeline is nullptr.";
      break;
    case ExperimentalCommandTarget::EffectResult::kNoEffectManager:
      LOG(WARNING) << "preloadMusic: GetAudioEffectManager is nullptr.";
      break;
    case ExperimentalCommandTarget::EffectResult::kDone:
      break;
  }
}

void ExperimentalApiInvoker::SetMusicActiveSoundChannel(Value params) {
  mav_base::Optional<int> id = params.FindIntKey("musicId");
  if (!id) {
    LOG(ERROR) << "SetMusicActiveSoundChannel: get musicId failed.";
    return;
  }
  mav_base::Optional<int> channel = params.FindIntKey("activeSoundChannel");
  if (!channel) {
    LOG(ERROR) << "SetMusicActiveSoundChannel: get activeSoundChannel failed.";
    return;
  }
  switch (target_->SetMusicActiveSoundChannel(*id, *channel)) {
    case ExperimentalCommandTarget::EffectResult::kNoPipeline:
      LOG(WARNING) << "SetMusicActiveSoundChannel: pipeline is nullptr.";
      break;
    case ExperimentalCommandTarget::EffectResult::kNoEffectManager:
      LOG(WARNING)
          << "SetMusicActiveSoundChannel: GetAudioEffectManager is nullptr.";
      break;
    case ExperimentalCommandTarget::EffectResult::kDone:
      break;
  }
}

void ExperimentalApiInvoker::StartRecordAudioMessage(Value params) {
  const std::string* path = params.FindStringKey("path");
  if (!path) {
    LOG(WARNING) << "StartRecordAudioMessage[lack parameter or illegal type]:"
                 << "path.";
    return;
  }
  internal::VexaLocalRecordingParams recording;
  recording.file_path = *path;
  recording.record_type = 0;
  recording.interval = -1;
  target_->StartLocalRecording(recording);
}

void ExperimentalApiInvoker::StopRecordAudioMessage(Value params) {
  target_->StopLocalRecording();
}

void ExperimentalApiInvoker::SetAudioPacketExtraDataListener(Value params) {
  const Value* member = params.FindKey("listener");
  if (!member || !(member->is_int() || member->is_int64())) {
    LOG(ERROR) << "SetAudioPacketExtraDataListener[lack parameter or illegal "
                  "type]: listener.";
    return;
  }
  auto* listener = reinterpret_cast<IVexaAudioPacketListener*>(
      static_cast<intptr_t>(member->GetInt64()));
  bool post = false;
  bool install = false;
  {
    mav_base::AutoLock hold(listener_lock_);
    if (!listener) {
      if (packet_listener_) {
        packet_listener_->SetListener(nullptr);
        packet_listener_.reset();
      }
      post = true;
    } else if (packet_listener_) {
      packet_listener_->SetListener(listener);
    } else {
      packet_listener_ = std::make_shared<AudioPacketExtraDataListener>();
      packet_listener_->SetListener(listener);
      post = install = true;
    }
  }
  if (post && runner_) {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(
                          &ExperimentalApiInvoker::SetEngineAudioPacketListener,
                          weak_factory_.GetWeakPtr(), install));
  }
}

void ExperimentalApiInvoker::SetEngineAudioPacketListener(bool install) {
  mav_base::Optional<std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>
      listener;
  if (install) {
    mav_base::AutoLock hold(listener_lock_);
    listener =
        std::weak_ptr<::vexa::AudioPacketExtraDataInterface>(packet_listener_);
  }
  target_->SetEngineAudioPacketExtraDataListener(listener);
}

void ExperimentalApiInvoker::SetAudioDeviceCaptureParams(Value params) {}

void ExperimentalApiInvoker::SetStereoCaptureStrategy(Value params) {}

}  // namespace vexa
}  // namespace mavel
