// Test doubles of the workstation's application side: a listener and a
// result callback that turn every event and result into one line of text
// ("onError code=-1 message=x", "result login code=-10006 text=..."), keep
// the lines and hand each to an optional sink. Used by the workstation tests
// and kora-probe. Any thread: `mutex_` guards the lines; the sink runs
// outside it, on the thread of the event.
#ifndef KORA_TESTING_RECORDING_LISTENER_H_
#define KORA_TESTING_RECORDING_LISTENER_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kora/core/i_kora_workstation.h"

namespace kora {
namespace testing {

using LineSink = std::function<void(const std::string&)>;

// Keeps lines; the base of the two doubles.
class LineRecorder {
 public:
  explicit LineRecorder(LineSink sink) : sink_(std::move(sink)) {}
  std::vector<std::string> Lines() const;
  void Clear();
  // Waits until `count` lines have been kept or `timeout` passes.
  bool WaitForLines(size_t count, std::chrono::milliseconds timeout) const;

 protected:
  void Add(const std::string& line);

 private:
  const LineSink sink_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;  // Guarded by mutex_.
};

// A listener whose lines start with `prefix` ("L1 ", or empty).
class RecordingListener : public IKoraCallback, public LineRecorder {
 public:
  explicit RecordingListener(std::string prefix = "", LineSink sink = nullptr);

  void onError(KoraError code, const char* message, void* extra) override;
  void onWarning(KoraCWarning code, const char* message, void* extra) override;
  void onNewSession(KoraSessionInfo info) override;
  void onEnded(EndedReason reason,
               const char* message,
               const char* sessionId) override;
  void onAccepted(const char* sessionId) override;
  void onAudioVolume(KoraVolumeInfo* volume) override;
  void onNetworkQuality(KoraQualityInfo local,
                        KoraQualityInfo* remote,
                        uint32_t remoteCount) override;
  void onStatistics(const KoraStatistics& statistics) override;
  void onConnectionLost(KoraServerType type) override;
  void onTryToReconnect(KoraServerType type) override;
  void onConnectionRecovery(KoraServerType type) override;
  void onRemoteUserJoin(const char* userId) override;
  void onRemoteUserLeave(const char* userId, int32_t reason) override;

 private:
  void Event(const std::string& text);

  const std::string prefix_;
};

// The result of one operation named `op`: "result OP ok" (log-in adds
// "userId=... userAor=..."), or "result OP code=C text=T".
class RecordingResult : public IZyCallback,
                        public IZyValueCallback<KoraLoginInfo>,
                        public LineRecorder {
 public:
  explicit RecordingResult(std::string op, LineSink sink = nullptr);

  void OnSuccess() override;
  void OnSuccess(const KoraLoginInfo& info) override;
  void OnError(KoraError code, const char* message) override;

 private:
  const std::string op_;
};

}  // namespace testing
}  // namespace kora

#endif  // KORA_TESTING_RECORDING_LISTENER_H_
