// The virtual sound card's start-up settings from the process environment,
// as a machine's own sound card is chosen outside the app:
//   ZY_VIRTUAL_AUDIO_INPUT  = wav:PATH (16-bit PCM, played once, then
//                             silence) | tone:HZ (-6 dBFS)
//   ZY_VIRTUAL_AUDIO_OUTPUT = wav:PATH (16-bit PCM the card writes; its
//                             header is brought up to date at each stop)
//   ZY_VIRTUAL_AUDIO_CLOCK  = file:PATH (one line "clock_start_ns=N" each
//                             time a unit's clock starts: N on the
//                             monotonic clock, so that recordings of
//                             several processes share one time line)
// Read once, when the hardware state is first made; a bad value is ignored
// with one line on stderr. Internal to shims/audiotoolbox/.
#ifndef SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_ENVIRONMENT_H_
#define SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_ENVIRONMENT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shims/audiotoolbox/virtual_audio_hardware.h"

namespace zy_shim {
namespace internal {

extern const char kVirtualAudioInputVariable[];
extern const char kVirtualAudioOutputVariable[];
extern const char kVirtualAudioClockVariable[];

struct InputSetting {
  enum class Kind { kWav, kTone } kind = Kind::kTone;
  std::string path;
  double hz = 0;
};

// "wav:PATH" or "tone:HZ" (0 < HZ < 24000); false for anything else.
bool ParseInputSetting(const std::string& text, InputSetting* out);
// "wav:PATH"; false for anything else.
bool ParseOutputSetting(const std::string& text, std::string* path);

// A 16-bit PCM WAV file's samples (interleaved), rate and channels; false
// with a reason for a file that is not one. A data chunk longer than the
// file (a recording cut short) gives the samples that are there.
bool ReadPcmWav(const std::string& path,
                std::vector<int16_t>* samples,
                int* rate,
                int* channels,
                std::string* error);

// A 16-bit PCM WAV file being written: the format of the first period it
// gets, later periods of another format converted to it (nearest sample).
// Thread-safe.
class WavFileSink {
 public:
  // Null (with the reason) when the file cannot be made.
  static std::shared_ptr<WavFileSink> Create(const std::string& path,
                                             std::string* error);
  ~WavFileSink();

  void Append(const int16_t* samples, size_t frames, int channels, int rate);
  // Writes the header for what was appended so far and flushes.
  void Complete();

 private:
  explicit WavFileSink(FILE* file);
  void WriteHeaderLocked();

  std::mutex mutex_;
  FILE* file_;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t data_bytes_ = 0;
  std::vector<int16_t> converted_;
};

// "file:PATH"; false for anything else.
bool ParseClockSetting(const std::string& text, std::string* path);

// The file of clock starts, made anew when the setting is read.
// Thread-safe.
class ClockStartFile {
 public:
  // Null (with the reason) when the file cannot be made.
  static std::shared_ptr<ClockStartFile> Create(const std::string& path,
                                                std::string* error);
  ~ClockStartFile();

  // One line, flushed at once.
  void Append(int64_t clock_start_ns);

 private:
  explicit ClockStartFile(FILE* file);

  std::mutex mutex_;
  FILE* file_;
};

// Applies the two settings (null = unset) to `state`'s source and sink.
void ApplyEnvironment(VirtualAudioHardware::State* state,
                      const char* input,
                      const char* output);
// Applies the clock setting (null = unset) to `state`.
void ApplyClockEnvironment(VirtualAudioHardware::State* state,
                           const char* clock);

}  // namespace internal
}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_ENVIRONMENT_H_
