// ExperimentalCommandTarget: every effect an experimental JSON command can
// have, one call each, grouped by the object that takes it. The invoker
// parses and checks a command, then makes these calls; the pipeline's
// target forwards them to its objects (PipelineCommandTarget), a test's
// double notes them. Called on the thread the command runs on (the
// pipeline's runner, or the caller's for the no-thread-switch commands).
#ifndef SDK_VEXA_EXPERIMENTAL_COMMAND_TARGET_H_
#define SDK_VEXA_EXPERIMENTAL_COMMAND_TARGET_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_quality_params.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "mavel_base/core/server_config.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/media_records.h"
#include "vexa/internal/room_records.h"
#include "video/common/video_defines.h"

namespace mavel {
class OnlineLogger;
namespace audio {
class AudioEngine;
}  // namespace audio

namespace vexa {

class AudioCustomTrack;
class LocalAudioManager;
class LocalRecordingWrapper;
class LocalVideoManager;
class Pipeline;
class RemoteVideoManager;

// A piece of music to prepare for playing by id.
struct ExperimentalMusicPreload {
  int64_t id = 0;
  std::string path;
  int32_t loop_count = 0;
  bool publish = true;
  int32_t cache_clean_mode = 0;
  int64_t start_time_ms = 0;
  int64_t end_time_ms = 0;
  bool enable_seek_precisely = false;
};

class ExperimentalCommandTarget {
 public:
  // What a call that needs the pipeline's audio effect manager found.
  enum class EffectResult { kDone, kNoPipeline, kNoEffectManager };

  virtual ~ExperimentalCommandTarget() = default;

  // Audio engine, its 3A control, 3A processor manager, device and spatial
  // effector.
  virtual void SetAecLevel(int level) = 0;
  virtual void SetAnsLevel(int level) = 0;
  virtual void SetAgcLevel(int level) = 0;
  virtual void SetAIDenoiseEnabled(bool enable) = 0;
  virtual void SetDspCustomImplement(int64_t creator, int64_t destroyer) = 0;
  virtual void SetProcessorCustomImplement(int64_t creator,
                                           int64_t destroyer) = 0;
  virtual void SetExternalAudioReferenceEnabled(bool enable) = 0;
  virtual void AppendExternalAudioReferencePCM(const void* data,
                                               int size,
                                               int sample_rate,
                                               int channels) = 0;
  virtual int64_t GetEchoDelayInMS() = 0;
  virtual void EnableHowlingDetect(bool enable) = 0;
  virtual void EnableHowlingSuppression(bool enable) = 0;
  virtual void SetAudioEngineChorus(bool enable) = 0;
  virtual void SetLowLatencyModeEnabled(bool enable) = 0;
  virtual void SetBluetoothA2DPEnabled(bool enable) = 0;
  virtual void SetSpatializerAttenuationCurve(float ratio) = 0;

  // Local audio manager, custom audio track, music, recording.
  virtual void SetAudioQualityByCustom(
      const audio::AudioQualityParams& params) = 0;
  virtual void SetLocalAudioMuteMode(int mode) = 0;
  virtual void SetBgmPublishDelay(int delay) = 0;
  virtual void SetMixExternalAudioPublishDelay(int delay) = 0;
  virtual EffectResult PreloadMusic(const ExperimentalMusicPreload& music) = 0;
  virtual EffectResult SetMusicActiveSoundChannel(int64_t music_id,
                                                  int channel) = 0;
  virtual void StartLocalRecording(
      const internal::VexaLocalRecordingParams& params) = 0;
  virtual void StopLocalRecording() = 0;
  // The stored playback configuration of the global store.
  virtual ServerAudioPlayConfig GetStoredAudioPlayConfig() = 0;

  // Video: local streams and their producers (API stream types 0 to 2),
  // the remote video manager, the device manager, the system.
  virtual void EnableBlackStream(const video::VideoCaptureParams& params,
                                 bool enable) = 0;
  virtual void SetEncodeParams(int stream,
                               const internal::VexaVideoEncParams& params) = 0;
  virtual void SetEncoderStrategy(int stream, int strategy) = 0;
  virtual void SetDecoderStrategy(int codec_type) = 0;
  virtual void EnableBackgroundDecoding(bool enable) = 0;
  virtual void SetExposureTargetBias(float bias) = 0;
  virtual void SetCaptureResolution(int width, int height) = 0;
  virtual void SetHWEncoderDeviceRelatedParams(int stream,
                                               const std::string& text) = 0;
  virtual void SetHWDecoderDeviceRelatedParams(const std::string& text) = 0;
  virtual void EnableHevc(int stream, bool enable) = 0;
  // The pipeline's own capture parameters (the performance mode's).
  virtual void SetPipelineCaptureParams(
      const video::VideoCaptureParams& params) = 0;
  virtual bool HasProducer(int stream) = 0;
  virtual void UpdateRoiConfig(
      int stream,
      const std::vector<video::RoiConfigInfo>& roi) = 0;
  virtual void EnableRoiEncoding(int stream, bool enable) = 0;
  // Absent when the stream does not exist.
  virtual mav_base::Optional<int> GetCaptureSource(int stream) = 0;
  virtual void SetProducerCaptureParams(
      int stream,
      const video::VideoCaptureParams& params) = 0;
  virtual void SetHomeOrientation(int orientation) = 0;
  virtual void SetLocalRenderParams(const video::RenderParams& params) = 0;
  virtual void SetRemoteBackgroundColor(uint32_t color) = 0;
  virtual void SetCustomRenderMode(int mode) = 0;
  virtual void SetAppDisplayRotation(int rotation) = 0;

  // Room engine (absent engine: the call is skipped).
  virtual void SetCacheParams(const ::vexa::CacheParams& params) = 0;
  virtual void SetChorusParam(const ::vexa::ChorusParam& param) = 0;
  virtual void SetEngineAudioPacketExtraDataListener(
      const mav_base::Optional<
          std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>& listener) = 0;
  virtual void SetEngineEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&
          listener) = 0;
  virtual void SetPerformanceMode(int mode) = 0;
  virtual void SetLeaveRoomOnTerminateEnable(bool enable) = 0;
  virtual void SendJsonCmd(const std::string& json) = 0;
  virtual void SetPreferLocalIPStack(int stack) = 0;
  virtual void SetEnv(uint32_t sdk_app_id, int env) = 0;
  virtual void SetLogUploadMode(int mode) = 0;
  virtual void AddMonitorEvent(const ::vexa::EventReport& report) = 0;
  virtual void SetFramework(mav_base::Optional<uint32_t> framework,
                            mav_base::Optional<uint32_t> component) = 0;
  virtual void SetQosConfigParams(const ::vexa::QosConfigParams& params) = 0;
  virtual void LeaveOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) = 0;
  virtual void UpdatePrivateMapKey(const std::string& key) = 0;
  virtual void SetMixStreamSeiMode(int mode) = 0;
  virtual void SetFixedTransportProtocol(int protocol) = 0;

  // The pipeline's room settings and its online logger.
  virtual void SetCheckDuplicateEnterRoom(bool check) = 0;
  virtual void SetSeiPayloadType(int type) = 0;
  virtual void SetRoomType(int type) = 0;
  virtual void KeepCapturingAfterExiting(bool audio, bool video) = 0;
  virtual void ReportOnlineLog(int level,
                               const std::string& msg,
                               const std::string& more) = 0;
};

// The target of a pipeline: its objects, as the pipeline sets them. The
// audio engine, local video manager, recording wrapper, pipeline and logger
// come at construction; the rest later, on the pipeline's runner.
class PipelineCommandTarget : public ExperimentalCommandTarget {
 public:
  PipelineCommandTarget(audio::AudioEngine* audio_engine,
                        scoped_refptr<LocalVideoManager> local_video,
                        std::shared_ptr<LocalRecordingWrapper> recording,
                        Pipeline* pipeline,
                        scoped_refptr<OnlineLogger> logger);
  ~PipelineCommandTarget() override;

  void set_engine(mav_base::WeakPtr<::vexa::Engine> engine) {
    engine_ = std::move(engine);
  }
  void set_remote_video(RemoteVideoManager* remote_video) {
    remote_video_ = remote_video;
  }
  void set_local_audio(LocalAudioManager* local_audio) {
    local_audio_ = local_audio;
  }
  void set_custom_track(AudioCustomTrack* track) { custom_track_ = track; }

  void SetAecLevel(int level) override;
  void SetAnsLevel(int level) override;
  void SetAgcLevel(int level) override;
  void SetAIDenoiseEnabled(bool enable) override;
  void SetDspCustomImplement(int64_t creator, int64_t destroyer) override;
  void SetProcessorCustomImplement(int64_t creator, int64_t destroyer) override;
  void SetExternalAudioReferenceEnabled(bool enable) override;
  void AppendExternalAudioReferencePCM(const void* data,
                                       int size,
                                       int sample_rate,
                                       int channels) override;
  int64_t GetEchoDelayInMS() override;
  void EnableHowlingDetect(bool enable) override;
  void EnableHowlingSuppression(bool enable) override;
  void SetAudioEngineChorus(bool enable) override;
  void SetLowLatencyModeEnabled(bool enable) override;
  void SetBluetoothA2DPEnabled(bool enable) override;
  void SetSpatializerAttenuationCurve(float ratio) override;
  void SetAudioQualityByCustom(
      const audio::AudioQualityParams& params) override;
  void SetLocalAudioMuteMode(int mode) override;
  void SetBgmPublishDelay(int delay) override;
  void SetMixExternalAudioPublishDelay(int delay) override;
  EffectResult PreloadMusic(const ExperimentalMusicPreload& music) override;
  EffectResult SetMusicActiveSoundChannel(int64_t music_id,
                                          int channel) override;
  void StartLocalRecording(
      const internal::VexaLocalRecordingParams& params) override;
  void StopLocalRecording() override;
  ServerAudioPlayConfig GetStoredAudioPlayConfig() override;
  void EnableBlackStream(const video::VideoCaptureParams& params,
                         bool enable) override;
  void SetEncodeParams(int stream,
                       const internal::VexaVideoEncParams& params) override;
  void SetEncoderStrategy(int stream, int strategy) override;
  void SetDecoderStrategy(int codec_type) override;
  void EnableBackgroundDecoding(bool enable) override;
  void SetExposureTargetBias(float bias) override;
  void SetCaptureResolution(int width, int height) override;
  void SetHWEncoderDeviceRelatedParams(int stream,
                                       const std::string& text) override;
  void SetHWDecoderDeviceRelatedParams(const std::string& text) override;
  void EnableHevc(int stream, bool enable) override;
  void SetPipelineCaptureParams(
      const video::VideoCaptureParams& params) override;
  bool HasProducer(int stream) override;
  void UpdateRoiConfig(int stream,
                       const std::vector<video::RoiConfigInfo>& roi) override;
  void EnableRoiEncoding(int stream, bool enable) override;
  mav_base::Optional<int> GetCaptureSource(int stream) override;
  void SetProducerCaptureParams(
      int stream,
      const video::VideoCaptureParams& params) override;
  void SetHomeOrientation(int orientation) override;
  void SetLocalRenderParams(const video::RenderParams& params) override;
  void SetRemoteBackgroundColor(uint32_t color) override;
  void SetCustomRenderMode(int mode) override;
  void SetAppDisplayRotation(int rotation) override;
  void SetCacheParams(const ::vexa::CacheParams& params) override;
  void SetChorusParam(const ::vexa::ChorusParam& param) override;
  void SetEngineAudioPacketExtraDataListener(
      const mav_base::Optional<
          std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>& listener)
      override;
  void SetEngineEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&
          listener) override;
  void SetPerformanceMode(int mode) override;
  void SetLeaveRoomOnTerminateEnable(bool enable) override;
  void SendJsonCmd(const std::string& json) override;
  void SetPreferLocalIPStack(int stack) override;
  void SetEnv(uint32_t sdk_app_id, int env) override;
  void SetLogUploadMode(int mode) override;
  void AddMonitorEvent(const ::vexa::EventReport& report) override;
  void SetFramework(mav_base::Optional<uint32_t> framework,
                    mav_base::Optional<uint32_t> component) override;
  void SetQosConfigParams(const ::vexa::QosConfigParams& params) override;
  void LeaveOtherRoom(const ::vexa::CrossRoomLinkMicParams& params) override;
  void UpdatePrivateMapKey(const std::string& key) override;
  void SetMixStreamSeiMode(int mode) override;
  void SetFixedTransportProtocol(int protocol) override;
  void SetCheckDuplicateEnterRoom(bool check) override;
  void SetSeiPayloadType(int type) override;
  void SetRoomType(int type) override;
  void KeepCapturingAfterExiting(bool audio, bool video) override;
  void ReportOnlineLog(int level,
                       const std::string& msg,
                       const std::string& more) override;

 private:
  audio::AudioEngine* const audio_engine_;
  const scoped_refptr<LocalVideoManager> local_video_;
  const std::shared_ptr<LocalRecordingWrapper> recording_;
  Pipeline* const pipeline_;
  const scoped_refptr<OnlineLogger> logger_;
  mav_base::WeakPtr<::vexa::Engine> engine_;
  RemoteVideoManager* remote_video_ = nullptr;
  LocalAudioManager* local_audio_ = nullptr;
  AudioCustomTrack* custom_track_ = nullptr;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_EXPERIMENTAL_COMMAND_TARGET_H_
