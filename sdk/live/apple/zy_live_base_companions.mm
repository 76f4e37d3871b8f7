#import "sdk/live/apple/zy_live_base_companions.h"

#include <functional>

#import "sdk/live/apple/live_objc_convert.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace live {

namespace {

void CopyError(NSError* from, zy_shim::NSError* to) {
  if (!from || !to)
    return;
  to->domain = ToStdString([from domain]);
  to->code = static_cast<long>([from code]);
  to->localizedDescription = ToStdString([from localizedDescription]);
}

// The app's answer when it has `selector`, else the system session's.
audio::ZyCAudioSessionDelegate::Result Forward(
    id delegate,
    SEL selector,
    zy_shim::NSError* error,
    const std::function<BOOL(NSError**)>& app_call,
    const std::function<bool(long*)>& system_call) {
  if (delegate && [delegate respondsToSelector:selector]) {
    @autoreleasepool {
      NSError* app_error = nil;
      const BOOL done = app_call(&app_error);
      if (!done)
        CopyError(app_error, error);
      return done ? true : false;
    }
  }
  long status = 0;
  const bool done = system_call(&status);
  if (!done && error) {
    error->domain = zy_shim::NSOSStatusErrorDomain;
    error->code = status;
  }
  return done;
}

zy_shim::AVAudioSession* System() {
  return zy_shim::AVAudioSession::sharedInstance();
}

}  // namespace

ZyLiveAudioSessionDelegateWrapper::ZyLiveAudioSessionDelegateWrapper() =
    default;
ZyLiveAudioSessionDelegateWrapper::~ZyLiveAudioSessionDelegateWrapper() =
    default;

void ZyLiveAudioSessionDelegateWrapper::SetDelegate(
    id<ZyLiveAudioSessionDelegate> delegate) {
  delegate_.store(static_cast<void*>(delegate));
}

id<ZyLiveAudioSessionDelegate> ZyLiveAudioSessionDelegateWrapper::delegate()
    const {
  return static_cast<id>(delegate_.load());
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setActive(bool active,
                                             zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setActive:error:), error,
      [&](NSError** out) { return [app setActive:active error:out]; },
      [&](long* status) { return System()->setActive(active, status); });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setActiveWithOptions(
    bool active,
    unsigned long options,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setActive:withOptions:error:), error,
      [&](NSError** out) {
        return [app setActive:active withOptions:options error:out];
      },
      [&](long* status) {
        return System()->setActive(active, options, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setMode(const std::string& mode,
                                           zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setMode:error:), error,
      [&](NSError** out) { return [app setMode:ToNSString(mode) error:out]; },
      [&](long* status) { return System()->setMode(mode, status); });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setCategory(const std::string& category,
                                               zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setCategory:error:), error,
      [&](NSError** out) {
        return [app setCategory:ToNSString(category) error:out];
      },
      [&](long* status) { return System()->setCategory(category, status); });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setCategoryWithOptions(
    const std::string& category,
    unsigned long options,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setCategory:withOptions:error:), error,
      [&](NSError** out) {
        return [app setCategory:ToNSString(category)
                    withOptions:options
                          error:out];
      },
      [&](long* status) {
        return System()->setCategory(category, options, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setCategoryModeOptions(
    const std::string& category,
    const std::string& mode,
    unsigned long options,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setCategory:mode:options:error:), error,
      [&](NSError** out) {
        return [app setCategory:ToNSString(category)
                           mode:ToNSString(mode)
                        options:options
                          error:out];
      },
      [&](long* status) {
        // The system takes the three together from 10.0 on.
        if (!audio::IsAudioSessionSystemAtLeast("10.0"))
          return false;
        return System()->setCategory(category, mode, options, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setPreferredIOBufferDuration(
    double seconds,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setPreferredIOBufferDuration:error:), error,
      [&](NSError** out) {
        return [app setPreferredIOBufferDuration:seconds error:out];
      },
      [&](long* status) {
        return System()->setPreferredIOBufferDuration(seconds, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setPreferredSampleRate(
    double rate,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setPreferredSampleRate:error:), error,
      [&](NSError** out) {
        return [app setPreferredSampleRate:rate error:out];
      },
      [&](long* status) {
        return System()->setPreferredSampleRate(rate, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setPreferredOutputNumberOfChannels(
    long channels,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setPreferredOutputNumberOfChannels:error:), error,
      [&](NSError** out) {
        return [app setPreferredOutputNumberOfChannels:channels error:out];
      },
      [&](long* status) {
        return System()->setPreferredOutputNumberOfChannels(channels, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::overrideOutputAudioPort(
    zy_shim::AVAudioSessionPortOverride port,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(overrideOutputAudioPort:error:), error,
      [&](NSError** out) {
        return [app overrideOutputAudioPort:port error:out];
      },
      [&](long* status) {
        return System()->overrideOutputAudioPort(port, status);
      });
}

ZyLiveAudioSessionDelegateWrapper::Result
ZyLiveAudioSessionDelegateWrapper::setPreferredInput(
    const std::string& port_type,
    zy_shim::NSError* error) {
  id app = delegate();
  return Forward(
      app, @selector(setPreferredInput:error:), error,
      [&](NSError** out) {
        return [app setPreferredInput:ToNSString(port_type) error:out];
      },
      [&](long* status) {
        return System()->setPreferredInput(port_type, status);
      });
}

std::vector<std::string> ZyCustomHttpDNSDelegateImpl::ResolveHost(
    const std::string& host) {
  std::vector<std::string> out;
  @autoreleasepool {
    id delegate = [[ZyLiveBase sharedInstance] delegate];
    if (!delegate || ![delegate respondsToSelector:@selector(onCustomHttpDNS:
                                                                      ipList:)])
      return out;
    NSMutableArray* list = [NSMutableArray array];
    [delegate onCustomHttpDNS:ToNSString(host) ipList:list];
    for (id entry in list) {
      if ([entry isKindOfClass:[NSString class]])
        out.push_back(ToStdString(entry));
    }
  }
  return out;
}

ZyLiveExternalDecoderFactoryWrapper::ZyLiveExternalDecoderFactoryWrapper(
    id<ZyLiveExternalDecoderFactory> factory)
    : factory_([factory retain]) {}

ZyLiveExternalDecoderFactoryWrapper::~ZyLiveExternalDecoderFactoryWrapper() {
  [factory_ release];
}

bool ZyLiveExternalDecoderFactoryWrapper::respondsToCreateHEVCDecoder() const {
  return [factory_ respondsToSelector:@selector(createHEVCDecoder)];
}

IZyMavelVideoDecoder* ZyLiveExternalDecoderFactoryWrapper::createHEVCDecoder() {
  if (!respondsToCreateHEVCDecoder())
    return nullptr;
  return [factory_ createHEVCDecoder];
}

bool ZyLiveExternalDecoderFactoryWrapper::respondsToDestroyHEVCDecoder() const {
  return [factory_ respondsToSelector:@selector(destroyHEVCDecoder:)];
}

void ZyLiveExternalDecoderFactoryWrapper::destroyHEVCDecoder(
    IZyMavelVideoDecoder* decoder) {
  if (respondsToDestroyHEVCDecoder())
    [factory_ destroyHEVCDecoder:decoder];
}

ZyNtpServiceCallbackImpl::ZyNtpServiceCallbackImpl(id target,
                                                   NtpService* service)
    : target_(static_cast<void*>(target)), service_(service) {
  if (service_)
    service_->AddObserver(this);
}

ZyNtpServiceCallbackImpl::~ZyNtpServiceCallbackImpl() {
  if (!service_)
    return;
  service_->RemoveObserver(this);
  service_->Stop();
}

void ZyNtpServiceCallbackImpl::OnNtpServiceFinished(
    int32_t result,
    const std::string& message) {
  // One report per arming, however many measurements end.
  if (!armed_.exchange(false))
    return;
  id target = static_cast<id>(target_.load());
  if (!target || ![target respondsToSelector:@selector(onUpdateNetworkTime:
                                                                   message:)])
    return;
  const int code = result == 0 ? 0 : result == 1 ? 1 : -1;
  @autoreleasepool {
    [target onUpdateNetworkTime:code message:ToNSString(message)];
  }
}

}  // namespace live
}  // namespace mavel
