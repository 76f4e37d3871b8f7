// AudioPreprocessor: the audio engine's side of the device seam. A device
// (or custom capture) hands it every captured 20 ms block, and the playout
// (or custom rendering) asks it for 10 ms or 20 ms of mixed audio at a time.
// Owned by the engine; the capture and playout calls come on the threads
// that make them (the device's audio threads or the app's), possibly at
// once, so an implementation keeps the two sides apart.
#ifndef AUDIO_AUDIO_PREPROCESSOR_H_
#define AUDIO_AUDIO_PREPROCESSOR_H_

#include <memory>

#include "base/memory/ref_counted.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioPreprocessor {
 public:
  // Receives each processed capture block; shared by reference because
  // local audio streams come and go while the capture thread delivers.
  class Observer : public mav_base::RefCountedThreadSafe<Observer> {
   public:
    // Takes ownership of one copy of the block.
    virtual void OnPreprocessedFrame(std::unique_ptr<AudioFrame> frame) = 0;

   protected:
    friend class mav_base::RefCountedThreadSafe<Observer>;
    virtual ~Observer() = default;
  };

  virtual ~AudioPreprocessor() = default;

  // Back to the engine's defaults (effects, counters, volume, formats).
  virtual void Reset() = 0;
  // One captured block of 16-bit interleaved PCM, run through the capture
  // chain; what the chain changes stays in `frame`.
  virtual void RecordedFrameIsAvailable(AudioFrame* frame) = 0;
  // Writes `duration_ms` of 16-bit interleaved audio at the given format to
  // `out`; returns the bytes written.
  virtual int NeedMoreDataToPlay(int channels,
                                 int sample_rate,
                                 int duration_ms,
                                 void* out) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_PREPROCESSOR_H_
