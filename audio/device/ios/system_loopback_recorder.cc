#include "audio/device/ios/system_loopback_recorder.h"

#include <algorithm>

#include "audio/device/ios/zyc_ios_system_loopback_recorder.h"

namespace mavel {
namespace audio {

SystemLoopbackRecorder::SystemLoopbackRecorder(const mav_base::TickClock* clock)
    : receiver_(std::make_shared<ZyCIOSSystemLoopBackRecorder>(this, clock)) {
  receiver_->start();
}

SystemLoopbackRecorder::~SystemLoopbackRecorder() {
  // The link may be delivering to the receiver on its queue right now, and
  // may still do so after the receiver leaves it: cut the way back first.
  receiver_->setRecorder(nullptr);
  Clear();
  receiver_->stop();
  receiver_.reset();
}

void SystemLoopbackRecorder::AddLoopbackObserver(
    SystemLoopbackObserver* observer) {
  if (!observer)
    return;
  mav_base::AutoLock lock(lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    observers_.push_back(observer);
  }
}

void SystemLoopbackRecorder::RemoveLoopbackObserver(
    SystemLoopbackObserver* observer) {
  mav_base::AutoLock lock(lock_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

void SystemLoopbackRecorder::Clear() {
  mav_base::AutoLock lock(lock_);
  observers_.clear();
}

void SystemLoopbackRecorder::OnAudioFrame(AudioFrame* frame) {
  // Held across the calls so that a removed observer is never called after
  // its removal returns.
  mav_base::AutoLock lock(lock_);
  for (SystemLoopbackObserver* observer : observers_)
    observer->OnLoopbackDataAvailable(frame);
}

}  // namespace audio
}  // namespace mavel
