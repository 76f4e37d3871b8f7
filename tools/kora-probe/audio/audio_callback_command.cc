// audio-callback --format RATE,CH,SAMPLES,ro|rw IN.wav OUT.wav: runs IN in
// 20 ms blocks through the capture-processed callback holder with one
// callback asking for that format (0 fields: as the source has it). OUT
// gets the delivered blocks, or with rw the frames as written back. Prints
// "accepted=0|1 blocks=N block_bytes=B".
//
// With --mixed PLAYOUT.wav, IN is the capture side and PLAYOUT the playout
// side of the mixed callback holder, written block by block in turn; OUT
// gets the delivered blocks. Prints "delivered=N paired=N".
#include <stdio.h>

#include <algorithm>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "common_audio/data_callback/audio_data_callbacks_holder.h"
#include "common_audio/data_callback/audio_mixed_all_data_callbacks_holder.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioFrame;

bool ParseFormat(const std::string& text,
                 mavel::audio::DataCallbackFormat* format) {
  const std::vector<std::string> parts = mav_base::SplitString(
      text, ",", mav_base::TRIM_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.size() != 4 || (parts[3] != "ro" && parts[3] != "rw"))
    return false;
  int rate = 0;
  int channels = 0;
  int samples = 0;
  if (!mav_base::StringToInt(parts[0], &rate) ||
      !mav_base::StringToInt(parts[1], &channels) ||
      !mav_base::StringToInt(parts[2], &samples)) {
    return false;
  }
  format->sample_rate = rate;
  format->channels = channels;
  format->num_samples = samples;
  format->read_only = parts[3] == "ro";
  return true;
}

// Block `index` of 20 ms of `wav` into `frame`; false past its end.
bool FillBlock(const WavData& wav, size_t index, AudioFrame* frame) {
  const size_t block = std::max<size_t>(1, wav.sample_rate * 20 / 1000);
  const size_t start = index * block;
  if (start >= wav.frames())
    return false;
  const size_t n = std::min(block, wav.frames() - start);
  frame->SetSampleRate(wav.sample_rate);
  frame->SetChannels(wav.channels);
  frame->SetData(reinterpret_cast<const uint8_t*>(wav.samples.data() +
                                                  start * wav.channels),
                 n * wav.channels * 2);
  return true;
}

void Append(const AudioFrame& frame, WavData* out) {
  if (out->samples.empty()) {
    out->sample_rate = frame.GetSampleRate();
    out->channels = frame.GetChannels();
  }
  const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
  out->samples.insert(out->samples.end(), pcm, pcm + frame.GetSize() / 2);
}

// Keeps every block it is handed.
class Collector : public mavel::audio::AudioCaptureProcessedDataCallback,
                  public mavel::audio::AudioMixedAllDataCallback {
 public:
  void OnCaptureProcessedData(AudioFrame* frame) override { Keep(*frame); }
  void OnMixedAllData(AudioFrame* frame) override { Keep(*frame); }

  WavData wav;
  int blocks = 0;
  size_t block_bytes = 0;

 private:
  void Keep(const AudioFrame& frame) {
    ++blocks;
    block_bytes = frame.GetSize();
    Append(frame, &wav);
  }
};

bool Load(const std::string& path, WavData* wav) {
  std::string error;
  if (ReadWav(path, wav, &error))
    return true;
  fprintf(stderr, "kora-probe audio-callback: %s: %s\n", path.c_str(),
          error.c_str());
  return false;
}

bool Save(const std::string& path, WavData wav, const WavData& like) {
  if (wav.channels <= 0) {
    // Nothing delivered: an empty file of the input's format.
    wav.sample_rate = like.sample_rate;
    wav.channels = like.channels;
  }
  std::string error;
  if (WriteWav(path, wav, &error))
    return true;
  fprintf(stderr, "kora-probe audio-callback: %s: %s\n", path.c_str(),
          error.c_str());
  return false;
}

}  // namespace

int RunAudioCallback(const std::vector<std::string>& args) {
  mavel::audio::DataCallbackFormat format;
  bool have_format = false;
  std::string playout_path;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size()) {
      if (!ParseFormat(args[++i], &format))
        return UsageError("audio-callback");
      have_format = true;
    } else if (args[i] == "--mixed" && i + 1 < args.size()) {
      playout_path = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2 || (!have_format && playout_path.empty()))
    return UsageError("audio-callback");

  WavData in;
  if (!Load(files[0], &in))
    return 1;
  Collector collector;
  AudioFrame frame;

  if (!playout_path.empty()) {
    WavData playout;
    if (!Load(playout_path, &playout))
      return 1;
    mavel::audio::AudioMixedAllDataCallbacksHolder holder;
    if (have_format && !holder.SetCallbackFormat(format))
      fprintf(stderr, "kora-probe audio-callback: format refused\n");
    holder.AddCallback(&collector);
    for (size_t i = 0;; ++i) {
      bool any = false;
      if (FillBlock(in, i, &frame)) {
        holder.WriteCaptureData(&frame);
        any = true;
      }
      if (FillBlock(playout, i, &frame)) {
        holder.WritePlayoutData(&frame);
        any = true;
      }
      if (!any)
        break;
    }
    holder.RemoveCallback(&collector);
    if (!Save(files[1], collector.wav, in))
      return 1;
    printf("delivered=%d paired=%lld\n", collector.blocks,
           static_cast<long long>(holder.paired_blocks()));
    return 0;
  }

  mavel::audio::AudioCaptureProcessedDataCallbacksHolder holder;
  const bool accepted = holder.SetCallbackFormat(format);
  holder.AddCallback(&collector);
  WavData written_back;
  for (size_t i = 0; FillBlock(in, i, &frame); ++i) {
    holder.ForwardAudioFrameToProcess(&frame);
    Append(frame, &written_back);
  }
  holder.RemoveCallback(&collector);
  const bool writable = accepted && !format.read_only;
  if (!Save(files[1], writable ? written_back : collector.wav, in))
    return 1;
  printf("accepted=%d blocks=%d block_bytes=%zu\n", accepted ? 1 : 0,
         collector.blocks, collector.block_bytes);
  return 0;
}

}  // namespace kora_probe
