/*
 * Replays a recording through one detector instance as fast as it can be processed, with report
 * times counted in frames of audio and not on a clock. The arguments are checked first and the
 * whole file is loaded before the detector is created, so a usage or read error prints no report.
 * A single loop then feeds the blocks in order and reads the detector's state and counters between
 * them.
 */
#include "tools/kora-probe/audio/audio_commands.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common_audio/abnormal_detect/audio_abnormal_detector_interface.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

// kora-probe audio-detect [--mode 0|1] [--sample-lost] [--chunk-ms 20|10]
// IN.wav: feeds the file to the abnormal-capture detector (long silence
// and overload on, sample loss with --sample-lost) in blocks of 20 or 10
// ms and prints after every 2 s of audio
// "t_ms=T state=S detections=N silence=N overload=N lost=N".
int RunAudioDetect(const std::vector<std::string>& args) {
  int mode = 0;
  bool sample_lost = false;
  int chunk_ms = 20;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--mode" && i + 1 < args.size() &&
        (args[i + 1] == "0" || args[i + 1] == "1")) {
      mode = args[++i] == "1" ? 1 : 0;
    } else if (a == "--sample-lost") {
      sample_lost = true;
    } else if (a == "--chunk-ms" && i + 1 < args.size() &&
               (args[i + 1] == "20" || args[i + 1] == "10")) {
      chunk_ms = args[++i] == "10" ? 10 : 20;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      // A bad value such as "--mode 2" also lands here: the flag fails its own branch and its
      // leading dash keeps it from being taken as the path.
      return UsageError("audio-detect");
    }
  }
  if (path.empty())
    return UsageError("audio-detect");
  WavData wav;
  std::string error;
  if (!ReadWav(path, &wav, &error)) {
    fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  auto detector = mavel::audio::AudioAbnormalDetectorInterface::Create(
      true, true, sample_lost);
  detector->SetWorkMode(mode);
  const size_t channels = static_cast<size_t>(wav.channels);
  // Sizes here are in frames: at 44100 Hz a 20 ms block is 882 frames and a report is due each
  // 88200, after 100 blocks.
  const size_t block = static_cast<size_t>(wav.sample_rate) * chunk_ms / 1000;
  const size_t report = 2 * static_cast<size_t>(wav.sample_rate);
  const size_t frames = wav.frames();
  size_t next_report = report;
  for (size_t at = 0; at < frames;) {
    // The last block may be shorter than the others.
    const size_t n = std::min(block, frames - at);
    detector->Process(reinterpret_cast<uint8_t*>(&wav.samples[at * channels]),
                      static_cast<int>(n * channels * 2), wav.sample_rate,
                      wav.channels);
    at += n;
    // next_report is a multiple of the rate, so the division below is exact: 88200 / 44100 * 1000
    // gives 2000. Audio after the last full 2 s gets no line.
    while (at >= next_report) {
      printf("t_ms=%zu state=%u detections=%u silence=%u overload=%u lost=%u\n",
             next_report / wav.sample_rate * 1000,
             detector->GetCurrentCaptureDetectionState(),
             detector->GetCaptureDetectionCnt(),
             detector->GetCaptureLongSilentCnt(),
             detector->GetCaptureMagnitudeOverloadCnt(),
             detector->GetCaptureSampleLostCnt());
      next_report += report;
    }
  }
  return 0;
}

}  // namespace kora_probe
