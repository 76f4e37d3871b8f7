// A recording Engine::Client for the engine's tests: every call as its
// name and its plain arguments, in order, from any thread.
#ifndef VEXA_ENGINE_TEST_RECORDING_ENGINE_CLIENT_H_
#define VEXA_ENGINE_TEST_RECORDING_ENGINE_CLIENT_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/values.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {
namespace engine_test {

// Records every call as its name and its plain arguments ("*" for a
// record); `hook`, when set, runs inside each call after recording it.
class RecordingClient : public Engine::Client {
 public:
  // Builds the entry as one string and hands it to Record; code 0 with message ok becomes
  // OnJoinRoom(0,ok). The message goes in unescaped, so an expected string must repeat its commas
  // and brackets exactly.
  void OnJoinRoom(NetworkError code, const std::string& message) override {
    // Starting from a std::string makes each + a concatenation; two bare literals could not be
    // added. The cast to int64_t gives std::to_string a plain integer whether or not the enum
    // converts by itself.
    Record(std::string("OnJoinRoom") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  // Without arguments the entry is the bare name, with no brackets, so a test compares against
  // OnLeftRoom and not OnLeftRoom().
  void OnLeftRoom() override { Record(std::string("OnLeftRoom")); }
  void OnKickOut(KickOutError code, const std::string& message) override {
    Record(std::string("OnKickOut") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnSwitchRoom(NetworkError code, const std::string& message) override {
    Record(std::string("OnSwitchRoom") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    VexaRole role) override {
    Record(std::string("OnSwitchRole") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           std::to_string(static_cast<int64_t>(role)) + ")");
  }
  void OnError(NetworkError code, const std::string& message) override {
    Record(std::string("OnError") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  // The asterisk holds the place of extra, whose contents are not looked at; two warnings that
  // differ only there leave equal entries.
  void OnWarning(NetworkWarning code,
                 const std::string& message,
                 const mav_base::Value& extra) override {
    Record(std::string("OnWarning") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           "*" + ")");
  }
  // Only the size of the list is kept: two users give OnUserOnline(2), an empty list
  // OnUserOnline(0). A test that needs the ids cannot get them from the entry or the hook.
  void OnUserOnline(const std::vector<RemoteUserInfo>& users) override {
    Record(std::string("OnUserOnline") + "(" + std::to_string(users.size()) +
           ")");
  }
  void OnUserOffline(const std::vector<RemoteUserInfo>& users) override {
    Record(std::string("OnUserOffline") + "(" + std::to_string(users.size()) +
           ")");
  }
  void OnConnectionStateChanged(ConnectionState old_state,
                                ConnectionState new_state) override {
    Record(std::string("OnConnectionStateChanged") + "(" +
           std::to_string(static_cast<int64_t>(old_state)) + "," +
           std::to_string(static_cast<int64_t>(new_state)) + ")");
  }
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override {
    Record(std::string("OnPlayFirstRemoteAudioFrame") + "(" + user_id + ")");
  }
  // The bool is widened like the enums and prints as 1 or 0: user u1, type value 2 and available
  // true give OnRemoteChannelAvailable(u1,2,1).
  void OnRemoteChannelAvailable(const std::string& user_id,
                                StreamType type,
                                bool available) override {
    Record(std::string("OnRemoteChannelAvailable") + "(" + user_id + "," +
           std::to_string(static_cast<int64_t>(type)) + "," +
           std::to_string(static_cast<int64_t>(available)) + ")");
  }
  // Only whether the pointer is set reaches the entry, so two different channels look alike. The
  // reference is not stored, so the recorder does not keep a channel alive after the call returns.
  void OnRemoteChannelAdded(scoped_refptr<RemoteChannel> channel) override {
    Record(std::string("OnRemoteChannelAdded(") +
           (channel ? "channel" : "null") + ")");
  }
  void OnRemoteChannelRemoved(scoped_refptr<RemoteChannel> channel,
                              RemoveReason reason) override {
    // reason goes to std::to_string without a cast, which compiles only while RemoveReason
    // converts to a number implicitly; a scoped enum would need the cast used for the other enums.
    Record(std::string("OnRemoteChannelRemoved(") +
           (channel ? "channel" : "null") + "," + std::to_string(reason) + ")");
  }
  void OnRemoteVideoChannelSwitched(
      scoped_refptr<RemoteChannel> channel) override {
    Record(std::string("OnRemoteVideoChannelSwitched(") +
           (channel ? "channel" : "null") + ")");
  }
  void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) override {
    Record(std::string("OnLocalChannelAdded(") +
           (channel ? "channel" : "null") + ")");
  }
  void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) override {
    Record(std::string("OnLocalChannelRemoved(") +
           (channel ? "channel" : "null") + ")");
  }
  void OnSendFirstLocalFrame(StreamType type) override {
    Record(std::string("OnSendFirstLocalFrame") + "(" +
           std::to_string(static_cast<int64_t>(type)) + ")");
  }
  // A config is recorded as a bare asterisk, so the entry proves that the call came and where it
  // stood in the order, not which values it carried.
  void OnJoinRoomServerConfig(const JoinRoomServerConfig& config) override {
    Record(std::string("OnJoinRoomServerConfig") + "(" + "*" + ")");
  }
  void OnServerConfig(const VexaServerConfig& config) override {
    Record(std::string("OnServerConfig") + "(" + "*" + ")");
  }
  // int64_t holds every uint32_t, so a stream_id of 4294967295 prints as that number and not as
  // -1.
  void OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) override {
    Record(std::string("OnCustomMessageSent") + "(" +
           std::to_string(static_cast<int64_t>(stream_id)) + "," +
           std::to_string(static_cast<int64_t>(sequence)) + ")");
  }
  // length is recorded as passed in and not compared with message.size(), so a difference between
  // the two shows in the entry: message hi with length 3 ends in hi,3).
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t stream_id,
                               uint32_t sequence,
                               const std::string& message,
                               uint32_t length) override {
    Record(std::string("OnCustomMessageReceived") + "(" + user_id + "," +
           std::to_string(static_cast<int64_t>(stream_id)) + "," +
           std::to_string(static_cast<int64_t>(sequence)) + "," + message +
           "," + std::to_string(static_cast<int64_t>(length)) + ")");
  }
  // error is the one signed number here and keeps its sign: user u1, stream 1, error -1 and 4
  // missed give OnCustomMessageMissed(u1,1,-1,4).
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t stream_id,
                             int error,
                             uint32_t missed) override {
    Record(std::string("OnCustomMessageMissed") + "(" + user_id + "," +
           std::to_string(static_cast<int64_t>(stream_id)) + "," +
           std::to_string(static_cast<int64_t>(error)) + "," +
           std::to_string(static_cast<int64_t>(missed)) + ")");
  }
  void OnJoinOtherRoom(const std::string& room_id,
                       const std::string& user_id,
                       NetworkError code,
                       const std::string& message) override {
    Record(std::string("OnJoinOtherRoom") + "(" + room_id + "," + user_id +
           "," + std::to_string(static_cast<int64_t>(code)) + "," + message +
           ")");
  }
  void OnLeftOtherRoom(NetworkError code, const std::string& message) override {
    Record(std::string("OnLeftOtherRoom") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnMixedTranscodingStarted(NetworkError code,
                                 const std::string& message) override {
    Record(std::string("OnMixedTranscodingStarted") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnMixedTranscodingStopped(NetworkError code,
                                 const std::string& message) override {
    Record(std::string("OnMixedTranscodingStopped") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  // type and code both print as bare numbers and only their position tells them apart: type value
  // 1 with code 0 and message ok gives OnCdnPublishingStarted(1,0,ok).
  void OnCdnPublishingStarted(StreamType type,
                              NetworkError code,
                              const std::string& message) override {
    Record(std::string("OnCdnPublishingStarted") + "(" +
           std::to_string(static_cast<int64_t>(type)) + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnCdnPublishingStopped(StreamType type,
                              NetworkError code,
                              const std::string& message) override {
    Record(std::string("OnCdnPublishingStopped") + "(" +
           std::to_string(static_cast<int64_t>(type)) + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnThirdPartyCdnPublishingStarted(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override {
    Record(std::string("OnThirdPartyCdnPublishingStarted") + "(" + url + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  void OnThirdPartyCdnPublishingStopped(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override {
    Record(std::string("OnThirdPartyCdnPublishingStopped") + "(" + url + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }
  // extra is a string here, unlike the value in OnWarning, so its text is recorded. When it is
  // empty the comma before it stays: OnStartPublishMediaStream(t1,0,ok,).
  void OnStartPublishMediaStream(const std::string& task_id,
                                 NetworkError code,
                                 const std::string& message,
                                 const std::string& extra) override {
    Record(std::string("OnStartPublishMediaStream") + "(" + task_id + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           extra + ")");
  }
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  NetworkError code,
                                  const std::string& message,
                                  const std::string& extra) override {
    Record(std::string("OnUpdatePublishMediaStream") + "(" + task_id + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           extra + ")");
  }
  void OnStopPublishMediaStream(const std::string& task_id,
                                NetworkError code,
                                const std::string& message,
                                const std::string& extra) override {
    Record(std::string("OnStopPublishMediaStream") + "(" + task_id + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           extra + ")");
  }
  void OnCdnStreamStateChanged(const std::string& url,
                               uint32_t status,
                               NetworkError code,
                               const std::string& message,
                               const std::string& extra) override {
    Record(std::string("OnCdnStreamStateChanged") + "(" + url + "," +
           std::to_string(static_cast<int64_t>(status)) + "," +
           std::to_string(static_cast<int64_t>(code)) + "," + message + "," +
           extra + ")");
  }
  void OnStatsCollected(const VexaStats& stats) override {
    Record(std::string("OnStatsCollected") + "(" + "*" + ")");
  }
  // The one callback that returns a value. The hook has finished before the stats are built, so it
  // can hold the caller up but cannot change the answer.
  AudioDeviceStats GetAudioDeviceStats() override {
    Record(std::string("GetAudioDeviceStats"));
    AudioDeviceStats stats;
    stats.values[0] = 42u;
    return stats;
  }
  void OnNetworkQuality(const std::vector<VexaQualityInfo>& quality) override {
    Record(std::string("OnNetworkQuality") + "(" +
           std::to_string(quality.size()) + ")");
  }
  // Shares its name with the overload below; the number of arguments tells the entries apart:
  // index 1 of total 5 gives OnSpeedTest(*,1,5), the other overload OnSpeedTest(*).
  void OnSpeedTest(const SpeedInfo& result,
                   uint32_t index,
                   uint32_t total) override {
    Record(std::string("OnSpeedTest") + "(" + "*" + "," +
           std::to_string(static_cast<int64_t>(index)) + "," +
           std::to_string(static_cast<int64_t>(total)) + ")");
  }
  void OnSpeedTest(const SpeedInfo& result) override {
    Record(std::string("OnSpeedTest") + "(" + "*" + ")");
  }
  void OnRemoteVideoOutputStatusUpdate(
      const StreamOutputStatus& status) override {
    Record(std::string("OnRemoteVideoOutputStatusUpdate") + "(" + "*" + ")");
  }
  void OnRemoteAudioOutputStatusUpdate(
      const StreamOutputStatus& status) override {
    Record(std::string("OnRemoteAudioOutputStatusUpdate") + "(" + "*" + ")");
  }
  void OnUserEnter(std::vector<std::string>& user_ids) override {
    Record(std::string("OnUserEnter") + "(" + std::to_string(user_ids.size()) +
           ")");
  }
  void OnUserExit(std::vector<std::string>& user_ids) override {
    Record(std::string("OnUserExit") + "(" + std::to_string(user_ids.size()) +
           ")");
  }
  void OnRequestAuxSeat(const NetworkError& code,
                        const std::string& message) override {
    Record(std::string("OnRequestAuxSeat") + "(" +
           std::to_string(static_cast<int64_t>(code)) + "," + message + ")");
  }

  // Forgets the entries so far and leaves the hook in place. A call running on another thread may
  // still add its entry right after this returns.
  void Clear() {
    mav_base::AutoLock lock(lock_);
    calls_.clear();
  }
  // Returns a copy made while the lock is held, so the caller can walk it while other threads go
  // on recording. Not const, because taking lock_ changes it.
  std::vector<std::string> Calls() {
    mav_base::AutoLock lock(lock_);
    return calls_;
  }

  // Gets the same text that was recorded, on the thread that made the call, and the call returns
  // only after it does. Record reads it without the lock, so set it before other threads can call
  // in.
  std::function<void(const std::string&)> hook;

 private:
  // Entries stand in the order in which threads got the lock. Hooks run outside it, so with
  // several threads they can overlap or run in another order than the list.
  void Record(const std::string& call) {
    {
      // The inner block ends the lock before the hook runs: a hook that calls Calls(), Clear() or
      // another callback takes the lock again, and would deadlock if it were still held. Such a
      // nested call is listed after the outer one.
      mav_base::AutoLock lock(lock_);
      calls_.push_back(call);
    }
    // An empty std::function throws when called, so a client without a hook must skip this.
    if (hook)
      hook(call);
  }

  mav_base::Lock lock_;
  // Oldest first and guarded by lock_; it grows until Clear() is called.
  std::vector<std::string> calls_;
};

}  // namespace engine_test
}  // namespace vexa

#endif  // VEXA_ENGINE_TEST_RECORDING_ENGINE_CLIENT_H_
