// What the engine subcommands of kora-probe share: a board of printed
// lines and seen callbacks, and an engine client that prints and counts
// each callback.
#ifndef TOOLS_KORA_PROBE_ROOM_SIGNAL_ENGINE_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_SIGNAL_ENGINE_PROBE_UTIL_H_

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "vexa/channel/local_channel.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/stats/channel_stats.h"

namespace kora_probe {

using vexa::NetworkError;
using vexa::StreamType;

// Printed lines, and the callbacks seen per engine for `until`.
class Board {
 public:
  void Line(const std::string& text) {
    mav_base::AutoLock hold(lock_);
    printf("%s\n", text.c_str());
    fflush(stdout);
  }
  void Saw(const std::string& engine, const std::string& event) {
    mav_base::AutoLock hold(lock_);
    ++seen_[engine][event];
    changed_.Signal();
  }
  // Until `engine` has seen `event` or `gone` (an event name the board
  // gets for a deleted engine); false after `ms`.
  bool WaitFor(const std::string& engine, const std::string& event, int ms) {
    const mav_base::TimeTicks end =
        mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromMilliseconds(ms);
    while (true) {
      {
        mav_base::AutoLock hold(lock_);
        if (seen_[engine][event] > 0)
          return true;
      }
      if (mav_base::TimeTicks::Now() >= end)
        return false;
      changed_.TimedWait(mav_base::TimeDelta::FromMilliseconds(5));
    }
  }

 private:
  mav_base::Lock lock_;
  mav_base::WaitableEvent changed_;
  std::map<std::string, std::map<std::string, int>> seen_;
};

// The host side an engine needs: the worker pool (the resolver runs on it),
// storage under `root` and `env` as the environment of `app`, with no host
// name to resolve. False, after an error line, when `env` does not read.
inline bool StartEngineHost(const std::string& root,
                            uint32_t app,
                            const std::string& env) {
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("probe");
  zy_shim::SetSandboxRoot(root);
  mavel::PersistStorageFactory::Initialize();
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          app, WithoutHostName(env).c_str()) != 0) {
    fprintf(stderr, "bad --env\n");
    return false;
  }
  return true;
}

inline std::string Users(const std::vector<vexa::RemoteUserInfo>& users) {
  std::string out;
  for (const vexa::RemoteUserInfo& u : users)
    out += (out.empty() ? "" : ",") + u.user_id;
  return out;
}

inline std::string Ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids)
    out += (out.empty() ? "" : ",") + id;
  return out;
}

// One engine's client: a line per callback, named as the interface names
// its arguments.
class PrintingClient : public vexa::Engine::Client {
 public:
  PrintingClient(Board* board, std::string name)
      : board_(board), name_(std::move(name)) {}

  // Told first, on the thread the engine calls its client on.
  std::function<void(scoped_refptr<vexa::RemoteChannel>)> on_remote_added;
  std::function<void(scoped_refptr<vexa::LocalChannel>)> on_local_added;
  // False: events are only counted for `Board::WaitFor`, not printed.
  bool print_events = true;

  void OnJoinRoom(NetworkError code, const std::string& message) override {
    Event("OnJoinRoom", "code=" + std::to_string(code), message);
  }
  void OnLeftRoom() override { Event("OnLeftRoom", "", ""); }
  void OnKickOut(vexa::KickOutError code, const std::string& message) override {
    Event("OnKickOut", "code=" + std::to_string(code), message);
  }
  void OnSwitchRoom(NetworkError code, const std::string& message) override {
    Event("OnSwitchRoom", "code=" + std::to_string(code), message);
  }
  void OnSwitchRole(NetworkError code,
                    const std::string& message,
                    vexa::VexaRole role) override {
    Event("OnSwitchRole",
          "code=" + std::to_string(code) + " role=" + std::to_string(role),
          message);
  }
  void OnError(NetworkError code, const std::string& message) override {
    Event("OnError", "code=" + std::to_string(code), message);
  }
  void OnWarning(vexa::NetworkWarning code,
                 const std::string& message,
                 const mav_base::Value&) override {
    Event("OnWarning", "code=" + std::to_string(code), message);
  }
  void OnUserOnline(const std::vector<vexa::RemoteUserInfo>& users) override {
    Event("OnUserOnline", "users=" + Users(users), "");
  }
  void OnUserOffline(const std::vector<vexa::RemoteUserInfo>& users) override {
    Event("OnUserOffline", "users=" + Users(users), "");
  }
  void OnConnectionStateChanged(vexa::ConnectionState old_state,
                                vexa::ConnectionState new_state) override {
    Event("OnConnectionStateChanged",
          "old=" + std::to_string(old_state) +
              " new=" + std::to_string(new_state),
          "");
  }
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override {
    Event("OnPlayFirstRemoteAudioFrame", "user=" + user_id, "");
  }
  void OnRemoteChannelAvailable(const std::string& user_id,
                                StreamType type,
                                bool available) override {
    Event("OnRemoteChannelAvailable",
          "user=" + user_id + " type=" + std::to_string(type) +
              " available=" + std::to_string(available),
          "");
  }
  void OnRemoteChannelAdded(
      scoped_refptr<vexa::RemoteChannel> channel) override {
    if (on_remote_added)
      on_remote_added(channel);
    Event("OnRemoteChannelAdded", "id=" + channel->GetId().ToString(), "");
  }
  void OnRemoteChannelRemoved(scoped_refptr<vexa::RemoteChannel> channel,
                              vexa::RemoveReason reason) override {
    Event("OnRemoteChannelRemoved",
          "id=" + channel->GetId().ToString() +
              " reason=" + std::to_string(reason),
          "");
  }
  void OnRemoteVideoChannelSwitched(
      scoped_refptr<vexa::RemoteChannel> channel) override {
    Event("OnRemoteVideoChannelSwitched", "id=" + channel->GetId().ToString(),
          "");
  }
  void OnLocalChannelAdded(scoped_refptr<vexa::LocalChannel> channel) override {
    if (on_local_added)
      on_local_added(channel);
    Event("OnLocalChannelAdded", "type=" + std::to_string(channel->GetType()),
          "");
  }
  void OnLocalChannelRemoved(
      scoped_refptr<vexa::LocalChannel> channel) override {
    Event("OnLocalChannelRemoved", "type=" + std::to_string(channel->GetType()),
          "");
  }
  void OnSendFirstLocalFrame(StreamType type) override {
    Event("OnSendFirstLocalFrame", "type=" + std::to_string(type), "");
  }
  void OnJoinRoomServerConfig(
      const vexa::JoinRoomServerConfig& config) override {
    Event("OnJoinRoomServerConfig",
          "hevc=" + std::to_string(config.hevc_encode_on), "");
  }
  void OnServerConfig(const vexa::VexaServerConfig&) override {
    Event("OnServerConfig", "", "");
  }
  void OnCustomMessageSent(uint32_t stream_id, uint32_t sequence) override {
    Event("OnCustomMessageSent",
          "stream=" + std::to_string(stream_id) +
              " seq=" + std::to_string(sequence),
          "");
  }
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t stream_id,
                               uint32_t sequence,
                               const std::string& message,
                               uint32_t length) override {
    Event("OnCustomMessageReceived",
          "user=" + user_id + " stream=" + std::to_string(stream_id) + " seq=" +
              std::to_string(sequence) + " length=" + std::to_string(length),
          message);
  }
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t stream_id,
                             int error,
                             uint32_t missed) override {
    Event("OnCustomMessageMissed",
          "user=" + user_id + " stream=" + std::to_string(stream_id) +
              " error=" + std::to_string(error) +
              " missed=" + std::to_string(missed),
          "");
  }
  void OnJoinOtherRoom(const std::string& room_id,
                       const std::string& user_id,
                       NetworkError code,
                       const std::string& message) override {
    Event("OnJoinOtherRoom",
          "room=" + room_id + " user=" + user_id +
              " code=" + std::to_string(code),
          message);
  }
  void OnLeftOtherRoom(NetworkError code, const std::string& message) override {
    Event("OnLeftOtherRoom", "code=" + std::to_string(code), message);
  }
  void OnMixedTranscodingStarted(NetworkError code,
                                 const std::string& message) override {
    Event("OnMixedTranscodingStarted", "code=" + std::to_string(code), message);
  }
  void OnMixedTranscodingStopped(NetworkError code,
                                 const std::string& message) override {
    Event("OnMixedTranscodingStopped", "code=" + std::to_string(code), message);
  }
  void OnCdnPublishingStarted(StreamType type,
                              NetworkError code,
                              const std::string& message) override {
    Event("OnCdnPublishingStarted",
          "type=" + std::to_string(type) + " code=" + std::to_string(code),
          message);
  }
  void OnCdnPublishingStopped(StreamType type,
                              NetworkError code,
                              const std::string& message) override {
    Event("OnCdnPublishingStopped",
          "type=" + std::to_string(type) + " code=" + std::to_string(code),
          message);
  }
  void OnThirdPartyCdnPublishingStarted(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override {
    Event("OnThirdPartyCdnPublishingStarted",
          "url=" + url + " code=" + std::to_string(code), message);
  }
  void OnThirdPartyCdnPublishingStopped(const std::string& url,
                                        NetworkError code,
                                        const std::string& message) override {
    Event("OnThirdPartyCdnPublishingStopped",
          "url=" + url + " code=" + std::to_string(code), message);
  }
  void OnStartPublishMediaStream(const std::string& task_id,
                                 NetworkError code,
                                 const std::string& message,
                                 const std::string&) override {
    Event("OnStartPublishMediaStream",
          "task=" + task_id + " code=" + std::to_string(code), message);
  }
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  NetworkError code,
                                  const std::string& message,
                                  const std::string&) override {
    Event("OnUpdatePublishMediaStream",
          "task=" + task_id + " code=" + std::to_string(code), message);
  }
  void OnStopPublishMediaStream(const std::string& task_id,
                                NetworkError code,
                                const std::string& message,
                                const std::string&) override {
    Event("OnStopPublishMediaStream",
          "task=" + task_id + " code=" + std::to_string(code), message);
  }
  void OnCdnStreamStateChanged(const std::string& url,
                               uint32_t status,
                               NetworkError code,
                               const std::string& message,
                               const std::string&) override {
    Event("OnCdnStreamStateChanged",
          "url=" + url + " status=" + std::to_string(status) +
              " code=" + std::to_string(code),
          message);
  }
  void OnStatsCollected(const vexa::VexaStats&) override {
    Event("OnStatsCollected", "", "");
  }
  vexa::AudioDeviceStats GetAudioDeviceStats() override {
    return vexa::AudioDeviceStats();
  }
  void OnNetworkQuality(
      const std::vector<vexa::VexaQualityInfo>& quality) override {
    std::string text;
    for (const vexa::VexaQualityInfo& q : quality)
      text += (text.empty() ? "" : ",") + std::to_string(q.quality);
    Event("OnNetworkQuality", "quality=" + text, "");
  }
  void OnSpeedTest(const vexa::SpeedInfo&,
                   uint32_t index,
                   uint32_t total) override {
    Event("OnSpeedTest",
          "index=" + std::to_string(index) + " total=" + std::to_string(total),
          "");
  }
  void OnSpeedTest(const vexa::SpeedInfo&) override {
    Event("OnSpeedTest", "", "");
  }
  void OnRemoteVideoOutputStatusUpdate(
      const vexa::StreamOutputStatus& status) override {
    Event("OnRemoteVideoOutputStatusUpdate", "user=" + status.user_id, "");
  }
  void OnRemoteAudioOutputStatusUpdate(
      const vexa::StreamOutputStatus& status) override {
    Event("OnRemoteAudioOutputStatusUpdate", "user=" + status.user_id, "");
  }
  void OnUserEnter(std::vector<std::string>& user_ids) override {
    Event("OnUserEnter", "users=" + Ids(user_ids), "");
  }
  void OnUserExit(std::vector<std::string>& user_ids) override {
    Event("OnUserExit", "users=" + Ids(user_ids), "");
  }
  void OnRequestAuxSeat(const NetworkError& code,
                        const std::string& message) override {
    Event("OnRequestAuxSeat", "code=" + std::to_string(code), message);
  }

 private:
  void Event(const char* name,
             const std::string& args,
             const std::string& message) {
    if (print_events)
      board_->Line("event " + name_ + " " + name + (args.empty() ? "" : " ") +
                   args + " message=" + message);
    board_->Saw(name_, name);
  }

  Board* const board_;
  const std::string name_;
};

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_SIGNAL_ENGINE_PROBE_UTIL_H_
