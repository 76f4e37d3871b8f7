// Pipeline: the room pipeline, the one implementation of PipelineInterface.
// It owns a room's engine and media objects, runs every operation on its
// runner (the engine's main business queue unless one is given), turns the
// room engine's and the audio device's notifications into PipelineClient
// callbacks, and keeps the server configuration in persistent storage.
//
// Made by CreateNewPipeline (or GetSingleton for the main room) and shared
// by the room API faces; its deletion always runs on the main queue. The
// construction's first half runs on the creating thread, the second as the
// first task on the runner; all state after that lives on the runner.
//
// The pipeline is a dispatcher over collaborators it owns and serves as
// their Host: PipelineAudioOperations, PipelineLocalVideoOperations,
// PipelineRemoteVideoOperations, PipelineRoomServices (messages, SEI,
// recordings, publishing, mixing), PipelineAudioReports (the volume report
// and the audio data callbacks) and PipelineDeviceNotifications (the audio
// device's and the device manager's notifications) and
// PipelineRoomNotifications (the room engine's notifications about the room
// and its users); pipeline_collaborators.cc passes the operations on. Its
// own definitions are kept by concern: the life and the shared plumbing
// here, the rest in pipeline_room_life and pipeline_statistics (.cc).
#ifndef SDK_VEXA_VEXA_PIPELINE_H_
#define SDK_VEXA_VEXA_PIPELINE_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/device/audio_device.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/common/manager/manager_proxy_interface.h"
#include "sdk/vexa/beauty_interface.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/pipeline_audio_operations.h"
#include "sdk/vexa/pipeline_audio_reports.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_audio_data_faces.h"
#include "sdk/vexa/pipeline_client.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_device_notifications.h"
#include "sdk/vexa/pipeline_interface.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_local_video_operations.h"
#include "sdk/vexa/pipeline_remote_video_operations.h"
#include "sdk/vexa/pipeline_room_notifications.h"
#include "sdk/vexa/pipeline_room_services.h"
#include "vexa/common/loggable.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/vexa_init_params.h"
#include "video/capturer/capturer1/camera_device_manager.h"

namespace mavel {
namespace audio {
class AudioEngine;
class AudioQualityManager;
}  // namespace audio

namespace vexa {

class AudioCustomTrack;
class ExperimentalApiInvoker;
class LocalAudioManager;
class LocalVideoManager;
class PipelineNotificationReceiver;
class RemoteAudioManager;
class RemoteVideoManager;
class VexaDashboardManager;

class Pipeline : public PipelineInterface,
                 public ::vexa::Engine::Client,
                 private PipelineAudioOperations::Host,
                 private PipelineRoomServices::Host,
                 private PipelineRemoteVideoOperations::Host,
                 private PipelineLocalVideoOperations::Host,
                 private PipelineAudioReports::Host,
                 private PipelineDeviceNotifications::Host,
                 private PipelineRoomNotifications::Host,
                 public audio::AudioDevice::StateObserver,
                 public ::vexa::Loggable,
                 public LocalRecordingWrapper::Client,
                 public manager::ManagerProxyInterface,
                 public manager::DeviceManager::Client,
                 public video::CameraSystemEventObserver {
 public:
  struct GlobalInitParams {
    int argc = 0;
    const char* const* argv = nullptr;
    // Not read by Initialize.
    int reserved = 0;
    std::string log_dir;
  };

  // The process-wide start's steps. Tests and tools may replace them; the
  // defaults start the engine base, the room engine and the audio engine.
  struct GlobalInitSteps {
    GlobalInitSteps();
    GlobalInitSteps(const GlobalInitSteps&);
    GlobalInitSteps& operator=(const GlobalInitSteps&);
    ~GlobalInitSteps();

    mav_base::RepeatingCallback<void(const MavBase::InitParams&)> start_base;
    mav_base::RepeatingClosure start_room_engine;
    mav_base::RepeatingClosure start_audio_engine;
  };

  // How a pipeline makes and ends its room engine; tests give a fake.
  struct EngineFactory {
    EngineFactory();
    EngineFactory(const EngineFactory&);
    EngineFactory& operator=(const EngineFactory&);
    ~EngineFactory();

    mav_base::RepeatingCallback<::vexa::Engine*(::vexa::Engine::Client*,
                                                scoped_refptr<OnlineLogger>)>
        create;
    mav_base::RepeatingCallback<void(::vexa::Engine*)> destroy;
  };

  // Starts the engine base, the room engine and the audio engine once per
  // process; any thread, and racing callers all return after that start.
  static void Initialize(const GlobalInitParams& params);
  // The main pipeline: the live one while someone holds it, else a new one.
  static std::shared_ptr<Pipeline> GetSingleton();
  // A new, independent pipeline on the main queue, deleted there.
  static std::shared_ptr<Pipeline> CreateNewPipeline();

  // For tests: replace the start steps (before the first Initialize) and
  // the engine factory (pipelines made afterwards use it). Empty callbacks
  // restore the defaults.
  static void SetGlobalInitStepsForTesting(const GlobalInitSteps& steps);
  static void SetEngineFactoryForTesting(const EngineFactory& factory);
  // The room's audio managers, for tools and tests on the pipeline's
  // queue (null before the second half of the start and after Uninit).
  LocalAudioManager* local_audio_manager_for_testing() {
    return local_audio_manager_.get();
  }
  RemoteAudioManager* remote_audio_manager_for_testing() {
    return remote_audio_manager_.get();
  }
  audio::AudioQualityManager* audio_quality_manager_for_testing() {
    return audio_quality_manager_.get();
  }
  // The running volume report's period, 0 when none runs (runner).
  unsigned volume_evaluation_interval_for_testing() const {
    return audio_reports_.volume_evaluation_interval_for_testing();
  }

  // Log settings of the engine, forwarded unchanged.
  static void SetLogLevel(internal::VexaLogLevel level);
  static void SetConsoleLogEnabled(bool enabled);
  static void SetLogCompressEnabled(bool enabled);
  static void SetLogFilePath(const std::string& path);

  // A pipeline's exit state: what a leave waits for and the reason the
  // exit will report. Lives on the runner.
  class ExitRoomHelper {
   public:
    // The modules a leave waits for.
    enum ModuleRunningFlag : int {
      kStartMic = 1,
      kStartCustomAudioCapture = 2,
    };

    bool IsReadyNotifyOnExitRoom() const {
      return keep_audio_capturing || (exit_requested && !mic_running);
    }
    void DoClearRoomStatus() {
      exit_code = 0;
      exit_message.clear();
      exit_requested = false;
    }

    bool keep_audio_capturing = false;
    bool keep_video_capturing = false;
    bool exit_requested = false;
    bool mic_running = false;
    bool custom_audio_capture_running = false;
    int exit_code = 0;
    std::string exit_message;
  };

  // The engine's join record for `params` in `scene`, before the stored
  // configuration and the codec abilities are added.
  static ::vexa::VexaInitParams BuildJoinRecord(
      const internal::VexaParams& params,
      internal::VexaAppScene scene,
      int recv_mode,
      int room_type);
  // Adds the device's codec abilities to `record`: the encode ability of
  // the main local stream and the decode ability of the remote streams
  // (bit 0x100 HEVC, 0x10000 SVC), the codec the main stream expects, and
  // the server's SVC support when either side has SVC.
  static void AddCodecAbilities(::vexa::VexaInitParams* record,
                                uint32_t encode_ability,
                                uint32_t decode_ability,
                                uint32_t expected_codec,
                                const ::vexa::VexaServerConfig& config);
  // The room API's record of the engine's statistics bundle.
  static internal::VexaStatistics ToVexaStatistics(
      const ::vexa::VexaStats& stats);
  // The engine's record of the audio engine's device statistics: five
  // values always present, the flags and counts only when measured.
  static ::vexa::AudioDeviceStats ToAudioDeviceStats(
      const audio::AudioStats& stats);
  // The room text the music manager is told: the numeric id unless it is 0
  // or 4294967295, else the string id.
  static std::string BgmRoomText(uint32_t room_id,
                                 const std::string& str_room_id);

  // A null runner: the main queue.
  explicit Pipeline(scoped_refptr<mav_base::SequencedTaskRunner> runner);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() override;

  // Any thread; the wrapper keeps its own list.
  void AddClient(std::weak_ptr<PipelineClient> client);
  void RemoveClient(std::weak_ptr<PipelineClient> client);

  // The persistent-storage domain of this pipeline's configuration.
  std::string GetPersistStorageDomain() const;

  // PipelineInterface:
  void Uninit() override;
  void AttachDispatchThread(zy_shim::dispatch_queue_t queue) override;
  void SetVideoDataClient(std::weak_ptr<VideoDataClient> client) override;
  void SetAudioDataClient(std::weak_ptr<AudioDataClient> client) override;
  void EnterRoom(const internal::VexaParams& params,
                 internal::VexaAppScene scene) override;
  void ExitRoom(bool stop_capture) override;
  void ExitRoomSync(int max_wait_time) override;
  void SwitchRoom(const internal::VexaSwitchRoomConfig& config) override;
  void SwitchRole(internal::VexaRoleType role) override;
  void SwitchRole(internal::VexaRoleType role,
                  const std::string& private_map_key) override;
  void SetDefaultStreamRecvMode(bool auto_recv_audio,
                                bool auto_recv_video) override;
  void StartLocalPreview(bool front_camera, ViewHandle view) override;
  void UpdateLocalView(StreamType type, ViewHandle view) override;
  void SetLocalRenderParams(StreamType type,
                            const video::RenderParams& params) override;
  void StopLocalPreview() override;
  void SetCaptureParams(StreamType type,
                        const video::VideoCaptureParams& params) override;
  void SetHomeOrientation(video::Orientation orientation) override;
  void EnableCustomVideoCapture(StreamType type, bool enable) override;
  void SendCustomVideoData(
      StreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) override;
  void StartScreenCapture(StreamType type,
                          const video::VideoCaptureParams& params) override;
  void StopScreenCapture(StreamType type,
                         video::VideoSourceType source) override;
  void PauseScreenCapture(StreamType type) override;
  void ResumeScreenCapture(StreamType type) override;
  void SetSystemAudioLoopbackVolume(unsigned volume) override;
  void MuteLocalVideo(StreamType type, bool mute) override;
  void SetVideoMuteImage(StreamType type,
                         ImageHandle image,
                         unsigned fps) override;
  void StartRemoteView(const std::string& user_id,
                       StreamType type,
                       ViewHandle view) override;
  void StartRemoteView(const std::string& user_id, ViewHandle view) override;
  void UpdateRemoteView(const std::string& user_id,
                        StreamType type,
                        ViewHandle view) override;
  void SetRemoteRenderParams(const std::string& user_id,
                             StreamType type,
                             const video::RenderParams& params) override;
  void EnableBackgroundDecoding(const std::string& user_id,
                                StreamType type,
                                bool enable) override;
  void StopRemoteView(std::string user_id,
                      StreamType type,
                      bool clear_last_frame) override;
  void StopRemoteView(std::string user_id, bool clear_last_frame) override;
  void StopAllRemoteView(bool clear_last_frame) override;
  void MuteRemoteVideoStream(const std::string& user_id,
                             StreamType type,
                             bool mute) override;
  void MuteAllRemoteVideoStreams(bool mute) override;
  void SnapshotVideo(
      const std::string& user_id,
      StreamType type,
      video::SnapshotSourceType source,
      mav_base::OnceCallback<void(ImageHandle)> callback) override;
  void SetVideoEncoderParam(
      StreamType type,
      const internal::VexaVideoEncParams& params) override;
  void SetVideoEncoderRotation(StreamType type,
                               video::VideoRotation rotation) override;
  void SetVideoEncoderMirror(StreamType type, bool mirror) override;
  void SetGSensor(StreamType type, video::GSensorMode mode) override;
  void EnableSmallVideoStream(bool enable) override;
  void SetPriorRemoteVideoStreamType(StreamType type) override;
  void SetRemoteVideoStreamType(const std::string& user_id,
                                StreamType type) override;
  void EnableVideoCustomPreprocess(bool enable,
                                   StreamType type,
                                   video::PixelFormat format,
                                   video::BufferType buffer) override;
  void EnableVideoCustomRender(bool enable,
                               const std::string& user_id,
                               StreamType type,
                               video::PixelFormat format,
                               video::BufferType buffer) override;
  void SetWatermark(StreamType type,
                    ImageHandle image,
                    double x,
                    double y,
                    double width,
                    bool visible_on_local_preview) override;
  void StartLocalAudio(internal::VexaAudioQuality quality) override;
  void SetAudioQuality(internal::VexaAudioQuality quality) override;
  void StartLocalAudio() override;
  void StopLocalAudio() override;
  void SetAudioCaptureVolume(int volume) override;
  int GetAudioCaptureVolume() const override;
  void MuteLocalAudio(bool mute) override;
  void SetAudioPlayoutVolume(int volume) override;
  int GetAudioPlayoutVolume() const override;
  void SetRemoteAudioVolume(const std::string& user_id,
                            unsigned volume) override;
  int GetRemoteAudioVolume(const std::string& user_id) const override;
  void MuteRemoteAudio(const std::string& user_id, bool mute) override;
  void MuteAllRemoteAudio(bool mute) override;
  void EnableAudioEarMonitoring(bool enable) override;
  void SetEarMonitoringVolume(int volume) override;
  void SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) override;
  void EnableCustomAudioCapture(bool enable) override;
  void SendCustomAudioData(const audio::AudioFrame& frame) override;
  void EnableAudioVolumeEvaluation(bool enable,
                                   unsigned interval_ms,
                                   bool enable_vad,
                                   bool enable_spectrum) override;
  void SetRemoteAudioParallelParams(
      const ::vexa::RemoteAudioSelectorParams& params) override;
  void Enable3DSpatialAudioEffect(bool enable) override;
  void UpdateSelf3DSpatialPosition(int* position,
                                   float* axis_forward,
                                   float* axis_right,
                                   float* axis_up) override;
  void UpdateRemote3DSpatialPosition(const std::string& user_id,
                                     int* position) override;
  void Set3DSpatialReceivingRange(const std::string& user_id,
                                  int range) override;
  void SetRemoteAudioStreamDataCallbackFormat(
      const std::string& user_id,
      const audio::DataCallbackFormat& format) override;
  int SetLocalProcessedAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) override;
  int SetCapturedRawAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) override;
  int SetMixedPlayAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format) override;
  void EnableAudioFrameNotification(bool enable) override;
  void EnableCustomAudioRendering(bool enable) override;
  void GetCustomAudioRenderingFrame(audio::AudioFrame* frame) override;
  void EnableMixExternalAudioFrame(bool enable_publish,
                                   bool enable_playout) override;
  int MixExternalAudioFrame(const audio::AudioFrame& frame) override;
  void SetMixExternalAudioVolume(int publish_volume,
                                 int playout_volume) override;
  std::shared_ptr<manager::AudioEffectManager> GetAudioEffectManager() override;
  std::shared_ptr<manager::DeviceManager> GetDeviceManager() override;
  void ShowDebugView(bool show) override;
  void EnableBlackStream(StreamType type,
                         video::VideoCaptureParams params,
                         bool enable) override;
  void SetCheckDuplicateEnterRoom(bool is_check) override;
  // Not an operation of the interface: the experimental API's switch. A
  // kept capture goes on after the room is left (audio: the exit does not
  // wait for the microphone).
  void KeepCapturingAfterExiting(bool keep_audio, bool keep_video);
  void ConnectOtherRoom(const std::string& json) override;
  void DisconnectOtherRoom() override;
  void StartPublishing(const std::string& stream_id, StreamType type) override;
  void StopPublishing() override;
  void StartPublishCDNStream(
      const ::vexa::ThirdPartyCdnConfig& config) override;
  void StopPublishCDNStream() override;
  void SetMixTranscodingConfig(
      std::unique_ptr<::vexa::MixedTranscodingConfig> config) override;
  std::string CallExperimentalAPI(const std::string& json) override;
  void GetCaptureInfo(
      StreamType type,
      mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                  video::VideoSourceType)> callback) override;
  void SetCaptureInfo(
      StreamType type,
      mav_base::Optional<video::VideoSourceType> source,
      scoped_refptr<video::ScopedVideoProducer> producer) override;
  bool SendCustomCmdMsg(unsigned cmd_id,
                        const std::string& data,
                        bool reliable,
                        bool ordered) override;
  bool SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) override;
  int StartAudioRecording(
      const internal::VexaAudioRecordingParams& params) override;
  void StopAudioRecording() override;
  void StartLocalRecording(
      const internal::VexaLocalRecordingParams& params) override;
  void StopLocalRecording() override;
  int StartSpeedTest(const ::vexa::SpeedTestParams& params) override;
  void StopSpeedTest() override;
  void SetNetworkQosParam(const internal::VexaNetworkQosParam& param) override;
  void SetSeiPayloadType(int payload_type) override;
  void EnableReceiveSeiMessage(int payload_type, bool enable) override;
  void SetRoomType(::vexa::RoomType type) override;
  void StartPublishMediaStream(
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config)
      override;
  void UpdatePublishMediaStream(
      const std::string& task_id,
      const ::vexa::PublishTarget& target,
      const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
      const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config)
      override;
  void StopPublishMediaStream(const std::string& task_id) override;
  bool UsesNewProducerAndConsumer() override;
  void QueryBeautyInterface(void** out) override;

  // ::vexa::Engine::Client:
  void OnJoinRoom(::vexa::NetworkError code,
                  const std::string& message) override;
  void OnLeftRoom() override;
  void OnKickOut(::vexa::KickOutError code,
                 const std::string& message) override;
  void OnSwitchRoom(::vexa::NetworkError code,
                    const std::string& message) override;
  void OnSwitchRole(::vexa::NetworkError code,
                    const std::string& message,
                    ::vexa::VexaRole role) override;
  void OnError(::vexa::NetworkError code, const std::string& message) override;
  void OnWarning(::vexa::NetworkWarning code,
                 const std::string& message,
                 const mav_base::Value& extra) override;
  void OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users) override;
  void OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users) override;
  void OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                ::vexa::ConnectionState new_state) override;
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override;
  void OnRemoteChannelAvailable(const std::string& user_id,
                                ::vexa::StreamType type,
                                bool available) override;
  void OnRemoteChannelAdded(
      scoped_refptr<::vexa::RemoteChannel> channel) override;
  void OnRemoteChannelRemoved(scoped_refptr<::vexa::RemoteChannel> channel,
                              ::vexa::RemoveReason reason) override;
  void OnRemoteVideoChannelSwitched(
      scoped_refptr<::vexa::RemoteChannel> channel) override;
  void OnLocalChannelAdded(
      scoped_refptr<::vexa::LocalChannel> channel) override;
  void OnLocalChannelRemoved(
      scoped_refptr<::vexa::LocalChannel> channel) override;
  void OnSendFirstLocalFrame(::vexa::StreamType type) override;
  void OnJoinRoomServerConfig(
      const ::vexa::JoinRoomServerConfig& config) override;
  void OnServerConfig(const ::vexa::VexaServerConfig& config) override;
  void OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) override;
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t stream_id,
                               uint32_t sequence,
                               const std::string& message,
                               uint32_t length) override;
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t stream_id,
                             int error,
                             uint32_t missed) override;
  void OnJoinOtherRoom(const std::string& room_id,
                       const std::string& user_id,
                       ::vexa::NetworkError code,
                       const std::string& message) override;
  void OnLeftOtherRoom(::vexa::NetworkError code,
                       const std::string& message) override;
  void OnMixedTranscodingStarted(::vexa::NetworkError code,
                                 const std::string& message) override;
  void OnMixedTranscodingStopped(::vexa::NetworkError code,
                                 const std::string& message) override;
  void OnCdnPublishingStarted(::vexa::StreamType type,
                              ::vexa::NetworkError code,
                              const std::string& message) override;
  void OnCdnPublishingStopped(::vexa::StreamType type,
                              ::vexa::NetworkError code,
                              const std::string& message) override;
  void OnThirdPartyCdnPublishingStarted(const std::string& url,
                                        ::vexa::NetworkError code,
                                        const std::string& message) override;
  void OnThirdPartyCdnPublishingStopped(const std::string& url,
                                        ::vexa::NetworkError code,
                                        const std::string& message) override;
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ::vexa::NetworkError code,
                                 const std::string& message,
                                 const std::string& extra) override;
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ::vexa::NetworkError code,
                                  const std::string& message,
                                  const std::string& extra) override;
  void OnStopPublishMediaStream(const std::string& task_id,
                                ::vexa::NetworkError code,
                                const std::string& message,
                                const std::string& extra) override;
  void OnCdnStreamStateChanged(const std::string& url,
                               uint32_t status,
                               ::vexa::NetworkError code,
                               const std::string& message,
                               const std::string& extra) override;
  void OnStatsCollected(const ::vexa::VexaStats& stats) override;
  ::vexa::AudioDeviceStats GetAudioDeviceStats() override;
  void OnNetworkQuality(
      const std::vector<::vexa::VexaQualityInfo>& quality) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& result,
                   uint32_t index,
                   uint32_t total) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& result) override;
  void OnRemoteVideoOutputStatusUpdate(
      const ::vexa::StreamOutputStatus& status) override;
  void OnRemoteAudioOutputStatusUpdate(
      const ::vexa::StreamOutputStatus& status) override;
  void OnUserEnter(std::vector<std::string>& user_ids) override;
  void OnUserExit(std::vector<std::string>& user_ids) override;
  void OnRequestAuxSeat(const ::vexa::NetworkError& code,
                        const std::string& message) override;

  // audio::AudioDevice::StateObserver:
  void OnAudioError(audio::ZyMavelError error,
                    const audio::AudioEventMsg& msg) override;
  void OnAudioWarning(audio::ZyMavelWarning warning,
                      const audio::AudioEventMsg& msg) override;
  void OnAudioCaptureStarted(const audio::AudioEventMsg& msg) override;
  void OnAudioCaptureStopped(const audio::AudioEventMsg& msg) override;
  void OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) override;
  void OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) override;
  void OnAudioCaptureParamsChanged(const audio::AudioMetadata& params) override;
  void OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params) override;
  void OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                            audio::AudioRouteType from,
                            audio::AudioRouteType to) override;
  void OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                  int volume) override;
  void OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                      bool voip) override;
  void OnAudioInterrupted(const audio::AudioEventMsg& msg) override;
  void OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg) override;
  void OnAudioRestarted(const audio::AudioEventMsg& msg, bool success) override;
  void OnOtherAudioAppPlayStateChanged(
      const audio::AudioEventMsg& msg) override;

  // ::vexa::Loggable:
  std::string ToString() const override;

  // LocalRecordingWrapper::Client:
  void OnLocalRecordBegin(int32_t code, const std::string& path) override;
  void OnLocalRecording(int64_t duration_ms, const std::string& path) override;
  void OnLocalRecordComplete(int32_t code, const std::string& path) override;
  void OnAudioRecordingFailed(int32_t code) override;

  // manager::ManagerProxyInterface (SetAudioCaptureVolume above):
  void SetCaptureParams(const video::VideoCaptureParams& params) override;
  void SetCameraFocusPosition(int x, int y) override;

  // manager::DeviceManager::Client (OnError above):
  void OnFirstVideoFrame(const std::string& user_id,
                         uint32_t width,
                         uint32_t height) override;
  void OnWarning(int code, const std::string& message) override;

  // video::CameraSystemEventObserver:
  void OnCameraDeviceAdd(const std::string& device_id) override;
  void OnCameraDeviceRemove(const std::string& device_id) override;
  void OnCameraStateChanged(const std::string& device_id, int state) override;

  mav_base::SequencedTaskRunner* runner() const { return runner_.get(); }
  // Sets or clears a module the next leave waits for (runner).
  void DoSetModuleRunningFlag(int flag, bool value);
  // The users the room engine reported online (runner).
  size_t RemoteUserCountForTesting() const;
  // The exit completion: tells the clients once every module has stopped
  // (runner).
  void DoExitRoomByRunningModule() override;
  // True once the second half of the construction has made the engine.
  bool engine_created() const { return engine_created_; }
  // The handlers of the engine's channel, configuration and kick-out
  // notifications (runner).
  void HandleRemoteChannelAdded(scoped_refptr<::vexa::RemoteChannel> channel);
  void HandleRemoteChannelRemoved(scoped_refptr<::vexa::RemoteChannel> channel,
                                  ::vexa::RemoveReason reason);
  void HandleRemoteVideoChannelSwitched(
      scoped_refptr<::vexa::RemoteChannel> channel);
  void HandleLocalChannelAdded(scoped_refptr<::vexa::LocalChannel> channel);
  void HandleLocalChannelRemoved(scoped_refptr<::vexa::LocalChannel> channel);
  void HandleJoinRoomServerConfig(::vexa::JoinRoomServerConfig config);
  void HandleServerConfig(::vexa::VexaServerConfig config);
  void HandleKickOutByServer(int code, std::string message);
  // Reports the QoS parameters and the scene to the engine (runner).
  void AddQosConfigParamsChangeEvent();

 private:
  void DoInitSync();
  void DoInitAsync();
  void DoApplyPersistentStorageAudioConfig(const std::string& domain);
  static void DoApplyPersistentStorageBaseConfig(const std::string& domain);
  // Hands the point to the engine from this thread when it exists, else
  // through the runner.
  void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) override;
  void DoAddKeyPathPoint(const ::vexa::KeyPathPoint& point) override;
  // The API line, local and online.
  void LogApi(const std::string& line) override;
  void DoClearRunningModuleWhenExit();
  // The engine's refusal of an entry into the room already entered reaches
  // clients only while the duplicate-entry check is on.
  bool SuppressesDuplicateEntry(int code) const override;
  void DoJoinRoom(::vexa::VexaInitParams record);
  void DoLeaveRoom();
  void DoSwitchRoom(::vexa::SwitchRoomParams params);
  void DoSwitchRole(internal::VexaRoleType role,
                    std::string private_map_key,
                    bool update_key);
  void DoSetDefaultStreamRecvMode(bool audio, bool video);
  // PipelineAudioOperations::Host:
  LocalAudioManager* GetLocalAudioManager() override;
  RemoteAudioManager* GetRemoteAudioManager() override;
  AudioCustomTrack* GetCustomTrack() override;
  audio::AudioQualityManager* GetAudioQualityManager() override;
  audio::AudioEngine* GetAudioEngine() override;
  ::vexa::Engine* GetEngine() override;
  scoped_refptr<OnlineLogger> GetLogger() override;
  void SetMicRunning(bool running) override;
  void SetCustomAudioCaptureRunning(bool running) override;
  // PipelineRoomServices::Host (and the shared ones above):
  LocalVideoManager* GetLocalVideoManager() override;
  RemoteVideoManager* GetRemoteVideoManager() override;
  LocalRecordingWrapper* GetRecordingWrapper() override;
  std::string GetLogName() const override;
  int GetRole() const override;
  // PipelineRemoteVideoOperations::Host (and the shared ones above):
  scoped_refptr<PlatformDispatcher> GetDispatcher() override;
  std::shared_ptr<PipelineClientWrapper> GetClientWrapper() override;
  std::vector<std::string> GetRemoteUserIds() const override;
  // PipelineLocalVideoOperations::Host (and the shared ones above):
  VexaDashboardManager* GetDashboardManager() override;
  int GetUnlimitedGopMask() const override;
  // PipelineDeviceNotifications::Host (and the shared ones above):
  ::vexa::Engine* GetCreatedEngine() override;
  void DoSetNetworkQosParam(internal::VexaNetworkQosParam param);
  void SetAudioBgmRoomInfo(uint32_t room_id,
                           const std::string& str_room_id,
                           const std::string& user_id);
  // A line of the local user's dashboard panel (any thread).
  void LocalDashboardLog(::vexa::StreamType kind,
                         const std::string& text) override;
  // The API line that stays in the local log.
  void LogApiLocal(const std::string& line) override;
  void DoAddMonitorEvent(uint32_t id, uint32_t first) override;
  // Posts `task` to the platform dispatcher with the client wrapper.
  void PostToClients(
      mav_base::OnceCallback<void(PipelineClientWrapper*)> task) override;

  const std::shared_ptr<PipelineClientWrapper> client_wrapper_;
  std::weak_ptr<VideoDataClient> video_data_client_;
  std::weak_ptr<AudioDataClient> audio_data_client_;
  scoped_refptr<OnlineLogger> logger_;
  const EngineFactory engine_factory_;
  ::vexa::Engine* engine_ = nullptr;
  std::unique_ptr<mav_base::WeakPtrFactory<::vexa::Engine>>
      engine_weak_factory_;
  audio::AudioEngine* audio_engine_ = nullptr;
  std::unique_ptr<audio::AudioQualityManager> audio_quality_manager_;
  std::shared_ptr<manager::AudioEffectManager> audio_effect_manager_;
  std::shared_ptr<manager::DeviceManager> device_manager_;
  std::shared_ptr<LocalRecordingWrapper> recording_wrapper_;
  scoped_refptr<LocalVideoManager> local_video_manager_;
  std::unique_ptr<RemoteVideoManager> remote_video_manager_;
  std::unique_ptr<LocalAudioManager> local_audio_manager_;
  std::unique_ptr<AudioCustomTrack> custom_track_;
  std::unique_ptr<RemoteAudioManager> remote_audio_manager_;
  std::unique_ptr<ExperimentalApiInvoker> invoker_;
  // Set before the engine exists; thread-safe.
  scoped_refptr<VexaDashboardManager> dashboard_manager_;
  std::shared_ptr<PipelineNotificationReceiver> notification_receiver_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::atomic<bool> engine_created_{false};
  // 1: audio and video are received automatically.
  int stream_recv_mode_ = 1;
  uint32_t sdk_app_id_ = 0;
  std::string user_id_;
  std::atomic<int> role_{internal::kVexaRoleAnchor};
  ::vexa::QosConfigParams qos_params_;
  std::atomic<int> app_scene_{0};
  mav_base::WaitableEvent exit_event_{
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED};
  std::atomic<int64_t> enter_room_start_ms_{0};
  std::atomic<int64_t> switch_room_start_ms_{0};
  std::atomic<bool> check_duplicate_enter_room_{false};
  scoped_refptr<PlatformDispatcher> dispatcher_;
  ExitRoomHelper exit_helper_;
  int unlimited_gop_mask_ = 0;
  int room_type_ = 0;
  mav_base::WeakPtrFactory<Pipeline> weak_factory_{this};
  // What QueryBeautyInterface hands out: the big stream's beauty filters.
  PipelineBeauty beauty_{runner_, [weak = weak_factory_.GetWeakPtr()] {
                           return weak ? LocalProducerOf(
                                             weak->local_video_manager_.get(),
                                             internal::kVexaVideoStreamTypeBig)
                                       : nullptr;
                         }};
  // The audio operations with their volume limiters.
  PipelineAudioOperations audio_operations_{this, runner_};
  // Messages, SEI, recordings, the speed test, other rooms, publishing.
  PipelineRoomServices room_services_{this, runner_};
  // Remote views, their streams, custom rendering and snapshots.
  PipelineRemoteVideoOperations remote_video_{this, runner_};
  // Preview, capture, screen sharing and the encoder's settings.
  PipelineLocalVideoOperations local_video_{this, runner_};
  // The volume report and the audio data callbacks.
  PipelineAudioReports audio_reports_{this, runner_};
  // The audio device's, the device manager's and the camera's notifications.
  PipelineDeviceNotifications device_notifications_{this, runner_};
  // The room engine's notifications about the room and its users.
  PipelineRoomNotifications room_notifications_{this, runner_};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_VEXA_PIPELINE_H_
