#import "sdk/live/apple/v2_zy_live_premier.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#import "sdk/live/apple/v2_zy_live_premier_observer_impl.h"
#import "sdk/live/apple/zy_log_callback_wrapper.h"
#include "sdk/live/common/live_setting.h"

namespace {

using mavel::live::V2ZyLivePremierObserverImpl;
using mavel::live::ZyLogCallbackWrapper;

// The premier's process-wide state; never destroyed.
struct PremierState {
  mav_base::Lock lock;
  ZyLogCallbackWrapper log_forwarder;                     // Guarded by lock.
  std::shared_ptr<V2ZyLivePremierObserverImpl> observer;  // Guarded by lock.
};

PremierState& State() {
  static PremierState* state = new PremierState();
  return *state;
}

// The observer object, made on first need.
V2ZyLivePremierObserverImpl* ObserverImpl() {
  PremierState& state = State();
  mav_base::AutoLock hold(state.lock);
  if (!state.observer)
    state.observer = std::make_shared<V2ZyLivePremierObserverImpl>();
  return state.observer.get();
}

// The existing observer object, or null.
V2ZyLivePremierObserverImpl* ExistingObserverImpl() {
  PremierState& state = State();
  mav_base::AutoLock hold(state.lock);
  return state.observer.get();
}

mavel::LogSetting::LogLevel ToEngineLogLevel(NSInteger level) {
  switch (level) {
    case 2:
      return mavel::LogSetting::kLogLevelInfo;
    case 3:
      return mavel::LogSetting::kLogLevelWarning;
    case 4:
      return mavel::LogSetting::kLogLevelError;
    case 5:
      return mavel::LogSetting::kLogLevelFatal;
    case 6:
      return mavel::LogSetting::kLogLevelNone;
    default:
      return mavel::LogSetting::kLogLevelVerbose;
  }
}

mavel::audio::AudioCallbackInterface* AudioCallbacks() {
  mavel::audio::AudioEngine* engine = mavel::audio::AudioEngine::GetInstance();
  if (!engine->GetAudioCallbackInterface())
    engine->Initialize();
  return engine->GetAudioCallbackInterface();
}

// A nil format reads as all zeros: everything as the source has it.
mavel::audio::DataCallbackFormat ToDataCallbackFormat(
    V2ZyLiveAudioFrameObserverFormat* format) {
  mavel::audio::DataCallbackFormat out;
  out.sample_rate = format.sampleRate;
  out.channels = format.channel;
  out.num_samples = format.samplesPerCall;
  out.read_only = format.mode == 1;
  return out;
}

std::string UTF8(NSString* text) {
  const char* bytes = [text UTF8String];
  return bytes ? std::string(bytes) : std::string();
}

}  // namespace

@implementation V2ZyLivePremier

+ (NSString*)getSDKVersionStr {
  return [NSString stringWithCString:mavel::GetSDKVersion().c_str()
                            encoding:[NSString defaultCStringEncoding]];
}

+ (void)setObserver:(id<V2ZyLivePremierObserver>)observer {
  PremierState& state = State();
  mav_base::AutoLock hold(state.lock);
  state.log_forwarder.SetV2LogObserver(observer);
  if (!state.observer)
    state.observer = std::make_shared<V2ZyLivePremierObserverImpl>();
  state.observer->setV2LivePremierDelegate(observer);
}

+ (NSInteger)setLogConfig:(V2ZyLiveLogConfig*)config {
  if (!config)
    return 0;
  mavel::LogSetting::SetConsoleLogEnabled(config.enableConsole);
  mavel::LogSetting::SetLogToFileEnabled(config.enableLogFile);
  if (config.logPath)
    mavel::LogSetting::SetLogPath(UTF8(config.logPath));
  mavel::LogSetting::SetLogLevel(ToEngineLogLevel(config.logLevel));
  PremierState& state = State();
  mav_base::AutoLock hold(state.lock);
  state.log_forwarder.EnableV2Log(config.enableObserver);
  return 0;
}

+ (NSInteger)setEnvironment:(const char*)env {
  return mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env) == 0 ? 0
                                                                           : -1;
}

+ (NSInteger)setSocks5Proxy:(NSString*)host
                       port:(NSInteger)port
                   username:(NSString*)username
                   password:(NSString*)password {
  if (!host || port == 0)
    return -1;
  const bool has_user = username != nil;
  const bool has_password = password != nil;
  std::string user;
  std::string secret;
  if (has_user && has_password) {
    user = UTF8(username);
    secret = UTF8(password);
  }
  const bool accepted = mavel::GetSocks5ProxyConfigHolder()->SetConfig(
      UTF8(host), static_cast<uint16_t>(port), user, secret);
  // Only whether each value is there: host, user name and password stay
  // out of the log.
  LOG(INFO) << "setSocks5Proxy host:" << 1 << " , port:" << port
            << " , username:" << (has_user ? 1 : 0)
            << ", password:" << (has_password ? 1 : 0)
            << ", result:" << (accepted ? 1 : 0);
  return accepted ? 0 : -1;
}

+ (NSInteger)enableAudioCaptureObserver:(BOOL)enable
                                 format:
                                     (V2ZyLiveAudioFrameObserverFormat*)format {
  mavel::audio::AudioCallbackInterface* callbacks = AudioCallbacks();
  if (!enable) {
    if (V2ZyLivePremierObserverImpl* observer = ExistingObserverImpl())
      callbacks->RemoveCapture3AProcessedDataCallback(observer);
    return 0;
  }
  const mavel::audio::DataCallbackFormat engine_format =
      ToDataCallbackFormat(format);
  if (!mavel::audio::IsSupportedCallbackFormat(engine_format))
    return -2;
  V2ZyLivePremierObserverImpl* observer = ObserverImpl();
  callbacks->SetCapture3AProcessedDataCallbackFormat(engine_format);
  callbacks->AddCapture3AProcessedDataCallback(observer);
  return 0;
}

+ (NSInteger)enableAudioPlayoutObserver:(BOOL)enable
                                 format:
                                     (V2ZyLiveAudioFrameObserverFormat*)format {
  mavel::audio::AudioCallbackInterface* callbacks = AudioCallbacks();
  if (!enable) {
    if (V2ZyLivePremierObserverImpl* observer = ExistingObserverImpl())
      callbacks->RemovePlayoutDataCallback(observer);
    return 0;
  }
  const mavel::audio::DataCallbackFormat engine_format =
      ToDataCallbackFormat(format);
  if (!mavel::audio::IsSupportedCallbackFormat(engine_format))
    return -2;
  V2ZyLivePremierObserverImpl* observer = ObserverImpl();
  callbacks->SetPlayoutDataCallbackFormat(engine_format);
  callbacks->AddPlayoutDataCallback(observer);
  return 0;
}

+ (void)setUserId:(NSString*)userId {
  if (!userId) {
    LOG(ERROR) << "setUserId error, invalid userId..";
    return;
  }
  mavel::live::LiveSetting::GetInstance()->SetUserId(UTF8(userId));
}

@end

extern "C" void zyf_log(int kind,
                        const char* file,
                        int line,
                        const char* function,
                        const char* format,
                        ...) {
  if (kind != 2 && kind != 3 && kind != 4) {
    LOG(WARNING) << "not supported log type:" << kind;
    return;
  }
  const int severity = kind == 2   ? mav_logging::LOG_INFO
                       : kind == 3 ? mav_logging::LOG_WARNING
                                   : mav_logging::LOG_ERROR;
  if (!mav_logging::ShouldCreateLogMessage(severity))
    return;
  char text[1024] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }
  const char* file_text = file ? file : "";
  const char* function_text = function ? function : "";
  switch (kind) {
    case 2:
      LOG(INFO) << "file:" << file_text << "line:" << line << "func"
                << function_text << "message:" << text;
      break;
    case 3:
      LOG(WARNING) << "file:" << file_text << "line:" << line << "func"
                   << function_text << "message:" << text;
      break;
    default:
      LOG(ERROR) << "file:" << file_text << "line:" << line << "func"
                 << function_text << "message:" << text;
      break;
  }
}
