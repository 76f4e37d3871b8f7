// V2ZyLivePremierObserverImpl: the audio engine's receiver of processed
// capture audio and played audio for the premier's observer. Each frame
// becomes a V2ZyLiveAudioFrame over the engine's bytes (no copy, valid for
// the call) and goes to the observer when it answers.
//
// Made once by the premier and kept until exit. The observer is a
// non-retaining reference, stored and read atomically; frames arrive on
// the audio engine's capture or playout thread.
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_IMPL_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_IMPL_H_

#import <Foundation/Foundation.h>

#include <atomic>

#include "common_audio/data_callback/audio_data_callbacks.h"
#import "sdk/live/apple/v2_zy_live_premier_observer.h"

namespace mavel {
namespace live {

class V2ZyLivePremierObserverImpl
    : public audio::AudioCaptureProcessedDataCallback,
      public audio::AudioPlayoutDataCallback {
 public:
  V2ZyLivePremierObserverImpl();
  V2ZyLivePremierObserverImpl(const V2ZyLivePremierObserverImpl&) = delete;
  V2ZyLivePremierObserverImpl& operator=(const V2ZyLivePremierObserverImpl&) =
      delete;
  ~V2ZyLivePremierObserverImpl() override;

  void setV2LivePremierDelegate(id<V2ZyLivePremierObserver> observer);

  // audio::AudioCaptureProcessedDataCallback:
  void OnCaptureProcessedData(audio::AudioFrame* frame) override;
  // audio::AudioPlayoutDataCallback:
  void OnPlayoutData(audio::AudioFrame* frame) override;

 private:
  std::atomic<void*> observer_{nullptr};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_PREMIER_OBSERVER_IMPL_H_
