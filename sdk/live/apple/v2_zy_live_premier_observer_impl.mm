#import "sdk/live/apple/v2_zy_live_premier_observer_impl.h"

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace live {

namespace {

V2ZyLiveAudioFrame* ToLiveAudioFrame(audio::AudioFrame* frame) {
  V2ZyLiveAudioFrame* out = [[[V2ZyLiveAudioFrame alloc] init] autorelease];
  out.data = [NSData dataWithBytesNoCopy:const_cast<uint8_t*>(frame->GetData())
                                  length:frame->GetSize()
                            freeWhenDone:NO];
  out.sampleRate = frame->GetSampleRate();
  out.channel = frame->GetChannels();
  out.timestamp = frame->GetTimestampInMs();
  return out;
}

}  // namespace

V2ZyLivePremierObserverImpl::V2ZyLivePremierObserverImpl() = default;
V2ZyLivePremierObserverImpl::~V2ZyLivePremierObserverImpl() = default;

void V2ZyLivePremierObserverImpl::setV2LivePremierDelegate(
    id<V2ZyLivePremierObserver> observer) {
  observer_.store(static_cast<void*>(observer));
}

void V2ZyLivePremierObserverImpl::OnCaptureProcessedData(
    audio::AudioFrame* frame) {
  id observer = static_cast<id>(observer_.load());
  if (!frame || !observer ||
      ![observer respondsToSelector:@selector(onCaptureAudioFrame:)])
    return;
  @autoreleasepool {
    [observer onCaptureAudioFrame:ToLiveAudioFrame(frame)];
  }
}

void V2ZyLivePremierObserverImpl::OnPlayoutData(audio::AudioFrame* frame) {
  id observer = static_cast<id>(observer_.load());
  if (!frame || !observer ||
      ![observer respondsToSelector:@selector(onPlayoutAudioFrame:)])
    return;
  @autoreleasepool {
    [observer onPlayoutAudioFrame:ToLiveAudioFrame(frame)];
  }
}

}  // namespace live
}  // namespace mavel
