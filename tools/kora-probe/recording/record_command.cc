// record: one recording through LocalRecording, fed in real time from
// files: 20 ms PCM frames from a 16-bit WAV file (or, without one, a 1 kHz
// tone of --audio-rate / --audio-channels, 48000 / 1 unless given) and the
// access units of an Annex B H.264 file at --fps, all stamped on one clock
// that starts at 1000 ms. --drop-audio MS:LEN leaves out the audio frames
// from MS to MS+LEN; --resize-at N reports frame N and later at twice the
// size. Then Stop. Prints "start code=C", "progress ms=N" per callback and
// "complete code=C duration_ms=N size=N".
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "sdk/common/local_recording/local_recording.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "tools/kora-probe/recording/recording_commands.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"

namespace kora_probe {

namespace {

using mavel::recording::LocalRecording;

constexpr int64_t kClockStartMs = 1000;
constexpr int kFrameMs = 20;

struct Pcm {
  int rate = 48000;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved
};

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// A 16-bit PCM WAV file: its format chunk and data chunk.
bool ReadWav(const std::string& path, Pcm* pcm) {
  std::string bytes;
  if (!mav_base::ReadFileToString(mav_base::FilePath(path), &bytes) ||
      bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 4, "WAVE") != 0)
    return false;
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  bool have_format = false;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    const uint32_t size = Le32(d + pos + 4);
    const size_t body = pos + 8;
    if (size > bytes.size() - body)
      return false;
    if (bytes.compare(pos, 4, "fmt ") == 0 && size >= 16) {
      const int format = d[body] | (d[body + 1] << 8);
      pcm->channels = d[body + 2] | (d[body + 3] << 8);
      pcm->rate = static_cast<int>(Le32(d + body + 4));
      const int bits = d[body + 14] | (d[body + 15] << 8);
      if ((format != 1 && format != 0xFFFE) || bits != 16 ||
          pcm->channels <= 0 || pcm->rate <= 0)
        return false;
      have_format = true;
    } else if (bytes.compare(pos, 4, "data") == 0 && have_format) {
      pcm->samples.resize(size / 2);
      memcpy(pcm->samples.data(), d + body, pcm->samples.size() * 2);
      return true;
    }
    pos = body + size + (size & 1);
  }
  return false;
}

struct AccessUnit {
  std::vector<uint8_t> annex_b;
  bool key = false;
};

// Access units of an Annex B stream: a unit starts at an access unit
// delimiter, a parameter set or SEI after a slice, or a slice whose first
// macroblock is 0 after a slice.
std::vector<AccessUnit> SplitAccessUnits(const std::string& stream,
                                         std::vector<uint8_t>* sps,
                                         std::vector<uint8_t>* pps) {
  std::vector<AccessUnit> units;
  const auto nalus = mavel::ZyCCodecUtils::annexBNalusFrom(
      reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  bool has_slice = false;
  for (const std::vector<uint8_t>& nal : nalus) {
    if (nal.empty())
      continue;
    const int type = nal[0] & 0x1F;
    const bool slice = type == 1 || type == 5;
    const bool starts =
        units.empty() ||
        (has_slice && (type == 9 || type == 7 || type == 8 || type == 6 ||
                       (slice && nal.size() > 1 && (nal[1] & 0x80))));
    if (starts) {
      units.emplace_back();
      has_slice = false;
    }
    if (type == 7 && sps->empty())
      *sps = nal;
    if (type == 8 && pps->empty())
      *pps = nal;
    AccessUnit& unit = units.back();
    unit.annex_b.insert(unit.annex_b.end(), {0, 0, 0, 1});
    unit.annex_b.insert(unit.annex_b.end(), nal.begin(), nal.end());
    unit.key = unit.key || type == 5;
    has_slice = has_slice || slice;
  }
  return units;
}

class PrintingClient : public LocalRecording::Client {
 public:
  void OnRecordingStart(LocalRecording*, LocalRecording::Error error) override {
    std::lock_guard<std::mutex> hold(lock_);
    printf("start code=%d\n", error);
    fflush(stdout);
    // A refused start ends the recording: no completion follows.
    if (error != LocalRecording::kErrorNone) {
      completed_ = true;
      done_.notify_all();
    }
  }
  void OnRecordingProgress(LocalRecording*, uint64_t duration_ms) override {
    std::lock_guard<std::mutex> hold(lock_);
    printf("progress ms=%llu\n", static_cast<unsigned long long>(duration_ms));
    fflush(stdout);
  }
  void OnRecordingComplete(LocalRecording*,
                           LocalRecording::Error error,
                           uint64_t duration_ms,
                           uint64_t size) override {
    std::lock_guard<std::mutex> hold(lock_);
    printf("complete code=%d duration_ms=%llu size=%lld\n", error,
           static_cast<unsigned long long>(duration_ms),
           static_cast<long long>(size));
    fflush(stdout);
    completed_ = true;
    done_.notify_all();
  }
  bool WaitForComplete(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, timeout, [this] { return completed_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool completed_ = false;
};

struct Event {
  int64_t ts;
  bool video;
  size_t index;
};

}  // namespace

int RunRecord(const std::vector<std::string>& args) {
  mavel::recording::LocalRecordingInitialParams params;
  params.media_format = -1;
  std::string wav_path, h264_path;
  double fps = 25;
  int64_t drop_at = -1, drop_length = 0;
  int audio_rate = 0, audio_channels = 0;
  long resize_at = -1;
  bool have_type = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--fill") {
      params.need_add_mute_frame = true;
    } else if (!has_value) {
      return UsageError("record");
    } else if (a == "--out") {
      params.path = args[++i];
    } else if (a == "--format") {
      params.media_format = atoi(args[++i].c_str());
    } else if (a == "--type") {
      params.record_type = static_cast<uint32_t>(atoi(args[++i].c_str()));
      have_type = true;
    } else if (a == "--interval") {
      params.callback_interval = atoi(args[++i].c_str());
    } else if (a == "--audio-wav") {
      wav_path = args[++i];
    } else if (a == "--video-h264") {
      h264_path = args[++i];
    } else if (a == "--fps") {
      fps = atof(args[++i].c_str());
    } else if (a == "--drop-audio") {
      const std::string& v = args[++i];
      if (sscanf(v.c_str(), "%lld:%lld", reinterpret_cast<long long*>(&drop_at),
                 reinterpret_cast<long long*>(&drop_length)) != 2)
        return UsageError("record");
    } else if (a == "--audio-rate") {
      audio_rate = atoi(args[++i].c_str());
    } else if (a == "--audio-channels") {
      audio_channels = atoi(args[++i].c_str());
    } else if (a == "--resize-at") {
      resize_at = atol(args[++i].c_str());
    } else {
      return UsageError("record");
    }
  }
  if (params.path.empty() || params.media_format < 0 || !have_type ||
      fps <= 0 || audio_rate < 0 || audio_channels < 0)
    return UsageError("record");

  std::vector<AccessUnit> video;
  uint32_t width = 0, height = 0;
  if (!h264_path.empty()) {
    std::string stream;
    if (!mav_base::ReadFileToString(mav_base::FilePath(h264_path), &stream)) {
      fprintf(stderr, "cannot read %s\n", h264_path.c_str());
      return 1;
    }
    std::vector<uint8_t> sps, pps;
    video = SplitAccessUnits(stream, &sps, &pps);
    if (!sps.empty() && !pps.empty()) {
      const uint8_t* sets[2] = {sps.data(), pps.data()};
      const size_t sizes[2] = {sps.size(), pps.size()};
      zy_shim::CMFormatDescriptionRef d = nullptr;
      if (zy_shim::CMVideoFormatDescriptionCreateFromH264ParameterSets(
              nullptr, 2, sets, sizes, 4, &d) == zy_shim::noErr) {
        const zy_shim::CMVideoDimensions dims =
            zy_shim::CMVideoFormatDescriptionGetDimensions(d);
        width = static_cast<uint32_t>(dims.width);
        height = static_cast<uint32_t>(dims.height);
        zy_shim::CFRelease(d);
      }
    }
  }

  Pcm pcm;
  const bool have_audio =
      !wav_path.empty() || audio_rate || audio_channels || h264_path.empty();
  if (!wav_path.empty()) {
    if (!ReadWav(wav_path, &pcm)) {
      fprintf(stderr, "cannot read %s as 16-bit PCM WAV\n", wav_path.c_str());
      return 1;
    }
    if ((audio_rate && audio_rate != pcm.rate) ||
        (audio_channels && audio_channels != pcm.channels)) {
      fprintf(stderr, "the WAV file is %d Hz, %d channels\n", pcm.rate,
              pcm.channels);
      return 1;
    }
  } else if (have_audio) {
    pcm.rate = audio_rate ? audio_rate : 48000;
    pcm.channels = audio_channels ? audio_channels : 1;
    const int64_t ms =
        video.empty() ? 2000 : static_cast<int64_t>(video.size() * 1000 / fps);
    const size_t frames = static_cast<size_t>(pcm.rate * ms / 1000);
    for (size_t i = 0; i < frames; ++i) {
      const int16_t v =
          static_cast<int16_t>(8000 * sin(2 * M_PI * 1000.0 * i / pcm.rate));
      for (int c = 0; c < pcm.channels; ++c)
        pcm.samples.push_back(v);
    }
  }
  // Whole samples per 20 ms frame (44.1 kHz: 882).
  if (have_audio && (pcm.rate * kFrameMs) % 1000 != 0)
    return UsageError("record");
  const size_t per_frame =
      static_cast<size_t>(pcm.rate * kFrameMs / 1000 * pcm.channels);
  const size_t audio_frames = per_frame ? pcm.samples.size() / per_frame : 0;

  std::vector<Event> events;
  for (size_t k = 0; k < audio_frames; ++k) {
    const int64_t rel = static_cast<int64_t>(k) * kFrameMs;
    if (drop_at >= 0 && rel >= drop_at && rel < drop_at + drop_length)
      continue;
    events.push_back({kClockStartMs + rel, false, k});
  }
  for (size_t i = 0; i < video.size(); ++i) {
    const int64_t rel = static_cast<int64_t>(llround(i * 1000.0 / fps));
    events.push_back({kClockStartMs + rel, true, i});
  }
  std::stable_sort(
      events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.ts < b.ts || (a.ts == b.ts && a.video && !b.video);
      });

  PrintingClient client;
  scoped_refptr<LocalRecording> recording = LocalRecording::Create(&client);
  recording->Start(params);
  const auto begin = std::chrono::steady_clock::now();
  for (const Event& e : events) {
    std::this_thread::sleep_until(
        begin + std::chrono::milliseconds(e.ts - kClockStartMs));
    if (e.video) {
      auto frame = std::make_unique<mavel::video::VideoFrame>();
      const AccessUnit& unit = video[e.index];
      frame->data =
          mavel::CopyOnWriteBuffer(unit.annex_b.data(), unit.annex_b.size());
      frame->pts = e.ts;
      frame->dts = e.ts;
      frame->frame_type = unit.key ? mavel::video::kVideoFrameTypeIDR
                                   : mavel::video::kVideoFrameTypeP;
      const bool resized =
          resize_at >= 0 && e.index >= static_cast<size_t>(resize_at);
      frame->width = resized ? width * 2 : width;
      frame->height = resized ? height * 2 : height;
      recording->WriteVideoFrame(std::move(frame));
    } else {
      auto frame = std::make_unique<mavel::audio::AudioFrame>();
      frame->SetData(
          reinterpret_cast<const uint8_t*>(&pcm.samples[e.index * per_frame]),
          per_frame * 2);
      frame->SetSampleRate(pcm.rate);
      frame->SetChannels(pcm.channels);
      frame->SetTimestampInMs(static_cast<uint32_t>(e.ts));
      recording->WriteAudioFrame(std::move(frame));
    }
  }
  recording->Stop();
  const bool completed = client.WaitForComplete(std::chrono::seconds(60));
  recording = nullptr;
  if (!completed) {
    fprintf(stderr, "no completion\n");
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
