#include "kora/core/vexa_comm_callback.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kora/core/kora_workstation_impl.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/user_agent_client.h"
#include "kora/telemetry/kora_report.h"
#include "kora/telemetry/telemetry_records.h"

namespace kora {

std::atomic<int64_t> startTime{0};

namespace {

// Events of any bridge running on this thread now.
thread_local int t_event_depth = 0;

std::mutex g_clock_mutex;
VexaCommCallback::WallClock* g_clock = nullptr;  // Guarded by g_clock_mutex.

int64_t SystemWallClockUs() {
  return static_cast<int64_t>(WallClockNowNs() / 1000);
}

VexaCommCallback::WallClock CurrentClock() {
  std::lock_guard<std::mutex> hold(g_clock_mutex);
  if (g_clock)
    return *g_clock;
  return SystemWallClockUs;
}

std::string Text(const char* text) {
  return SipHelper::safeCString(text);
}

}  // namespace

void VexaCommCallback::SetClockForTesting(WallClock clock) {
  std::lock_guard<std::mutex> hold(g_clock_mutex);
  delete g_clock;
  g_clock = clock ? new WallClock(std::move(clock)) : nullptr;
}

VexaCommCallback::VexaCommCallback(const KoraCallbackList* list,
                                   UserAgentClient* user_agent)
    : mCallbackList(list), mUserAgent(user_agent), clock_(CurrentClock()) {}

VexaCommCallback::~VexaCommCallback() = default;

VexaCommCallback::EventScope::EventScope(const VexaCommCallback* bridge)
    : gate_(bridge->gate_) {
  std::lock_guard<std::mutex> hold(gate_->mutex);
  open_ = !gate_->closed;
  if (open_) {
    gate_->running.push_back(std::this_thread::get_id());
    ++t_event_depth;
  }
}

VexaCommCallback::EventScope::~EventScope() {
  if (!open_)
    return;
  --t_event_depth;
  std::lock_guard<std::mutex> hold(gate_->mutex);
  auto& running = gate_->running;
  running.erase(
      std::find(running.begin(), running.end(), std::this_thread::get_id()));
  gate_->changed.notify_all();
}

bool VexaCommCallback::EventScope::closedSince() const {
  std::lock_guard<std::mutex> hold(gate_->mutex);
  return gate_->closed;
}

bool VexaCommCallback::InsideEvent() {
  return t_event_depth > 0;
}

void VexaCommCallback::Close() {
  std::unique_lock<std::mutex> hold(gate_->mutex);
  gate_->closed = true;
  const std::thread::id self = std::this_thread::get_id();
  gate_->changed.wait(hold, [&] {
    return std::all_of(gate_->running.begin(), gate_->running.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}

KoraCallbackList VexaCommCallback::Listeners() const {
  return KoraWorkstationImpl::CopyListeners(mCallbackList);
}

void VexaCommCallback::onError(int32_t errCode,
                               const char* errMsg,
                               void* extraInfo) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  KORA_REPORT(kErr, "<== onError(Vexa) errCode=" + std::to_string(errCode) +
                        " ,errMsg=" + Text(errMsg));
  for (IKoraCallback* l : Listeners())
    l->onError(static_cast<KoraError>(errCode), errMsg, extraInfo);
}

void VexaCommCallback::onWarning(int32_t warningCode,
                                 const char* warningMsg,
                                 void* extraInfo) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  KORA_REPORT(kWarning,
              "<== onWarning(Vexa) warningCode=" + std::to_string(warningCode) +
                  " ,warningMsg=" + Text(warningMsg));
  for (IKoraCallback* l : Listeners())
    l->onWarning(warningCode, warningMsg, extraInfo);
}

void VexaCommCallback::onEnterRoom(int32_t result) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  startTime = 0;
}

void VexaCommCallback::onExitRoom(int32_t reason) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  startTime = 0;
}

void VexaCommCallback::onRemoteUserEnterRoom(const char* userId) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  const KoraCallbackList listeners = Listeners();
  if (listeners.empty())
    return;
  for (IKoraCallback* l : listeners)
    l->onRemoteUserJoin(userId);
  startTime = 0;
}

void VexaCommCallback::onRemoteUserLeaveRoom(const char* userId,
                                             int32_t reason) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  for (IKoraCallback* l : Listeners())
    l->onRemoteUserLeave(userId, reason);
}

void VexaCommCallback::onNetworkQuality(mavel::VexaQualityInfo localQuality,
                                        mavel::VexaQualityInfo* remoteQuality,
                                        uint32_t remoteQualityCount) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  if (localQuality.quality > 2) {
    KORA_REPORT(kWarning, "<== onNetworkQuality(Vexa),localQuality=" +
                              std::to_string(localQuality.quality) +
                              ",localUserId=" + Text(localQuality.userId) +
                              " ,remoteQualityCount=" +
                              std::to_string(remoteQualityCount));
  }
  const KoraCallbackList listeners = Listeners();
  if (listeners.empty())
    return;
  const KoraQualityInfo local{localQuality.userId, localQuality.quality};
  std::vector<KoraQualityInfo> remote;
  if (remoteQuality && remoteQualityCount > 0) {
    remote.reserve(remoteQualityCount);
    for (uint32_t i = 0; i < remoteQualityCount; ++i)
      remote.push_back({remoteQuality[i].userId, remoteQuality[i].quality});
  }
  for (IKoraCallback* l : listeners)
    l->onNetworkQuality(local, remote.empty() ? nullptr : remote.data(),
                        remoteQualityCount);
}

void VexaCommCallback::onStatistics(const mavel::VexaStatistics& statistics) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  const KoraCallbackList listeners = Listeners();
  if (listeners.empty())
    return;
  KoraStatistics out;
  out.appCpu = statistics.appCpu;
  out.systemCpu = statistics.systemCpu;
  out.upLoss = statistics.upLoss;
  out.downLoss = statistics.downLoss;
  out.rtt = statistics.rtt;
  out.gatewayRtt = statistics.gatewayRtt;
  // The listeners' counts are 32-bit: the low half of the room's.
  out.sentBytes = static_cast<uint32_t>(statistics.sentBytes);
  out.receivedBytes = static_cast<uint32_t>(statistics.receivedBytes);

  std::vector<KoraLocalStatistics> local;
  if (statistics.localStatisticsArray) {
    for (uint32_t i = 0; i < statistics.localStatisticsArraySize; ++i) {
      const mavel::VexaLocalStatistics& s = statistics.localStatisticsArray[i];
      local.push_back({s.width, s.height, s.frameRate, s.videoBitrate,
                       s.audioSampleRate, s.audioBitrate, s.streamType,
                       s.audioCaptureState});
    }
  }
  std::vector<std::string> user_ids;
  std::vector<KoraRemoteStatistics> remote;
  if (statistics.remoteStatisticsArray) {
    const uint32_t count = statistics.remoteStatisticsArraySize;
    user_ids.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      user_ids.push_back(Text(statistics.remoteStatisticsArray[i].userId));
    for (uint32_t i = 0; i < count; ++i) {
      const mavel::VexaRemoteStatistics& s =
          statistics.remoteStatisticsArray[i];
      remote.push_back(
          {user_ids[i].c_str(), s.audioPacketLoss, s.videoPacketLoss, s.width,
           s.height, s.frameRate, s.videoBitrate, s.audioSampleRate,
           s.audioBitrate, s.jitterBufferDelay, s.point2PointDelay,
           s.audioTotalBlockTime, s.audioBlockRate, s.videoTotalBlockTime,
           s.videoBlockRate, s.finalLoss, s.streamType});
    }
  }
  out.localStatisticsArray = local.empty() ? nullptr : local.data();
  out.localStatisticsArraySize = static_cast<uint32_t>(local.size());
  out.remoteStatisticsArray = remote.empty() ? nullptr : remote.data();
  out.remoteStatisticsArraySize = static_cast<uint32_t>(remote.size());
  for (IKoraCallback* l : listeners)
    l->onStatistics(out);
}

void VexaCommCallback::onConnectionLost() {
  const EventScope scope(this);
  if (!scope.open())
    return;
  KORA_REPORT(kErr, "<== onConnectionLost(Vexa)");
  for (IKoraCallback* l : Listeners())
    l->onConnectionLost(IKoraCallback::kServerVexa);
}

void VexaCommCallback::onTryToReconnect() {
  const EventScope scope(this);
  if (!scope.open())
    return;
  KORA_REPORT(kWarning, "<== onTryToReconnect(Vexa)");
  const KoraCallbackList listeners = Listeners();
  if (listeners.empty())
    return;
  for (IKoraCallback* l : listeners)
    l->onTryToReconnect(IKoraCallback::kServerVexa);
  // A listener may have destroyed the workstation, and the bridge with it.
  if (!scope.closedSince())
    OpenOrCheckWindow();
}

void VexaCommCallback::OpenOrCheckWindow() {
  const int64_t now = clock_();
  if (startTime.load() == 0) {
    startTime = now;
    return;
  }
  if (!mUserAgent)
    return;
  if (now - startTime.load() >= kReconnectLimitUs) {
    KORA_REPORT(
        kWarning,
        "<== Vexa connection failed for more than 90 seconds\xEF\xBC\x8C"
        "try terminateByTimeout");
    mUserAgent->terminateByTimeout();
    startTime = 0;
  }
}

void VexaCommCallback::onConnectionRecovery() {
  const EventScope scope(this);
  if (!scope.open())
    return;
  KORA_REPORT(kInfo, "<== onConnectionRecovery(Vexa)");
  const KoraCallbackList listeners = Listeners();
  if (listeners.empty())
    return;
  for (IKoraCallback* l : listeners)
    l->onConnectionRecovery(IKoraCallback::kServerVexa);
  startTime = 0;
}

void VexaCommCallback::onUserVoiceVolume(mavel::VexaVolumeInfo* userVolumes,
                                         uint32_t userVolumesCount,
                                         uint32_t totalVolume) {
  const EventScope scope(this);
  if (!scope.open())
    return;
  // Only the first record goes on; without one there is nothing to pass.
  if (!userVolumes || userVolumesCount == 0)
    return;
  KoraVolumeInfo first{userVolumes[0].userId, userVolumes[0].volume};
  for (IKoraCallback* l : Listeners())
    l->onAudioVolume(&first);
}

}  // namespace kora
