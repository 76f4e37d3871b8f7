// ExperimentalApiInvoker: runs the room's experimental JSON commands on the
// objects of one pipeline. A request is a JSON object with a string "api"
// (the command) and an object "params"; every command but
// "getEchoDelayInMS" returns an empty text and reports nothing to its
// caller (a refused command writes a log line).
//
// Owned by the pipeline; made on the pipeline's creating thread, wired and
// used on the pipeline's runner, except the commands that run on the
// caller's thread (NeedExecuteWithoutThreadSwitch). The command tables are
// built once per process and never change.
//
// IN-PROCESS CALLERS ONLY: a few commands take native addresses as 64-bit
// integers ("setAudioPacketExtraDataListener" and
// "setEncodedDataProcessingListener" an app listener object,
// "appendExternalReferencePCM" a PCM buffer, "setCustom3aImplement" four
// creator and destroyer functions), and the engine calls or reads what they
// name. No remote configuration or network path may hand text to
// CallExperimentalAPI; only the app's own code, in this process, may.
#ifndef SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_
#define SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "sdk/vexa/media/audio_packet_extra_data_listener.h"
#include "sdk/vexa/media/encoded_data_processing_listener.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"

namespace mavel {
class OnlineLogger;
namespace audio {
class AudioEngine;
}  // namespace audio

namespace vexa {

class AudioCustomTrack;
class ExperimentalCommandTarget;
class LocalAudioManager;
class LocalRecordingWrapper;
class LocalVideoManager;
class Pipeline;
class PipelineCommandTarget;
class RemoteVideoManager;

class ExperimentalApiInvoker {
 public:
  // One command of the table without result, in the order it is built.
  struct CommandInfo {
    const char* name;
    // The command's API line also goes to the online logger.
    bool upload;
  };

  ExperimentalApiInvoker(audio::AudioEngine* audio_engine,
                         scoped_refptr<LocalVideoManager> local_video,
                         std::shared_ptr<LocalRecordingWrapper> recording,
                         Pipeline* pipeline,
                         scoped_refptr<OnlineLogger> logger,
                         scoped_refptr<mav_base::SequencedTaskRunner> runner);
  // Commands act on `target` instead of a pipeline's objects.
  ExperimentalApiInvoker(std::unique_ptr<ExperimentalCommandTarget> target,
                         scoped_refptr<mav_base::SequencedTaskRunner> runner);
  ExperimentalApiInvoker(const ExperimentalApiInvoker&) = delete;
  ExperimentalApiInvoker& operator=(const ExperimentalApiInvoker&) = delete;
  ~ExperimentalApiInvoker();

  // The command tables.
  static const std::vector<CommandInfo>& CommandsWithoutResult();
  static std::vector<std::string> CommandsWithResult();
  static const std::vector<std::string>& SensitiveCommands();
  static const std::vector<std::string>& NoThreadSwitchCommands();
  static const std::vector<std::string>& NoLogCommands();

  // Whether `json` names a command that runs on the caller's thread.
  static bool NeedExecuteWithoutThreadSwitch(const std::string& json);
  // Writes the API line of `json` (none for some commands).
  static void AddLog(scoped_refptr<OnlineLogger> logger,
                     const std::string& json);
  // Runs `json` on the calling thread; the command's text or empty.
  std::string CallAPI(const std::string& json);

  // The parameter readers shared by the commands.
  static mav_base::Optional<bool> IsEnable(const mav_base::Value* params);
  static mav_base::Optional<double> GetDouble(const mav_base::Value* params,
                                              const std::string& key);

  // The objects made after the invoker; none is owned. Ignored when the
  // invoker was given its own target.
  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  void SetRemoteVideoManager(RemoteVideoManager* remote_video);
  void SetLocalAudioManager(LocalAudioManager* local_audio);
  void SetAudioCustomTrack(AudioCustomTrack* track);

 private:
  using Handler = void (ExperimentalApiInvoker::*)(mav_base::Value params);

  struct Entry {
    Handler handler;
    bool upload;
  };
  static const Entry* FindEntry(const std::string& name);
  static const std::vector<std::pair<CommandInfo, Handler>>& Table();

  // Audio commands.
  void SetAudioQualityEx(mav_base::Value params);
  void SetAudioAECEnabled(mav_base::Value params);
  void SetAudioANSEnabled(mav_base::Value params);
  void SetAudioAGCEnabled(mav_base::Value params);
  void SetAIDenoiseEnabled(mav_base::Value params);
  void SetExternalAudioReferenceEnabled(mav_base::Value params);
  void AppendExternalReferencePCM(mav_base::Value params);
  std::string GetEchoDelayInMS();
  void SetCustom3aImplement(mav_base::Value params);
  void EnableHowlingDetect(mav_base::Value params);
  void EnableHowlingSuppression(mav_base::Value params);
  void SetChorusEnable(mav_base::Value params);
  void SetLowLatencyModeEnabled(mav_base::Value params);
  void SetBluetoothA2DPEnabled(mav_base::Value params);
  void Set3DSpatialAttenuationCurve(mav_base::Value params);
  void SetLocalAudioMuteMode(mav_base::Value params);
  void SetBgmPublishDelay(mav_base::Value params);
  void SetMixExternalAudioDelay(mav_base::Value params);
  void SetAudioCacheParams(mav_base::Value params);
  void SetAudioCacheType(mav_base::Value params);
  void PreloadMusic(mav_base::Value params);
  void SetMusicActiveSoundChannel(mav_base::Value params);
  void StartRecordAudioMessage(mav_base::Value params);
  void StopRecordAudioMessage(mav_base::Value params);
  void SetAudioPacketExtraDataListener(mav_base::Value params);
  void SetAudioDeviceCaptureParams(mav_base::Value params);
  void SetStereoCaptureStrategy(mav_base::Value params);
  // The level of an AEC, ANS or AGC switch; absent without a switch.
  static mav_base::Optional<int> Get3aLevel(const mav_base::Value& params,
                                            const char* command);

  // Video commands.
  void SetBlackStreamEnabled(mav_base::Value params);
  void SetVideoEncodeParamEx(mav_base::Value params);
  void SetDecoderStrategy(mav_base::Value params);
  void SetBackgroundDecodingEnabled(mav_base::Value params);
  void SetExposureTargetBias(mav_base::Value params);
  void SetCaptureResolution(mav_base::Value params);
  void SetMediaCodecConfig(mav_base::Value params);
  void SetHEVCEnabled(mav_base::Value params);
  void SetPerformanceMode(mav_base::Value params);
  void UpdateRoiConfig(mav_base::Value params);
  void SetScreenCaptureAutoRotateEnabled(mav_base::Value params);
  void SetCameraPreviewOrientation(mav_base::Value params);
  void SetViewBackgroundColor(mav_base::Value params);
  void SetCustomRenderMode(mav_base::Value params);
  void SetWindowCaptureStrategy(mav_base::Value params);
  void SetAppDisplayRotation(mav_base::Value params);
  void SetEncodedDataProcessingListener(mav_base::Value params);
  void SetScreenCaptureCropRect(mav_base::Value params);
  void SetCameraAPIType(mav_base::Value params);

  // Room, network and log commands.
  void SetExitRoomWhenTerminate(mav_base::Value params);
  void SendJsonCMD(mav_base::Value params);
  void SetPreferLocalIPStack(mav_base::Value params);
  void SetNetEnv(mav_base::Value params);
  void SetLogUploadMode(mav_base::Value params);
  void SetCheckDuplicateEnterRoom(mav_base::Value params);
  void ReportOnlineLog(mav_base::Value params);
  void AddCustomMonitorEvent(mav_base::Value params);
  void SetSeiPayloadType(mav_base::Value params);
  void SetFramework(mav_base::Value params);
  void SetRoomType(mav_base::Value params);
  void SetQosAppScene(mav_base::Value params);
  void DisconnectOtherRoom(mav_base::Value params);
  void UpdatePrivateMapKey(mav_base::Value params);
  void KeepCapturingAfterExiting(mav_base::Value params);
  void SetMixStreamSeiMode(mav_base::Value params);
  void SetFixedTransportProtocol(mav_base::Value params);
  void PrintWendixLog(mav_base::Value params);

  // The engine halves of the listener commands, on the runner.
  void SetEngineAudioPacketListener(bool install);
  void SetEngineEncodedDataListener(bool install);

  const std::unique_ptr<ExperimentalCommandTarget> target_;
  // The same object as `target_` when the invoker made it; else null.
  PipelineCommandTarget* const pipeline_target_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  // Made, swapped and dropped on the caller's thread of the listener
  // commands, read by the engine halves on the runner.
  mav_base::Lock listener_lock_;
  std::shared_ptr<EncodedDataProcessingListener> encoded_listener_;
  std::shared_ptr<AudioPacketExtraDataListener> packet_listener_;
  mav_base::WeakPtrFactory<ExperimentalApiInvoker> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_
