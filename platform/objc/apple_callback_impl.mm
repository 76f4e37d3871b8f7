#import "platform/objc/apple_callback_impl.h"

#include <utility>

#import "platform/objc/apple_utils.h"
#include "shims/dispatch/dispatch.h"

namespace kora {

namespace {

// The core's text as the face hands it out: never nil, "" for null.
AppleObjectRef Text(const char* text) {
  return AppleObjectRef([AppleUtils cString2NSstring:text defaultValue:@""]);
}

ZyQualityInfo* NewQualityInfo(const KoraQualityInfo& quality) {
  ZyQualityInfo* info = [[ZyQualityInfo alloc] init];
  info.userId = Text(quality.userId).get();
  info.quality = static_cast<NSInteger>(static_cast<uint32_t>(quality.quality));
  return info;
}

ZyStatistics* NewStatistics(const KoraStatistics& s) {
  NSMutableArray* local = [[NSMutableArray alloc]
      initWithCapacity:s.localStatisticsArray ? s.localStatisticsArraySize : 0];
  for (uint32_t i = 0; s.localStatisticsArray && i < s.localStatisticsArraySize;
       ++i) {
    const KoraLocalStatistics& l = s.localStatisticsArray[i];
    ZyLocalStatistics* item = [[ZyLocalStatistics alloc] init];
    item.width = l.width;
    item.height = l.height;
    item.frameRate = l.frameRate;
    item.videoBitrate = l.videoBitrate;
    item.audioSampleRate = l.audioSampleRate;
    item.audioBitrate = l.audioBitrate;
    item.streamType = static_cast<NSInteger>(l.streamType);
    item.audioCaptureState = l.audioCaptureState;
    [local addObject:item];
    [item release];
  }
  NSMutableArray* remote = [[NSMutableArray alloc]
      initWithCapacity:s.remoteStatisticsArray ? s.remoteStatisticsArraySize
                                               : 0];
  for (uint32_t i = 0;
       s.remoteStatisticsArray && i < s.remoteStatisticsArraySize; ++i) {
    const KoraRemoteStatistics& r = s.remoteStatisticsArray[i];
    ZyRemoteStatistics* item = [[ZyRemoteStatistics alloc] init];
    item.userId = Text(r.userId).get();
    item.audioPacketLoss = r.audioPacketLoss;
    item.videoPacketLoss = r.videoPacketLoss;
    item.width = r.width;
    item.height = r.height;
    item.frameRate = r.frameRate;
    item.videoBitrate = r.videoBitrate;
    item.audioSampleRate = r.audioSampleRate;
    item.audioBitrate = r.audioBitrate;
    item.jitterBufferDelay = r.jitterBufferDelay;
    item.point2PointDelay = r.point2PointDelay;
    item.audioTotalBlockTime = r.audioTotalBlockTime;
    item.audioBlockRate = r.audioBlockRate;
    item.videoTotalBlockTime = r.videoTotalBlockTime;
    item.videoBlockRate = r.videoBlockRate;
    item.finalLoss = r.finalLoss;
    item.streamType = static_cast<NSInteger>(r.streamType);
    [remote addObject:item];
    [item release];
  }
  ZyStatistics* statistics = [[ZyStatistics alloc] init];
  statistics.appCpu = s.appCpu;
  statistics.systemCpu = s.systemCpu;
  statistics.upLoss = s.upLoss;
  statistics.downLoss = s.downLoss;
  statistics.rtt = s.rtt;
  statistics.gatewayRtt = s.gatewayRtt;
  statistics.sentBytes = s.sentBytes;
  statistics.receivedBytes = s.receivedBytes;
  NSArray* local_copy = [local copy];
  NSArray* remote_copy = [remote copy];
  statistics.localStatisticsArray = local_copy;
  statistics.remoteStatisticsArray = remote_copy;
  [local_copy release];
  [remote_copy release];
  [local release];
  [remote release];
  return statistics;
}

std::function<void(KoraError, NSString*)> FailFunction(AppleFailBlock fail) {
  if (!fail)
    return nullptr;
  AppleBlockRef<AppleFailBlock> block(fail);
  return [block](KoraError code, NSString* message) {
    block.get()(static_cast<int>(code), message);
  };
}

}  // namespace

void AppleInnerDispatchAsync(std::function<void()> work) {
  if ([NSThread isMainThread]) {
    @autoreleasepool {
      work();
    }
    return;
  }
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                          [work = std::move(work)] {
                            @autoreleasepool {
                              work();
                            }
                          });
}

// ---- AppleCommonCallbackImpl ----

AppleCommonCallbackImpl::AppleCommonCallbackImpl(AppleSuccessBlock success,
                                                 AppleFailBlock fail)
    : fail_(FailFunction(fail)) {
  if (success) {
    AppleBlockRef<AppleSuccessBlock> block(success);
    success_ = [block] { block.get()(); };
  }
}

AppleCommonCallbackImpl::~AppleCommonCallbackImpl() = default;

void AppleCommonCallbackImpl::OnSuccess() {
  if (!success_) {
    delete this;
    return;
  }
  InnerDispatchAsync([this] {
    success_();
    delete this;
  });
}

void AppleCommonCallbackImpl::OnError(KoraError code, const char* message) {
  @autoreleasepool {
    AppleObjectRef text = Text(message);
    if (!fail_) {
      delete this;
      return;
    }
    InnerDispatchAsync([this, code, text] {
      fail_(code, text.get());
      delete this;
    });
  }
}

// ---- AppleLoginValueCallbackImpl ----

AppleLoginValueCallbackImpl::AppleLoginValueCallbackImpl(
    AppleLoginSuccessBlock success,
    AppleFailBlock fail)
    : fail_(FailFunction(fail)) {
  if (success) {
    AppleBlockRef<AppleLoginSuccessBlock> block(success);
    success_ = [block](ZyLoginInfo* info) { block.get()(info); };
  }
}

AppleLoginValueCallbackImpl::~AppleLoginValueCallbackImpl() = default;

void AppleLoginValueCallbackImpl::OnSuccess(const KoraLoginInfo& value) {
  if (!success_) {
    delete this;
    return;
  }
  @autoreleasepool {
    ZyLoginInfo* info = [[ZyLoginInfo alloc] init];
    info.userId = Text(value.userId).get();
    info.userAor = Text(value.userAor).get();
    info.otherInfo = Text(value.otherInfo).get();
    AppleObjectRef held = AppleObjectRef::Adopt(info);
    InnerDispatchAsync([this, held] {
      success_(held.get());
      delete this;
    });
  }
}

void AppleLoginValueCallbackImpl::OnError(KoraError code, const char* message) {
  @autoreleasepool {
    AppleObjectRef text = Text(message);
    if (!fail_) {
      delete this;
      return;
    }
    InnerDispatchAsync([this, code, text] {
      fail_(code, text.get());
      delete this;
    });
  }
}

// ---- AppleKoraCallbackImpl ----

mav_base::Lock& AppleDelegatesLock() {
  static mav_base::Lock* lock = new mav_base::Lock;
  return *lock;
}

AppleKoraCallbackImpl::AppleKoraCallbackImpl(NSMutableArray* delegates)
    : delegates_([delegates retain]) {}

AppleKoraCallbackImpl::~AppleKoraCallbackImpl() {
  [delegates_ release];
}

void AppleKoraCallbackImpl::FanOut(SEL selector,
                                   const std::function<void(id)>& deliver) {
  NSArray* snapshot;
  {
    mav_base::AutoLock hold(AppleDelegatesLock());
    snapshot = [delegates_ copy];
  }
  for (id delegate in snapshot) {
    if (![delegate respondsToSelector:selector])
      continue;
    AppleObjectRef held(delegate);
    InnerDispatchAsync([held, deliver] { deliver(held.get()); });
  }
  [snapshot release];
}

void AppleKoraCallbackImpl::onError(KoraError code,
                                    const char* message,
                                    void* extra) {
  @autoreleasepool {
    AppleObjectRef text = Text(message);
    const NSInteger value = code;
    FanOut(@selector(onError:errMsg:extInfo:), [text, value](id delegate) {
      [delegate onError:value errMsg:text.get() extInfo:nil];
    });
  }
}

void AppleKoraCallbackImpl::onWarning(KoraCWarning code,
                                      const char* message,
                                      void* extra) {
  @autoreleasepool {
    AppleObjectRef text = Text(message);
    const NSInteger value = code;
    FanOut(@selector(onWarning:warningMsg:extInfo:),
           [text, value](id delegate) {
             [delegate onWarning:value warningMsg:text.get() extInfo:nil];
           });
  }
}

void AppleKoraCallbackImpl::onNewSession(KoraSessionInfo info) {
  @autoreleasepool {
    AppleObjectRef session_id = Text(info.sessionID);
    AppleObjectRef to_user = Text(info.toUserID);
    AppleObjectRef to_aor = Text(info.toAor);
    AppleObjectRef from_user = Text(info.fromUserID);
    AppleObjectRef from_aor = Text(info.fromAor);
    AppleObjectRef headers = Text(info.customHeaderJson);
    const NSInteger direction =
        static_cast<NSInteger>(static_cast<uint32_t>(info.sessionDirection));
    FanOut(@selector(onNewSession:), [=](id delegate) {
      ZySessionInfo* session = [[ZySessionInfo alloc] init];
      session.sessionID = session_id.get();
      session.toUserID = to_user.get();
      session.toAor = to_aor.get();
      session.fromUserID = from_user.get();
      session.fromAor = from_aor.get();
      session.customHeaderJson = headers.get();
      session.sessionDirection = direction;
      [delegate onNewSession:session];
      [session release];
    });
  }
}

void AppleKoraCallbackImpl::onEnded(EndedReason reason,
                                    const char* reasonMessage,
                                    const char* sessionId) {
  @autoreleasepool {
    AppleObjectRef message = Text(reasonMessage);
    AppleObjectRef session_id = Text(sessionId);
    const int value = reason;
    FanOut(@selector(onEnded:reasonMessage:sessionId:),
           [message, session_id, value](id delegate) {
             [delegate onEnded:value
                 reasonMessage:message.get()
                     sessionId:session_id.get()];
           });
  }
}

void AppleKoraCallbackImpl::onAccepted(const char* sessionId) {
  @autoreleasepool {
    AppleObjectRef session_id = Text(sessionId);
    FanOut(@selector(onAccepted:), [session_id](id delegate) {
      [delegate onAccepted:session_id.get()];
    });
  }
}

void AppleKoraCallbackImpl::onAudioVolume(KoraVolumeInfo* volume) {}

void AppleKoraCallbackImpl::onNetworkQuality(KoraQualityInfo local,
                                             KoraQualityInfo* remote,
                                             uint32_t count) {
  @autoreleasepool {
    AppleObjectRef local_info = AppleObjectRef::Adopt(NewQualityInfo(local));
    // A null remote array with a count carries no entries.
    const uint32_t entries = remote ? count : 0;
    NSMutableArray* array = [[NSMutableArray alloc] initWithCapacity:entries];
    for (uint32_t i = 0; i < entries; ++i) {
      ZyQualityInfo* item = NewQualityInfo(remote[i]);
      [array addObject:item];
      [item release];
    }
    AppleObjectRef remote_infos = AppleObjectRef::Adopt(array);
    FanOut(@selector(onNetworkQuality:remoteQuality:),
           [local_info, remote_infos](id delegate) {
             NSArray* copy = [remote_infos.get() copy];
             [delegate onNetworkQuality:local_info.get() remoteQuality:copy];
             [copy release];
           });
  }
}

void AppleKoraCallbackImpl::onStatistics(const KoraStatistics& statistics) {
  @autoreleasepool {
    AppleObjectRef held = AppleObjectRef::Adopt(NewStatistics(statistics));
    FanOut(@selector(onStatistics:),
           [held](id delegate) { [delegate onStatistics:held.get()]; });
  }
}

void AppleKoraCallbackImpl::onConnectionLost(KoraServerType type) {
  @autoreleasepool {
    const int value = type;
    FanOut(@selector(onConnectionLost:),
           [value](id delegate) { [delegate onConnectionLost:value]; });
  }
}

void AppleKoraCallbackImpl::onTryToReconnect(KoraServerType type) {
  @autoreleasepool {
    const int value = type;
    FanOut(@selector(onTryToReconnect:),
           [value](id delegate) { [delegate onTryToReconnect:value]; });
  }
}

void AppleKoraCallbackImpl::onConnectionRecovery(KoraServerType type) {
  @autoreleasepool {
    const int value = type;
    FanOut(@selector(onConnectionRecovery:),
           [value](id delegate) { [delegate onConnectionRecovery:value]; });
  }
}

void AppleKoraCallbackImpl::onRemoteUserJoin(const char* userId) {
  @autoreleasepool {
    AppleObjectRef user = Text(userId);
    FanOut(@selector(onRemoteUserJoin:),
           [user](id delegate) { [delegate onRemoteUserJoin:user.get()]; });
  }
}

void AppleKoraCallbackImpl::onRemoteUserLeave(const char* userId,
                                              int32_t reason) {
  @autoreleasepool {
    AppleObjectRef user = Text(userId);
    const int value = reason;
    FanOut(@selector(onRemoteUserLeave:reason:), [user, value](id delegate) {
      [delegate onRemoteUserLeave:user.get() reason:value];
    });
  }
}

}  // namespace kora
