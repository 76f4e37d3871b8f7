// live-objc v2 URL [--seconds S] [--switch-at MS URL] [--property K=V]...
//     [--tamo] [--observe-video FORMAT,TYPE] [--observe-audio]
// live-objc v1 URL [--seconds S] [--config KEY=VALUE]... [--record-at MS]
//     [--record-stop-at MS]
// Plays URL for S seconds (default 5) through a V2ZyLivePlayer or a
// ZyLivePlayer, serving the main queue meanwhile. The first line says
// whether the engine has its live core ("core=live") or only the
// placeholder that plays nothing ("core=placeholder"); then one line per
// call ("call=NAME result=N") and per callback ("t=MS NAME ..."; custom
// video and audio frames only the first of each kind), t counted from the
// start call.
#import <Foundation/Foundation.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#import "sdk/live/apple/v2_zy_live_player.h"
#import "sdk/live/apple/zy_live_player.h"
#include "sdk/live/player/player_dummy.h"
#include "sdk/live/player/player_proxy.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/live_objc/live_objc_commands.h"

namespace {

std::mutex& PrintMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

mav_base::TimeTicks& StartTime() {
  static mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  return start;
}

// "t=MS TEXT", one whole line at a time from any thread.
void Event(const std::string& text) {
  const int64_t ms =
      (mav_base::TimeTicks::Now() - StartTime()).InMilliseconds();
  std::lock_guard<std::mutex> hold(PrintMutex());
  printf("t=%lld %s\n", static_cast<long long>(ms), text.c_str());
  fflush(stdout);
}

void Call(const char* name, long result) {
  std::lock_guard<std::mutex> hold(PrintMutex());
  printf("call=%s result=%ld\n", name, result);
  fflush(stdout);
}

std::string Utf8(NSString* text) {
  const char* bytes = [text UTF8String];
  return bytes ? bytes : "";
}

}  // namespace

@interface ProbeV2Observer : NSObject <V2ZyLivePlayerObserver> {
 @private
  std::atomic<bool> _videoFrameSeen;
  std::atomic<bool> _audioFrameSeen;
}
@end

@implementation ProbeV2Observer
- (void)onError:(id<V2ZyLivePlayer>)player
           code:(NSInteger)code
        message:(NSString*)msg
      extraInfo:(NSDictionary*)extraInfo {
  Event("onError code=" + std::to_string(code) + " msg=\"" + Utf8(msg) + "\"");
}
- (void)onWarning:(id<V2ZyLivePlayer>)player
             code:(NSInteger)code
          message:(NSString*)msg
        extraInfo:(NSDictionary*)extraInfo {
  Event("onWarning code=" + std::to_string(code));
}
- (void)onVideoResolutionChanged:(id<V2ZyLivePlayer>)player
                           width:(NSInteger)width
                          height:(NSInteger)height {
  Event("onVideoResolutionChanged " + std::to_string(width) + "x" +
        std::to_string(height));
}
- (void)onConnected:(id<V2ZyLivePlayer>)player
          extraInfo:(NSDictionary*)extraInfo {
  Event("onConnected");
}
- (void)onVideoPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo {
  Event(std::string("onVideoPlaying first=") + (firstPlay ? "1" : "0"));
}
- (void)onVideoLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo {
  Event("onVideoLoading");
}
- (void)onAudioPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo {
  Event(std::string("onAudioPlaying first=") + (firstPlay ? "1" : "0"));
}
- (void)onAudioLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo {
  Event("onAudioLoading");
}
- (void)onStatisticsUpdate:(id<V2ZyLivePlayer>)player
                statistics:(V2ZyLivePlayerStatistics*)s {
  Event("onStatisticsUpdate fps=" + std::to_string(s.fps) + " width=" +
        std::to_string(s.width) + " height=" + std::to_string(s.height) +
        " videoBitrate=" + std::to_string(s.videoBitrate) +
        " audioBitrate=" + std::to_string(s.audioBitrate));
}
- (void)onRenderVideoFrame:(id<V2ZyLivePlayer>)player
                     frame:(V2ZyLiveVideoFrame*)frame {
  if (_videoFrameSeen.exchange(true))
    return;
  Event("onRenderVideoFrame format=" + std::to_string(frame.pixelFormat) +
        " type=" + std::to_string(frame.bufferType));
}
- (void)onPlayoutAudioFrame:(id<V2ZyLivePlayer>)player
                      frame:(V2ZyLiveAudioFrame*)frame {
  if (_audioFrameSeen.exchange(true))
    return;
  Event("onPlayoutAudioFrame rate=" + std::to_string(frame.sampleRate) +
        " channels=" + std::to_string(frame.channel) +
        " bytes=" + std::to_string([frame.data length]));
}
@end

@interface ProbeV2TamoObserver : ProbeV2Observer <V2ZyLivePlayerObserverTamo>
@end

@implementation ProbeV2TamoObserver
- (void)onPlayEvent:(int)evtID param:(NSDictionary*)param {
  Event("onPlayEvent code=" + std::to_string(evtID));
}
- (void)onPlayNetStatus:(NSDictionary*)param {
  Event("onPlayNetStatus keys=" + std::to_string([param count]));
}
@end

@interface ProbeV1Listener : NSObject <ZyLivePlayListener, ZyLiveRecordListener>
@end

@implementation ProbeV1Listener
- (void)onPlayEvent:(int)EvtID withParam:(NSDictionary*)param {
  Event("onPlayEvent code=" + std::to_string(EvtID));
}
- (void)onNetStatus:(NSDictionary*)param {
  Event("onNetStatus keys=" + std::to_string([param count]));
}
- (void)onRecordProgress:(NSInteger)milliSecond {
  Event("onRecordProgress ms=" + std::to_string(milliSecond));
}
- (void)onRecordComplete:(ZyRecordResult*)result {
  Event("onRecordComplete retCode=" + std::to_string(result.retCode) +
        " path=" + Utf8(result.videoPath));
}
@end

namespace kora_probe {

namespace {

constexpr char kName[] = "live-objc";

// Whether the engine's live core factory gives only the placeholder, asked
// on a player thread as a player would.
bool LiveCoreIsPlaceholder() {
  mav_base::Thread thread("LiveCoreCheck");
  thread.Start();
  bool placeholder = true;
  mav_base::WaitableEvent done(
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](scoped_refptr<mav_base::SequencedTaskRunner> runner,
             bool* placeholder, mav_base::WaitableEvent* done) {
            std::unique_ptr<mavel::live::Player> core =
                mavel::live::PlayerProxy::LiveCoreFactory()(
                    mav_base::nullopt, mavel::live::kTypeRtmp,
                    std::weak_ptr<mavel::live::Player::Client>(), runner);
            *placeholder = !core || dynamic_cast<mavel::live::PlayerDummy*>(
                                        core.get()) != nullptr;
            core.reset();
            done->Signal();
          },
          thread.task_runner(), mav_base::Unretained(&placeholder),
          mav_base::Unretained(&done)));
  done.Wait();
  thread.Stop();
  return placeholder;
}

struct Timed {
  int64_t at_ms;
  std::function<void()> run;
};

// Serves the main queue for `seconds`, running each timed step when due.
void Serve(int seconds, std::vector<Timed> steps) {
  std::sort(steps.begin(), steps.end(),
            [](const Timed& a, const Timed& b) { return a.at_ms < b.at_ms; });
  const mav_base::TimeTicks end =
      StartTime() + mav_base::TimeDelta::FromSeconds(seconds);
  size_t next = 0;
  while (true) {
    const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
    while (next < steps.size() &&
           now >= StartTime() + mav_base::TimeDelta::FromMilliseconds(
                                    steps[next].at_ms)) {
      steps[next++].run();
    }
    if (now >= end)
      return;
    mav_base::TimeTicks wake = end;
    if (next < steps.size()) {
      wake = std::min(wake, StartTime() + mav_base::TimeDelta::FromMilliseconds(
                                              steps[next].at_ms));
    }
    const int64_t left_us = std::max<int64_t>((wake - now).InMicroseconds(), 1);
    @autoreleasepool {
      zy_shim::DispatchMainQueueDrainWait(std::min<int64_t>(left_us, 50000) *
                                          1000);
    }
  }
}

bool SplitPair(const std::string& text, std::string* key, std::string* value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  *key = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

// A number when the text is one, else the text.
id ValueOf(const std::string& text) {
  int number = 0;
  if (mav_base::StringToInt(text, &number))
    return [NSNumber numberWithInt:number];
  char* end = nullptr;
  const double real = strtod(text.c_str(), &end);
  if (!text.empty() && end && *end == '\0')
    return [NSNumber numberWithDouble:real];
  return [NSString stringWithUTF8String:text.c_str()];
}

NSString* ToNS(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
}

}  // namespace

int RunLiveObjcV2(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError(kName);
  const std::string url = args[0];
  int seconds = 5;
  int switch_at = -1;
  std::string switch_url;
  std::vector<std::pair<std::string, std::string>> properties;
  bool tamo = false, observe_audio = false;
  int video_format = -1, video_type = -1;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const size_t left = args.size() - i - 1;
    if (a == "--seconds" && left >= 1) {
      if (!mav_base::StringToInt(args[++i], &seconds) || seconds < 0)
        return UsageError(kName);
    } else if (a == "--switch-at" && left >= 2) {
      if (!mav_base::StringToInt(args[++i], &switch_at) || switch_at < 0)
        return UsageError(kName);
      switch_url = args[++i];
    } else if (a == "--property" && left >= 1) {
      std::string key, value;
      if (!SplitPair(args[++i], &key, &value))
        return UsageError(kName);
      properties.emplace_back(key, value);
    } else if (a == "--tamo") {
      tamo = true;
    } else if (a == "--observe-audio") {
      observe_audio = true;
    } else if (a == "--observe-video" && left >= 1) {
      const std::vector<std::string> parts = mav_base::SplitString(
          args[++i], ",", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL);
      if (parts.size() != 2 ||
          !mav_base::StringToInt(parts[0], &video_format) ||
          !mav_base::StringToInt(parts[1], &video_type))
        return UsageError(kName);
    } else {
      return UsageError(kName);
    }
  }
  printf("core=%s\n", LiveCoreIsPlaceholder() ? "placeholder" : "live");
  fflush(stdout);
  @autoreleasepool {
    V2ZyLivePlayer* player = [[V2ZyLivePlayer alloc] init];
    ProbeV2Observer* observer = tamo ? [[ProbeV2TamoObserver alloc] init]
                                     : [[ProbeV2Observer alloc] init];
    [player setObserver:observer];
    for (const auto& p : properties) {
      Call("setProperty",
           static_cast<long>([player setProperty:ToNS(p.first)
                                           value:ValueOf(p.second)]));
    }
    if (video_format >= 0) {
      Call("enableObserveVideoFrame",
           static_cast<long>([player enableObserveVideoFrame:YES
                                                 pixelFormat:video_format
                                                  bufferType:video_type]));
    }
    if (observe_audio) {
      Call("enableObserveAudioFrame",
           static_cast<long>([player enableObserveAudioFrame:YES]));
    }
    StartTime() = mav_base::TimeTicks::Now();
    Call("startLivePlay", static_cast<long>([player startLivePlay:ToNS(url)]));
    std::vector<Timed> steps;
    if (switch_at >= 0) {
      steps.push_back(
          {switch_at, [player, switch_url] {
             Call("switchStream",
                  static_cast<long>([player switchStream:ToNS(switch_url)]));
           }});
    }
    Serve(seconds, std::move(steps));
    Call("isPlaying", [player isPlaying]);
    Call("stopPlay", static_cast<long>([player stopPlay]));
    [player setObserver:nil];
    [player release];
    [observer release];
    // Events posted before the player went still come.
    Serve(0, {});
  }
  return 0;
}

int RunLiveObjcV1(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError(kName);
  const std::string url = args[0];
  int seconds = 5, record_at = -1, record_stop_at = -1;
  std::vector<std::pair<std::string, std::string>> configs;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (!has_value)
      return UsageError(kName);
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--seconds") {
      ok = mav_base::StringToInt(v, &seconds) && seconds >= 0;
    } else if (a == "--record-at") {
      ok = mav_base::StringToInt(v, &record_at) && record_at >= 0;
    } else if (a == "--record-stop-at") {
      ok = mav_base::StringToInt(v, &record_stop_at) && record_stop_at >= 0;
    } else if (a == "--config") {
      std::string key, value;
      ok = SplitPair(v, &key, &value);
      configs.emplace_back(key, value);
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError(kName);
  }
  printf("core=%s\n", LiveCoreIsPlaceholder() ? "placeholder" : "live");
  fflush(stdout);
  int status = 0;
  @autoreleasepool {
    ZyLivePlayer* player = [[ZyLivePlayer alloc] init];
    ProbeV1Listener* listener = [[ProbeV1Listener alloc] init];
    player.delegate = listener;
    player.recordDelegate = listener;
    ZyLivePlayConfig* config = [[[ZyLivePlayConfig alloc] init] autorelease];
    for (const auto& c : configs) {
      @try {
        [config setValue:ValueOf(c.second) forKey:ToNS(c.first)];
      } @catch (NSException* e) {
        fprintf(stderr, "%s: no config key %s\n", kName, c.first.c_str());
        status = 2;
      }
    }
    if (status == 0) {
      player.config = config;
      printf("config=%s\n", Utf8([config description]).c_str());
      StartTime() = mav_base::TimeTicks::Now();
      Call("startLivePlay", [player startLivePlay:ToNS(url) type:0]);
      std::vector<Timed> steps;
      if (record_at >= 0) {
        steps.push_back({record_at, [player] {
                           Call("startRecord", [player startRecord:1]);
                         }});
      }
      if (record_stop_at >= 0) {
        steps.push_back({record_stop_at, [player] {
                           Call("stopRecord", [player stopRecord]);
                         }});
      }
      Serve(seconds, std::move(steps));
      Call("isPlaying", [player isPlaying]);
      Call("stopPlay", [player stopPlay]);
    }
    player.delegate = nil;
    player.recordDelegate = nil;
    [player release];
    [listener release];
    Serve(0, {});
  }
  return status;
}

}  // namespace kora_probe
