// SystemLoopbackRecorder: hands the system's loopback audio, which the
// broadcast extension sends through the screen-share tunnel, to the
// engine's loopback observers (the local audio stream).
//
// Owned by the iOS audio device from its initialisation to its termination;
// registered with the broadcast link for as long as it lives. Packets arrive
// on the link's output queue through the platform-side receiver it owns.
// The observer list is guarded by a lock that is held while a frame is
// delivered, so adding or removing an observer from another thread waits
// for the delivery in progress; once RemoveLoopbackObserver returns, the
// observer gets no more frames. Destruction waits the same way.
#ifndef AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_RECORDER_H_
#define AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_RECORDER_H_

#include <memory>
#include <vector>

#include "audio/device/ios/system_loopback_observer.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {

class ZyCIOSSystemLoopBackRecorder;

namespace audio {

class SystemLoopbackRecorder {
 public:
  // `clock` (not owned; null: the system's) times the warnings about
  // unusable packets.
  explicit SystemLoopbackRecorder(const mav_base::TickClock* clock = nullptr);
  SystemLoopbackRecorder(const SystemLoopbackRecorder&) = delete;
  SystemLoopbackRecorder& operator=(const SystemLoopbackRecorder&) = delete;
  ~SystemLoopbackRecorder();

  // Observers are not owned; each is kept once, in the order added.
  void AddLoopbackObserver(SystemLoopbackObserver* observer);
  void RemoveLoopbackObserver(SystemLoopbackObserver* observer);
  void Clear();

  // Called by the receiver for each packet: every observer in list order.
  void OnAudioFrame(AudioFrame* frame);

  ZyCIOSSystemLoopBackRecorder* receiver() const { return receiver_.get(); }

 private:
  // The broadcast link holds it too, and may still deliver to it after this
  // recorder is gone.
  std::shared_ptr<ZyCIOSSystemLoopBackRecorder> receiver_;

  mav_base::Lock lock_;
  std::vector<SystemLoopbackObserver*> observers_;  // Guarded by lock_.
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_RECORDER_H_
