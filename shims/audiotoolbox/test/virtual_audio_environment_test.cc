/*
 * Checks how setting strings for the virtual audio hardware are parsed and turned into an input
 * source, an output sink and a clock log. The parsing and WAV reading tests call those functions
 * directly, and the settings are first applied to a local State. The last two tests then apply
 * them to the shared hardware state and drive a real unit, RampUnit, with the stepped clock.
 * Because that state is shared by the whole process, those tests reset the session and the
 * hardware both before and after their work. Files live in a TempDir that is removed when the test
 * ends.
 */
#include "shims/audiotoolbox/virtual_audio_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shims/audiotoolbox/audio_unit.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/audiotoolbox/virtual_audio_hardware_internal.h"
#include "shims/avfoundation/av_audio_session.h"

namespace zy_shim {
namespace internal {
namespace {

// A directory of its own, removed with its files.
class TempDir {
 public:
  // mkdtemp writes the final name over the X's in place, so the template must be a writable local
  // array and not a string literal.
  TempDir() {
    char name[] = "/tmp/virtual-audio-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  // rmdir removes only an empty directory, so the files go first. Names listed twice or never
  // created do no harm, as a failing unlink is ignored.
  ~TempDir() {
    for (const std::string& f : files_)
      unlink(f.c_str());
    rmdir(path_.c_str());
  }
  // Only records the name and returns the full path; the caller creates the file. A file made in
  // the directory without going through here would keep rmdir from removing it.
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// WAV numbers are little-endian, so the low byte goes first: 16 becomes 10 00 00 00 in hex.
void Add32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s->push_back(static_cast<char>(v >> (8 * i)));
}

void Add16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}

// A WAV file's bytes: format tag, bits, an odd-sized chunk before the data
// (padded, as the format asks) and the data chunk's stated size.
std::string WavBytes(uint16_t tag,
                     uint16_t bits,
                     int channels,
                     int rate,
                     const std::vector<int16_t>& samples,
                     uint32_t stated_data_bytes) {
  // The body starts at the form type because the RIFF size counts everything after the size field
  // itself.
  std::string body = "WAVE";
  body += "fmt ";
  Add32(&body, 16);
  Add16(&body, tag);
  Add16(&body, static_cast<uint16_t>(channels));
  Add32(&body, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 44100 Hz stereo at 16 bits gives 176400 and 4.
  Add32(&body, static_cast<uint32_t>(rate * channels * bits / 8));
  Add16(&body, static_cast<uint16_t>(channels * bits / 8));
  Add16(&body, bits);
  // The chunk states 3 bytes, and the zero after them is padding that the size leaves out. A
  // reader that skips only the stated 3 would look for the next chunk one byte early and miss the
  // data.
  body += "LIST";
  Add32(&body, 3);
  body += "abc";
  body.push_back('\0');
  body += "data";
  // Written as given, even where it disagrees with the samples that follow, so that a recording
  // cut short can be imitated.
  Add32(&body, stated_data_bytes);
  for (int16_t v : samples)
    Add16(&body, static_cast<uint16_t>(v));
  std::string file = "RIFF";
  Add32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Opening with "wb" empties an existing file, so a path can be reused from case to case. A failed
// ASSERT leaves only this helper, not the test that called it.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
  fclose(f);
}

TEST(VirtualAudioEnvironmentTest, ParsesTheSettings) {
  // For refused texts only the result is compared; kind, path and hz in those rows are fillers.
  // The refusals cover zero, negative, too high and non-numeric tones, trailing text after the
  // number, and a prefix with nothing behind it.
  struct Case {
    const char* text;
    bool ok;
    InputSetting::Kind kind;
    const char* path;
    double hz;
  } const kInputs[] = {
      {"wav:/tmp/a b.wav", true, InputSetting::Kind::kWav, "/tmp/a b.wav", 0},
      {"tone:660", true, InputSetting::Kind::kTone, "", 660},
      {"tone:440.5", true, InputSetting::Kind::kTone, "", 440.5},
      {"tone:0", false, InputSetting::Kind::kTone, "", 0},
      {"tone:-440", false, InputSetting::Kind::kTone, "", 0},
      {"tone:24000", false, InputSetting::Kind::kTone, "", 0},
      {"tone:nan", false, InputSetting::Kind::kTone, "", 0},
      {"tone:440Hz", false, InputSetting::Kind::kTone, "", 0},
      {"tone:", false, InputSetting::Kind::kTone, "", 0},
      {"wav:", false, InputSetting::Kind::kTone, "", 0},
      {"silence", false, InputSetting::Kind::kTone, "", 0},
      {"", false, InputSetting::Kind::kTone, "", 0},
  };
  for (const auto& c : kInputs) {
    SCOPED_TRACE(c.text);
    InputSetting s;
    ASSERT_EQ(c.ok, ParseInputSetting(c.text, &s));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.kind, s.kind);
    EXPECT_EQ(c.path, s.path);
    // Exact comparison works here because 660 and 440.5 are both representable in binary floating
    // point.
    EXPECT_EQ(c.hz, s.hz);
  }
  struct OutputCase {
    const char* text;
    const char* path;  // null: refused
  } const kOutputs[] = {
      {"wav:/tmp/out.wav", "/tmp/out.wav"},
      {"wav:", nullptr},
      {"tone:440", nullptr},
      {"/tmp/out.wav", nullptr},
  };
  for (const auto& c : kOutputs) {
    SCOPED_TRACE(c.text);
    std::string path;
    ASSERT_EQ(c.path != nullptr, ParseOutputSetting(c.text, &path));
    if (c.path) {
      EXPECT_EQ(c.path, path);
    }
  }
}

TEST(VirtualAudioEnvironmentTest, ReadsPcmWavFiles) {
  TempDir dir;
  // Three stereo frames, 12 bytes in all, with both ends of the 16-bit range so that a sign or
  // byte order mistake shows.
  const std::vector<int16_t> stereo = {1, -1, 300, -300, 32767, -32768};
  // The cut-short row states 1000 data bytes but holds 12, and the reader must return the 6
  // samples that are there. The header-only row keeps 30 bytes: 12 of RIFF header, 8 of chunk
  // header and 10 of the 16 format bytes, so it ends inside the format chunk.
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t samples;
  } const kCases[] = {
      {"stereo PCM after an odd chunk", WavBytes(1, 16, 2, 44100, stereo, 12),
       true, 6},
      {"a recording cut short", WavBytes(1, 16, 2, 44100, stereo, 1000), true,
       6},
      {"8-bit", WavBytes(1, 8, 1, 8000, stereo, 12), false, 0},
      {"float", WavBytes(3, 16, 1, 8000, stereo, 12), false, 0},
      {"no channels", WavBytes(1, 16, 0, 8000, stereo, 12), false, 0},
      {"not RIFF", "RIFX" + WavBytes(1, 16, 2, 44100, stereo, 12).substr(4),
       false, 0},
      {"header only", WavBytes(1, 16, 2, 44100, {}, 0).substr(0, 30), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("in.wav");
    WriteFile(path, c.bytes);
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
    std::string error;
    ASSERT_EQ(c.ok, ReadPcmWav(path, &samples, &rate, &channels, &error))
        << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // The accepted rows are all 44100 Hz stereo built from the same samples, so fixed expectations
    // serve them.
    EXPECT_EQ(44100, rate);
    EXPECT_EQ(2, channels);
    EXPECT_EQ(stereo, samples);
  }
  std::vector<int16_t> samples;
  int rate = 0, channels = 0;
  std::string error;
  EXPECT_FALSE(ReadPcmWav(dir.path() + "/missing.wav", &samples, &rate,
                          &channels, &error));
  EXPECT_NE(std::string::npos, error.find("cannot open"));
}

TEST(VirtualAudioEnvironmentTest, SettingsBecomeTheSourceAndSink) {
  TempDir dir;
  const std::string in = dir.File("in.wav");
  WriteFile(in, WavBytes(1, 16, 1, 16000, {5, 6, 7}, 6));
  const std::string out = dir.File("out.wav");
  // The row that uses files both ways has null settings, since its paths are known only at run
  // time; the loop puts them in. Bad or unusable settings must fall back to silence and the null
  // sink.
  struct Case {
    const char* name;
    const char* input;
    const char* output;
    InputSource::Kind source;
    OutputSink::Kind sink;
  } const kCases[] = {
      {"unset", nullptr, nullptr, InputSource::Kind::kSilence,
       OutputSink::Kind::kNull},
      {"tone", "tone:660", nullptr, InputSource::Kind::kTone,
       OutputSink::Kind::kNull},
      {"wav both ways", nullptr, nullptr, InputSource::Kind::kWav,
       OutputSink::Kind::kWav},
      {"bad values ignored", "tone:loud", "speaker",
       InputSource::Kind::kSilence, OutputSink::Kind::kNull},
      {"unreadable input, unwritable output", "wav:/nonexistent/in.wav",
       "wav:/nonexistent/out.wav", InputSource::Kind::kSilence,
       OutputSink::Kind::kNull},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh local State per row keeps the settings away from the shared hardware and from the
    // other rows.
    VirtualAudioHardware::State state;
    const std::string input = "wav:" + in, output = "wav:" + out;
    const bool wav = c.source == InputSource::Kind::kWav;
    ApplyEnvironment(&state, wav ? input.c_str() : c.input,
                     wav ? output.c_str() : c.output);
    EXPECT_EQ(c.source, state.source.kind);
    EXPECT_EQ(c.sink, state.sink.kind);
    if (c.source == InputSource::Kind::kTone) {
      // The setting names only the frequency; the level of -6 dBFS is supplied by the code that
      // applies it.
      EXPECT_EQ(660, state.source.hz);
      EXPECT_EQ(-6, state.source.dbfs);
    }
    if (wav) {
      ASSERT_NE(nullptr, state.source.wav);
      EXPECT_EQ((std::vector<int16_t>{5, 6, 7}), *state.source.wav);
      EXPECT_EQ(16000, state.source.wav_rate);
      EXPECT_EQ(1, state.source.wav_channels);
      EXPECT_NE(nullptr, state.sink.file);
      EXPECT_TRUE(state.sink.receiver);
    }
  }
}

// A playing unit whose render callback counts up from 1.
class RampUnit {
 public:
  explicit RampUnit(int rate) {
    // The callback and format are set before AudioUnitInitialize, and the unit is left stopped:
    // the tests start and stop it themselves.
    const AudioComponentDescription d = {kAudioUnitType_Output,
                                         kAudioUnitSubType_RemoteIO,
                                         kAudioUnitManufacturer_Apple, 0, 0};
    EXPECT_EQ(noErr, AudioComponentInstanceNew(
                         AudioComponentFindNext(nullptr, &d), &unit_));
    // Filled by position: after the flags come 2 bytes per packet, 1 frame per packet, 2 bytes per
    // frame, 1 channel and 16 bits.
    const AudioStreamBasicDescription f = {
        static_cast<double>(rate),
        kAudioFormatLinearPCM,
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
        2,
        1,
        2,
        1,
        16,
        0};
    // OnRender casts this pointer back, so the object must stay where it is for as long as the
    // unit can run.
    const AURenderCallbackStruct out = {&OnRender, this};
    EXPECT_EQ(noErr, AudioUnitSetProperty(
                         unit_, kAudioUnitProperty_SetRenderCallback,
                         kAudioUnitScope_Input, 0, &out, sizeof(out)));
    EXPECT_EQ(noErr,
              AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat,
                                   kAudioUnitScope_Input, 0, &f, sizeof(f)));
    EXPECT_EQ(noErr, AudioUnitInitialize(unit_));
  }
  ~RampUnit() { AudioComponentInstanceDispose(unit_); }
  AudioUnit unit() const { return unit_; }

 private:
  static OSStatus OnRender(void* ref,
                           AudioUnitRenderActionFlags*,
                           const AudioTimeStamp*,
                           UInt32,
                           UInt32,
                           AudioBufferList* data) {
    auto* self = static_cast<RampUnit*>(ref);
    int16_t* out = static_cast<int16_t*>(data->mBuffers[0].mData);
    // The length comes from the buffer's byte size: 640 bytes are 320 mono samples. The counter is
    // never set back, so the ramp runs on across a stop and restart, and a lost, repeated or
    // overwritten period breaks it.
    for (UInt32 i = 0; i < data->mBuffers[0].mDataByteSize / 2; ++i)
      out[i] = self->next_++;
    return noErr;
  }

  AudioUnit unit_ = nullptr;
  int16_t next_ = 1;
};

TEST(VirtualAudioEnvironmentTest, OutputFileIsCompleteAfterEachStop) {
  TempDir dir;
  const std::string out = dir.File("out.wav");
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  AVAudioSession::sharedInstance()->Reset();
  hw->Reset();
  ApplyEnvironment(&HardwareState(), nullptr, ("wav:" + out).c_str());
  hw->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
  {
    // The inner block disposes of the unit before the hardware is reset below.
    RampUnit unit(16000);
    // 20 ms periods of 320 frames: 3, then 2 more after a restart.
    for (int periods : {3, 2}) {
      ASSERT_EQ(noErr, AudioOutputUnitStart(unit.unit()));
      // The test decides how many periods run, so the sample counts are exact and do not depend on
      // timing.
      hw->Step(periods);
      ASSERT_EQ(noErr, AudioOutputUnitStop(unit.unit()));
      std::vector<int16_t> samples;
      int rate = 0, channels = 0;
      std::string error;
      // Read back while the sink is still in place, so this checks what the stop alone leaves on
      // disk, not what a later reset might complete.
      ASSERT_TRUE(ReadPcmWav(out, &samples, &rate, &channels, &error)) << error;
      EXPECT_EQ(16000, rate);
      EXPECT_EQ(1, channels);
      // The restart adds to the same recording: 3 * 320 = 960 samples after the first stop, then 5
      // * 320 = 1600 after the second.
      ASSERT_EQ(periods == 3 ? 960u : 1600u, samples.size());
      for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(i + 1), samples[i]) << i;
    }
  }
  hw->Reset();
  AVAudioSession::sharedInstance()->Reset();
}

// Each start of a unit's clock is written with its monotonic time, so that
// a recording can be placed on the time line of another process's.
TEST(VirtualAudioEnvironmentTest, ClockStartsGoToTheClockFile) {
  TempDir dir;
  const std::string path = dir.File("clock.txt");
  // Here "kept" means that a log is open afterwards; a wrong prefix or a path that cannot be
  // opened must leave clock_starts null.
  struct Case {
    const char* name;
    std::string setting;
    bool kept;
  } const kCases[] = {
      {"file", "file:" + path, true},
      {"not a file setting", "wav:" + path, false},
      {"unwritable", "file:/nonexistent/clock.txt", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VirtualAudioHardware::State state;
    ApplyClockEnvironment(&state, c.setting.c_str());
    EXPECT_EQ(c.kept, state.clock_starts != nullptr);
  }

  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  AVAudioSession::sharedInstance()->Reset();
  hw->Reset();
  ApplyClockEnvironment(&HardwareState(), ("file:" + path).c_str());
  hw->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
  std::vector<int64_t> starts;
  {
    RampUnit unit(16000);
    for (int run = 0; run < 2; ++run) {
      // Taken just before the start and on the same monotonic clock, this is a lower bound for the
      // recorded time. In nanoseconds, 5 s and 20 ns become 5000000020.
      timespec before;
      clock_gettime(CLOCK_MONOTONIC, &before);
      ASSERT_EQ(noErr, AudioOutputUnitStart(unit.unit()));
      hw->Step(1);
      ASSERT_EQ(noErr, AudioOutputUnitStop(unit.unit()));
      // Copied after each run, since both values are needed for the comparison with the file.
      starts.push_back(hw->clock_start_ns());
      EXPECT_GE(starts.back(),
                int64_t{before.tv_sec} * 1000000000 + before.tv_nsec);
    }
  }
  hw->Reset();
  AVAudioSession::sharedInstance()->Reset();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Comparing the whole text demands one line per start, in order, and nothing else. The table
  // above opened the same path without starting a clock, so it must not have left a line there.
  EXPECT_EQ("clock_start_ns=" + std::to_string(starts[0]) +
                "\nclock_start_ns=" + std::to_string(starts[1]) + "\n",
            text.str());
}

}  // namespace
}  // namespace internal
}  // namespace zy_shim
