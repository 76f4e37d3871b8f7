// VexaCommCallback: the workstation's listener on the room cloud. Turns room
// events into events of the workstation's listeners (errors, warnings, the
// room connection, remote users, voice volumes, network quality, statistics)
// and watches reconnection: when the room keeps reporting reconnection
// attempts for 90 s without recovery, it asks the user agent to end the
// call. The window opens at the first attempt and closes on recovery, on a
// remote user entering, on the room being entered or left, and when it
// fires; it is only checked when another attempt is reported (no timer).
//
// Room events come on the main dispatch queue, which no teardown joins:
// Close, called by the workstation before it tears down, stops passing
// events on and waits for those still running on other threads (an app's
// call from inside one included). The window start is process-wide and
// atomic; the listener list is walked on a copy taken under the
// workstation's mutex, outside it.
#ifndef KORA_CORE_VEXA_COMM_CALLBACK_H_
#define KORA_CORE_VEXA_COMM_CALLBACK_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kora/core/kora_callback_impl.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace kora {

class UserAgentClient;

// Wall-clock microseconds since the Unix epoch at which the reconnection
// window opened; 0 while it is closed.
extern std::atomic<int64_t> startTime;

class VexaCommCallback : public mavel::IVexaCloudCallback {
 public:
  using WallClock = std::function<int64_t()>;  // Microseconds.

  static constexpr int64_t kReconnectLimitUs = 90 * 1000 * 1000;

  // The clock every bridge built from now on reads; an empty function
  // restores the system's wall clock. For tests and kora-probe.
  static void SetClockForTesting(WallClock clock);

  // `list` and `user_agent` (either may be null) must outlive the bridge.
  VexaCommCallback(const KoraCallbackList* list, UserAgentClient* user_agent);
  VexaCommCallback(const VexaCommCallback&) = delete;
  VexaCommCallback& operator=(const VexaCommCallback&) = delete;
  ~VexaCommCallback() override;

  // Whether the calling thread runs an event of a bridge now.
  static bool InsideEvent();

  // Later events are dropped; returns once no event runs on another thread
  // (one running on the caller's thread, which called it from inside the
  // event, is not waited for). Any thread.
  void Close();

  void onError(int32_t errCode, const char* errMsg, void* extraInfo) override;
  void onWarning(int32_t warningCode,
                 const char* warningMsg,
                 void* extraInfo) override;
  // Both close the reconnection window, so that one left open by a call
  // never reaches into the next.
  void onEnterRoom(int32_t result) override;
  void onExitRoom(int32_t reason) override;
  void onRemoteUserEnterRoom(const char* userId) override;
  void onRemoteUserLeaveRoom(const char* userId, int32_t reason) override;
  void onNetworkQuality(mavel::VexaQualityInfo localQuality,
                        mavel::VexaQualityInfo* remoteQuality,
                        uint32_t remoteQualityCount) override;
  void onStatistics(const mavel::VexaStatistics& statistics) override;
  void onConnectionLost() override;
  void onTryToReconnect() override;
  void onConnectionRecovery() override;
  void onUserVoiceVolume(mavel::VexaVolumeInfo* userVolumes,
                         uint32_t userVolumesCount,
                         uint32_t totalVolume) override;

 private:
  // Which threads run an event now, and whether the bridge is closed.
  // Shared with the events in flight, which may outlive the bridge when
  // it is destroyed from inside one of them.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> running;  // Guarded by mutex.
    bool closed = false;                   // Guarded by mutex.
  };
  // One event in flight on the calling thread; `open()` false when the
  // bridge was closed before it began.
  class EventScope {
   public:
    explicit EventScope(const VexaCommCallback* bridge);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
    bool open() const { return open_; }
    // Closed since it began (the bridge may be gone then).
    bool closedSince() const;

   private:
    const std::shared_ptr<Gate> gate_;
    bool open_ = false;
  };

  // The listeners to call now; empty when there are none.
  KoraCallbackList Listeners() const;
  void OpenOrCheckWindow();

  const KoraCallbackList* const mCallbackList;
  UserAgentClient* const mUserAgent;
  const WallClock clock_;
  const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace kora

#endif  // KORA_CORE_VEXA_COMM_CALLBACK_H_
