#include "kora/testing/recording_listener.h"

#include <utility>

namespace kora {
namespace testing {

namespace {

std::string Text(const char* text) {
  return text ? text : "";
}

}  // namespace

std::vector<std::string> LineRecorder::Lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

void LineRecorder::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
}

bool LineRecorder::WaitForLines(size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, timeout,
                           [&] { return lines_.size() >= count; });
}

void LineRecorder::Add(const std::string& line) {
  if (sink_)
    sink_(line);
  // The last touch of the object: a waiter may destroy it once it sees the
  // line.
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.push_back(line);
  changed_.notify_all();
}

RecordingListener::RecordingListener(std::string prefix, LineSink sink)
    : LineRecorder(std::move(sink)), prefix_(std::move(prefix)) {}

void RecordingListener::Event(const std::string& text) {
  Add(prefix_ + text);
}

void RecordingListener::onError(KoraError code,
                                const char* message,
                                void* extra) {
  Event("onError code=" + std::to_string(code) + " message=" + Text(message));
}

void RecordingListener::onWarning(KoraCWarning code,
                                  const char* message,
                                  void* extra) {
  Event("onWarning code=" + std::to_string(code) + " message=" + Text(message));
}

void RecordingListener::onNewSession(KoraSessionInfo info) {
  Event("onNewSession sessionID=" + Text(info.sessionID) + " fromUserID=" +
        Text(info.fromUserID) + " toUserID=" + Text(info.toUserID) +
        " sessionDirection=" + std::to_string(info.sessionDirection));
}

void RecordingListener::onEnded(EndedReason reason,
                                const char* message,
                                const char* sessionId) {
  Event("onEnded reason=" + std::to_string(reason) +
        " message=" + Text(message) + " sessionId=" + Text(sessionId));
}

void RecordingListener::onAccepted(const char* sessionId) {
  Event("onAccepted sessionId=" + Text(sessionId));
}

void RecordingListener::onAudioVolume(KoraVolumeInfo* volume) {
  if (!volume) {
    Event("onAudioVolume volume=null");
    return;
  }
  Event("onAudioVolume userId=" + Text(volume->userId) +
        " volume=" + std::to_string(volume->volume));
}

void RecordingListener::onNetworkQuality(KoraQualityInfo local,
                                         KoraQualityInfo* remote,
                                         uint32_t remoteCount) {
  std::string remote_text;
  if (!remote) {
    remote_text = "null";
  } else {
    for (uint32_t i = 0; i < remoteCount; ++i) {
      if (i)
        remote_text += ",";
      remote_text +=
          Text(remote[i].userId) + ":" + std::to_string(remote[i].quality);
    }
  }
  Event("onNetworkQuality local=" + Text(local.userId) + ":" +
        std::to_string(local.quality) + " remoteCount=" +
        std::to_string(remoteCount) + " remote=" + remote_text);
}

void RecordingListener::onStatistics(const KoraStatistics& s) {
  Event("onStatistics appCpu=" + std::to_string(s.appCpu) + " systemCpu=" +
        std::to_string(s.systemCpu) + " upLoss=" + std::to_string(s.upLoss) +
        " downLoss=" + std::to_string(s.downLoss) + " rtt=" +
        std::to_string(s.rtt) + " gatewayRtt=" + std::to_string(s.gatewayRtt) +
        " sentBytes=" + std::to_string(s.sentBytes) + " receivedBytes=" +
        std::to_string(s.receivedBytes) + " localStatisticsArraySize=" +
        std::to_string(s.localStatisticsArraySize) +
        " remoteStatisticsArraySize=" +
        std::to_string(s.remoteStatisticsArraySize));
}

void RecordingListener::onConnectionLost(KoraServerType type) {
  Event("onConnectionLost type=" + std::to_string(type));
}

void RecordingListener::onTryToReconnect(KoraServerType type) {
  Event("onTryToReconnect type=" + std::to_string(type));
}

void RecordingListener::onConnectionRecovery(KoraServerType type) {
  Event("onConnectionRecovery type=" + std::to_string(type));
}

void RecordingListener::onRemoteUserJoin(const char* userId) {
  Event("onRemoteUserJoin userId=" + Text(userId));
}

void RecordingListener::onRemoteUserLeave(const char* userId, int32_t reason) {
  Event("onRemoteUserLeave userId=" + Text(userId) +
        " reason=" + std::to_string(reason));
}

RecordingResult::RecordingResult(std::string op, LineSink sink)
    : LineRecorder(std::move(sink)), op_(std::move(op)) {}

void RecordingResult::OnSuccess() {
  Add("result " + op_ + " ok");
}

void RecordingResult::OnSuccess(const KoraLoginInfo& info) {
  Add("result " + op_ + " ok userId=" + Text(info.userId) +
      " userAor=" + Text(info.userAor));
}

void RecordingResult::OnError(KoraError code, const char* message) {
  Add("result " + op_ + " code=" + std::to_string(code) +
      " text=" + Text(message));
}

}  // namespace testing
}  // namespace kora
