// objc-vod --pcm FILE --rate R --channels C --speaker OUT.wav [--volume V]
//     [--pause-at MS --resume-at MS]: plays FILE (s16le) through one
// VexaAudioVodTrack on the virtual audio hardware, in real time: a thread
// of its own writes 20 ms frames while this one pauses and resumes the
// track at the given times. Prints "written=N frames" and
// "tracks_in_engine=K" (while playing); the speaker (channel 0, 48 kHz)
// goes to OUT.wav.
#import <Foundation/Foundation.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "base/strings/string_number_conversions.h"
#import "sdk/vexa/objc/vexa_audio_vod_track.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "tools/kora-probe/audio/probe_sound_card.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace kora_probe {

namespace {

constexpr char kName[] = "objc-vod";
constexpr int kFrameMs = 20;
// Played after the last frame, so the track's buffer drains.
constexpr int kTailMs = 400;

}  // namespace

int RunObjcVod(const std::vector<std::string>& args) {
  std::string pcm_path, speaker_path;
  int rate = 0, channels = 0, volume = -1, pause_at = -1, resume_at = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (!has_value)
      return UsageError(kName);
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--pcm")
      pcm_path = v;
    else if (a == "--speaker")
      speaker_path = v;
    else if (a == "--rate")
      ok = mav_base::StringToInt(v, &rate);
    else if (a == "--channels")
      ok = mav_base::StringToInt(v, &channels);
    else if (a == "--volume")
      ok = mav_base::StringToInt(v, &volume);
    else if (a == "--pause-at")
      ok = mav_base::StringToInt(v, &pause_at);
    else if (a == "--resume-at")
      ok = mav_base::StringToInt(v, &resume_at);
    else
      return UsageError(kName);
    if (!ok)
      return UsageError(kName);
  }
  if (pcm_path.empty() || speaker_path.empty() || rate <= 0 || channels <= 0 ||
      (pause_at >= 0) != (resume_at >= 0) ||
      (pause_at >= 0 && resume_at < pause_at)) {
    return UsageError(kName);
  }
  std::ifstream in(pcm_path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "%s: cannot read %s\n", kName, pcm_path.c_str());
    return 1;
  }
  const std::vector<char> pcm((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  const size_t frame_bytes =
      static_cast<size_t>(rate * kFrameMs / 1000 * channels) * 2;

  zy_shim::VirtualAudioHardware* hw = zy_shim::VirtualAudioHardware::Get();
  hw->Reset();
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  hw->SetInputSilence();
  // Kept to the end of the process: the hardware's clock thread may still
  // play into it after this returns (the engine is never stopped here).
  static ProbeSpeaker* const speaker = new ProbeSpeaker;
  RecordProbeSpeaker(speaker);
  hw->SetClockMode(zy_shim::VirtualAudioHardware::ClockMode::kRealTime);

  int written = 0;
  size_t tracks = 0;
  @autoreleasepool {
    VexaAudioVodTrack* vod = [[[VexaAudioVodTrack alloc] init] autorelease];
    if (volume >= 0)
      [vod setPlayoutVolume:volume];
    [vod enablePlayout:YES];
    tracks = static_cast<mavel::audio::AudioEngineImpl*>(
                 mavel::audio::AudioEngine::GetInstance())
                 ->track_count();
    const auto start = std::chrono::steady_clock::now();
    std::thread feeder([&] {
      @autoreleasepool {
        auto next = start;
        for (size_t at = 0; at + frame_bytes <= pcm.size(); at += frame_bytes) {
          @autoreleasepool {
            VexaAudioFrame* frame = [[[VexaAudioFrame alloc] init] autorelease];
            frame.data = [NSData dataWithBytes:pcm.data() + at
                                        length:frame_bytes];
            frame.sampleRate = rate;
            frame.channels = channels;
            frame.timestamp = static_cast<uint64_t>(written * kFrameMs);
            [vod writeData:frame];
            ++written;
          }
          next += std::chrono::milliseconds(kFrameMs);
          std::this_thread::sleep_until(next);
        }
      }
    });
    if (pause_at >= 0) {
      std::this_thread::sleep_until(start +
                                    std::chrono::milliseconds(pause_at));
      [vod pause];
      std::this_thread::sleep_until(start +
                                    std::chrono::milliseconds(resume_at));
      [vod resume];
    }
    feeder.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(kTailMs));
    [vod enablePlayout:NO];
  }
  hw->Reset();

  printf("written=%d frames\n", written);
  printf("tracks_in_engine=%zu\n", tracks);
  return WriteProbeSpeaker(kName, speaker_path, speaker) ? 0 : 1;
}

}  // namespace kora_probe
