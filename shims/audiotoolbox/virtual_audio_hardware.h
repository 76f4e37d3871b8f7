// The sound card behind the AudioUnit stand-in (audio_unit.h), Linux only:
// what a started unit captures from and plays into, how its clock runs and
// the faults a test makes it show.
//
// One clock thread per started unit. Each period it runs the unit's input
// callback (whose AudioUnitRender reads the input source) and then its
// render callback (whose output goes to the sink). The period and the
// hardware rate are the session's preferred I/O buffer duration and sample
// rate (AVAudioSession stand-in; 20 ms and 48000 Hz unless set); the
// callbacks get frames in the unit's stream format (its rate × the period),
// the source being converted to that format.
//
// Clock modes: real time sleeps to absolute deadlines (start + n periods,
// so lateness never adds up); fast runs periods back to back on virtual
// time; stepped runs periods only when a test calls Step. Fault times are
// times of the unit's clock since its start.
//
// Settings (source, sink, mode, faults) are read when a unit starts;
// changing them affects the next start, except Step and ReadOutput. Every
// call is thread-safe; none of them may be made from a unit's callback
// except the ring's ReadOutput.
#ifndef SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_H_
#define SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shims/audiotoolbox/audio_unit.h"

namespace zy_shim {

class VirtualAudioHardware {
 public:
  enum class ClockMode { kRealTime, kFast, kStepped };

  // A WAV sink's receiver: the samples of one period, interleaved, in the
  // unit's stream format. Called on the clock thread.
  using PcmReceiver = std::function<
      void(const int16_t* samples, size_t frames, int channels, int rate)>;
  // The pause of the engine's usleep calls.
  using SleepFunction = std::function<void(int64_t microseconds)>;

  // A property change announced to a unit's listeners.
  struct PropertySet {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    UInt32 value;  // the flag of 2003, else 0
  };

  static VirtualAudioHardware* Get();

  // Everything back to its start: silence in, null out, real time, no
  // faults, the host's sleep.
  void Reset();

  // Input sources. A WAV source plays the given samples (read from a file by
  // the caller) once, then silence. A tone is a sine of `hz` at `dbfs`
  // (0 = full scale). Loopback captures what the unit played one period
  // earlier.
  void SetInputWav(std::vector<int16_t> samples, int rate, int channels);
  void SetInputTone(double hz, double dbfs);
  void SetInputSilence();
  void SetInputLoopback();

  // Output sinks: a receiver (the WAV writer), nothing, or a ring of
  // `capacity_samples` that tests read (the oldest samples give way).
  void SetOutputWav(PcmReceiver receiver);
  // Where each clock start is written, as ZY_VIRTUAL_AUDIO_CLOCK's "file:"
  // does (made anew); false when it cannot be made.
  bool SetClockStartFile(const std::string& path);
  void SetOutputNull();
  void SetOutputRing(size_t capacity_samples);
  // Takes up to `max_samples` played samples, oldest first; returns how many.
  size_t ReadOutput(int16_t* out, size_t max_samples);

  void SetClockMode(ClockMode mode);
  ClockMode clock_mode() const;
  // Stepped mode: runs `periods` periods on every started unit and returns
  // when they are done (or the unit stopped).
  void Step(int periods);
  // Periods the last started unit has run (callbacks made or stalled).
  int64_t periods() const;
  // The last started unit's clock: microseconds since its start at the
  // period now running (virtual time in fast and stepped modes).
  int64_t now_us() const;
  // AudioUnitRender calls of the last started unit that a fault failed.
  int64_t render_failures() const;
  // CLOCK_MONOTONIC nanoseconds at which the last started unit's clock
  // began; in real time period n (from 0) is due one period after
  // start + n periods.
  int64_t clock_start_ns() const;
  // Units made and not yet disposed.
  int live_units() const;
  // Blocks until the last started unit has run `periods` periods or stopped.
  void WaitForPeriods(int64_t periods);

  // usleep's pause. Unless set: the host's sleep in real time mode; in the
  // other modes no wait (the time is only added up in slept_us()).
  void SetSleep(SleepFunction sleep);
  void Sleep(int64_t microseconds);
  int64_t slept_us() const;

  // Fault hooks, each consumed as it fires.
  // The next `times` AudioUnitInitialize calls fail with `status`.
  void FailInitialize(int times, OSStatus status);
  // The next AudioComponentInstanceNew fails with `status`.
  void FailInstanceNew(OSStatus status);
  // The next AudioOutputUnitStart fails with `status`.
  void FailStart(OSStatus status);
  // AudioUnitRender answers `status` for `periods` periods from `at_ms`
  // (several such windows run one after the other).
  void FailRender(int64_t at_ms, int periods, OSStatus status);
  // No callbacks for `ms` from `at_ms` (the periods are lost).
  void Stall(int64_t at_ms, int64_t ms);
  // At `at_ms` the stream format changes: the unit's property 8 listeners
  // hear of each format that was set, in the order of setting.
  void ChangeStreamFormat(int64_t at_ms);

  // The properties set on `unit` so far, in order (for tests).
  std::vector<PropertySet> PropertySets(AudioUnit unit) const;

  struct State;

 private:
  VirtualAudioHardware();
  ~VirtualAudioHardware() = delete;

  std::unique_ptr<State> state_;
};

}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_H_
