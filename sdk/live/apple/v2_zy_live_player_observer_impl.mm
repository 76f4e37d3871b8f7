#import "sdk/live/apple/v2_zy_live_player_observer_impl.h"

#include <stdlib.h>
#include <string.h>

#include <objc/runtime.h>

#include <utility>

#import "sdk/live/apple/live_objc_convert.h"
#include "video/common/native_pixel_frame.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace live {

namespace {

bool ProtocolIsOrAdopts(Protocol* protocol, const char* name) {
  if (strcmp(protocol_getName(protocol), name) == 0)
    return true;
  unsigned int count = 0;
  Protocol** adopted = protocol_copyProtocolList(protocol, &count);
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i)
    found = ProtocolIsOrAdopts(adopted[i], name);
  free(adopted);
  return found;
}

// Whether the object's class or a superclass adopts the protocol `name`.
// By name: this runtime gives each file that names a protocol its own
// protocol object, and compares them by address.
bool AdoptsProtocolNamed(id object, const char* name) {
  for (Class cls = object_getClass(object); cls;
       cls = class_getSuperclass(cls)) {
    unsigned int count = 0;
    Protocol** list = class_copyProtocolList(cls, &count);
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
      found = ProtocolIsOrAdopts(list[i], name);
    free(list);
    if (found)
      return true;
  }
  return false;
}

// The observer and player of one callback, loaded once; the observer is
// retained until the message has been sent.
class CallTarget {
 public:
  CallTarget(const std::atomic<void*>& observer,
             const std::atomic<void*>& player)
      : player_(static_cast<id>(player.load())) {
    id loaded = static_cast<id>(observer.load());
    observer_ = player_ ? [loaded retain] : nil;
  }
  ~CallTarget() { [observer_ release]; }
  CallTarget(const CallTarget&) = delete;
  CallTarget& operator=(const CallTarget&) = delete;

  // The observer when both are there and it answers `selector`.
  id Answering(SEL selector) const {
    return observer_ && [observer_ respondsToSelector:selector] ? observer_
                                                                : nil;
  }
  // The same, for the extended protocol's methods.
  id TamoAnswering(SEL selector) const {
    return observer_ &&
                   AdoptsProtocolNamed(observer_,
                                       "V2ZyLivePlayerObserverTamo") &&
                   [observer_ respondsToSelector:selector]
               ? observer_
               : nil;
  }
  id player() const { return player_; }

 private:
  id player_;
  id observer_;
};

}  // namespace

V2ZyLivePlayerObserverImpl::V2ZyLivePlayerObserverImpl() = default;
V2ZyLivePlayerObserverImpl::~V2ZyLivePlayerObserverImpl() = default;

void V2ZyLivePlayerObserverImpl::setObserver(
    id<V2ZyLivePlayerObserver> observer) {
  observer_.store(static_cast<void*>(observer));
}

void V2ZyLivePlayerObserverImpl::setPlayer(id<V2ZyLivePlayer> player) {
  player_.store(static_cast<void*>(player));
}

void V2ZyLivePlayerObserverImpl::OnEvent(int event,
                                         mav_base::DictionaryValue&& params) {
  CallTarget target(observer_, player_);
  id observer = target.TamoAnswering(@selector(onPlayEvent:param:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onPlayEvent:event param:ToNSDictionary(params)];
  }
}

void V2ZyLivePlayerObserverImpl::OnNetStatus(
    mav_base::DictionaryValue&& status) {
  CallTarget target(observer_, player_);
  id observer = target.TamoAnswering(@selector(onPlayNetStatus:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onPlayNetStatus:ToNSDictionary(status)];
  }
}

void V2ZyLivePlayerObserverImpl::OnNetworkQuality(int quality) {
  CallTarget target(observer_, player_);
  id observer = target.TamoAnswering(@selector(onNetworkQuality:));
  if (observer)
    [observer onNetworkQuality:quality];
}

void V2ZyLivePlayerObserverImpl::OnError(int code,
                                         const std::string& message,
                                         mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onError:code:message:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onError:target.player()
                 code:code
              message:ToNSString(message)
            extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnWarning(int code,
                                           const std::string& message,
                                           mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onWarning:code:message:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onWarning:target.player()
                   code:code
                message:ToNSString(message)
              extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnVideoResolutionChanged(int width,
                                                          int height) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onVideoResolutionChanged:
                                                              width:height:));
  if (observer) {
    [observer onVideoResolutionChanged:target.player()
                                 width:width
                                height:height];
  }
}

void V2ZyLivePlayerObserverImpl::OnConnected(
    mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onConnected:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onConnected:target.player() extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnVideoPlaying(
    bool first,
    mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onVideoPlaying:
                                                firstPlay:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onVideoPlaying:target.player()
                   firstPlay:first ? YES : NO
                   extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnVideoLoading(
    mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onVideoLoading:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onVideoLoading:target.player() extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnAudioPlaying(
    bool first,
    mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onAudioPlaying:
                                                firstPlay:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onAudioPlaying:target.player()
                   firstPlay:first ? YES : NO
                   extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnAudioLoading(
    mav_base::DictionaryValue&& extra) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onAudioLoading:extraInfo:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onAudioLoading:target.player() extraInfo:ToNSDictionary(extra)];
  }
}

void V2ZyLivePlayerObserverImpl::OnStats(const PlayerStats& stats) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onStatisticsUpdate:statistics:));
  if (!observer)
    return;
  @autoreleasepool {
    [observer onStatisticsUpdate:target.player()
                      statistics:ToV2Statistics(stats)];
  }
}

void V2ZyLivePlayerObserverImpl::OnAudioVolume(int volume) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onPlayoutVolumeUpdate:volume:));
  if (observer)
    [observer onPlayoutVolumeUpdate:target.player() volume:volume];
}

void V2ZyLivePlayerObserverImpl::OnSnapshot(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onSnapshotComplete:image:));
  if (!observer)
    return;
  V2ZyLiveImageRef picture = image ? image->get() : nullptr;
  [observer onSnapshotComplete:target.player() image:picture];
}

void V2ZyLivePlayerObserverImpl::OnSEIMessage(
    int payload_type,
    std::unique_ptr<CopyOnWriteBuffer> data) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onReceiveSeiMessage:
                                                   payloadType:data:));
  if (!observer)
    return;
  @autoreleasepool {
    NSData* bytes = data ? [NSData dataWithBytes:data->cdata()
                                          length:data->size()]
                         : [NSData data];
    [observer onReceiveSeiMessage:target.player()
                      payloadType:payload_type
                             data:bytes];
  }
}

void V2ZyLivePlayerObserverImpl::OnAudioFrame(unsigned char* data,
                                              unsigned long length,
                                              unsigned int pts,
                                              int sample_rate,
                                              int channels,
                                              int format) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onPlayoutAudioFrame:frame:));
  if (!observer)
    return;
  @autoreleasepool {
    V2ZyLiveAudioFrame* frame = [[[V2ZyLiveAudioFrame alloc] init] autorelease];
    frame.sampleRate = sample_rate;
    frame.channel = channels;
    if (data && length) {
      frame.data = [NSData dataWithBytesNoCopy:data
                                        length:length
                                  freeWhenDone:NO];
    }
    [observer onPlayoutAudioFrame:target.player() frame:frame];
  }
}

void V2ZyLivePlayerObserverImpl::OnCustomRenderFrame(
    std::shared_ptr<video::NativePixelFrame> frame) {
  CallTarget target(observer_, player_);
  id observer = target.Answering(@selector(onRenderVideoFrame:frame:));
  if (!observer || !frame)
    return;
  @autoreleasepool {
    V2ZyLiveVideoFrame* converted = ToV2VideoFrame(*frame);
    if (converted)
      [observer onRenderVideoFrame:target.player() frame:converted];
  }
}

}  // namespace live
}  // namespace mavel
