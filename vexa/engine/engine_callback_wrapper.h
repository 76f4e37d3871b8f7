// EngineCallbackWrapper: stands between an engine and its client (the room
// pipeline) and passes every event on, unless it has been switched off. The
// engine switches it off first thing when it is released; from then on no
// event reaches the client.
//
// Events come from the main runner and from the network thread at once and
// pass in parallel. EnableCallback(false) waits until every callback in
// progress on other threads has returned; afterwards none runs or starts.
// A switch-off may come from inside a callback (the client destroying its
// engine in an event, also in a nested one): it then does not wait for the
// callbacks of its own thread, which are the ones it is called from. The
// wrapper may also be destroyed from inside one of its callbacks; it is
// switched off first.
#ifndef VEXA_ENGINE_ENGINE_CALLBACK_WRAPPER_H_
#define VEXA_ENGINE_ENGINE_CALLBACK_WRAPPER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "vexa/engine/engine.h"

namespace vexa {

class EngineCallbackWrapper : public Engine::Client {
 public:
  // `client` is not owned and must outlive the wrapper.
  explicit EngineCallbackWrapper(Engine::Client* client);
  EngineCallbackWrapper(const EngineCallbackWrapper&) = delete;
  EngineCallbackWrapper& operator=(const EngineCallbackWrapper&) = delete;
  ~EngineCallbackWrapper() override;

  void EnableCallback(bool enable);
  bool callback_enabled() const;
  // Whether the current thread is inside one of this wrapper's callbacks.
  bool InCallbackOnCurrentThread() const;

  // Engine::Client: passed on while enabled; GetAudioDeviceStats answers
  // default statistics while not.
  void OnJoinRoom(NetworkError code, const std::string& message) override;
  void OnLeftRoom() override;
  void OnKickOut(KickOutError code, const std::string& message) override;
  void OnSwitchRoom(NetworkError code, const std::string& message) override;
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    VexaRole role) override;
  void OnError(NetworkError code, const std::string& message) override;
  void OnWarning(NetworkWarning code,
                 const std::string& message,
                 const mav_base::Value& extra) override;
  void OnUserOnline(const std::vector<RemoteUserInfo>& users) override;
  void OnUserOffline(const std::vector<RemoteUserInfo>& users) override;
  void OnConnectionStateChanged(ConnectionState old_state,
                                ConnectionState new_state) override;
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override;
  void OnRemoteChannelAvailable(const std::string& user_id,
                                StreamType type,
                                bool available) override;
  void OnRemoteChannelAdded(scoped_refptr<RemoteChannel> channel) override;
  void OnRemoteChannelRemoved(scoped_refptr<RemoteChannel> channel,
                              RemoveReason reason) override;
  void OnRemoteVideoChannelSwitched(
      scoped_refptr<RemoteChannel> channel) override;
  void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) override;
  void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) override;
  void OnSendFirstLocalFrame(StreamType type) override;
  void OnJoinRoomServerConfig(const JoinRoomServerConfig& config) override;
  void OnServerConfig(const VexaServerConfig& config) override;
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
                       NetworkError code,
                       const std::string& message) override;
  void OnLeftOtherRoom(NetworkError code, const std::string& message) override;
  void OnMixedTranscodingStarted(NetworkError code,
                                 const std::string& message) override;
  void OnMixedTranscodingStopped(NetworkError code,
                                 const std::string& message) override;
  void OnCdnPublishingStarted(StreamType type,
                              NetworkError code,
                              const std::string& message) override;
  void OnCdnPublishingStopped(StreamType type,
                              NetworkError code,
                              const std::string& message) override;
  void OnThirdPartyCdnPublishingStarted(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override;
  void OnThirdPartyCdnPublishingStopped(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override;
  void OnStartPublishMediaStream(const std::string& task_id,
                                 NetworkError code,
                                 const std::string& message,
                                 const std::string& extra) override;
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  NetworkError code,
                                  const std::string& message,
                                  const std::string& extra) override;
  void OnStopPublishMediaStream(const std::string& task_id,
                                NetworkError code,
                                const std::string& message,
                                const std::string& extra) override;
  void OnCdnStreamStateChanged(const std::string& url,
                               uint32_t status,
                               NetworkError code,
                               const std::string& message,
                               const std::string& extra) override;
  void OnStatsCollected(const VexaStats& stats) override;
  AudioDeviceStats GetAudioDeviceStats() override;
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) override;
  void OnSpeedTest(const SpeedInfo& result,
                   uint32_t index,
                   uint32_t total) override;
  void OnSpeedTest(const SpeedInfo& result) override;
  void OnRemoteVideoOutputStatusUpdate(
      const StreamOutputStatus& status) override;
  void OnRemoteAudioOutputStatusUpdate(
      const StreamOutputStatus& status) override;
  void OnUserEnter(std::vector<std::string>& user_ids) override;
  void OnUserExit(std::vector<std::string>& user_ids) override;
  void OnRequestAuxSeat(const NetworkError& code,
                        const std::string& message) override;

 private:
  // One callback in progress on the current thread.
  class Scope;

  template <typename Call>
  void Forward(Call&& call);

  Engine::Client* const client_;
  mutable mav_base::Lock lock_;
  // Signalled whenever a callback returns.
  mav_base::ConditionVariable idle_;
  bool enabled_ = true;  // Guarded by lock_.
  int running_ = 0;      // Callbacks in progress, all threads; guarded.
};

}  // namespace vexa

#endif  // VEXA_ENGINE_ENGINE_CALLBACK_WRAPPER_H_
