// ZyCAudioSessionManagerDelegateAdapter: the session manager's delegate
// inside the engine. Each event becomes a call of AudioSessionObserver,
// posted to the device's work thread; on the notifying thread only the
// arguments are converted (the interruption reason by system version, the
// route-change ports, the current ones read there and then).
//
// Owned by the iOS audio device (through std::shared_ptr, as the manager
// holds its delegate weakly). The observer is not owned: the device stops
// its work thread before it goes, so every posted call finds it. Any
// method may be called from any thread.
#ifndef AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_DELEGATE_ADAPTER_H_
#define AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_DELEGATE_ADAPTER_H_

#include <stdint.h>

#include <optional>

#include "audio/device/ios/audio_session_observer.h"
#include "audio/device/ios/zyc_audio_session_manager.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"

namespace mavel {
namespace audio {

class ZyCAudioSessionManagerDelegateAdapter
    : public ZyCAudioSessionManagerDelegate {
 public:
  ZyCAudioSessionManagerDelegateAdapter(
      AudioSessionObserver* observer,
      scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner);
  ZyCAudioSessionManagerDelegateAdapter(
      const ZyCAudioSessionManagerDelegateAdapter&) = delete;
  ZyCAudioSessionManagerDelegateAdapter& operator=(
      const ZyCAudioSessionManagerDelegateAdapter&) = delete;
  ~ZyCAudioSessionManagerDelegateAdapter() override;

  // -1 without a number or before system 10.3; from 14.5 the reason 0, 1
  // or 2 (-1 for any other value); in between the was-suspended flag (1
  // when set, else 0).
  static InterruptionReason InterruptionReasonFromNumber(
      std::optional<uint64_t> reason_number);

  void audioSessionDidBeginInterruption(
      zy_shim::AVAudioSession* session,
      std::optional<uint64_t> reason_number) override;
  void audioSessionDidEndInterruption(zy_shim::AVAudioSession* session,
                                      bool should_resume) override;
  void audioSessionDidChangeRoute(
      zy_shim::AVAudioSession* session,
      uint64_t reason,
      const zy_shim::AVAudioSessionRouteDescription* previous_route) override;
  void audioSessionMediaServerTerminated(
      zy_shim::AVAudioSession* session) override;
  void audioSessionMediaServerReset(zy_shim::AVAudioSession* session) override;
  void audioSessionDidChangeOutputVolume(zy_shim::AVAudioSession* session,
                                         int32_t volume) override;
  void audioSessionDidChangeOtherAppPlayoutState(
      zy_shim::AVAudioSession* session,
      bool playing) override;
  void deviceOrientationDidChange() override;

 private:
  AudioSessionObserver* const observer_;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_MANAGER_DELEGATE_ADAPTER_H_
