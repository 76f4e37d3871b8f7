// objc-adapter [--implements SEL,SEL...] EVENT...: delivers each event to a
// VexaPipelineClient as the pipeline would and prints one line per
// delegate message ("delegate SELECTOR key=value ..."); the room delegate
// answers only the listed selectors (default all), so a skipped message
// prints nothing. Events:
//   enter:RESULT, user-online:U, video-available:U:TYPE:0|1,
//   stats:LOCAL:REMOTE (that many local and remote records),
//   volume:U:V... (user and volume pairs; an empty user is the local one),
//   extra:N (the app writes N bytes of side data into a local audio frame;
//     "frame extra_size=K" tells what the engine frame carries after),
//   speed-legacy-reenter (a legacy speed-test block that stops the test
//     from inside; "speed-legacy returned" once both results came back),
//   bad-utf8 (a user id that is not UTF-8).
#import <Foundation/Foundation.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/audio_frame.h"
#import "sdk/vexa/objc/testing/recording_vexa_delegate.h"
#import "sdk/vexa/objc/vexa_pipeline_client.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

// Writes the side data it was given into each local frame.
@interface ProbeAudioFrameDelegate : NSObject <VexaAudioFrameDelegate> {
 @public
  NSUInteger _extraLength;
}
@end

@implementation ProbeAudioFrameDelegate
- (void)onLocalProcessedAudioFrame:(VexaAudioFrame*)frame {
  printf("delegate onLocalProcessedAudioFrame: bytes=%lu\n",
         static_cast<unsigned long>(frame.data.length));
  NSMutableData* extra = [NSMutableData dataWithLength:_extraLength];
  frame.extraData = extra;
}
@end

namespace kora_probe {

namespace {

using mavel::vexa::VexaPipelineClient;
namespace internal = mavel::vexa::internal;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

void PrintLines(RecordingVexaDelegate* delegate) {
  for (const std::string& line : [delegate lines])
    printf("%s\n", line.c_str());
  [delegate clear];
}

// False for an event it does not know.
bool Deliver(VexaPipelineClient* client,
             ProbeAudioFrameDelegate* audio,
             const std::string& event) {
  const std::vector<std::string> parts = Split(event, ':');
  const std::string& name = parts[0];
  int value = 0;
  if (name == "enter" && parts.size() == 2 &&
      mav_base::StringToInt(parts[1], &value)) {
    client->OnEnterRoom(value, "");
  } else if (name == "user-online" && parts.size() == 2) {
    client->OnUserOnline(parts[1]);
  } else if (name == "video-available" && parts.size() == 4 &&
             mav_base::StringToInt(parts[2], &value)) {
    client->OnUserVideoAvailable(
        parts[1], static_cast<internal::VexaVideoStreamType>(value),
        parts[3] == "1");
  } else if (name == "stats" && parts.size() == 3) {
    int locals = 0;
    int remotes = 0;
    if (!mav_base::StringToInt(parts[1], &locals) ||
        !mav_base::StringToInt(parts[2], &remotes)) {
      return false;
    }
    internal::VexaStatistics stats;
    for (int i = 0; i < locals; ++i) {
      internal::VexaLocalStatistics local;
      local.width = 640;
      local.height = 360;
      stats.local_statistics.push_back(local);
    }
    for (int i = 0; i < remotes; ++i) {
      internal::VexaRemoteStatistics remote;
      remote.user_id = "r" + std::to_string(i);
      remote.audio_packet_loss = 5;
      stats.remote_statistics.push_back(remote);
    }
    client->OnStatsCollected(stats);
  } else if (name == "volume" && parts.size() % 2 == 1) {
    std::vector<internal::VexaVolumeInfo> volumes;
    uint32_t total = 0;
    for (size_t i = 1; i + 1 < parts.size(); i += 2) {
      internal::VexaVolumeInfo info;
      info.user_id = parts[i];
      if (!mav_base::StringToInt(parts[i + 1], &value))
        return false;
      info.volume = static_cast<uint32_t>(value);
      total += info.volume;
      volumes.push_back(info);
    }
    client->OnUserVoiceVolume(volumes, total);
  } else if (name == "extra" && parts.size() == 2 &&
             mav_base::StringToInt(parts[1], &value) && value >= 0) {
    audio->_extraLength = static_cast<NSUInteger>(value);
    mavel::audio::AudioFrame frame;
    const uint8_t pcm[960] = {};
    frame.SetData(pcm, sizeof(pcm));
    frame.SetSampleRate(48000);
    frame.SetChannels(1);
    client->OnLocalAudioStreamData(&frame);
    printf("frame extra_size=%zu\n", frame.GetExtraSize());
  } else if (name == "speed-legacy-reenter" && parts.size() == 1) {
    client->SetLegacySpeedTestCallback(
        ^(VexaSpeedTestResult* result, NSInteger finished, NSInteger total) {
          printf("block speedTest: finished=%ld total=%ld ip=%s\n",
                 static_cast<long>(finished), static_cast<long>(total),
                 [result.ip UTF8String]);
          // What stopSpeedTest does.
          client->SetLegacySpeedTestCallback(nil);
        });
    vexa::SpeedInfo info;
    info.ip = "127.0.0.1";
    client->OnSpeedTest(info, 1, 2);
    client->OnSpeedTest(info, 2, 2);
    printf("speed-legacy returned\n");
  } else if (name == "bad-utf8" && parts.size() == 1) {
    client->OnUserOnline("user\xff\xfe");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunObjcAdapter(const std::vector<std::string>& args) {
  size_t first = 0;
  NSMutableArray* answering = nil;
  @autoreleasepool {
    if (!args.empty() && args[0] == "--implements") {
      if (args.size() < 2)
        return UsageError("objc-adapter");
      answering = [NSMutableArray array];
      for (const std::string& selector : Split(args[1], ',')) {
        [answering addObject:[NSString stringWithUTF8String:selector.c_str()]];
      }
      first = 2;
    }
    if (first >= args.size())
      return UsageError("objc-adapter");
    RecordingVexaDelegate* delegate =
        [[[RecordingVexaDelegate alloc] initAnswering:answering] autorelease];
    ProbeAudioFrameDelegate* audio =
        [[[ProbeAudioFrameDelegate alloc] init] autorelease];
    auto client = std::make_shared<VexaPipelineClient>();
    client->SetVexaCloudDelegate(delegate);
    client->SetAudioFrameDelegate(audio);
    for (size_t i = first; i < args.size(); ++i) {
      if (!Deliver(client.get(), audio, args[i])) {
        fprintf(stderr, "unknown event %s\n", args[i].c_str());
        return UsageError("objc-adapter");
      }
      PrintLines(delegate);
      fflush(stdout);
    }
  }
  return 0;
}

}  // namespace kora_probe
