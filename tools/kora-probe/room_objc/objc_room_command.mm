// kora-probe objc-room --env JSON --root DIR --user U --room N [--app ID]
//     [--seconds S] [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav]
//     [--queue main|own] [--sub-clouds K] [--legacy]
// One process in a room through the room API's Objective-C face alone:
// [VexaCloud sharedInstance], a delegate that prints the room messages,
// startLocalAudio: (or, with --legacy, the older startLocalAudio),
// enterRoom:appScene: (scene 2), S seconds (default 3) in the room,
// exitRoom and destroySharedIntance. --queue own sets a delegate queue of
// its own. --sub-clouds K makes K sub clouds first ("sub_clouds=K
// pipelines=P", then "sub_of_sub=nil" when a sub cloud refuses to make
// one). --legacy also calls the older startSpeedTest:userId:userSig:
// completion:, playBGM:... and setZoom:. The virtual audio hardware reads
// the microphone from --mic and writes the speaker to --speaker (48 kHz
// mono). Lines: "delegate SELECTOR key=value... queue=main|own" per
// message, last "version=TEXT".
#import <Foundation/Foundation.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#import "sdk/vexa/objc/vexa_cloud.h"
#import "sdk/vexa/objc/vexa_cloud_deprecated.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_path_utilities.h"
#include "tools/kora-probe/audio/probe_sound_card.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace {

constexpr char kOwnQueueLabel[] = "kora.objc-room.delegate";

void Line(const std::string& text) {
  printf("%s\n", text.c_str());
  fflush(stdout);
}

std::string Text(NSString* text) {
  return text ? std::string(text.UTF8String) : std::string();
}

// Which queue runs the message.
std::string QueueName() {
  const char* label = zy_shim::dispatch_queue_get_label(nullptr);
  if (strcmp(label, zy_shim::dispatch_queue_get_label(
                        zy_shim::dispatch_get_main_queue())) == 0) {
    return "main";
  }
  if (strcmp(label, kOwnQueueLabel) == 0)
    return "own";
  return std::string("other:") + label;
}

void Message(const std::string& text) {
  Line("delegate " + text + " queue=" + QueueName());
}

}  // namespace

// Prints the room messages of interest.
@interface ObjcRoomProbeDelegate : NSObject <VexaCloudDelegate> {
 @public
  std::atomic<bool> _entered;
  std::atomic<bool> _exited;
}
@end

@implementation ObjcRoomProbeDelegate
- (void)onEnterRoom:(NSInteger)result {
  _entered = result > 0;
  Message("onEnterRoom: result=" + std::to_string(result));
}
- (void)onExitRoom:(NSInteger)reason {
  _exited = true;
  Message("onExitRoom: reason=" + std::to_string(reason));
}
- (void)onError:(ZyMavelError)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo {
  Message("onError:errMsg:extInfo: code=" + std::to_string(errCode) +
          " msg=" + Text(errMsg));
}
- (void)onRemoteUserEnterRoom:(NSString*)userId {
  Message("onRemoteUserEnterRoom: user=" + Text(userId));
}
- (void)onRemoteUserLeaveRoom:(NSString*)userId reason:(NSInteger)reason {
  Message("onRemoteUserLeaveRoom:reason: user=" + Text(userId) +
          " reason=" + std::to_string(reason));
}
- (void)onUserAudioAvailable:(NSString*)userId available:(BOOL)available {
  Message("onUserAudioAvailable:available: user=" + Text(userId) +
          " available=" + (available ? "1" : "0"));
}
- (void)onFirstAudioFrame:(NSString*)userId {
  Message("onFirstAudioFrame: user=" + Text(userId));
}
- (void)onSendFirstLocalAudioFrame {
  Message("onSendFirstLocalAudioFrame");
}
@end

namespace kora_probe {

namespace {

constexpr char kName[] = "objc-room";

// Serves the main dispatch queue for `ms`, or until `done` holds.
template <typename Done>
void Pump(int64_t ms, Done done) {
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromMilliseconds(ms);
  while (!done()) {
    const int64_t left = (end - mav_base::TimeTicks::Now()).InMicroseconds();
    if (left <= 0)
      return;
    @autoreleasepool {
      zy_shim::DispatchMainQueueDrainWait(
          static_cast<uint64_t>(std::min<int64_t>(left, 5000)) * 1000);
    }
  }
}

// Makes `count` sub clouds of the main cloud, prints what they are, and
// drops them again.
void TrySubClouds(VexaCloud* main, unsigned count) {
  std::set<void*> pipelines;
  NSMutableArray* subs = [NSMutableArray array];
  for (unsigned i = 0; i < count; ++i) {
    VexaCloud* sub = [main createSubCloud];
    if (!sub)
      break;
    [subs addObject:sub];
    pipelines.insert(sub.pipeline);
  }
  Line("sub_clouds=" + std::to_string(subs.count) +
       " pipelines=" + std::to_string(pipelines.size()));
  if (subs.count > 0) {
    VexaCloud* first = [subs objectAtIndex:0];
    Line(std::string("sub_of_sub=") +
         ([first createSubCloud] ? "cloud" : "nil"));
  }
  for (VexaCloud* sub in subs)
    [sub destroySubCloud:sub];
}

}  // namespace

int RunObjcRoom(const std::vector<std::string>& args) {
  std::string env, root, user, mic, speaker_path, queue = "main";
  uint32_t app = 1400000001;
  unsigned room = 0, seconds = 3, sub_clouds = 0;
  bool legacy = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned n = 0;
    if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--root" && has_value) {
      root = args[++i];
    } else if (a == "--user" && has_value) {
      user = args[++i];
    } else if (a == "--room" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      room = n;
    } else if (a == "--app" && has_value &&
               mav_base::StringToUint(args[++i], &n) && n > 0) {
      app = n;
    } else if (a == "--seconds" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      seconds = n;
    } else if (a == "--mic" && has_value) {
      mic = args[++i];
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--queue" && has_value &&
               (args[i + 1] == "main" || args[i + 1] == "own")) {
      queue = args[++i];
    } else if (a == "--sub-clouds" && has_value &&
               mav_base::StringToUint(args[++i], &n)) {
      sub_clouds = n;
    } else if (a == "--legacy") {
      legacy = true;
    } else {
      return UsageError(kName);
    }
  }
  if (env.empty() || root.empty() || user.empty() || room == 0)
    return UsageError(kName);
  // Kept to the end of the process: the audio callbacks may still write.
  ProbeSpeaker* speaker =
      speaker_path.empty() ? nullptr : new ProbeSpeaker;
  if (!SetUpProbeSoundCard(kName, mic, speaker))
    return UsageError(kName);
  zy_shim::SetSandboxRoot(root);
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          app, WithoutHostName(env).c_str()) != 0) {
    fprintf(stderr, "bad --env\n");
    return 2;
  }

  bool entered = false;
  std::string version;
  zy_shim::dispatch_queue_t own = nullptr;
  @autoreleasepool {
    ObjcRoomProbeDelegate* delegate =
        [[[ObjcRoomProbeDelegate alloc] init] autorelease];
    VexaCloud* cloud = [VexaCloud sharedInstance];
    if (sub_clouds > 0)
      TrySubClouds(cloud, sub_clouds);
    cloud.delegate = delegate;
    if (queue == "own") {
      own = zy_shim::dispatch_queue_create(kOwnQueueLabel, nullptr);
      [cloud setDelegateQueue:own];
    }
    if (legacy) {
      [cloud
          startSpeedTest:app
                  userId:[NSString stringWithUTF8String:user.c_str()]
                 userSig:@"probe-signature"
              completion:^(VexaSpeedTestResult* result, NSInteger finished,
                           NSInteger total) {
                Line("block speedTest: finished=" + std::to_string(finished) +
                     " total=" + std::to_string(total));
              }];
      [cloud playBGM:nil
             withBeginNotify:^(NSInteger code) {
               Line("block playBGM begin=" + std::to_string(code));
             }
          withProgressNotify:nil
           andCompleteNotify:nil];
      [cloud setZoom:2.0];
      [cloud startLocalAudio];
    } else {
      [cloud startLocalAudio:1];
    }
    VexaParams* params = [[[VexaParams alloc] init] autorelease];
    params.sdkAppId = app;
    params.userId = [NSString stringWithUTF8String:user.c_str()];
    params.userSig = @"probe-signature";
    params.roomId = room;
    [cloud enterRoom:params appScene:2];
    Pump(static_cast<int64_t>(seconds) * 1000, [] { return false; });
    if (legacy)
      [cloud stopSpeedTest];
    [cloud stopLocalAudio];
    [cloud exitRoom];
    Pump(5000, [delegate] { return delegate->_exited.load(); });
    entered = delegate->_entered.load();
    version = Text([VexaCloud getSDKVersion]);
    cloud.delegate = nil;
    [VexaCloud destroySharedIntance];
  }
  Pump(300, [] { return false; });
  if (own)
    zy_shim::dispatch_release(own);
  if (speaker)
    WriteProbeSpeaker(kName, speaker_path, speaker);
  Line("version=" + version);
  fflush(stdout);
  // The engine's threads outlive the room; leave without their teardown,
  // as room-api does.
  _exit(entered ? 0 : 1);
}

}  // namespace kora_probe
