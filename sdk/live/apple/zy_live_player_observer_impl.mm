#import "sdk/live/apple/zy_live_player_observer_impl.h"

#include <Block.h>
#include <sys/time.h>

#include <utility>

#import "sdk/live/apple/live_objc_convert.h"
#include "video/common/native_pixel_frame.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace live {

namespace {

// Wall-clock milliseconds since 1970, read anew for each key.
NSNumber* NowMs() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return
      [NSNumber numberWithLongLong:static_cast<long long>(now.tv_sec) * 1000 +
                                   now.tv_usec / 1000];
}

}  // namespace

ZyLivePlayerObserverImpl::ZyLivePlayerObserverImpl() = default;

ZyLivePlayerObserverImpl::~ZyLivePlayerObserverImpl() {
  Clear();
}

void ZyLivePlayerObserverImpl::SetPlayer(ZyLivePlayer* player) {
  player_.store(static_cast<void*>(player));
}

void ZyLivePlayerObserverImpl::SetPlayListener(
    id<ZyLivePlayListener> listener) {
  play_listener_.store(static_cast<void*>(listener));
}

void ZyLivePlayerObserverImpl::SetVideoDelegate(
    id<ZyVideoCustomProcessDelegate> delegate) {
  video_delegate_.store(static_cast<void*>(delegate));
}

void ZyLivePlayerObserverImpl::SetAudioDelegate(
    id<ZyAudioRawDataDelegate> delegate) {
  audio_delegate_.store(static_cast<void*>(delegate));
}

void ZyLivePlayerObserverImpl::SetRecordListener(
    id<ZyLiveRecordListener> listener) {
  record_listener_.store(static_cast<void*>(listener));
}

void ZyLivePlayerObserverImpl::SetVolumeBlock(ZyLiveVolumeBlock block) {
  ZyLiveVolumeBlock copy = nil;
  if (block)
    copy = Block_copy(block);
  ZyLiveVolumeBlock old;
  {
    mav_base::AutoLock hold(lock_);
    old = volume_block_;
    volume_block_ = copy;
  }
  if (old)
    Block_release(old);
}

void ZyLivePlayerObserverImpl::SetSnapshotBlock(ZyLiveSnapshotBlock block) {
  ZyLiveSnapshotBlock copy = nil;
  if (block)
    copy = Block_copy(block);
  ZyLiveSnapshotBlock old;
  {
    mav_base::AutoLock hold(lock_);
    old = snapshot_block_;
    snapshot_block_ = copy;
  }
  if (old)
    Block_release(old);
}

void ZyLivePlayerObserverImpl::Clear() {
  player_.store(nullptr);
  play_listener_.store(nullptr);
  video_delegate_.store(nullptr);
  audio_delegate_.store(nullptr);
  record_listener_.store(nullptr);
  SetVolumeBlock(nil);
  SetSnapshotBlock(nil);
}

id ZyLivePlayerObserverImpl::Listener(const std::atomic<void*>& slot,
                                      SEL selector) const {
  if (!player_.load())
    return nil;
  id listener = static_cast<id>(slot.load());
  return listener && [listener respondsToSelector:selector] ? listener : nil;
}

void ZyLivePlayerObserverImpl::SendEvent(int code, NSDictionary* param) {
  id listener = Listener(play_listener_, @selector(onPlayEvent:withParam:));
  if (listener)
    [listener onPlayEvent:code withParam:param];
}

void ZyLivePlayerObserverImpl::OnEvent(int event,
                                       mav_base::DictionaryValue&& params) {
  if (!Listener(play_listener_, @selector(onPlayEvent:withParam:)))
    return;
  @autoreleasepool {
    SendEvent(event, ToNSDictionary(params));
  }
}

void ZyLivePlayerObserverImpl::OnNetStatus(mav_base::DictionaryValue&& status) {
  id listener = Listener(play_listener_, @selector(onNetStatus:));
  if (!listener)
    return;
  @autoreleasepool {
    [listener onNetStatus:ToNSDictionary(status)];
  }
}

void ZyLivePlayerObserverImpl::OnMetaData(
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  if (!Listener(play_listener_, @selector(onPlayEvent:withParam:)))
    return;
  @autoreleasepool {
    NSMutableDictionary* pairs = [NSMutableDictionary dictionary];
    if (metadata) {
      for (const auto& entry : *metadata) {
        NSString* key = ToNSString(entry.first);
        NSString* value = ToNSString(entry.second);
        if (key && value)
          [pairs setObject:value forKey:key];
      }
    }
    NSMutableDictionary* param = [NSMutableDictionary dictionary];
    [param setObject:pairs forKey:@"EVT_GET_METADATA"];
    [param setObject:NowMs() forKey:@"EVT_TIME"];
    [param setObject:NowMs() forKey:@"EVT_UTC_TIME"];
    SendEvent(2028, param);
  }
}

void ZyLivePlayerObserverImpl::OnSEIMessage(
    int payload_type,
    std::unique_ptr<CopyOnWriteBuffer> data) {
  if (!Listener(play_listener_, @selector(onPlayEvent:withParam:)))
    return;
  @autoreleasepool {
    NSData* bytes = data ? [NSData dataWithBytes:data->cdata()
                                          length:data->size()]
                         : [NSData data];
    NSMutableDictionary* param = [NSMutableDictionary dictionary];
    [param setObject:bytes forKey:@"EVT_GET_MSG"];
    [param setObject:[NSNumber numberWithInt:payload_type]
              forKey:@"EVT_GET_MSG_TYPE"];
    [param setObject:NowMs() forKey:@"EVT_TIME"];
    [param setObject:NowMs() forKey:@"EVT_UTC_TIME"];
    SendEvent(2012, param);
  }
}

void ZyLivePlayerObserverImpl::OnAudioInfoChanged(int sample_rate,
                                                  int channels) {
  id delegate = Listener(audio_delegate_, @selector(onAudioInfoChanged:
                                                              channels:));
  if (delegate)
    [delegate onAudioInfoChanged:sample_rate channels:channels];
}

void ZyLivePlayerObserverImpl::OnAudioFrame(unsigned char* data,
                                            unsigned long length,
                                            unsigned int pts,
                                            int sample_rate,
                                            int channels,
                                            int format) {
  id delegate = Listener(audio_delegate_, @selector(onPcmDataAvailable:pts:));
  if (!delegate)
    return;
  @autoreleasepool {
    NSData* bytes = data && length ? [NSData dataWithBytesNoCopy:data
                                                          length:length
                                                    freeWhenDone:NO]
                                   : nil;
    [delegate onPcmDataAvailable:bytes pts:pts];
  }
}

void ZyLivePlayerObserverImpl::OnCustomRenderFrame(
    std::shared_ptr<video::NativePixelFrame> frame) {
  id delegate = Listener(video_delegate_, @selector(onPlayerPixelBuffer:));
  if (!delegate || !frame)
    return;
  CVPixelBufferRef buffer =
      static_cast<CVPixelBufferRef>(frame->GetCVPixelBuffer());
  if (buffer)
    [delegate onPlayerPixelBuffer:buffer];
}

void ZyLivePlayerObserverImpl::OnAudioVolume(int volume) {
  ZyLiveVolumeBlock block = nil;
  {
    mav_base::AutoLock hold(lock_);
    if (volume_block_)
      block = Block_copy(volume_block_);
  }
  if (!block)
    return;
  block(volume);
  Block_release(block);
}

void ZyLivePlayerObserverImpl::OnSnapshot(
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) {
  ZyLiveSnapshotBlock block = nil;
  {
    mav_base::AutoLock hold(lock_);
    if (snapshot_block_)
      block = Block_copy(snapshot_block_);
  }
  if (!block)
    return;
  block(image ? image->get() : nullptr);
  Block_release(block);
}

void ZyLivePlayerObserverImpl::OnRecordProgress(long long progress_ms,
                                                const std::string& path) {
  id listener = Listener(record_listener_, @selector(onRecordProgress:));
  if (listener)
    [listener onRecordProgress:static_cast<NSInteger>(progress_ms)];
}

void ZyLivePlayerObserverImpl::OnRecordComplete(int code,
                                                const std::string& path) {
  id listener = Listener(record_listener_, @selector(onRecordComplete:));
  if (!listener)
    return;
  @autoreleasepool {
    ZyRecordResult* result = [[[ZyRecordResult alloc] init] autorelease];
    result.retCode = code;
    result.videoPath = ToNSString(path);
    [listener onRecordComplete:result];
  }
}

}  // namespace live
}  // namespace mavel
