// live-objc describe: one line per value class of the live faces, built by
// its init, with its description as is ("V2ZyLiveVideoEncoderParam
// resolution=N ..." for resolutions 0 to 12 and -1).
// live-objc premier STEP...: runs the premier's settings in order, printing
// "step=NAME result=N" per step (result=- for steps without one), the
// engine log lines they caused as "log: LINE", and the premier observer's
// log lines as "observer level=L LINE".
#import <Foundation/Foundation.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/live/apple/v2_zy_live_def.h"
#import "sdk/live/apple/v2_zy_live_premier.h"
#import "sdk/live/apple/zy_live_player.h"
#include "tools/kora-probe/live_objc/live_objc_commands.h"

@interface ProbePremierObserver : NSObject <V2ZyLivePremierObserver>
@end

@implementation ProbePremierObserver
- (void)onLog:(NSInteger)level log:(NSString*)log {
  std::string text = log ? [log UTF8String] : "";
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  printf("observer level=%ld %s\n", static_cast<long>(level), text.c_str());
}
@end

namespace kora_probe {

namespace {

void PrintDescription(const char* name, id object) {
  std::string text = [[object description] UTF8String];
  if (text.empty() || text.back() != '\n')
    text += "\n";
  printf("%s %s", name, text.c_str());
}

// Every base line is printed, then goes on to the engine's own handling
// (and so to the premier's forwarder).
void PrintAndForward(const std::string& line, int severity) {
  std::string text = line;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  printf("log: %s\n", text.c_str());
  mavel::LogSetting::BaseLogCallbackForTesting().Run(line, severity);
}

NSString* NilOrString(const std::string& text) {
  return text == "-" ? nil : [NSString stringWithUTF8String:text.c_str()];
}

bool ParseFlag(const std::string& text, BOOL* out) {
  if (text != "0" && text != "1")
    return false;
  *out = text == "1" ? YES : NO;
  return true;
}

}  // namespace

int RunLiveObjcDescribe(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("live-objc");
  @autoreleasepool {
    struct Entry {
      const char* name;
      Class cls;
    };
    const Entry kClasses[] = {
        {"V2ZyLiveDefInner", [V2ZyLiveDefInner class]},
        {"V2ZyLiveProperty", [V2ZyLiveProperty class]},
        {"V2ZyLiveVideoFrame", [V2ZyLiveVideoFrame class]},
        {"V2ZyLiveAudioFrame", [V2ZyLiveAudioFrame class]},
        {"V2ZyLiveAudioFrameObserverFormat",
         [V2ZyLiveAudioFrameObserverFormat class]},
        {"V2ZyLiveVideoEncoderParam", [V2ZyLiveVideoEncoderParam class]},
        {"V2ZyLivePusherStatistics", [V2ZyLivePusherStatistics class]},
        {"V2ZyLivePlayerStatistics", [V2ZyLivePlayerStatistics class]},
        {"V2ZyLiveMixStream", [V2ZyLiveMixStream class]},
        {"V2ZyLiveTranscodingConfig", [V2ZyLiveTranscodingConfig class]},
        {"V2ZyLiveLocalRecordingParams", [V2ZyLiveLocalRecordingParams class]},
        {"V2ZyLiveLogConfig", [V2ZyLiveLogConfig class]},
        {"V2ZyLiveStreamInfo", [V2ZyLiveStreamInfo class]},
        {"ZyLivePlayConfig", [ZyLivePlayConfig class]},
        {"ZyRecordResult", [ZyRecordResult class]},
    };
    for (const Entry& e : kClasses) {
      id object = [[[e.cls alloc] init] autorelease];
      PrintDescription(e.name, object);
    }
    for (int resolution = 0; resolution <= 12; ++resolution) {
      V2ZyLiveVideoEncoderParam* param =
          [[[V2ZyLiveVideoEncoderParam alloc] initWith:resolution] autorelease];
      const std::string name =
          "V2ZyLiveVideoEncoderParam resolution=" + std::to_string(resolution);
      PrintDescription(name.c_str(), param);
    }
    V2ZyLiveVideoEncoderParam* negative =
        [[[V2ZyLiveVideoEncoderParam alloc] initWith:-1] autorelease];
    PrintDescription("V2ZyLiveVideoEncoderParam resolution=-1", negative);
  }
  return 0;
}

int RunLiveObjcPremier(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("live-objc");
  static const mav_logging::LogCallback* const callback =
      new mav_logging::LogCallback(mav_base::BindRepeating(&PrintAndForward));
  mav_logging::LoggingSettings settings;
  settings.logging_dest = mav_logging::LOG_TO_SYSTEM_DEBUG_LOG;
  settings.log_callback = callback;
  mav_logging::InitLogging(settings);
  int status = 0;
  @autoreleasepool {
    ProbePremierObserver* observer =
        [[[ProbePremierObserver alloc] init] autorelease];
    [V2ZyLivePremier setObserver:observer];
    for (size_t i = 0; i < args.size() && status == 0; ++i) {
      const std::string& step = args[i];
      const size_t left = args.size() - i - 1;
      if (step == "log-config" && left >= 1) {
        const std::vector<std::string> parts =
            mav_base::SplitString(args[++i], ",", mav_base::TRIM_WHITESPACE,
                                  mav_base::SPLIT_WANT_ALL);
        int level = 0;
        V2ZyLiveLogConfig* config =
            [[[V2ZyLiveLogConfig alloc] init] autorelease];
        BOOL observe = NO, console = NO, file = NO;
        if (parts.size() != 4 || !mav_base::StringToInt(parts[0], &level) ||
            !ParseFlag(parts[1], &observe) || !ParseFlag(parts[2], &console) ||
            !ParseFlag(parts[3], &file)) {
          status = UsageError("live-objc");
          break;
        }
        config.logLevel = level;
        config.enableObserver = observe;
        config.enableConsole = console;
        config.enableLogFile = file;
        printf("step=log-config result=%ld\n",
               static_cast<long>([V2ZyLivePremier setLogConfig:config]));
      } else if (step == "socks" && left >= 4) {
        int port = 0;
        if (!mav_base::StringToInt(args[i + 2], &port)) {
          status = UsageError("live-objc");
          break;
        }
        const NSInteger result =
            [V2ZyLivePremier setSocks5Proxy:NilOrString(args[i + 1])
                                       port:port
                                   username:NilOrString(args[i + 3])
                                   password:NilOrString(args[i + 4])];
        i += 4;
        printf("step=socks result=%ld\n", static_cast<long>(result));
      } else if (step == "zyf-log" && left >= 2) {
        int kind = 0;
        if (!mav_base::StringToInt(args[i + 1], &kind)) {
          status = UsageError("live-objc");
          break;
        }
        zyf_log(kind, "probe.mm", 1, "premier", "%s", args[i + 2].c_str());
        i += 2;
        printf("step=zyf-log result=-\n");
      } else if (step == "user-id" && left >= 1) {
        [V2ZyLivePremier setUserId:NilOrString(args[++i])];
        printf("step=user-id result=-\n");
      } else {
        status = UsageError("live-objc");
      }
      fflush(stdout);
    }
    [V2ZyLivePremier setObserver:nil];
  }
  return status;
}

}  // namespace kora_probe
