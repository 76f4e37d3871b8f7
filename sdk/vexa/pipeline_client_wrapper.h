// PipelineClientWrapper: the fan-out of a pipeline's events to every
// registered client that is still alive, in the order of registration.
//
// Owned by shared_ptr by the pipeline, its media streams and every posted
// event task; the wrapper does not choose a thread: it calls the clients on
// the thread that runs the delivery (the pipeline's dispatch queue).
// AddClient and RemoveClient may come from any thread. The client list is an
// immutable vector behind a shared pointer that `lock_` guards: a change
// builds a new vector and swaps the pointer, a delivery copies the pointer
// under the lock and calls the clients outside it, so a client may register
// or unregister clients (itself included) from inside a callback.
// Registration is rare and delivery frequent; a delivery takes the lock once
// and copies no vector.
#ifndef SDK_VEXA_PIPELINE_CLIENT_WRAPPER_H_
#define SDK_VEXA_PIPELINE_CLIENT_WRAPPER_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "sdk/vexa/pipeline_client.h"

namespace mavel {
namespace vexa {

class PipelineClientWrapper : public PipelineClient {
 public:
  PipelineClientWrapper();
  PipelineClientWrapper(const PipelineClientWrapper&) = delete;
  PipelineClientWrapper& operator=(const PipelineClientWrapper&) = delete;
  ~PipelineClientWrapper() override;

  // A live client not yet listed is appended; an expired pointer or a
  // client already listed changes nothing.
  void AddClient(std::weak_ptr<PipelineClient> client);
  // Drops the entry of a live client; an expired pointer changes nothing.
  // Entries of clients that expired stay listed and are skipped.
  void RemoveClient(std::weak_ptr<PipelineClient> client);

  // The listed entries and how many of them are still alive, for logs and
  // tools.
  void GetClientCounts(size_t* live, size_t* entries) const;

  void OnEnterRoom(int result, const std::string& message) override;
  void OnExitRoom(int code, const std::string& message) override;
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override;
  void OnSwitchRole(ZyMavelError error, const std::string& message) override;
  void OnError(ZyMavelError error, const std::string& message) override;
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override;
  void OnUserOnline(const std::string& user_id) override;
  void OnUserOffline(const std::string& user_id, uint32_t reason) override;
  void OnUserVideoAvailable(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            bool available) override;
  void OnUserAudioAvailable(const std::string& user_id,
                            bool available) override;
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override;
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override;
  void OnStartPublishing(ZyMavelError error,
                         const std::string& message) override;
  void OnStopPublishing(ZyMavelError error,
                        const std::string& message) override;
  void OnStartPublishCDNStream(ZyMavelError error,
                               const std::string& message) override;
  void OnStopPublishCDNStream(ZyMavelError error,
                              const std::string& message) override;
  void OnSetMixTranscodingConfig(ZyMavelError error,
                                 const std::string& message) override;
  void OnFirstAudioFrame(const std::string& user_id) override;
  void OnCaptureFirstLocalAudioFrame() override;
  void OnSendFirstLocalAudioFrame() override;
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override;
  void OnCaptureFirstLocalVideoFrame(
      internal::VexaVideoStreamType type) override;
  void OnSendFirstLocalVideoFrame(internal::VexaVideoStreamType type) override;
  void OnConnectionLost() override;
  void OnTryToReconnect() override;
  void OnConnectionRecovery() override;
  void OnCameraDidReady() override;
  void OnScreenCaptureStarted() override;
  void OnScreenCaptureStopped(int reason) override;
  void OnScreenCapturePaused(int reason) override;
  void OnScreenCaptureResumed(int reason) override;
  void OnScreenCaptureCovered() override;
  void OnMicDidReady() override;
  void OnCameraDeviceStateChanged(const std::string& device_id,
                                  int state) override;
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override;
  void OnStatsCollected(const internal::VexaStatistics& statistics) override;
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override;
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override;
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t cmd_id,
                               uint32_t seq,
                               const std::string& message,
                               uint32_t message_size) override;
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t cmd_id,
                             int32_t error_code,
                             uint32_t missed) override;
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override;
  void OnLocalRecordBegin(int32_t error_code,
                          const std::string& storage_path) override;
  void OnLocalRecording(int64_t duration_ms,
                        const std::string& storage_path) override;
  void OnLocalRecordComplete(int32_t error_code,
                             const std::string& storage_path) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override;
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override;
  void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override;
  void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override;
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override;
  void OnUserEnter(const std::string& user_id) override;
  void OnUserExit(const std::string& user_id) override;
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override;
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override;
  void OnStopPublishMediaStream(const std::string& task_id,
                                ZyMavelError error,
                                const std::string& message,
                                const std::string& extra_info) override;
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override;

  // The list forms the pipeline posts: one delivery of OnUserEnter or
  // OnUserExit per user id, in order.
  void OnUserEnter(const std::vector<std::string>& user_ids);
  void OnUserExit(const std::vector<std::string>& user_ids);
  // Splits the engine's list: entries with a user id become the remote list
  // in order; the last entry without one is the local record (empty id and
  // quality 0 when there is none); then one OnNetworkQuality delivery.
  void OnNetworkQuality(const std::vector<::vexa::VexaQualityInfo>& qualities);

 private:
  using ClientList = std::vector<std::weak_ptr<PipelineClient>>;

  // Calls `method` with `args` on every live entry of the current list.
  template <typename... Params, typename... Args>
  void Deliver(void (PipelineClient::*method)(Params...),
               const Args&... args) const;

  mutable mav_base::Lock lock_;
  // Never null; the vector is never changed once published.
  std::shared_ptr<const ClientList> clients_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_CLIENT_WRAPPER_H_
