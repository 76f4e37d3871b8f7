#include "sdk/vexa/pipeline_client_wrapper.h"

#include <utility>

namespace mavel {
namespace vexa {

PipelineClientWrapper::PipelineClientWrapper()
    : clients_(std::make_shared<const ClientList>()) {}

PipelineClientWrapper::~PipelineClientWrapper() = default;

void PipelineClientWrapper::AddClient(std::weak_ptr<PipelineClient> client) {
  std::shared_ptr<PipelineClient> strong = client.lock();
  if (!strong)
    return;
  mav_base::AutoLock hold(lock_);
  for (const std::weak_ptr<PipelineClient>& entry : *clients_) {
    if (entry.lock() == strong)
      return;
  }
  auto updated = std::make_shared<ClientList>(*clients_);
  updated->push_back(std::move(client));
  clients_ = std::move(updated);
}

void PipelineClientWrapper::RemoveClient(std::weak_ptr<PipelineClient> client) {
  std::shared_ptr<PipelineClient> strong = client.lock();
  if (!strong)
    return;
  mav_base::AutoLock hold(lock_);
  auto updated = std::make_shared<ClientList>();
  updated->reserve(clients_->size());
  for (const std::weak_ptr<PipelineClient>& entry : *clients_) {
    // An expired entry locks to null, which is never `strong`: it is kept.
    if (entry.lock() != strong)
      updated->push_back(entry);
  }
  clients_ = std::move(updated);
}

void PipelineClientWrapper::GetClientCounts(size_t* live,
                                            size_t* entries) const {
  std::shared_ptr<const ClientList> clients;
  {
    mav_base::AutoLock hold(lock_);
    clients = clients_;
  }
  *entries = clients->size();
  *live = 0;
  for (const std::weak_ptr<PipelineClient>& entry : *clients) {
    if (!entry.expired())
      ++*live;
  }
}

template <typename... Params, typename... Args>
void PipelineClientWrapper::Deliver(void (PipelineClient::*method)(Params...),
                                    const Args&... args) const {
  std::shared_ptr<const ClientList> clients;
  {
    mav_base::AutoLock hold(lock_);
    clients = clients_;
  }
  for (const std::weak_ptr<PipelineClient>& entry : *clients) {
    // The strong reference keeps the client alive through its own call.
    if (std::shared_ptr<PipelineClient> client = entry.lock())
      (client.get()->*method)(args...);
  }
}

void PipelineClientWrapper::OnUserEnter(
    const std::vector<std::string>& user_ids) {
  for (const std::string& user_id : user_ids)
    OnUserEnter(user_id);
}

void PipelineClientWrapper::OnUserExit(
    const std::vector<std::string>& user_ids) {
  for (const std::string& user_id : user_ids)
    OnUserExit(user_id);
}

void PipelineClientWrapper::OnNetworkQuality(
    const std::vector<::vexa::VexaQualityInfo>& qualities) {
  internal::VexaQualityInfo local;
  std::vector<internal::VexaQualityInfo> remote;
  for (const ::vexa::VexaQualityInfo& entry : qualities) {
    internal::VexaQualityInfo info;
    info.user_id = entry.user_id;
    info.quality = static_cast<int32_t>(entry.quality);
    if (entry.user_id.empty())
      local = std::move(info);
    else
      remote.push_back(std::move(info));
  }
  OnNetworkQuality(local, remote);
}

void PipelineClientWrapper::OnEnterRoom(int result,
                                        const std::string& message) {
  Deliver(&PipelineClient::OnEnterRoom, result, message);
}

void PipelineClientWrapper::OnExitRoom(int code, const std::string& message) {
  Deliver(&PipelineClient::OnExitRoom, code, message);
}

void PipelineClientWrapper::OnSwitchRoom(ZyMavelError error,
                                         const std::string& message) {
  Deliver(&PipelineClient::OnSwitchRoom, error, message);
}

void PipelineClientWrapper::OnSwitchRole(ZyMavelError error,
                                         const std::string& message) {
  Deliver(&PipelineClient::OnSwitchRole, error, message);
}

void PipelineClientWrapper::OnError(ZyMavelError error,
                                    const std::string& message) {
  Deliver(&PipelineClient::OnError, error, message);
}

void PipelineClientWrapper::OnWarning(ZyMavelWarning warning,
                                      const std::string& message,
                                      const mav_base::Value& extra) {
  Deliver(&PipelineClient::OnWarning, warning, message, extra);
}

void PipelineClientWrapper::OnUserOnline(const std::string& user_id) {
  Deliver(&PipelineClient::OnUserOnline, user_id);
}

void PipelineClientWrapper::OnUserOffline(const std::string& user_id,
                                          uint32_t reason) {
  Deliver(&PipelineClient::OnUserOffline, user_id, reason);
}

void PipelineClientWrapper::OnUserVideoAvailable(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    bool available) {
  Deliver(&PipelineClient::OnUserVideoAvailable, user_id, type, available);
}

void PipelineClientWrapper::OnUserAudioAvailable(const std::string& user_id,
                                                 bool available) {
  Deliver(&PipelineClient::OnUserAudioAvailable, user_id, available);
}

void PipelineClientWrapper::OnConnectOtherRoom(const std::string& room_id,
                                               const std::string& user_id,
                                               ZyMavelError error,
                                               const std::string& message) {
  Deliver(&PipelineClient::OnConnectOtherRoom, room_id, user_id, error,
          message);
}

void PipelineClientWrapper::OnDisconnectOtherRoom(ZyMavelError error,
                                                  const std::string& message) {
  Deliver(&PipelineClient::OnDisconnectOtherRoom, error, message);
}

void PipelineClientWrapper::OnStartPublishing(ZyMavelError error,
                                              const std::string& message) {
  Deliver(&PipelineClient::OnStartPublishing, error, message);
}

void PipelineClientWrapper::OnStopPublishing(ZyMavelError error,
                                             const std::string& message) {
  Deliver(&PipelineClient::OnStopPublishing, error, message);
}

void PipelineClientWrapper::OnStartPublishCDNStream(
    ZyMavelError error,
    const std::string& message) {
  Deliver(&PipelineClient::OnStartPublishCDNStream, error, message);
}

void PipelineClientWrapper::OnStopPublishCDNStream(ZyMavelError error,
                                                   const std::string& message) {
  Deliver(&PipelineClient::OnStopPublishCDNStream, error, message);
}

void PipelineClientWrapper::OnSetMixTranscodingConfig(
    ZyMavelError error,
    const std::string& message) {
  Deliver(&PipelineClient::OnSetMixTranscodingConfig, error, message);
}

void PipelineClientWrapper::OnFirstAudioFrame(const std::string& user_id) {
  Deliver(&PipelineClient::OnFirstAudioFrame, user_id);
}

void PipelineClientWrapper::OnCaptureFirstLocalAudioFrame() {
  Deliver(&PipelineClient::OnCaptureFirstLocalAudioFrame);
}

void PipelineClientWrapper::OnSendFirstLocalAudioFrame() {
  Deliver(&PipelineClient::OnSendFirstLocalAudioFrame);
}

void PipelineClientWrapper::OnFirstVideoFrame(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  Deliver(&PipelineClient::OnFirstVideoFrame, user_id, type, width, height);
}

void PipelineClientWrapper::OnCaptureFirstLocalVideoFrame(
    internal::VexaVideoStreamType type) {
  Deliver(&PipelineClient::OnCaptureFirstLocalVideoFrame, type);
}

void PipelineClientWrapper::OnSendFirstLocalVideoFrame(
    internal::VexaVideoStreamType type) {
  Deliver(&PipelineClient::OnSendFirstLocalVideoFrame, type);
}

void PipelineClientWrapper::OnConnectionLost() {
  Deliver(&PipelineClient::OnConnectionLost);
}

void PipelineClientWrapper::OnTryToReconnect() {
  Deliver(&PipelineClient::OnTryToReconnect);
}

void PipelineClientWrapper::OnConnectionRecovery() {
  Deliver(&PipelineClient::OnConnectionRecovery);
}

void PipelineClientWrapper::OnCameraDidReady() {
  Deliver(&PipelineClient::OnCameraDidReady);
}

void PipelineClientWrapper::OnScreenCaptureStarted() {
  Deliver(&PipelineClient::OnScreenCaptureStarted);
}

void PipelineClientWrapper::OnScreenCaptureStopped(int reason) {
  Deliver(&PipelineClient::OnScreenCaptureStopped, reason);
}

void PipelineClientWrapper::OnScreenCapturePaused(int reason) {
  Deliver(&PipelineClient::OnScreenCapturePaused, reason);
}

void PipelineClientWrapper::OnScreenCaptureResumed(int reason) {
  Deliver(&PipelineClient::OnScreenCaptureResumed, reason);
}

void PipelineClientWrapper::OnScreenCaptureCovered() {
  Deliver(&PipelineClient::OnScreenCaptureCovered);
}

void PipelineClientWrapper::OnMicDidReady() {
  Deliver(&PipelineClient::OnMicDidReady);
}

void PipelineClientWrapper::OnCameraDeviceStateChanged(
    const std::string& device_id,
    int state) {
  Deliver(&PipelineClient::OnCameraDeviceStateChanged, device_id, state);
}

void PipelineClientWrapper::OnUserVoiceVolume(
    const std::vector<internal::VexaVolumeInfo>& volumes,
    uint32_t total_volume) {
  Deliver(&PipelineClient::OnUserVoiceVolume, volumes, total_volume);
}

void PipelineClientWrapper::OnStatsCollected(
    const internal::VexaStatistics& statistics) {
  Deliver(&PipelineClient::OnStatsCollected, statistics);
}

void PipelineClientWrapper::OnNetworkQuality(
    const internal::VexaQualityInfo& local,
    const std::vector<internal::VexaQualityInfo>& remote) {
  Deliver(&PipelineClient::OnNetworkQuality, local, remote);
}

void PipelineClientWrapper::OnAudioRouteChanged(
    manager::internal::AudioRoute route,
    manager::internal::AudioRoute previous) {
  Deliver(&PipelineClient::OnAudioRouteChanged, route, previous);
}

void PipelineClientWrapper::OnCustomMessageReceived(const std::string& user_id,
                                                    uint32_t cmd_id,
                                                    uint32_t seq,
                                                    const std::string& message,
                                                    uint32_t message_size) {
  Deliver(&PipelineClient::OnCustomMessageReceived, user_id, cmd_id, seq,
          message, message_size);
}

void PipelineClientWrapper::OnCustomMessageMissed(const std::string& user_id,
                                                  uint32_t cmd_id,
                                                  int32_t error_code,
                                                  uint32_t missed) {
  Deliver(&PipelineClient::OnCustomMessageMissed, user_id, cmd_id, error_code,
          missed);
}

void PipelineClientWrapper::OnSEIMessageReceived(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    const CopyOnWriteBuffer& data,
    unsigned char payload_type) {
  Deliver(&PipelineClient::OnSEIMessageReceived, user_id, type, data,
          payload_type);
}

void PipelineClientWrapper::OnLocalRecordBegin(
    int32_t error_code,
    const std::string& storage_path) {
  Deliver(&PipelineClient::OnLocalRecordBegin, error_code, storage_path);
}

void PipelineClientWrapper::OnLocalRecording(int64_t duration_ms,
                                             const std::string& storage_path) {
  Deliver(&PipelineClient::OnLocalRecording, duration_ms, storage_path);
}

void PipelineClientWrapper::OnLocalRecordComplete(
    int32_t error_code,
    const std::string& storage_path) {
  Deliver(&PipelineClient::OnLocalRecordComplete, error_code, storage_path);
}

void PipelineClientWrapper::OnSpeedTest(const ::vexa::SpeedInfo& info,
                                        uint32_t finished_count,
                                        uint32_t total_count) {
  Deliver(static_cast<void (PipelineClient::*)(const ::vexa::SpeedInfo&,
                                               uint32_t, uint32_t)>(
              &PipelineClient::OnSpeedTest),
          info, finished_count, total_count);
}

void PipelineClientWrapper::OnSpeedTest(const ::vexa::SpeedInfo& info) {
  Deliver(static_cast<void (PipelineClient::*)(const ::vexa::SpeedInfo&)>(
              &PipelineClient::OnSpeedTest),
          info);
}

void PipelineClientWrapper::OnRemoteVideoStatusUpdate(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    internal::VexaAVStatusType status,
    internal::VexaAVStatusChangeReason reason) {
  Deliver(&PipelineClient::OnRemoteVideoStatusUpdate, user_id, type, status,
          reason);
}

void PipelineClientWrapper::OnRemoteAudioStatusUpdate(
    const std::string& user_id,
    internal::VexaAVStatusType status,
    internal::VexaAVStatusChangeReason reason) {
  Deliver(&PipelineClient::OnRemoteAudioStatusUpdate, user_id, status, reason);
}

void PipelineClientWrapper::OnUserVideoSizeChanged(
    const std::string& user_id,
    internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  Deliver(&PipelineClient::OnUserVideoSizeChanged, user_id, type, width,
          height);
}

void PipelineClientWrapper::OnUserEnter(const std::string& user_id) {
  Deliver(&PipelineClient::OnUserEnter, user_id);
}

void PipelineClientWrapper::OnUserExit(const std::string& user_id) {
  Deliver(&PipelineClient::OnUserExit, user_id);
}

void PipelineClientWrapper::OnStartPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  Deliver(&PipelineClient::OnStartPublishMediaStream, task_id, error, message,
          extra_info);
}

void PipelineClientWrapper::OnUpdatePublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  Deliver(&PipelineClient::OnUpdatePublishMediaStream, task_id, error, message,
          extra_info);
}

void PipelineClientWrapper::OnStopPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  Deliver(&PipelineClient::OnStopPublishMediaStream, task_id, error, message,
          extra_info);
}

void PipelineClientWrapper::OnCdnStreamStateChanged(
    const std::string& cdn_url,
    uint32_t status,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  Deliver(&PipelineClient::OnCdnStreamStateChanged, cdn_url, status, error,
          message, extra_info);
}
}  // namespace vexa
}  // namespace mavel
