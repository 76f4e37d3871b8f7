// SystemLoopbackObserver: a receiver of the system's loopback audio (what
// other apps play, recorded by the broadcast extension). Registered with the
// iOS device's SystemLoopbackRecorder, which does not own it; called on the
// broadcast link's output queue.
#ifndef AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_OBSERVER_H_
#define AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_OBSERVER_H_

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class SystemLoopbackObserver {
 public:
  // One received packet as 16-bit PCM. The same frame goes to every
  // observer in turn, so a change made here is seen by the later ones. Must
  // not add or remove loopback observers.
  virtual void OnLoopbackDataAvailable(AudioFrame* frame) = 0;

 protected:
  virtual ~SystemLoopbackObserver() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_SYSTEM_LOOPBACK_OBSERVER_H_
