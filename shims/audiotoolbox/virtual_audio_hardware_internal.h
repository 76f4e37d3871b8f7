// The state shared by the AudioUnit calls and the virtual hardware's
// controls. Internal to shims/audiotoolbox/.
#ifndef SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_INTERNAL_H_
#define SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_INTERNAL_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shims/audiotoolbox/audio_unit.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"

namespace zy_shim {

namespace internal {

class WavFileSink;
class ClockStartFile;

struct AudioComponentEntry {
  AudioComponentDescription description;
};

struct InputSource {
  enum class Kind { kSilence, kWav, kTone, kLoopback } kind = Kind::kSilence;
  std::shared_ptr<const std::vector<int16_t>> wav;
  int wav_rate = 0;
  int wav_channels = 0;
  double hz = 0;
  double dbfs = 0;
};

struct OutputSink {
  enum class Kind { kNull, kWav, kRing } kind = Kind::kNull;
  VirtualAudioHardware::PcmReceiver receiver;
  // The file the receiver writes, when the card itself writes one (its
  // header is completed at each stop).
  std::shared_ptr<WavFileSink> file;
};

// The faults a unit takes with it when it starts.
struct RenderFault {
  int64_t at_ns = 0;
  int periods = 0;
  OSStatus status = 0;
};

struct ClockFaults {
  // In time order of setting; each consumed in turn.
  std::vector<RenderFault> renders;
  size_t next_render = 0;
  int64_t stall_at_ns = 0;
  int64_t stall_ns = 0;
  int64_t format_at_ns = -1;
};

// One side's stream: frames per period and its buffer.
struct Stream {
  int rate = 0;
  int channels = 0;
  UInt32 frames = 0;
  std::vector<int16_t> buffer;
};

// What a started unit's clock thread owns (nobody else touches it while the
// clock runs).
struct ClockRun {
  VirtualAudioHardware::ClockMode mode = VirtualAudioHardware::ClockMode::kFast;
  int64_t period_ns = 0;
  InputSource source;
  OutputSink sink;
  ClockFaults faults;
  std::shared_ptr<ClockStartFile> clock_starts;
  AURenderCallbackStruct input_callback{};
  AURenderCallbackStruct render_callback{};
  bool input_enabled = false;
  bool output_enabled = false;
  Stream in;
  Stream out;
  // The previous period's output, for the loopback source.
  std::vector<int16_t> last_output;
  bool has_last_output = false;
  int64_t now_ns = 0;
  double tone_phase = 0;
  double wav_position = 0;
};

struct FormatKey {
  AudioUnitScope scope;
  AudioUnitElement element;
};

struct AudioUnitInstance {
  OSType subtype = 0;

  // Guards the configuration below (the clock reads its own copy).
  std::mutex mutex;
  bool initialized = false;
  bool started = false;
  UInt32 enable_input = 0;
  UInt32 enable_output = 1;
  AURenderCallbackStruct render_callback{};
  AURenderCallbackStruct input_callback{};
  bool has_capture_format = false;  // output scope, element 1
  bool has_play_format = false;     // input scope, element 0
  AudioStreamBasicDescription capture_format{};
  AudioStreamBasicDescription play_format{};
  std::vector<FormatKey> format_order;
  std::vector<VirtualAudioHardware::PropertySet> property_sets;
  struct Listener {
    AudioUnitPropertyID id;
    AudioUnitPropertyListenerProc proc;
    void* user_data;
  };
  std::vector<Listener> listeners;

  // The clock. `stop` and `budget` are guarded by `clock_mutex`.
  std::thread clock;
  std::thread::id clock_thread_id;
  std::mutex clock_mutex;
  std::condition_variable clock_cv;
  bool stop = false;
  bool clock_done = false;
  int64_t budget = 0;
  int64_t step_target = 0;
  std::atomic<int64_t> periods{0};
  std::atomic<int64_t> now_ns{0};
  std::atomic<int64_t> render_failures{0};
  std::atomic<int64_t> clock_start_ns{0};
  ClockRun run;
  // Threads in Step or WaitForPeriods holding this unit (guarded by the
  // hardware's mutex); disposing waits until none is left.
  int steppers = 0;
};

}  // namespace internal

struct VirtualAudioHardware::State {
  mutable std::mutex mutex;
  internal::InputSource source;
  internal::OutputSink sink;
  ClockMode mode = ClockMode::kRealTime;
  SleepFunction sleep;
  std::atomic<int64_t> slept_us{0};
  int init_failures = 0;
  OSStatus init_status = 0;
  OSStatus new_status = 0;
  OSStatus start_status = 0;
  internal::ClockFaults faults;
  // Units whose clock runs, the last started last.
  std::vector<internal::AudioUnitInstance*> running;
  // Every unit made and not yet disposed.
  std::vector<internal::AudioUnitInstance*> units;
  // Signalled (with `mutex`) when a unit's stepper count drops.
  std::condition_variable stepper_cv;

  // The ring sink, with its own lock (read by tests while the clock writes).
  std::mutex ring_mutex;
  std::vector<int16_t> ring;
  size_t ring_head = 0;
  size_t ring_size = 0;

  // WaitForPeriods sleeps on this; the clock wakes it only with a waiter.
  std::mutex wait_mutex;
  std::condition_variable wait_cv;
  std::atomic<int> waiters{0};
  internal::AudioUnitInstance* last_started = nullptr;
  // Where each clock start is written (ZY_VIRTUAL_AUDIO_CLOCK), or null.
  std::shared_ptr<internal::ClockStartFile> clock_starts;
};

namespace internal {

VirtualAudioHardware::State& HardwareState();

// Starts and ends a unit's clock thread (unit mutex not held).
void StartClock(AudioUnitInstance* unit);
void StopClock(AudioUnitInstance* unit);
// AudioUnitRender's work: reads the input source (clock thread).
OSStatus RenderInput(AudioUnitInstance* unit,
                     UInt32 frames,
                     AudioBufferList* list);

}  // namespace internal

}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_VIRTUAL_AUDIO_HARDWARE_INTERNAL_H_
