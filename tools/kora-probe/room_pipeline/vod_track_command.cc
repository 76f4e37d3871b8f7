// kora-probe vod-track --in IN.wav --out OUT.wav [--burst-ms 100]
//     [--pull-ms 20] [--seek-at MS]
// Feeds IN (16-bit PCM) to an on-demand track as a player does: every
// --burst-ms of virtual time one burst of that length, as 20 ms frames
// through WriteData; pulls --pull-ms every --pull-ms of virtual time at
// IN's rate and channels and writes what the pulls deliver to OUT.
// --seek-at seeks the track at that virtual time (the feed goes on from
// where it was). Ends once IN is fed and the track has run dry. Prints
// "vod written_ms=N pulled_ms=N audible_ms=N silent_pulls=N
// speed_changes=N": input fed, audio delivered, delivered blocks with a
// peak above -50 dBFS, pulls that delivered nothing, speed changes.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/media/audio_vod_track.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {

namespace {

constexpr char kName[] = "vod-track";
// The facade's refill threshold and buffer.
constexpr int kRefillMs = 100;
constexpr size_t kBufferBytes = 102400;
constexpr int kFrameMs = 20;
constexpr int16_t kAudiblePeak = 100;  // about -50 dBFS

}  // namespace

int RunVodTrack(const std::vector<std::string>& args) {
  std::string in_path, out_path;
  int burst_ms = 100, pull_ms = 20, seek_at = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    int n = 0;
    if (a == "--in" && has_value) {
      in_path = args[++i];
    } else if (a == "--out" && has_value) {
      out_path = args[++i];
    } else if (a == "--burst-ms" && has_value &&
               mav_base::StringToInt(args[++i], &n) && n >= kFrameMs &&
               n <= 1000) {
      burst_ms = n;
    } else if (a == "--pull-ms" && has_value &&
               mav_base::StringToInt(args[++i], &n) && n > 0 && n <= 100) {
      pull_ms = n;
    } else if (a == "--seek-at" && has_value &&
               mav_base::StringToInt(args[++i], &n) && n >= 0) {
      seek_at = n;
    } else {
      return UsageError(kName);
    }
  }
  if (in_path.empty() || out_path.empty())
    return UsageError(kName);
  WavData in;
  std::string error;
  if (!ReadWav(in_path, &in, &error)) {
    fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 1;
  }
  if (in.sample_rate <= 0 || in.channels <= 0 || in.channels > 2) {
    fprintf(stderr, "%s: unsupported input format\n", kName);
    return 1;
  }
  const size_t channels = static_cast<size_t>(in.channels);
  const size_t frame_values =
      static_cast<size_t>(in.sample_rate / 1000 * kFrameMs) * channels;

  auto track = mav_base::MakeRefCounted<mavel::vexa::AudioVodTrack>(
      kRefillMs, kBufferBytes);
  WavData out;
  out.sample_rate = in.sample_rate;
  out.channels = in.channels;
  size_t fed = 0;  // values of IN written
  int written_ms = 0, pulled_ms = 0, audible_ms = 0, silent_pulls = 0;
  int dry_pulls = 0;
  bool seeked = false;
  mavel::audio::AudioFrame frame;
  frame.SetSampleRate(in.sample_rate);
  frame.SetChannels(in.channels);
  // Virtual time in ms, one pull period per step.
  for (int now = 0;; now += pull_ms) {
    if (seek_at >= 0 && !seeked && now >= seek_at) {
      track->Seek();
      seeked = true;
    }
    // A burst is due at every multiple of burst_ms.
    if (now % burst_ms < pull_ms && fed < in.samples.size()) {
      for (int ms = 0; ms < burst_ms && fed < in.samples.size();
           ms += kFrameMs) {
        const size_t values = std::min(frame_values, in.samples.size() - fed);
        frame.SetData(reinterpret_cast<const uint8_t*>(in.samples.data() + fed),
                      values * sizeof(int16_t));
        frame.SetTimestampInMs(static_cast<uint32_t>(now + ms));
        track->WriteData(frame);
        fed += values;
        written_ms += static_cast<int>(values / channels * 1000 /
                                       static_cast<size_t>(in.sample_rate));
      }
    }
    mavel::audio::AudioFrame pulled;
    pulled.SetChannels(in.channels);
    const auto info =
        track->GetAudioFrameWithInfo(in.sample_rate, pull_ms, &pulled);
    if (info == mavel::audio::AudioTrack::AudioFrameInfo::kError) {
      ++silent_pulls;
      ++dry_pulls;
    } else {
      dry_pulls = 0;
      const int16_t* pcm = pulled.GetMutablePcm();
      const size_t values = pulled.GetSize() / sizeof(int16_t);
      out.samples.insert(out.samples.end(), pcm, pcm + values);
      const int ms = static_cast<int>(values / channels * 1000 /
                                      static_cast<size_t>(in.sample_rate));
      pulled_ms += ms;
      int16_t peak = 0;
      for (size_t i = 0; i < values; ++i)
        peak = std::max<int16_t>(peak, static_cast<int16_t>(abs(pcm[i])));
      if (peak > kAudiblePeak)
        audible_ms += ms;
    }
    if (fed >= in.samples.size() && dry_pulls >= 10)
      break;
    if (now > 3600 * 1000)  // an hour of virtual time: give up
      break;
  }
  printf(
      "vod written_ms=%d pulled_ms=%d audible_ms=%d silent_pulls=%d "
      "speed_changes=%llu\n",
      written_ms, pulled_ms, audible_ms, silent_pulls,
      static_cast<unsigned long long>(track->speed_changes()));
  if (!WriteWav(out_path, out, &error)) {
    fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
