/*
 * Hands each session event to the observer as one posted task. The overrides share one pattern:
 * convert the arguments on the calling thread, then bind them by value with the raw observer
 * pointer, so no session or route pointer crosses to the work thread. The two members are const
 * and set at construction, which is why no override takes a lock. Only interruption starts and
 * route changes need real conversion; the other events pass their value on or carry none.
 */
#include "audio/device/ios/zyc_audio_session_manager_delegate_adapter.h"

#include <utility>

#include "audio/device/ios/zyc_audio_session.h"
#include "base/functional/bind.h"
#include "base/location.h"

namespace mavel {
namespace audio {

namespace {

// The first port of a list; empty for none.
std::string FirstPort(const std::vector<std::string>& ports) {
  // The emptiness test has to come first, since front() on an empty vector is undefined behaviour.
  return ports.empty() ? std::string() : ports.front();
}

}  // namespace

ZyCAudioSessionManagerDelegateAdapter::ZyCAudioSessionManagerDelegateAdapter(
    AudioSessionObserver* observer,
    scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner)
    : observer_(observer), task_runner_(std::move(task_runner)) {}

ZyCAudioSessionManagerDelegateAdapter::
    ~ZyCAudioSessionManagerDelegateAdapter() = default;

// static
InterruptionReason
ZyCAudioSessionManagerDelegateAdapter::InterruptionReasonFromNumber(
    std::optional<uint64_t> reason_number) {
  // Below 10.3 a number is ignored even when one is given.
  if (!reason_number || !IsAudioSessionSystemAtLeast("10.3"))
    return kInterruptionReasonUnknown;
  // Tested before the flag reading below, because a 14.5 system passes the 10.3 test too and the
  // same number means different things: 2 gives kInterruptionReasonBuiltInMicMuted on 14.5, but on
  // 13.0 it is just a nonzero flag and gives kInterruptionReasonSystemSuspension.
  if (IsAudioSessionSystemAtLeast("14.5")) {
    switch (*reason_number) {
      case 0:
        return kInterruptionReasonOtherAudioSession;
      case 1:
        return kInterruptionReasonSystemSuspension;
      case 2:
        return kInterruptionReasonBuiltInMicMuted;
      default:
        return kInterruptionReasonUnknown;
    }
  }
  return *reason_number != 0 ? kInterruptionReasonSystemSuspension
                             : kInterruptionReasonOtherAudioSession;
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionDidBeginInterruption(
    zy_shim::AVAudioSession*,
    std::optional<uint64_t> reason_number) {
  // Unretained does not keep the observer alive, so it must outlive every task still queued. The
  // reason is worked out while binding, before the post.
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioSessionObserver::OnAudioSessionInterruptionBegin,
                         mav_base::Unretained(observer_),
                         InterruptionReasonFromNumber(reason_number)));
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionDidEndInterruption(
    zy_shim::AVAudioSession*,
    bool should_resume) {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioSessionObserver::OnAudioSessionInterruptionEnd,
                         mav_base::Unretained(observer_), should_resume));
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionDidChangeRoute(
    zy_shim::AVAudioSession* session,
    uint64_t reason,
    const zy_shim::AVAudioSessionRouteDescription* previous_route) {
  AudioSessionRouteChangeDetail detail;
  detail.reason = static_cast<int32_t>(reason);
  // Without a previous route both previous ports keep their default values. Only the first port of
  // each list is reported, so a route with two outputs shows just one.
  if (previous_route) {
    detail.previous_input_port = FirstPort(previous_route->inputs);
    detail.previous_output_port = FirstPort(previous_route->outputs);
  }
  // Read before posting, so that a further route change while the task waits does not alter what
  // this event reports. A null session falls back to the shared one.
  const zy_shim::AVAudioSessionRouteDescription current =
      (session ? session : zy_shim::AVAudioSession::sharedInstance())
          ->currentRoute();
  detail.current_input_port = FirstPort(current.inputs);
  detail.current_output_port = FirstPort(current.outputs);
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioSessionObserver::OnAudioSessionRouteChange,
                         mav_base::Unretained(observer_), std::move(detail)));
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionMediaServerTerminated(
    zy_shim::AVAudioSession*) {
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     &AudioSessionObserver::onAudioSessionMediaServerTerminated,
                     mav_base::Unretained(observer_)));
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionMediaServerReset(
    zy_shim::AVAudioSession*) {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioSessionObserver::onAudioSessionMediaServerReset,
                         mav_base::Unretained(observer_)));
}

void ZyCAudioSessionManagerDelegateAdapter::audioSessionDidChangeOutputVolume(
    zy_shim::AVAudioSession*,
    int32_t volume) {
  // The volume travels inside the task: quick changes to 40 and then 55 give two calls, each with
  // its own value.
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &AudioSessionObserver::OnAudioSessionOutputVolumeChanged,
          mav_base::Unretained(observer_), static_cast<int>(volume)));
}

void ZyCAudioSessionManagerDelegateAdapter::
    audioSessionDidChangeOtherAppPlayoutState(zy_shim::AVAudioSession*,
                                              bool playing) {
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &AudioSessionObserver::OnAudioSessionOtherAppPlayoutStateChanged,
          mav_base::Unretained(observer_), playing));
}

void ZyCAudioSessionManagerDelegateAdapter::deviceOrientationDidChange() {
  // No orientation is passed along, so an observer that needs it must read it when the task runs.
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&AudioSessionObserver::OnDeviceOrientationDidChange,
                         mav_base::Unretained(observer_)));
}

}  // namespace audio
}  // namespace mavel
