// Pipeline: what it serves as the host of its collaborators, and the
// operations it passes on to them (audio, local and remote video, services).
#include "sdk/vexa/vexa_pipeline.h"

#include <string>
#include <utility>
#include <vector>

#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace mavel {
namespace vexa {

LocalAudioManager* Pipeline::GetLocalAudioManager() {
  return local_audio_manager_.get();
}

RemoteAudioManager* Pipeline::GetRemoteAudioManager() {
  return remote_audio_manager_.get();
}

AudioCustomTrack* Pipeline::GetCustomTrack() {
  return custom_track_.get();
}

audio::AudioQualityManager* Pipeline::GetAudioQualityManager() {
  return audio_quality_manager_.get();
}

audio::AudioEngine* Pipeline::GetAudioEngine() {
  return audio_engine_;
}

::vexa::Engine* Pipeline::GetEngine() {
  return engine_;
}

scoped_refptr<OnlineLogger> Pipeline::GetLogger() {
  return logger_;
}

void Pipeline::SetMicRunning(bool running) {
  exit_helper_.mic_running = running;
}

void Pipeline::SetCustomAudioCaptureRunning(bool running) {
  exit_helper_.custom_audio_capture_running = running;
}

// The audio operations are PipelineAudioOperations'.

void Pipeline::StartLocalAudio(internal::VexaAudioQuality quality) {
  audio_operations_.StartLocalAudio(quality);
}

void Pipeline::SetAudioQuality(internal::VexaAudioQuality quality) {
  audio_operations_.SetAudioQuality(quality);
}

void Pipeline::StartLocalAudio() {
  audio_operations_.StartLocalAudio();
}

void Pipeline::StopLocalAudio() {
  audio_operations_.StopLocalAudio();
}

void Pipeline::SetAudioCaptureVolume(int volume) {
  audio_operations_.SetAudioCaptureVolume(volume);
}

int Pipeline::GetAudioCaptureVolume() const {
  return audio_operations_.GetAudioCaptureVolume();
}

void Pipeline::MuteLocalAudio(bool mute) {
  audio_operations_.MuteLocalAudio(mute);
}

void Pipeline::SetAudioPlayoutVolume(int volume) {
  audio_operations_.SetAudioPlayoutVolume(volume);
}

int Pipeline::GetAudioPlayoutVolume() const {
  return audio_operations_.GetAudioPlayoutVolume();
}

void Pipeline::SetRemoteAudioVolume(const std::string& user_id,
                                    unsigned volume) {
  audio_operations_.SetRemoteAudioVolume(user_id, volume);
}

int Pipeline::GetRemoteAudioVolume(const std::string& user_id) const {
  return audio_operations_.GetRemoteAudioVolume(user_id);
}

void Pipeline::MuteRemoteAudio(const std::string& user_id, bool mute) {
  audio_operations_.MuteRemoteAudio(user_id, mute);
}

void Pipeline::MuteAllRemoteAudio(bool mute) {
  audio_operations_.MuteAllRemoteAudio(mute);
}

void Pipeline::EnableAudioEarMonitoring(bool enable) {
  audio_operations_.EnableAudioEarMonitoring(enable);
}

void Pipeline::SetEarMonitoringVolume(int volume) {
  audio_operations_.SetEarMonitoringVolume(volume);
}

void Pipeline::SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type) {
  audio_operations_.SetSystemVolumeType(type);
}

void Pipeline::EnableCustomAudioCapture(bool enable) {
  audio_operations_.EnableCustomAudioCapture(enable);
}

void Pipeline::SendCustomAudioData(const audio::AudioFrame& frame) {
  audio_operations_.SendCustomAudioData(frame);
}

void Pipeline::SetRemoteAudioParallelParams(
    const ::vexa::RemoteAudioSelectorParams& params) {
  audio_operations_.SetRemoteAudioParallelParams(params);
}

void Pipeline::Enable3DSpatialAudioEffect(bool enable) {
  audio_operations_.Enable3DSpatialAudioEffect(enable);
}

void Pipeline::UpdateSelf3DSpatialPosition(int* position,
                                           float* axis_forward,
                                           float* axis_right,
                                           float* axis_up) {
  audio_operations_.UpdateSelf3DSpatialPosition(position, axis_forward,
                                                axis_right, axis_up);
}

void Pipeline::UpdateRemote3DSpatialPosition(const std::string& user_id,
                                             int* position) {
  audio_operations_.UpdateRemote3DSpatialPosition(user_id, position);
}

void Pipeline::Set3DSpatialReceivingRange(const std::string& user_id,
                                          int range) {
  audio_operations_.Set3DSpatialReceivingRange(user_id, range);
}

void Pipeline::EnableCustomAudioRendering(bool enable) {
  audio_operations_.EnableCustomAudioRendering(enable);
}

void Pipeline::GetCustomAudioRenderingFrame(audio::AudioFrame* frame) {
  audio_operations_.GetCustomAudioRenderingFrame(frame);
}

void Pipeline::EnableMixExternalAudioFrame(bool enable_publish,
                                           bool enable_playout) {
  audio_operations_.EnableMixExternalAudioFrame(enable_publish,
                                                enable_playout);
}

int Pipeline::MixExternalAudioFrame(const audio::AudioFrame& frame) {
  return audio_operations_.MixExternalAudioFrame(frame);
}

void Pipeline::SetMixExternalAudioVolume(int publish_volume,
                                         int playout_volume) {
  audio_operations_.SetMixExternalAudioVolume(publish_volume, playout_volume);
}

LocalVideoManager* Pipeline::GetLocalVideoManager() {
  return local_video_manager_.get();
}

RemoteVideoManager* Pipeline::GetRemoteVideoManager() {
  return remote_video_manager_.get();
}

LocalRecordingWrapper* Pipeline::GetRecordingWrapper() {
  return recording_wrapper_.get();
}

std::string Pipeline::GetLogName() const {
  return ToString();
}

int Pipeline::GetRole() const {
  return role_;
}

// The services are PipelineRoomServices'.

void Pipeline::SetSeiPayloadType(int payload_type) {
  room_services_.SetSeiPayloadType(payload_type);
}

void Pipeline::EnableReceiveSeiMessage(int payload_type, bool enable) {
  room_services_.EnableReceiveSeiMessage(payload_type, enable);
}

void Pipeline::OnJoinOtherRoom(const std::string& room_id,
                               const std::string& user_id,
                               ::vexa::NetworkError code,
                               const std::string& message) {
  room_services_.OnJoinOtherRoom(room_id, user_id, code, message);
}

void Pipeline::OnLeftOtherRoom(::vexa::NetworkError code,
                               const std::string& message) {
  room_services_.OnLeftOtherRoom(code, message);
}

void Pipeline::ConnectOtherRoom(const std::string& json) {
  room_services_.ConnectOtherRoom(json);
}

void Pipeline::DisconnectOtherRoom() {
  room_services_.DisconnectOtherRoom();
}

void Pipeline::StartPublishing(const std::string& stream_id, StreamType type) {
  room_services_.StartPublishing(stream_id, type);
}

void Pipeline::StopPublishing() {
  room_services_.StopPublishing();
}

void Pipeline::StartPublishCDNStream(
    const ::vexa::ThirdPartyCdnConfig& config) {
  room_services_.StartPublishCDNStream(config);
}

void Pipeline::StopPublishCDNStream() {
  room_services_.StopPublishCDNStream();
}

void Pipeline::SetMixTranscodingConfig(
    std::unique_ptr<::vexa::MixedTranscodingConfig> config) {
  room_services_.SetMixTranscodingConfig(std::move(config));
}

bool Pipeline::SendCustomCmdMsg(unsigned cmd_id,
                                const std::string& data,
                                bool reliable,
                                bool ordered) {
  return room_services_.SendCustomCmdMsg(cmd_id, data, reliable, ordered);
}

bool Pipeline::SendSEIMsg(const CopyOnWriteBuffer& data, int repeat_count) {
  return room_services_.SendSEIMsg(data, repeat_count);
}

int Pipeline::StartAudioRecording(
    const internal::VexaAudioRecordingParams& params) {
  return room_services_.StartAudioRecording(params);
}

void Pipeline::StopAudioRecording() {
  room_services_.StopAudioRecording();
}

void Pipeline::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  room_services_.StartLocalRecording(params);
}

void Pipeline::StopLocalRecording() {
  room_services_.StopLocalRecording();
}

int Pipeline::StartSpeedTest(const ::vexa::SpeedTestParams& params) {
  return room_services_.StartSpeedTest(params);
}

void Pipeline::StopSpeedTest() {
  room_services_.StopSpeedTest();
}

void Pipeline::StartPublishMediaStream(
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  room_services_.StartPublishMediaStream(target, encoder_param, mixing_config);
}

void Pipeline::UpdatePublishMediaStream(
    const std::string& task_id,
    const ::vexa::PublishTarget& target,
    const std::shared_ptr<::vexa::StreamEncoderParam>& encoder_param,
    const std::shared_ptr<::vexa::StreamMixingConfig>& mixing_config) {
  room_services_.UpdatePublishMediaStream(task_id, target, encoder_param,
                                          mixing_config);
}

void Pipeline::StopPublishMediaStream(const std::string& task_id) {
  room_services_.StopPublishMediaStream(task_id);
}

void Pipeline::OnLocalRecordBegin(int32_t code, const std::string& path) {
  room_services_.OnLocalRecordBegin(code, path);
}

void Pipeline::OnLocalRecording(int64_t duration_ms, const std::string& path) {
  room_services_.OnLocalRecording(duration_ms, path);
}

void Pipeline::OnLocalRecordComplete(int32_t code, const std::string& path) {
  room_services_.OnLocalRecordComplete(code, path);
}

void Pipeline::OnAudioRecordingFailed(int32_t code) {
  room_services_.OnAudioRecordingFailed(code);
}

void Pipeline::OnMixedTranscodingStarted(::vexa::NetworkError code,
                                         const std::string& message) {
  room_services_.OnMixedTranscodingStarted(code, message);
}

void Pipeline::OnMixedTranscodingStopped(::vexa::NetworkError code,
                                         const std::string& message) {
  room_services_.OnMixedTranscodingStopped(code, message);
}

void Pipeline::OnCdnPublishingStarted(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  room_services_.OnCdnPublishingStarted(type, code, message);
}

void Pipeline::OnCdnPublishingStopped(::vexa::StreamType type,
                                      ::vexa::NetworkError code,
                                      const std::string& message) {
  room_services_.OnCdnPublishingStopped(type, code, message);
}

void Pipeline::OnThirdPartyCdnPublishingStarted(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  room_services_.OnThirdPartyCdnPublishingStarted(url, code, message);
}

void Pipeline::OnThirdPartyCdnPublishingStopped(const std::string& url,
                                                ::vexa::NetworkError code,
                                                const std::string& message) {
  room_services_.OnThirdPartyCdnPublishingStopped(url, code, message);
}

void Pipeline::OnStartPublishMediaStream(const std::string& task_id,
                                         ::vexa::NetworkError code,
                                         const std::string& message,
                                         const std::string& extra) {
  room_services_.OnStartPublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnUpdatePublishMediaStream(const std::string& task_id,
                                          ::vexa::NetworkError code,
                                          const std::string& message,
                                          const std::string& extra) {
  room_services_.OnUpdatePublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnStopPublishMediaStream(const std::string& task_id,
                                        ::vexa::NetworkError code,
                                        const std::string& message,
                                        const std::string& extra) {
  room_services_.OnStopPublishMediaStream(task_id, code, message, extra);
}

void Pipeline::OnCdnStreamStateChanged(const std::string& url,
                                       uint32_t status,
                                       ::vexa::NetworkError code,
                                       const std::string& message,
                                       const std::string& extra) {
  room_services_.OnCdnStreamStateChanged(url, status, code, message, extra);
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result,
                           uint32_t index,
                           uint32_t total) {
  room_services_.OnSpeedTest(result, index, total);
}

void Pipeline::OnSpeedTest(const ::vexa::SpeedInfo& result) {
  room_services_.OnSpeedTest(result);
}

scoped_refptr<PlatformDispatcher> Pipeline::GetDispatcher() {
  return dispatcher_;
}

std::shared_ptr<PipelineClientWrapper> Pipeline::GetClientWrapper() {
  return client_wrapper_;
}

std::vector<std::string> Pipeline::GetRemoteUserIds() const {
  return room_notifications_.RemoteUserIds();
}

// The remote video operations are PipelineRemoteVideoOperations'.

void Pipeline::StartRemoteView(const std::string& user_id,
                               StreamType type,
                               PipelineInterface::ViewHandle view) {
  remote_video_.StartRemoteView(user_id, type, view);
}

void Pipeline::StartRemoteView(const std::string& user_id,
                               PipelineInterface::ViewHandle view) {
  remote_video_.StartRemoteView(user_id, view);
}

void Pipeline::UpdateRemoteView(const std::string& user_id,
                                StreamType type,
                                PipelineInterface::ViewHandle view) {
  remote_video_.UpdateRemoteView(user_id, type, view);
}

void Pipeline::SetRemoteRenderParams(const std::string& user_id,
                                     StreamType type,
                                     const video::RenderParams& params) {
  remote_video_.SetRemoteRenderParams(user_id, type, params);
}

void Pipeline::EnableBackgroundDecoding(const std::string& user_id,
                                        StreamType type,
                                        bool enable) {
  remote_video_.EnableBackgroundDecoding(user_id, type, enable);
}

void Pipeline::StopRemoteView(std::string user_id,
                              StreamType type,
                              bool clear_last_frame) {
  remote_video_.StopRemoteView(std::move(user_id), type, clear_last_frame);
}

void Pipeline::StopRemoteView(std::string user_id, bool clear_last_frame) {
  remote_video_.StopRemoteView(std::move(user_id), clear_last_frame);
}

void Pipeline::StopAllRemoteView(bool clear_last_frame) {
  remote_video_.StopAllRemoteView(clear_last_frame);
}

void Pipeline::MuteRemoteVideoStream(const std::string& user_id,
                                     StreamType type,
                                     bool mute) {
  remote_video_.MuteRemoteVideoStream(user_id, type, mute);
}

void Pipeline::MuteAllRemoteVideoStreams(bool mute) {
  remote_video_.MuteAllRemoteVideoStreams(mute);
}

void Pipeline::SnapshotVideo(
    const std::string& user_id,
    StreamType type,
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  remote_video_.SnapshotVideo(user_id, type, source, std::move(callback));
}

void Pipeline::SetPriorRemoteVideoStreamType(StreamType type) {
  remote_video_.SetPriorRemoteVideoStreamType(type);
}

void Pipeline::SetRemoteVideoStreamType(const std::string& user_id,
                                        StreamType type) {
  remote_video_.SetRemoteVideoStreamType(user_id, type);
}

void Pipeline::EnableVideoCustomRender(bool enable,
                                       const std::string& user_id,
                                       StreamType type,
                                       video::PixelFormat format,
                                       video::BufferType buffer) {
  remote_video_.EnableVideoCustomRender(enable, user_id, type, format, buffer);
}

VexaDashboardManager* Pipeline::GetDashboardManager() {
  return dashboard_manager_.get();
}

int Pipeline::GetUnlimitedGopMask() const {
  return unlimited_gop_mask_;
}

// The local video operations are PipelineLocalVideoOperations'.

void Pipeline::StartLocalPreview(bool front_camera,
                                 PipelineInterface::ViewHandle view) {
  local_video_.StartLocalPreview(front_camera, view);
}

void Pipeline::UpdateLocalView(StreamType type,
                               PipelineInterface::ViewHandle view) {
  local_video_.UpdateLocalView(type, view);
}

void Pipeline::SetLocalRenderParams(StreamType type,
                                    const video::RenderParams& params) {
  local_video_.SetLocalRenderParams(type, params);
}

void Pipeline::StopLocalPreview() {
  local_video_.StopLocalPreview();
}

void Pipeline::SetCaptureParams(StreamType type,
                                const video::VideoCaptureParams& params) {
  local_video_.SetCaptureParams(type, params);
}

void Pipeline::SetHomeOrientation(video::Orientation orientation) {
  local_video_.SetHomeOrientation(orientation);
}

void Pipeline::EnableCustomVideoCapture(StreamType type, bool enable) {
  local_video_.EnableCustomVideoCapture(type, enable);
}

void Pipeline::SendCustomVideoData(
    StreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  local_video_.SendCustomVideoData(type, std::move(frame));
}

void Pipeline::StartScreenCapture(StreamType type,
                                  const video::VideoCaptureParams& params) {
  local_video_.StartScreenCapture(type, params);
}

void Pipeline::StopScreenCapture(StreamType type,
                                 video::VideoSourceType source) {
  local_video_.StopScreenCapture(type, source);
}

void Pipeline::PauseScreenCapture(StreamType type) {
  local_video_.PauseScreenCapture(type);
}

void Pipeline::ResumeScreenCapture(StreamType type) {
  local_video_.ResumeScreenCapture(type);
}

void Pipeline::SetSystemAudioLoopbackVolume(unsigned volume) {
  local_video_.SetSystemAudioLoopbackVolume(volume);
}

void Pipeline::MuteLocalVideo(StreamType type, bool mute) {
  local_video_.MuteLocalVideo(type, mute);
}

void Pipeline::SetVideoMuteImage(StreamType type,
                                 ImageHandle image,
                                 unsigned fps) {
  local_video_.SetVideoMuteImage(type, std::move(image), fps);
}

void Pipeline::SetVideoEncoderParam(
    StreamType type,
    const internal::VexaVideoEncParams& params) {
  local_video_.SetVideoEncoderParam(type, params);
}

void Pipeline::SetVideoEncoderRotation(StreamType type,
                                       video::VideoRotation rotation) {
  local_video_.SetVideoEncoderRotation(type, rotation);
}

void Pipeline::SetVideoEncoderMirror(StreamType type, bool mirror) {
  local_video_.SetVideoEncoderMirror(type, mirror);
}

void Pipeline::SetGSensor(StreamType type, video::GSensorMode mode) {
  local_video_.SetGSensor(type, mode);
}

void Pipeline::EnableSmallVideoStream(bool enable) {
  local_video_.EnableSmallVideoStream(enable);
}

void Pipeline::EnableVideoCustomPreprocess(bool enable,
                                           StreamType type,
                                           video::PixelFormat format,
                                           video::BufferType buffer) {
  local_video_.EnableVideoCustomPreprocess(enable, type, format, buffer);
}

void Pipeline::SetWatermark(StreamType type,
                            ImageHandle image,
                            double x,
                            double y,
                            double width,
                            bool visible_on_local_preview) {
  local_video_.SetWatermark(type, std::move(image), x, y, width,
                            visible_on_local_preview);
}

void Pipeline::EnableBlackStream(StreamType type,
                                 video::VideoCaptureParams params,
                                 bool enable) {
  local_video_.EnableBlackStream(type, std::move(params), enable);
}

void Pipeline::GetCaptureInfo(
    StreamType type,
    mav_base::OnceCallback<void(scoped_refptr<video::ScopedVideoProducer>,
                                video::VideoSourceType)> callback) {
  local_video_.GetCaptureInfo(type, std::move(callback));
}

void Pipeline::SetCaptureInfo(
    StreamType type,
    mav_base::Optional<video::VideoSourceType> source,
    scoped_refptr<video::ScopedVideoProducer> producer) {
  local_video_.SetCaptureInfo(type, source, std::move(producer));
}

void Pipeline::SetCaptureParams(const video::VideoCaptureParams& params) {
  local_video_.SetCaptureParams(params);
}

void Pipeline::SetCameraFocusPosition(int x, int y) {
  local_video_.SetCameraFocusPosition(x, y);
}

// The audio reports are PipelineAudioReports'.

void Pipeline::EnableAudioVolumeEvaluation(bool enable,
                                           unsigned interval_ms,
                                           bool enable_vad,
                                           bool enable_spectrum) {
  audio_reports_.EnableAudioVolumeEvaluation(enable, interval_ms, enable_vad,
                                             enable_spectrum);
}

void Pipeline::SetRemoteAudioStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {
  audio_reports_.SetRemoteAudioStreamDataCallbackFormat(user_id, format);
}

int Pipeline::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return audio_reports_.SetLocalProcessedAudioFrameCallbackFormat(format);
}

int Pipeline::SetCapturedRawAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return audio_reports_.SetCapturedRawAudioFrameCallbackFormat(format);
}

int Pipeline::SetMixedPlayAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  return audio_reports_.SetMixedPlayAudioFrameCallbackFormat(format);
}

void Pipeline::EnableAudioFrameNotification(bool enable) {
  audio_reports_.EnableAudioFrameNotification(enable);
}

::vexa::Engine* Pipeline::GetCreatedEngine() {
  return engine_created_ ? engine_ : nullptr;
}

// The device notifications are PipelineDeviceNotifications'.

void Pipeline::OnAudioError(audio::ZyMavelError error,
                            const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioError(error, msg);
}

void Pipeline::OnAudioWarning(audio::ZyMavelWarning warning,
                              const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioWarning(warning, msg);
}

void Pipeline::OnAudioCaptureStarted(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioCaptureStarted(msg);
}

void Pipeline::OnAudioCaptureStopped(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioCaptureStopped(msg);
}

void Pipeline::OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioPlayoutStarted(msg);
}

void Pipeline::OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioPlayoutStopped(msg);
}

void Pipeline::OnAudioCaptureParamsChanged(const audio::AudioMetadata& params) {
  device_notifications_.OnAudioCaptureParamsChanged(params);
}

void Pipeline::OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params) {
  device_notifications_.OnAudioPlayoutParamsChanged(params);
}

void Pipeline::OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                                    audio::AudioRouteType from,
                                    audio::AudioRouteType to) {
  device_notifications_.OnAudioDeviceChanged(msg, from, to);
}

void Pipeline::OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                          int volume) {
  device_notifications_.OnAudioDeviceVolumeChanged(msg, volume);
}

void Pipeline::OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                              bool voip) {
  device_notifications_.OnAudioSystemVolumeTypeChanged(msg, voip);
}

void Pipeline::OnAudioInterrupted(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioInterrupted(msg);
}

void Pipeline::OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg) {
  device_notifications_.OnAudioResumedFromInterruption(msg);
}

void Pipeline::OnAudioRestarted(const audio::AudioEventMsg& msg, bool success) {
  device_notifications_.OnAudioRestarted(msg, success);
}

void Pipeline::OnOtherAudioAppPlayStateChanged(
    const audio::AudioEventMsg& msg) {
  device_notifications_.OnOtherAudioAppPlayStateChanged(msg);
}

void Pipeline::OnFirstVideoFrame(const std::string& user_id,
                                 uint32_t width,
                                 uint32_t height) {
  device_notifications_.OnFirstVideoFrame(user_id, width, height);
}

void Pipeline::OnWarning(int code, const std::string& message) {
  device_notifications_.OnWarning(code, message);
}

void Pipeline::OnCameraDeviceAdd(const std::string& device_id) {
  device_notifications_.OnCameraDeviceAdd(device_id);
}

void Pipeline::OnCameraDeviceRemove(const std::string& device_id) {
  device_notifications_.OnCameraDeviceRemove(device_id);
}

void Pipeline::OnCameraStateChanged(const std::string& device_id, int state) {
  device_notifications_.OnCameraStateChanged(device_id, state);
}

// The room notifications are PipelineRoomNotifications'.

void Pipeline::OnError(::vexa::NetworkError code, const std::string& message) {
  room_notifications_.OnError(code, message);
}

void Pipeline::OnWarning(::vexa::NetworkWarning code,
                         const std::string& message,
                         const mav_base::Value& extra) {
  room_notifications_.OnWarning(code, message, extra);
}

void Pipeline::OnUserOnline(const std::vector<::vexa::RemoteUserInfo>& users) {
  room_notifications_.OnUserOnline(users);
}

void Pipeline::OnUserOffline(const std::vector<::vexa::RemoteUserInfo>& users) {
  room_notifications_.OnUserOffline(users);
}

void Pipeline::OnConnectionStateChanged(::vexa::ConnectionState old_state,
                                        ::vexa::ConnectionState new_state) {
  room_notifications_.OnConnectionStateChanged(old_state, new_state);
}

void Pipeline::OnPlayFirstRemoteAudioFrame(const std::string& user_id) {
  room_notifications_.OnPlayFirstRemoteAudioFrame(user_id);
}

void Pipeline::OnRemoteChannelAvailable(const std::string& user_id,
                                        ::vexa::StreamType type,
                                        bool available) {
  room_notifications_.OnRemoteChannelAvailable(user_id, type, available);
}

void Pipeline::OnSendFirstLocalFrame(::vexa::StreamType type) {
  room_notifications_.OnSendFirstLocalFrame(type);
}

void Pipeline::OnCustomMessageReceived(const std::string& user_id,
                                       uint32_t stream_id,
                                       uint32_t sequence,
                                       const std::string& message,
                                       uint32_t length) {
  room_notifications_.OnCustomMessageReceived(user_id, stream_id, sequence,
                                              message, length);
}

void Pipeline::OnCustomMessageMissed(const std::string& user_id,
                                     uint32_t stream_id,
                                     int error,
                                     uint32_t missed) {
  room_notifications_.OnCustomMessageMissed(user_id, stream_id, error, missed);
}

void Pipeline::OnUserEnter(std::vector<std::string>& user_ids) {
  room_notifications_.OnUserEnter(user_ids);
}

void Pipeline::OnUserExit(std::vector<std::string>& user_ids) {
  room_notifications_.OnUserExit(user_ids);
}

void Pipeline::OnRequestAuxSeat(const ::vexa::NetworkError& code,
                                const std::string& message) {
  room_notifications_.OnRequestAuxSeat(code, message);
}

size_t Pipeline::RemoteUserCountForTesting() const {
  return room_notifications_.RemoteUserCountForTesting();
}

void Pipeline::OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) {
  room_notifications_.OnCustomMessageSent(stream_id, sequence);
}

void Pipeline::OnRemoteVideoOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  room_notifications_.OnRemoteVideoOutputStatusUpdate(status);
}

void Pipeline::OnRemoteAudioOutputStatusUpdate(
    const ::vexa::StreamOutputStatus& status) {
  room_notifications_.OnRemoteAudioOutputStatusUpdate(status);
}

}  // namespace vexa
}  // namespace mavel
