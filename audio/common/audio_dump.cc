#include "audio/common/audio_dump.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "mavel_base/dump/dump_writer.h"

namespace mavel {
namespace audio {

namespace {

// Made once, so that writers pass names without building strings.
const std::string* PointNames() {
  static const std::string* const names = new std::string[]{
      "audio_raw_capture",
      "audio_before_dsp_processed",
      "audio_dsp_processed",
      "audio_user_capture_processed",
      "audio_effects_processed",
      "audio_resampled_for_send",
      "audio_mixed_bgm",
      "audio_mixed_custom_track",
      "audio_mixed_loopback",
      "audio_user_send_stream_processed",
      "audio_loopback_raw_capture",
      "audio_loopback_resampled",
      "audio_loopback_dsp_processed",
      "audio_remote_tracks",
      "audio_user_playout_processed",
      "audio_ear_monitoring",
      "audio_dsp_command",
  };
  return names;
}

// The process's dump writer, reached only when something is written.
class DumpWriterSink : public AudioDump::Sink {
 public:
  void Write(const std::string& point,
             const std::string& suffix,
             const void* data,
             size_t length) override {
    DumpWriter::GetInstance()->Write(point, suffix, data, length);
  }
  void Restart(const std::string& point) override {
    DumpWriter::GetInstance()->Restart(point);
  }
};

// Writes `value` in decimal at `out`; returns the end.
char* AppendDecimal(char* out, int value) {
  int64_t v = value;
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0)
    *out++ = digits[--n];
  return out;
}

}  // namespace

const std::string& AudioDumpPointName(AudioDumpPoint point) {
  return PointNames()[static_cast<int>(point)];
}

std::string AudioDumpSuffix(int sample_rate, int channels) {
  // Made for every dumped block, enabled or not, on the audio threads: the
  // digits by hand (a formatted print costs more than the rest of a
  // disabled write), and short enough for the string's inline room.
  char text[32];
  char* end = AppendDecimal(text, sample_rate);
  *end++ = '-';
  end = AppendDecimal(end, channels);
  memcpy(end, ".pcm", 4);
  return std::string(text, static_cast<size_t>(end + 4 - text));
}

AudioDump* AudioDump::Get() {
  static AudioDump* const dump = new AudioDump();
  return dump;
}

AudioDump::AudioDump() = default;
AudioDump::~AudioDump() = default;

AudioDump::Sink* AudioDump::sink() {
  Sink* sink = test_sink_.load(std::memory_order_acquire);
  if (sink)
    return sink;
  static DumpWriterSink* const writer = new DumpWriterSink();
  return writer;
}

void AudioDump::Write(AudioDumpPoint point,
                      int sample_rate,
                      int channels,
                      const void* bytes,
                      size_t length) {
  if (!bytes || length == 0)
    return;
  sink()->Write(AudioDumpPointName(point),
                AudioDumpSuffix(sample_rate, channels), bytes, length);
}

void AudioDump::Write(AudioDumpPoint point, const AudioFrame* frame) {
  if (!frame)
    return;
  Write(point, frame->GetSampleRate(), frame->GetChannels(), frame->GetData(),
        frame->GetSize());
}

void AudioDump::Restart() {
  Sink* target = sink();
  for (int i = 0; i < kAudioDumpPointCount; ++i)
    target->Restart(PointNames()[i]);
}

AudioDump::Sink* AudioDump::SetSinkForTesting(Sink* sink) {
  return test_sink_.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace audio
}  // namespace mavel
