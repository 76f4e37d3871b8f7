#include "sdk/vexa/experimental_api_invoker.h"

#include <stdint.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/logging.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/experimental_command_target.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/media/local_video_manager.h"

namespace mavel {
namespace vexa {

namespace {

using mav_base::Value;

constexpr char kApiName[] = "CallExperimentalApi";

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Each request's line is its record: no rate control drops one.
mav_logging::LogConfig ApiLineConfig() {
  mav_logging::LogConfig config;
  config.enabled = false;
  return config;
}

// The request as a JSON object; absent for any other text.
mav_base::Optional<Value> ParseRequest(const std::string& json) {
  mav_base::Optional<Value> value = mav_base::JSONReader::Read(json);
  if (!value || !value->is_dict())
    return mav_base::nullopt;
  return value;
}

}  // namespace

// --- tables --------------------------------------------------------------

const std::vector<std::pair<ExperimentalApiInvoker::CommandInfo,
                            ExperimentalApiInvoker::Handler>>&
ExperimentalApiInvoker::Table() {
  using I = ExperimentalApiInvoker;
  static const auto* const table = new std::vector<
      std::pair<CommandInfo, Handler>>{
      {{"exitRoomWhenTerminate", false}, &I::SetExitRoomWhenTerminate},
      {{"SetAudioCacheParams", false}, &I::SetAudioCacheParams},
      {{"sendJsonCMD", false}, &I::SendJsonCMD},
      {{"setAudioQualityEx", true}, &I::SetAudioQualityEx},
      {{"enableAudioAEC", true}, &I::SetAudioAECEnabled},
      {{"enableAudioANS", true}, &I::SetAudioANSEnabled},
      {{"enableAudioAGC", true}, &I::SetAudioAGCEnabled},
      {{"enableExternalAudioReference", false},
       &I::SetExternalAudioReferenceEnabled},
      {{"appendExternalReferencePCM", false}, &I::AppendExternalReferencePCM},
      {{"enableBlackStream", true}, &I::SetBlackStreamEnabled},
      {{"setVideoEncodeParamEx", true}, &I::SetVideoEncodeParamEx},
      {{"setDecoderStrategy", true}, &I::SetDecoderStrategy},
      {{"enableBackgroundDecoding", false}, &I::SetBackgroundDecodingEnabled},
      {{"setExposureTargetBias", true}, &I::SetExposureTargetBias},
      {{"setCaptureResolution", true}, &I::SetCaptureResolution},
      {{"setMediaCodecConfig", true}, &I::SetMediaCodecConfig},
      {{"setScreenCaptureCropRect", true}, &I::SetScreenCaptureCropRect},
      {{"enableHevcEncode", false}, &I::SetHEVCEnabled},
      {{"setPreferLocalIPStack", false}, &I::SetPreferLocalIPStack},
      {{"setNetEnv", false}, &I::SetNetEnv},
      {{"setPerformanceMode", true}, &I::SetPerformanceMode},
      {{"setLogUploadMode", false}, &I::SetLogUploadMode},
      {{"checkDuplicateEnterRoom", true}, &I::SetCheckDuplicateEnterRoom},
      {{"reportOnlineLog", false}, &I::ReportOnlineLog},
      {{"addCustomMonitorEvent", false}, &I::AddCustomMonitorEvent},
      {{"setSEIPayloadType", false}, &I::SetSeiPayloadType},
      {{"setLocalAudioMuteMode", true}, &I::SetLocalAudioMuteMode},
      {{"setFramework", false}, &I::SetFramework},
      {{"setRoomType", false}, &I::SetRoomType},
      {{"setEncodedDataProcessingListener", true},
       &I::SetEncodedDataProcessingListener},
      {{"setAudioCacheType", false}, &I::SetAudioCacheType},
      {{"enableChorus", false}, &I::SetChorusEnable},
      {{"setLowLatencyModeEnabled", false}, &I::SetLowLatencyModeEnabled},
      {{"setAudioDeviceCaptureParams", false}, &I::SetAudioDeviceCaptureParams},
      {{"setQosAppScene", true}, &I::SetQosAppScene},
      {{"disconnectOtherRoom", true}, &I::DisconnectOtherRoom},
      {{"updatePrivateMapKey", false}, &I::UpdatePrivateMapKey},
      {{"updateROIConfig", false}, &I::UpdateRoiConfig},
      {{"setStereoCaptureStrategy", true}, &I::SetStereoCaptureStrategy},
      {{"setCustom3aImplement", true}, &I::SetCustom3aImplement},
      {{"startRecordAudioMessage", false}, &I::StartRecordAudioMessage},
      {{"stopRecordAudioMessage", false}, &I::StopRecordAudioMessage},
      {{"setScreenCaptureAutoRotateEnabled", true},
       &I::SetScreenCaptureAutoRotateEnabled},
      {{"cameraPreviewOrientation", false}, &I::SetCameraPreviewOrientation},
      {{"preloadMusic", true}, &I::PreloadMusic},
      {{"setAudioPacketExtraDataListener", false},
       &I::SetAudioPacketExtraDataListener},
      {{"keepCapturingAfterExiting", false}, &I::KeepCapturingAfterExiting},
      {{"enableHowlingDetect", false}, &I::EnableHowlingDetect},
      {{"enableHowlingSuppression", false}, &I::EnableHowlingSuppression},
      {{"setMixStreamSeiMode", false}, &I::SetMixStreamSeiMode},
      {{"enableBluetoothA2DP", true}, &I::SetBluetoothA2DPEnabled},
      {{"setMixExternalAudioDelay", false}, &I::SetMixExternalAudioDelay},
      {{"setViewBackgroundColor", false}, &I::SetViewBackgroundColor},
      {{"enableAIDenoise", false}, &I::SetAIDenoiseEnabled},
      {{"setCustomRenderMode", true}, &I::SetCustomRenderMode},
      {{"set3DSpatialAttenuationCurve", false},
       &I::Set3DSpatialAttenuationCurve},
      {{"setFixedTransportProtocol", false}, &I::SetFixedTransportProtocol},
      {{"setBgmPublishDelay", false}, &I::SetBgmPublishDelay},
      {{"WendixLog", false}, &I::PrintWendixLog},
      {{"setWindowCaptureStrategy", false}, &I::SetWindowCaptureStrategy},
      {{"setCameraAPIType", false}, &I::SetCameraAPIType},
      {{"setMusicActiveSoundChannel", false}, &I::SetMusicActiveSoundChannel},
      {{"setAppDisplayRotation", false}, &I::SetAppDisplayRotation},
  };
  return *table;
}

const ExperimentalApiInvoker::Entry* ExperimentalApiInvoker::FindEntry(
    const std::string& name) {
  static const auto* const map = [] {
    auto* built = new std::map<std::string, Entry>;
    for (const auto& [info, handler] : Table())
      built->emplace(info.name, Entry{handler, info.upload});
    return built;
  }();
  auto it = map->find(name);
  return it == map->end() ? nullptr : &it->second;
}

const std::vector<ExperimentalApiInvoker::CommandInfo>&
ExperimentalApiInvoker::CommandsWithoutResult() {
  static const auto* const list = [] {
    auto* built = new std::vector<CommandInfo>;
    for (const auto& entry : Table())
      built->push_back(entry.first);
    return built;
  }();
  return *list;
}

std::vector<std::string> ExperimentalApiInvoker::CommandsWithResult() {
  return {"getEchoDelayInMS"};
}

const std::vector<std::string>& ExperimentalApiInvoker::SensitiveCommands() {
  static const auto* const list = new std::vector<std::string>{
      "updatePrivateMapKey", "disconnectOtherRoom", "startRecordAudioMessage"};
  return *list;
}

const std::vector<std::string>&
ExperimentalApiInvoker::NoThreadSwitchCommands() {
  static const auto* const list = new std::vector<std::string>{
      "setEncodedDataProcessingListener", "setAudioPacketExtraDataListener",
      "WendixLog", "getEchoDelayInMS", "appendExternalReferencePCM"};
  return *list;
}

const std::vector<std::string>& ExperimentalApiInvoker::NoLogCommands() {
  static const auto* const list = new std::vector<std::string>{
      "WendixLog", "updateROIConfig", "appendExternalReferencePCM"};
  return *list;
}

// --- construction --------------------------------------------------------

ExperimentalApiInvoker::ExperimentalApiInvoker(
    audio::AudioEngine* audio_engine,
    scoped_refptr<LocalVideoManager> local_video,
    std::shared_ptr<LocalRecordingWrapper> recording,
    Pipeline* pipeline,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : target_(std::make_unique<PipelineCommandTarget>(audio_engine,
                                                      std::move(local_video),
                                                      std::move(recording),
                                                      pipeline,
                                                      std::move(logger))),
      pipeline_target_(static_cast<PipelineCommandTarget*>(target_.get())),
      runner_(std::move(runner)) {}

ExperimentalApiInvoker::ExperimentalApiInvoker(
    std::unique_ptr<ExperimentalCommandTarget> target,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : target_(std::move(target)),
      pipeline_target_(nullptr),
      runner_(std::move(runner)) {}

ExperimentalApiInvoker::~ExperimentalApiInvoker() = default;

void ExperimentalApiInvoker::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  if (pipeline_target_)
    pipeline_target_->set_engine(std::move(engine));
}

void ExperimentalApiInvoker::SetRemoteVideoManager(
    RemoteVideoManager* remote_video) {
  if (pipeline_target_)
    pipeline_target_->set_remote_video(remote_video);
}

void ExperimentalApiInvoker::SetLocalAudioManager(
    LocalAudioManager* local_audio) {
  if (pipeline_target_)
    pipeline_target_->set_local_audio(local_audio);
}

void ExperimentalApiInvoker::SetAudioCustomTrack(AudioCustomTrack* track) {
  if (pipeline_target_)
    pipeline_target_->set_custom_track(track);
}

// --- request handling ----------------------------------------------------

bool ExperimentalApiInvoker::NeedExecuteWithoutThreadSwitch(
    const std::string& json) {
  mav_base::Optional<Value> request = ParseRequest(json);
  if (!request)
    return false;
  const std::string* api = request->FindStringKey("api");
  return api && Contains(NoThreadSwitchCommands(), *api);
}

void ExperimentalApiInvoker::AddLog(scoped_refptr<OnlineLogger> logger,
                                    const std::string& json) {
  const std::string head = std::string("vexa_api: ") + kApiName + " [";
  mav_base::Optional<Value> request = ParseRequest(json);
  if (!request) {
    // The text may hold anything, keys among it: its length only.
    LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger, __func__,
               false, nullptr, ApiLineConfig())
            .stream()
        << head << "msg:invalid json|json_length:" << json.size() << "]";
    return;
  }
  const std::string* api = request->FindStringKey("api");
  if (!api)
    return;
  if (Contains(NoLogCommands(), *api) || Contains(CommandsWithResult(), *api))
    return;
  if (const Entry* entry = FindEntry(*api)) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger, __func__,
               entry->upload, nullptr, ApiLineConfig())
            .stream()
        << head << "msg:ok|"
        << (Contains(SensitiveCommands(), *api) ? "api:" + *api
                                                : "json:" + json)
        << "]";
    return;
  }
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger, __func__, false,
             nullptr, ApiLineConfig())
          .stream()
      << head << "msg:illegal api|api:" << *api << "]";
}

std::string ExperimentalApiInvoker::CallAPI(const std::string& json) {
  mav_base::Optional<Value> request = ParseRequest(json);
  if (!request)
    return {};
  const std::string* api = request->FindStringKey("api");
  if (!api)
    return {};
  if (const Entry* entry = FindEntry(*api)) {
    if (Value* params = request->FindDictKey("params"))
      (this->*entry->handler)(std::move(*params));
    return {};
  }
  if (*api == "getEchoDelayInMS")
    return GetEchoDelayInMS();
  return {};
}

mav_base::Optional<bool> ExperimentalApiInvoker::IsEnable(const Value* params) {
  if (!params || !params->is_dict())
    return mav_base::nullopt;
  const Value* enable = params->FindKey("enable");
  if (!enable)
    return mav_base::nullopt;
  if (enable->is_bool())
    return enable->GetBool();
  if (enable->is_int())
    return enable->GetInt() != 0;
  return mav_base::nullopt;
}

mav_base::Optional<double> ExperimentalApiInvoker::GetDouble(
    const Value* params,
    const std::string& key) {
  if (!params || !params->is_dict())
    return mav_base::nullopt;
  const Value* member = params->FindKey(key);
  if (!member)
    return mav_base::nullopt;
  if (member->is_int())
    return static_cast<double>(member->GetInt());
  if (member->is_float())
    return static_cast<double>(member->GetFloat());
  if (member->is_double())
    return member->GetDouble();
  return mav_base::nullopt;
}

}  // namespace vexa
}  // namespace mavel
