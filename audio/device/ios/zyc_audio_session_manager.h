// ZyCAudioSessionManager: one per iOS audio device. Applies session
// configurations through ZyCAudioSession, observes the session's and the
// application's notifications, polls the output volume and whether another
// app plays every 2 s while the device runs, builds a diagnostic text of the
// session, and reports every event to its delegate.
//
// Owned through std::shared_ptr (made by Create): the notification blocks,
// the main-queue read of the app state and the timer reach it weakly, so
// nothing runs on a manager that is gone. Its operations run on the device's
// work thread, except the notification handlers (whatever thread the system
// posts on), onTimer (the timer queue) and the app-state read (the main
// queue). The flags and the volume they share are atomics; the delegate and
// the timer are kept under a lock, and the delegate is called outside it.
#ifndef AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_H_
#define AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/device/ios/zyc_audio_session_config.h"
#include "common_audio/base/audio_types.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_notification_center.h"

namespace mavel {
namespace audio {

// What the manager reports. Every call is optional: the defaults do
// nothing. `session` is the platform's shared session.
class ZyCAudioSessionManagerDelegate {
 public:
  // `reason_number`: from system 14.5 the interruption reason, from 10.3
  // the was-suspended flag (0 or 1), before that none.
  virtual void audioSessionDidBeginInterruption(
      zy_shim::AVAudioSession* session,
      std::optional<uint64_t> reason_number) {}
  virtual void audioSessionDidEndInterruption(zy_shim::AVAudioSession* session,
                                              bool should_resume) {}
  // `previous_route` is null when the notification had none.
  virtual void audioSessionDidChangeRoute(
      zy_shim::AVAudioSession* session,
      uint64_t reason,
      const zy_shim::AVAudioSessionRouteDescription* previous_route) {}
  virtual void audioSessionMediaServerTerminated(
      zy_shim::AVAudioSession* session) {}
  virtual void audioSessionMediaServerReset(zy_shim::AVAudioSession* session) {}
  // `volume`: 0 to 100.
  virtual void audioSessionDidChangeOutputVolume(
      zy_shim::AVAudioSession* session,
      int32_t volume) {}
  virtual void audioSessionDidChangeOtherAppPlayoutState(
      zy_shim::AVAudioSession* session,
      bool playing) {}
  virtual void deviceOrientationDidChange() {}

  virtual ~ZyCAudioSessionManagerDelegate() = default;
};

class ZyCAudioSessionManager
    : public std::enable_shared_from_this<ZyCAudioSessionManager> {
 public:
  // The label of the timer's serial queue.
  static constexpr char kTimerQueueLabel[] =
      "com.norvane.mavel.audiosession.timer";
  static constexpr uint64_t kTimerIntervalNs = 2000000000ull;

  // `center` (not owned, outlives the manager) is where setup observes.
  static std::shared_ptr<ZyCAudioSessionManager> Create(
      zy_shim::NSNotificationCenter* center =
          zy_shim::NSNotificationCenter::DefaultCenter());
  ZyCAudioSessionManager(const ZyCAudioSessionManager&) = delete;
  ZyCAudioSessionManager& operator=(const ZyCAudioSessionManager&) = delete;
  // Stops observing and cancels a running timer.
  ~ZyCAudioSessionManager();

  // Once, on the device's work thread: the app state, the notifications,
  // the first volume and other-audio readings, the stereo orientation
  // (system 14.0 on) and the timer queue.
  void setup();

  // A timer on the timer queue that fires at once, then every 2 s; nothing
  // while one runs (or before setup).
  void startStatusTimer();
  void stopStatusTimer();
  bool hasStatusTimer() const;
  // One tick: reports the output volume and the other-audio state when
  // they changed since the last look.
  void onTimer();

  // Reads the application state at once on the main queue, or posts the
  // read there from any other thread.
  void updateAppActiveState();

  // Sets what differs from `config` (the input channels always); the result
  // is that of the category change, the rest is best effort.
  SystemError applyConfig(const ZyCAudioSessionConfig& config);
  SystemError updateCategory(const std::string& category,
                             const std::string& mode,
                             unsigned long options);
  // Keeps the live options.
  SystemError updateCategory(const std::string& category,
                             const std::string& mode);
  // Nothing for an empty or equal category.
  SystemError updateCategory(const std::string& category);
  // The live session beside `wanted`, for event details.
  std::string categoryToString(const ZyCAudioSessionConfig& wanted) const;

  void enableInactivateAudioSession(bool enable);
  void enableBuiltInStereoCaptureIfNeeded();
  // Whether the wanted direction (true: front) changed.
  bool updateStereoCaptureDirectrion(bool front);
  // From system 14.0: the preferred input orientation from the device's.
  bool updateStereoOrientation();
  // The preferred input's first upper data source facing the wanted
  // direction; none when there is no such source.
  std::optional<zy_shim::AVAudioSessionDataSourceDescription>
  findSuitableDatasource() const;
  // From system 14.0: `source` with the stereo pattern as the preferred
  // data source; false when it has no stereo pattern or a step fails.
  bool setStereoCaptureWithDatasource(
      const zy_shim::AVAudioSessionDataSourceDescription& source);

  // Device orientation to the platform's stereo orientation (0 for an
  // unknown value).
  static long transferOrientation(long device_orientation);

  // Notification handlers (any thread).
  void handleInterruptionNotification(const zy_shim::NSNotification& n);
  void handleRouteChangeNotification(const zy_shim::NSNotification& n);
  void handleMediaServicesWereLost(const zy_shim::NSNotification& n);
  void handleMediaServicesWereReset(const zy_shim::NSNotification& n);
  void handleSilenceSecondaryAudioHintNotification(
      const zy_shim::NSNotification& n);
  void handleApplicationDidBecomeActive(const zy_shim::NSNotification& n);
  void handleApplicationWillResignActive(const zy_shim::NSNotification& n);

  // Each calls the delegate, when there is one, with the shared session.
  void notifyDidBeginInterruption(std::optional<uint64_t> reason_number);
  void notifyDidEndInterruptionWithShouldResumeSession(bool should_resume);
  void notifyDidChangeRouteWithReason(
      uint64_t reason,
      const zy_shim::AVAudioSessionRouteDescription* previous_route);
  void notifyMediaServicesWereLost();
  void notifyMediaServicesWereReset();
  void notifyDidChangeOutputVolume(int32_t volume);
  void notifyDidChangeOtherAppPlayoutState(bool playing);
  // Only when the stereo orientation of `device_orientation` differs from
  // the last one.
  void notifyDeviceOrientationDidChange(long device_orientation);

  bool isAppActive() const { return app_active_.load(); }
  bool isStereoCaptureInFront() const {
    return stereo_capture_in_front_.load();
  }
  bool isOtherAppPlaying() const { return other_app_playing_.load(); }
  bool isInactivateAudioSessionEnabled() const {
    return inactivate_session_enabled_.load();
  }
  int32_t outputVolume() const { return output_volume_.load(); }
  long currentStereoOrientation() const {
    return current_stereo_orientation_.load();
  }
  std::shared_ptr<ZyCAudioSessionManagerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZyCAudioSessionManagerDelegate> delegate);

 private:
  struct Passkey {};

 public:
  ZyCAudioSessionManager(Passkey, zy_shim::NSNotificationCenter* center);

 private:
  SystemError UpdateCategoryBefore10(const std::string& category,
                                     const std::string& mode,
                                     unsigned long options);

  zy_shim::NSNotificationCenter* const center_;

  std::atomic<bool> app_active_{false};
  std::atomic<bool> stereo_capture_in_front_{true};
  std::atomic<bool> other_app_playing_{false};
  std::atomic<bool> inactivate_session_enabled_{false};
  std::atomic<int32_t> output_volume_{0};
  std::atomic<long> current_stereo_orientation_{0};

  mutable std::mutex mutex_;
  std::weak_ptr<ZyCAudioSessionManagerDelegate> delegate_;
  std::vector<zy_shim::NSNotificationObserver> observers_;
  zy_shim::dispatch_queue_t timer_queue_ = nullptr;
  zy_shim::dispatch_source_t timer_ = nullptr;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_H_
