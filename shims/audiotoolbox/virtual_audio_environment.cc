/*
 * Turns three settings strings into virtual hardware state: a tone or WAV recording as the source,
 * a WAV file as the sink, and a text file that logs clock starts. The apply functions parse a
 * value and open or load its file before they touch the state, so a bad value costs one line on
 * stderr and leaves the state as it was. The sink writes a provisional header first, appends
 * samples behind it and rewrites the header as the data grows. Both output files are held by
 * shared pointers and close with their last owner.
 */
#include "shims/audiotoolbox/virtual_audio_environment.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <utility>

#include "shims/audiotoolbox/virtual_audio_hardware_internal.h"

namespace zy_shim {
namespace internal {

const char kVirtualAudioInputVariable[] = "ZY_VIRTUAL_AUDIO_INPUT";
const char kVirtualAudioOutputVariable[] = "ZY_VIRTUAL_AUDIO_OUTPUT";
const char kVirtualAudioClockVariable[] = "ZY_VIRTUAL_AUDIO_CLOCK";

namespace {

// The RIFF header takes 12 bytes, the format chunk 8 + 16 and the data chunk's own header 8.
constexpr size_t kHeaderBytes = 44;
// A WAV file's sizes are 32-bit; the data stops growing short of that.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu - kHeaderBytes;

// Built byte by byte, so neither host byte order nor alignment matters: 80 BB 00 00 gives 0xBB80,
// which is 48000. The caller must have checked that four bytes are there.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Appends to `bytes`, which may hold part of the file when this returns false.
bool ReadFile(const std::string& path,
              std::vector<uint8_t>* bytes,
              std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  uint8_t chunk[1 << 14];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error, so the stream is asked which it was, and
  // before fclose makes it unusable.
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed)
    *error = "cannot read";
  return !failed;
}

void Warn(const char* variable, const char* value, const std::string& why) {
  fprintf(stderr, "virtual audio: %s=%s ignored: %s\n", variable, value,
          why.c_str());
}

}  // namespace

bool ParseInputSetting(const std::string& text, InputSetting* out) {
  // rfind from position 0 matches only a prefix. The size test refuses "wav:" with nothing after
  // it.
  if (text.rfind("wav:", 0) == 0 && text.size() > 4) {
    out->kind = InputSetting::Kind::kWav;
    out->path = text.substr(4);
    return true;
  }
  if (text.rfind("tone:", 0) == 0 && text.size() > 5) {
    char* end = nullptr;
    errno = 0;
    // The whole rest must be a number: "tone:440Hz" leaves `end` on the H and is refused,
    // "tone:1e999" sets errno and "tone:nan" is not finite. 24000 is half of 48 kHz, above which a
    // tone cannot be represented at that rate.
    const double hz = strtod(text.c_str() + 5, &end);
    if (errno || *end != '\0' || !std::isfinite(hz) || hz <= 0 || hz >= 24000)
      return false;
    out->kind = InputSetting::Kind::kTone;
    out->hz = hz;
    return true;
  }
  return false;
}

// `path` is written only on success.
bool ParseOutputSetting(const std::string& text, std::string* path) {
  if (text.rfind("wav:", 0) != 0 || text.size() <= 4)
    return false;
  *path = text.substr(4);
  return true;
}

bool ParseClockSetting(const std::string& text, std::string* path) {
  if (text.rfind("file:", 0) != 0 || text.size() <= 5)
    return false;
  *path = text.substr(5);
  return true;
}

std::shared_ptr<ClockStartFile> ClockStartFile::Create(const std::string& path,
                                                       std::string* error) {
  // Opening for writing empties a file left by an earlier run.
  FILE* file = fopen(path.c_str(), "w");
  if (!file) {
    *error = std::string("cannot create: ") + strerror(errno);
    return nullptr;
  }
  // The constructor is private, so make_shared could not reach it.
  return std::shared_ptr<ClockStartFile>(new ClockStartFile(file));
}

ClockStartFile::ClockStartFile(FILE* file) : file_(file) {}

ClockStartFile::~ClockStartFile() {
  fclose(file_);
}

// The lock keeps lines from different threads whole, and the flush lets another process read a
// start while this one still runs.
void ClockStartFile::Append(int64_t clock_start_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  fprintf(file_, "clock_start_ns=%lld\n",
          static_cast<long long>(clock_start_ns));
  fflush(file_);
}

// Walks the chunks in file order, skips unknown ones and returns at the first data chunk. `rate`
// and `channels` may already be set when it returns false, so they count only on success. An empty
// data chunk succeeds with no samples.
bool ReadPcmWav(const std::string& path,
                std::vector<int16_t>* samples,
                int* rate,
                int* channels,
                std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, error))
    return false;
  if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 ||
      memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    const uint64_t size = Le32(chunk + 4);
    const size_t body = at + 8;
    // Cannot wrap below zero, since the loop condition guarantees the 8 header bytes.
    const size_t left = bytes.size() - body;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      // Checks both the declared size and the bytes present, because the fields up to offset 15
      // are read next.
      if (size < 16 || left < 16) {
        *error = "short format chunk";
        return false;
      }
      const uint8_t* f = bytes.data() + body;
      const uint16_t tag = Le16(f);
      // 0xFFFE: the extensible form, PCM when its sub-format says so.
      const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && left >= 40 &&
                                    Le16(f + 24) == 1);
      if (!pcm || Le16(f + 14) != 16) {
        *error = "not 16-bit PCM";
        return false;
      }
      *channels = Le16(f + 2);
      *rate = static_cast<int>(Le32(f + 4));
      // At least one channel also keeps the frame size below from being a zero divisor. A rate too
      // large for int turns negative in the cast and is refused here.
      if (*channels < 1 || *channels > 8 || *rate < 1000 || *rate > 384000) {
        *error = "bad rate or channel count";
        return false;
      }
      have_format = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!have_format) {
        *error = "data before the format";
        return false;
      }
      // Takes the shorter of declared and present, then whole frames only: 10 bytes of stereo give
      // 2 frames, 4 samples, and the last 2 bytes are dropped.
      const size_t usable = static_cast<size_t>(size < left ? size : left);
      const size_t frame_bytes = 2 * static_cast<size_t>(*channels);
      const size_t count = usable / frame_bytes * (*channels);
      samples->resize(count);
      for (size_t i = 0; i < count; ++i)
        (*samples)[i] = static_cast<int16_t>(Le16(bytes.data() + body + 2 * i));
      return true;
    }
    // Chunks are padded to an even size.
    const uint64_t next = body + size + (size & 1);
    if (next > bytes.size())
      break;
    at = static_cast<size_t>(next);
  }
  *error = have_format ? "no data chunk" : "no format chunk";
  return false;
}

// static
std::shared_ptr<WavFileSink> WavFileSink::Create(const std::string& path,
                                                 std::string* error) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::string("cannot create: ") + strerror(errno);
    return nullptr;
  }
  std::shared_ptr<WavFileSink> sink(new WavFileSink(file));
  {
    std::lock_guard<std::mutex> lock(sink->mutex_);
    // Written at once, so the file is a valid, empty WAV even if no period ever arrives.
    sink->WriteHeaderLocked();
  }
  return sink;
}

WavFileSink::WavFileSink(FILE* file) : file_(file) {}

WavFileSink::~WavFileSink() {
  Complete();
  fclose(file_);
}

void WavFileSink::Append(const int16_t* samples,
                         size_t frames,
                         int channels,
                         int rate) {
  // Also keeps zero out of the division by `rate` and the remainder by `channels` below.
  if (frames == 0 || channels <= 0 || rate <= 0)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The first period accepted fixes the file's format for good.
  if (rate_ == 0) {
    rate_ = rate;
    channels_ = channels;
  }
  const int16_t* out = samples;
  size_t out_frames = frames;
  if (rate != rate_ || channels != channels_) {
    // With a 48 kHz file, 320 frames at 16 kHz become 960. The products are 64-bit so that they
    // cannot overflow a 32-bit size_t.
    out_frames = static_cast<size_t>(static_cast<uint64_t>(frames) * rate_ /
                                     static_cast<uint64_t>(rate));
    converted_.resize(out_frames * channels_);
    for (size_t f = 0; f < out_frames; ++f) {
      // Rounds down, so `from` stays below `frames`: output frame 959 reads input frame 319.
      // Channels wrap around: mono fills both stereo channels, and stereo to mono keeps the first.
      const size_t from = static_cast<size_t>(static_cast<uint64_t>(f) * rate /
                                              static_cast<uint64_t>(rate_));
      for (int c = 0; c < channels_; ++c)
        converted_[f * channels_ + c] = samples[from * channels + c % channels];
    }
    out = converted_.data();
  }
  const uint64_t bytes = uint64_t{out_frames} * channels_ * sizeof(int16_t);
  // A period that would pass the limit is dropped whole, so no frame is cut in two.
  if (data_bytes_ + bytes > kMaxDataBytes)
    return;
  // The file is little-endian, as is every host this stands in on.
  if (fwrite(out, 1, bytes, file_) == bytes)
    data_bytes_ += bytes;
}

// May be called repeatedly, with more periods appended in between.
void WavFileSink::Complete() {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteHeaderLocked();
}

// The caller holds mutex_.
void WavFileSink::WriteHeaderLocked() {
  // Before the first period the format is not known yet: 48 kHz mono.
  const int rate = rate_ ? rate_ : 48000;
  const int channels = channels_ ? channels_ : 1;
  uint8_t h[kHeaderBytes];
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the data. 1920 bytes of
  // samples give 1956.
  Put32(h + 4, static_cast<uint32_t>(36 + data_bytes_));
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, static_cast<uint16_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate * channels * 2));
  Put16(h + 32, static_cast<uint16_t>(channels * 2));
  Put16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<uint32_t>(data_bytes_));
  const long end = static_cast<long>(kHeaderBytes + data_bytes_);
  // The header is overwritten in place, then the position goes back behind the samples. Without
  // that the next Append would write over the start of the recording.
  if (fseek(file_, 0, SEEK_SET) == 0) {
    fwrite(h, 1, sizeof(h), file_);
    fseek(file_, end, SEEK_SET);
  }
  fflush(file_);
}

// The input is loaded into memory before the output file is created, so naming one path for both
// does not empty the recording before it is read.
void ApplyEnvironment(VirtualAudioHardware::State* state,
                      const char* input,
                      const char* output) {
  if (input) {
    InputSetting setting;
    if (!ParseInputSetting(input, &setting)) {
      Warn(kVirtualAudioInputVariable, input, "not wav:PATH or tone:HZ");
    } else if (setting.kind == InputSetting::Kind::kTone) {
      // Starts from a fresh source, so nothing of an earlier kind is left in the other fields.
      state->source = InputSource();
      state->source.kind = InputSource::Kind::kTone;
      state->source.hz = setting.hz;
      state->source.dbfs = -6;
    } else {
      std::vector<int16_t> samples;
      int rate = 0, channels = 0;
      std::string error;
      if (!ReadPcmWav(setting.path, &samples, &rate, &channels, &error)) {
        Warn(kVirtualAudioInputVariable, input, error);
      } else {
        state->source = InputSource();
        state->source.kind = InputSource::Kind::kWav;
        // Moved into a shared constant vector, so holders of the source can share the samples
        // without copying or changing them.
        state->source.wav =
            std::make_shared<const std::vector<int16_t>>(std::move(samples));
        state->source.wav_rate = rate;
        state->source.wav_channels = channels;
      }
    }
  }
  if (output) {
    std::string path, error;
    std::shared_ptr<WavFileSink> file;
    if (!ParseOutputSetting(output, &path)) {
      Warn(kVirtualAudioOutputVariable, output, "not wav:PATH");
    } else if (!(file = WavFileSink::Create(path, &error))) {
      Warn(kVirtualAudioOutputVariable, output, error);
    } else {
      state->sink = OutputSink();
      state->sink.kind = OutputSink::Kind::kWav;
      // Kept beside the receiver, which is a plain function and offers no way to ask for the
      // header to be completed.
      state->sink.file = file;
      // Captures the shared pointer by value, so a copy of the receiver keeps the file open while
      // it may still be called.
      state->sink.receiver = [file](const int16_t* samples, size_t frames,
                                    int channels, int rate) {
        file->Append(samples, frames, channels, rate);
      };
    }
  }
}

// An unset variable leaves `clock_starts` alone, without a warning.
void ApplyClockEnvironment(VirtualAudioHardware::State* state,
                           const char* clock) {
  if (!clock)
    return;
  std::string path, error;
  std::shared_ptr<ClockStartFile> file;
  if (!ParseClockSetting(clock, &path)) {
    Warn(kVirtualAudioClockVariable, clock, "not file:PATH");
  } else if (!(file = ClockStartFile::Create(path, &error))) {
    Warn(kVirtualAudioClockVariable, clock, error);
  } else {
    state->clock_starts = file;
  }
}

}  // namespace internal
}  // namespace zy_shim
