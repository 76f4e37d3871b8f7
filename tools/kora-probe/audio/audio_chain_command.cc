// audio-chain [--capture IN.wav --capture-format RATE,CH] [--3a-gain G]
// [--observer OBS.wav] [--track T.wav]... [--render OUT.wav --render-ms
// 10|20] [--playout-volume V] [--dump DIR]: drives the engine's capture and
// playout chains through custom capture and custom rendering. IN is pushed
// in 20 ms frames and what the chain hands its observer goes to OBS; the
// tracks are mixed, pulled through the playout chain in 10 or 20 ms chunks
// and written to OUT (at the first track's format). --3a-gain installs the
// test app 3A processor scaling the captured samples; --dump writes every
// dump point into DIR.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_preprocessor_impl.h"
#include "audio/common/audio_dump.h"
#include "audio/custom_io/audio_custom_io.h"
#include "audio/dsp_processing/audio_3a_processor_manager.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "audio/dsp_processing/audio_howling_processor.h"
#include "audio/statistics/stats_collector_interface.h"
#include "common_audio/mixer/audio_mixer_impl.h"
#include "mavel_base/core/audio_frame.h"
#include "testing/audio_3a_test_processor.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioFrame;
using mavel::audio::AudioMixer;

// Passed to UsageError and put in front of every stderr message from Read and Write.
constexpr char kName[] = "audio-chain";
// Names one rendering stream: the calls that enable it, pull from it and disable it must all pass
// the same id.
constexpr int64_t kRenderId = 1;

// Empty strings and zeros mean "not given". An empty capture or render path skips that half of the
// run, and a zero capture_rate or capture_channels falls back, each on its own, to the value in
// the WAV file.
struct Options {
  std::string capture;
  int capture_rate = 0;
  int capture_channels = 0;
  bool has_gain = false;
  float gain = 1.0f;
  std::string observer;
  std::vector<std::string> tracks;
  std::string render;
  int render_ms = 20;
  int playout_volume = 100;
  std::string dump_dir;
};

// Accepts text only if strtol consumes all of it and the result lies in [low, high]; otherwise
// *value keeps its old content. errno is cleared first because strtol sets it on overflow but
// never resets it. The empty test is needed because strtol turns "" into 0 with end at the
// terminator, which would pass as a number. "20x" fails because end stops at the x.
bool ParseInt(const std::string& text, long low, long high, int* value) {
  errno = 0;
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < low || v > high)
    return false;
  *value = static_cast<int>(v);
  return true;
}

// Walks the arguments in pairs, since each flag takes a value; a flag in last place without one
// fails. A repeated flag overwrites the earlier value, except --track, which adds to the list in
// order. On failure the options may be partly filled, so the caller must drop them.
bool ParseOptions(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size())
      return false;
    const std::string& value = args[++i];
    if (flag == "--capture") {
      options->capture = value;
    } else if (flag == "--capture-format") {
      // "44100,2" splits at index 5 into "44100" and "2". With a second comma, as in "44100,2,1",
      // the rest is "2,1", which ParseInt refuses at the comma.
      const size_t comma = value.find(',');
      if (comma == std::string::npos ||
          !ParseInt(value.substr(0, comma), 1, 192000,
                    &options->capture_rate) ||
          !ParseInt(value.substr(comma + 1), 1, 2,
                    &options->capture_channels)) {
        return false;
      }
    } else if (flag == "--3a-gain") {
      errno = 0;
      char* end = nullptr;
      const double gain = strtod(value.c_str(), &end);
      if (value.empty() || *end || errno || gain < 0.0 || gain > 100.0)
        return false;
      // Kept apart from the gain itself, so that --3a-gain 1 still installs the test processor
      // although it equals the default gain.
      options->has_gain = true;
      options->gain = static_cast<float>(gain);
    } else if (flag == "--observer") {
      options->observer = value;
    } else if (flag == "--track") {
      options->tracks.push_back(value);
    } else if (flag == "--render") {
      options->render = value;
    } else if (flag == "--render-ms") {
      if (value != "10" && value != "20")
        return false;
      options->render_ms = value == "10" ? 10 : 20;
    } else if (flag == "--playout-volume") {
      if (!ParseInt(value, -1000, 1000, &options->playout_volume))
        return false;
    } else if (flag == "--dump") {
      options->dump_dir = value;
    } else {
      return false;
    }
  }
  // An observer file needs a capture file, because the observer gets its frames from the capture
  // half of the run.
  return options->observer.empty() || !options->capture.empty();
}

// A WAV file played as a track: its own channels at its own rate (another
// rate is refused), silence once it has ended.
class WavTrack : public AudioMixer::Source {
 public:
  explicit WavTrack(WavData wav) : wav_(std::move(wav)) {}

  // position_ counts frames, not samples, and moves only by the frames really copied, so it stops
  // exactly at the file's length. A 1000-frame track at 48000 Hz pulled in 10 ms blocks gives 480,
  // 480, then 40 frames followed by 440 of zeros; the next call returns kMuted.
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate_hz,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    if (sample_rate_hz != wav_.sample_rate)
      return AudioFrameInfo::kError;
    if (position_ >= wav_.frames())
      return AudioFrameInfo::kMuted;
    const size_t channels = static_cast<size_t>(wav_.channels);
    const size_t frames = static_cast<size_t>(sample_rate_hz / 1000) *
                          static_cast<size_t>(duration_ms);
    const size_t available = std::min(frames, wav_.frames() - position_);
    frame->SetChannels(wav_.channels);
    frame->EnsureCapacity(frames * channels * 2);
    frame->SetSize(frames * channels * 2);
    uint8_t* dst = frame->GetMutableData();
    memcpy(dst, wav_.samples.data() + position_ * channels,
           available * channels * 2);
    // The frame was sized for a whole block, so the part after the track's last sample must be
    // cleared, or old buffer content would be mixed in.
    memset(dst + available * channels * 2, 0,
           (frames - available) * channels * 2);
    position_ += available;
    return AudioFrameInfo::kNormal;
  }

  const WavData& wav() const { return wav_; }

 private:
  const WavData wav_;
  size_t position_ = 0;
};

// Gathers what the capture chain hands on.
class WavObserver : public mavel::audio::AudioPreprocessor::Observer {
 public:
  // The first frame's format becomes the format of the whole recording. A sample_rate of 0 means
  // that nothing has arrived yet, and RunAudioChain tests the same mark before it writes the file.
  // A frame without data is counted but adds no samples.
  void OnPreprocessedFrame(std::unique_ptr<AudioFrame> frame) override {
    ++frames;
    if (wav.sample_rate == 0) {
      wav.sample_rate = frame->GetSampleRate();
      wav.channels = frame->GetChannels();
    }
    const int16_t* pcm = reinterpret_cast<const int16_t*>(frame->GetData());
    if (pcm)
      wav.samples.insert(wav.samples.end(), pcm, pcm + frame->GetSize() / 2);
  }

  int frames = 0;
  WavData wav;

 private:
  // Private, so the object can't live on the stack or be deleted directly; it goes away when its
  // last reference is released.
  ~WavObserver() override = default;
};

// Counts the far-end frames (one playout health tick each).
class FarEndCounter : public mavel::audio::StatsCollectorInterface {
 public:
  void UpdateHealthyStats(mavel::audio::IOSource source) override {
    if (source == mavel::audio::kIOSourcePlayer)
      far_end_frames.fetch_add(1);
  }
  void UpdateEnergy(int16_t, DataType) override {}
  void IncreaseEchoLeakCount(int) override {}
  void IncreaseDspResetCount(int) override {}

  std::atomic<int> far_end_frames{0};
};

// Every dump point into one directory, a file per point and format.
class DirectorySink : public mavel::audio::AudioDump::Sink {
 public:
  explicit DirectorySink(std::string dir) : dir_(std::move(dir)) {}
  ~DirectorySink() override {
    for (auto& entry : files_)
      fclose(entry.second.file);
  }

  // Opens a file at its first write, and "wb" empties one left by an earlier run. The directory
  // must already exist, since fopen doesn't create it. A failed open drops this data and isn't
  // remembered, so the next write for that name tries again. bytes adds up what fwrite accepted,
  // not what was asked for.
  void Write(const std::string& point,
             const std::string& suffix,
             const void* data,
             size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = point + "_" + suffix;
    auto found = files_.find(name);
    if (found == files_.end()) {
      FILE* file = fopen((dir_ + "/" + name).c_str(), "wb");
      if (!file)
        return;
      found = files_.emplace(name, Entry{point, file, 0}).first;
    }
    found->second.bytes += fwrite(data, 1, length, found->second.file);
  }
  // Open files stay open, so data from before and after a restart ends up in the same file and the
  // same byte count.
  void Restart(const std::string&) override {}

  // In point order, then by name.
  void Print() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int p = 0; p < mavel::audio::kAudioDumpPointCount; ++p) {
      const std::string& point = mavel::audio::AudioDumpPointName(
          static_cast<mavel::audio::AudioDumpPoint>(p));
      // The map supplies the name order within a point. The stored point is compared because the
      // key has the suffix joined to it.
      for (auto& entry : files_) {
        if (entry.second.point != point)
          continue;
        // The files are closed only in the destructor, so buffered data is pushed out here to let
        // the file match the printed size.
        fflush(entry.second.file);
        printf("dump point=%s file=%s bytes=%zu\n", point.c_str(),
               entry.first.c_str(), entry.second.bytes);
      }
    }
  }

 private:
  struct Entry {
    std::string point;
    FILE* file;
    size_t bytes;
  };

  const std::string dir_;
  std::mutex mutex_;
  std::map<std::string, Entry> files_;
};

bool Read(const std::string& path, WavData* wav) {
  std::string error;
  if (ReadWav(path, wav, &error))
    return true;
  fprintf(stderr, "kora-probe %s: %s: %s\n", kName, path.c_str(),
          error.c_str());
  return false;
}

bool Write(const std::string& path, const WavData& wav) {
  std::string error;
  if (WriteWav(path, wav, &error))
    return true;
  fprintf(stderr, "kora-probe %s: %s: %s\n", kName, path.c_str(),
          error.c_str());
  return false;
}

}  // namespace

// Reads all input files before it builds any engine object, so a bad WAV returns 1 with nothing
// started. Capture runs to its end before rendering begins, and the summary is printed after the
// chain is torn down.
int RunAudioChain(const std::vector<std::string>& args) {
  Options options;
  if (!ParseOptions(args, &options))
    return UsageError(kName);

  WavData capture;
  if (!options.capture.empty() && !Read(options.capture, &capture))
    return 1;
  std::vector<std::unique_ptr<WavTrack>> tracks;
  for (const std::string& path : options.tracks) {
    WavData wav;
    if (!Read(path, &wav))
      return 1;
    tracks.push_back(std::make_unique<WavTrack>(std::move(wav)));
  }

  std::unique_ptr<DirectorySink> sink;
  if (!options.dump_dir.empty()) {
    // Installed before the processors are created, so that dump points hit during their setup
    // reach it too.
    sink = std::make_unique<DirectorySink>(options.dump_dir);
    mavel::audio::AudioDump::Get()->SetSinkForTesting(sink.get());
  }

  // Clears the test processor's counts, so that the 3a_created and 3a_destroyed values printed at
  // the end belong to this run.
  mav_testing::ResetAudio3aTestCounts();
  std::unique_ptr<mavel::audio::AudioDspConfigManager> dsp_config =
      mavel::audio::AudioDspConfigManager::Create();
  mavel::audio::Audio3aProcessorManager processor_manager(dsp_config.get());
  if (options.has_gain) {
    mav_testing::SetAudio3aTestGain(options.gain);
    processor_manager.SetCustomImplement(
        mav_testing::Audio3aTestCreatorAddress(),
        mav_testing::Audio3aTestDestroyerAddress());
  }
  processor_manager.Start();
  std::unique_ptr<mavel::audio::AudioEffectsManager> effects =
      mavel::audio::AudioEffectsManager::Create();
  mavel::audio::AudioMixerImpl mixer;
  mavel::audio::AudioHowlingProcessor howling;
  FarEndCounter stats;
  mavel::audio::AudioPreprocessorImpl::Stages stages;
  // The stages are raw pointers to locals declared outside the block below, so they outlive the
  // preprocessor that uses them.
  stages.processor_manager = &processor_manager;
  stages.effects_manager = effects.get();
  stages.mixer = &mixer;
  stages.stats_collector = &stats;
  stages.howling_processor = &howling;

  int capture_frames = 0;
  int render_blocks = 0;
  scoped_refptr<WavObserver> observer = mav_base::MakeRefCounted<WavObserver>();
  {
    // The block's end destroys custom_io first, as it was given a pointer to the preprocessor,
    // then the preprocessor, and only then is the processor manager stopped. Results needed later
    // are declared outside it.
    mavel::audio::AudioPreprocessorImpl preprocessor(stages);
    preprocessor.SetPlayoutVolume(options.playout_volume);
    preprocessor.AddObserver(observer);
    mavel::audio::AudioCustomIO custom_io(&preprocessor);

    if (!options.capture.empty()) {
      mavel::audio::AudioQualityDeviceParams quality;
      quality.sample_rate =
          options.capture_rate ? options.capture_rate : capture.sample_rate;
      quality.channels = options.capture_channels ? options.capture_channels
                                                  : capture.channels;
      custom_io.SetAudioQualityParams(quality);
      const size_t channels = static_cast<size_t>(capture.channels);
      // A fiftieth of a second: 960 frames at 48000 Hz. The loop tests block > 0 because a rate
      // below 50 gives 0 and start would never advance. The last frame may be short and isn't
      // padded: 1000 frames go out as 960 and 40.
      const size_t block = static_cast<size_t>(capture.sample_rate / 50);
      AudioFrame frame;
      for (size_t start = 0; block > 0 && start < capture.frames();
           start += block) {
        const size_t frames = std::min(block, capture.frames() - start);
        frame.SetSampleRate(capture.sample_rate);
        frame.SetChannels(capture.channels);
        frame.SetTimestampInMs(0);
        frame.SetData(reinterpret_cast<const uint8_t*>(capture.samples.data() +
                                                       start * channels),
                      frames * channels * 2);
        custom_io.SendCustomAudioData(&frame);
        ++capture_frames;
      }
    }

    if (!options.render.empty()) {
      for (const auto& track : tracks)
        mixer.AddSource(track.get());
      WavData out;
      out.sample_rate = tracks.empty() ? 48000 : tracks[0]->wav().sample_rate;
      out.channels = tracks.empty() ? 2 : tracks[0]->wav().channels;
      // Counted in frames. Without tracks one second of 48000 Hz stereo is pulled; otherwise the
      // longest track sets the length.
      size_t wanted = static_cast<size_t>(out.sample_rate);  // 1 s
      if (!tracks.empty()) {
        wanted = 0;
        for (const auto& track : tracks)
          wanted = std::max(wanted, track->wav().frames());
      }
      const size_t block_frames =
          static_cast<size_t>(out.sample_rate / 1000 * options.render_ms);
      custom_io.SetChorusEnable(options.render_ms == 10);
      custom_io.SetCustomAudioRenderingEnabled(kRenderId, true);
      AudioFrame frame;
      frame.SetSampleRate(out.sample_rate);
      frame.SetChannels(out.channels);
      const size_t bytes = block_frames * static_cast<size_t>(out.channels) * 2;
      for (size_t done = 0; block_frames > 0 && done < wanted;
           done += block_frames) {
        // Capacity and size are set again for each pull, so that each starts with a full block
        // whatever the previous one left in the frame.
        frame.EnsureCapacity(bytes);
        frame.SetSize(bytes);
        custom_io.GetCustomAudioRenderingFrame(kRenderId, &frame);
        const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
        out.samples.insert(out.samples.end(), pcm, pcm + bytes / 2);
        ++render_blocks;
      }
      // Cuts off what the last whole block added: 1000 wanted frames in blocks of 480 are pulled
      // as 1440 and trimmed to 1000.
      out.samples.resize(wanted * static_cast<size_t>(out.channels));
      custom_io.SetCustomAudioRenderingEnabled(kRenderId, false);
      for (const auto& track : tracks)
        mixer.RemoveSource(track.get());
      if (!Write(options.render, out))
        return 1;
    }
    preprocessor.RemoveObserver(observer.get());
  }
  processor_manager.Stop();
  if (sink)
    mavel::audio::AudioDump::Get()->SetSinkForTesting(nullptr);

  // If no frame reached the observer there is no format to write, so the file is skipped without
  // an error.
  if (!options.observer.empty() && observer->wav.sample_rate > 0 &&
      !Write(options.observer, observer->wav)) {
    return 1;
  }
  // Read after Stop, so that a processor destroyed by then is included. The line below prints both
  // as 0 or 1, not as totals.
  const mav_testing::Audio3aTestCounts counts =
      mav_testing::GetAudio3aTestCounts();
  printf(
      "capture_frames=%d observer_frames=%d render_blocks=%d "
      "far_end_frames=%d 3a_created=%d 3a_destroyed=%d\n",
      capture_frames, observer->frames, render_blocks,
      stats.far_end_frames.load(), counts.created > 0 ? 1 : 0,
      counts.destroyed > 0 ? 1 : 0);
  if (sink)
    sink->Print();
  return 0;
}

}  // namespace kora_probe
