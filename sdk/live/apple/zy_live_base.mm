#import "sdk/live/apple/zy_live_base.h"

#include <memory>
#include <mutex>

#include "base/logging.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_setting.h"
#import "sdk/live/apple/live_objc_convert.h"
#import "sdk/live/apple/zy_live_base_companions.h"
#import "sdk/live/apple/zy_log_callback_wrapper.h"
#include "sdk/live/common/live_setting.h"
#include "video/mac/Decode/video_consumer.h"

using mavel::live::ZyCustomHttpDNSDelegateImpl;
using mavel::live::ZyLiveAudioSessionDelegateWrapper;
using mavel::live::ZyNtpServiceCallbackImpl;

namespace {

// The base class's own log forwarder; lives until exit.
mavel::live::ZyLogCallbackWrapper& BaseLogForwarder() {
  static mavel::live::ZyLogCallbackWrapper* forwarder =
      new mavel::live::ZyLogCallbackWrapper();
  return *forwarder;
}

}  // namespace

struct ZyLiveBaseState {
  std::unique_ptr<ZyNtpServiceCallbackImpl> ntp_service_callback;
  mavel::NtpService* ntp_service = nullptr;
  std::shared_ptr<ZyLiveAudioSessionDelegateWrapper> audio_session_wrapper;
  std::shared_ptr<ZyCustomHttpDNSDelegateImpl> custom_http_dns_delegate;
  std::atomic<void*> delegate{nullptr};
};

@implementation ZyLiveBase

+ (instancetype)sharedInstance {
  static ZyLiveBase* instance = nil;
  static std::once_flag once;
  std::call_once(once, [] { instance = [[ZyLiveBase alloc] init]; });
  return instance;
}

- (instancetype)init {
  if ((self = [super init])) {
    _state = new ZyLiveBaseState();
    _state->ntp_service = mavel::NtpService::GetInstance();
    _state->ntp_service_callback =
        std::make_unique<ZyNtpServiceCallbackImpl>(self, _state->ntp_service);
    _state->audio_session_wrapper =
        std::make_shared<ZyLiveAudioSessionDelegateWrapper>();
    _state->custom_http_dns_delegate =
        std::make_shared<ZyCustomHttpDNSDelegateImpl>();
  }
  return self;
}

- (void)dealloc {
  LOG(INFO) << "ZyLiveBase dealloc";
  delete _state;
  [super dealloc];
}

- (id<ZyLiveBaseDelegate>)delegate {
  return static_cast<id>(_state->delegate.load());
}

- (void)setDelegate:(id<ZyLiveBaseDelegate>)delegate {
  _state->delegate.store(static_cast<void*>(delegate));
  BaseLogForwarder().SetV1LogDelegate(delegate);
}

- (void)onUpdateNetworkTime:(int)errCode message:(NSString*)errMsg {
  id delegate = [self delegate];
  if (delegate && [delegate respondsToSelector:@selector(onUpdateNetworkTime:
                                                                     message:)])
    [delegate onUpdateNetworkTime:errCode message:errMsg];
}

+ (int)setGlobalEnv:(const char*)env_config {
  return mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env_config);
}

+ (void)setLogLevel:(NSInteger)level {
  if (level < 0 || level > 6)
    return;
  // 0 and 1 are both verbose.
  const int engine_level = level == 0 ? 0 : static_cast<int>(level) - 1;
  mavel::LogSetting::SetLogLevel(
      static_cast<mavel::LogSetting::LogLevel>(engine_level));
}

+ (void)setConsoleEnabled:(BOOL)enabled {
  mavel::LogSetting::SetConsoleLogEnabled(enabled);
}

+ (void)setAppVersion:(NSString*)verNum {
}

+ (void)setAudioSessionDelegate:(id<ZyLiveAudioSessionDelegate>)delegate {
  ZyLiveBaseState* state = [ZyLiveBase sharedInstance]->_state;
  state->audio_session_wrapper->SetDelegate(delegate);
  mavel::audio::ZyCAudioSession::sharedInstance()->setDelegate(
      delegate ? std::weak_ptr<mavel::audio::ZyCAudioSessionDelegate>(
                     state->audio_session_wrapper)
               : std::weak_ptr<mavel::audio::ZyCAudioSessionDelegate>());
}

+ (NSString*)getSDKVersionStr {
  return [NSString stringWithCString:mavel::GetSDKVersion().c_str()
                            encoding:[NSString defaultCStringEncoding]];
}

+ (void)setAppID:(NSString*)appId {
  mavel::live::LiveSetting::GetInstance()->SetAppId(
      mavel::live::ToStdString(appId));
}

+ (void)setUserId:(NSString*)userId {
  mavel::live::LiveSetting::GetInstance()->SetUserId(
      mavel::live::ToStdString(userId));
}

+ (NSInteger)updateNetworkTime {
  ZyLiveBaseState* state = [ZyLiveBase sharedInstance]->_state;
  if (!state->ntp_service || !state->ntp_service_callback)
    return -1;
  state->ntp_service_callback->Arm();
  return state->ntp_service->StartByAPI();
}

+ (NSInteger)getNetworkTimestamp {
  ZyLiveBaseState* state = [ZyLiveBase sharedInstance]->_state;
  if (!state->ntp_service)
    return 0;
  return static_cast<NSInteger>(state->ntp_service->GetNtpTimestamp1970() /
                                1000);
}

+ (void)enableCustomHttpDNS:(BOOL)enable {
  ZyLiveBaseState* state = [ZyLiveBase sharedInstance]->_state;
  mavel::ZyCCustomHttpDNS::SharedInstance()->EnableCustomHttpDNS(
      enable, enable ? std::weak_ptr<mavel::ZyCCustomHttpDNSDelegate>(
                           state->custom_http_dns_delegate)
                     : std::weak_ptr<mavel::ZyCCustomHttpDNSDelegate>());
}

+ (void)setExternalDecoderFactory:(id<ZyLiveExternalDecoderFactory>)factory {
  if (!factory) {
    mavel::video::VideoConsumer::SetCustomDecoderFactory(nullptr);
    return;
  }
  mavel::video::VideoConsumer::SetCustomDecoderFactory(
      std::make_unique<mavel::video::DecoderFactory>(
          std::make_shared<mavel::live::ZyLiveExternalDecoderFactoryWrapper>(
              factory)));
}

@end
