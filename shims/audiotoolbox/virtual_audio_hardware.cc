#include "shims/audiotoolbox/virtual_audio_hardware.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "shims/audiotoolbox/virtual_audio_environment.h"
#include "shims/audiotoolbox/virtual_audio_hardware_internal.h"
#include "shims/avfoundation/av_audio_session.h"

namespace zy_shim {

namespace internal {

namespace {

constexpr int64_t kNsPerMs = 1000 * 1000;
constexpr int64_t kNsPerSecond = 1000 * kNsPerMs;
constexpr double kPi = 3.14159265358979323846;

int16_t Saturate(double v) {
  if (v > 32767.0)
    return 32767;
  if (v < -32768.0)
    return -32768;
  return static_cast<int16_t>(std::lrint(v));
}

// The source channel that feeds output channel `c` (`out_channels` of them)
// from `in_channels`; -1 = the average of all.
int SourceChannel(int c, int out_channels, int in_channels) {
  if (out_channels == 1 && in_channels > 1)
    return -1;
  return c % in_channels;
}

int16_t SampleAt(const int16_t* frame, int channel, int in_channels) {
  if (channel >= 0)
    return frame[channel];
  int sum = 0;
  for (int i = 0; i < in_channels; ++i)
    sum += frame[i];
  return static_cast<int16_t>(sum / in_channels);
}

void FillFromWav(ClockRun& run,
                 int16_t* dst,
                 UInt32 frames,
                 int channels,
                 int rate) {
  const std::vector<int16_t>& wav = *run.source.wav;
  const int wav_channels = run.source.wav_channels;
  const size_t wav_frames = wav.size() / wav_channels;
  const double step = static_cast<double>(run.source.wav_rate) / rate;
  for (UInt32 f = 0; f < frames; ++f) {
    const size_t i = static_cast<size_t>(run.wav_position);
    const double frac = run.wav_position - static_cast<double>(i);
    for (int c = 0; c < channels; ++c) {
      int16_t value = 0;
      if (i < wav_frames) {
        const int src = SourceChannel(c, channels, wav_channels);
        const double a = SampleAt(&wav[i * wav_channels], src, wav_channels);
        const double b =
            i + 1 < wav_frames
                ? SampleAt(&wav[(i + 1) * wav_channels], src, wav_channels)
                : a;
        value =
            frac == 0 ? static_cast<int16_t>(a) : Saturate(a + (b - a) * frac);
      }
      dst[f * channels + c] = value;
    }
    run.wav_position += step;
  }
}

void FillFromLoopback(ClockRun& run,
                      int16_t* dst,
                      UInt32 frames,
                      int channels) {
  if (!run.has_last_output || run.out.frames == 0) {
    std::memset(dst, 0, sizeof(int16_t) * frames * channels);
    return;
  }
  const int out_channels = run.out.channels;
  for (UInt32 f = 0; f < frames; ++f) {
    const size_t src_frame =
        static_cast<size_t>(f) * run.out.frames / std::max<UInt32>(frames, 1);
    for (int c = 0; c < channels; ++c) {
      dst[f * channels + c] =
          SampleAt(&run.last_output[src_frame * out_channels],
                   SourceChannel(c, channels, out_channels), out_channels);
    }
  }
}

void FillTone(ClockRun& run,
              int16_t* dst,
              UInt32 frames,
              int channels,
              int rate) {
  const double amplitude = 32767.0 * std::pow(10.0, run.source.dbfs / 20.0);
  const double step = 2 * kPi * run.source.hz / rate;
  for (UInt32 f = 0; f < frames; ++f) {
    const int16_t v = Saturate(amplitude * std::sin(run.tone_phase));
    for (int c = 0; c < channels; ++c)
      dst[f * channels + c] = v;
    run.tone_phase += step;
    if (run.tone_phase > 2 * kPi)
      run.tone_phase -= 2 * kPi;
  }
}

void PushToRing(VirtualAudioHardware::State& hw,
                const int16_t* samples,
                size_t count) {
  std::lock_guard<std::mutex> lock(hw.ring_mutex);
  const size_t capacity = hw.ring.size();
  if (capacity == 0)
    return;
  for (size_t i = 0; i < count; ++i) {
    hw.ring[(hw.ring_head + hw.ring_size) % capacity] = samples[i];
    if (hw.ring_size < capacity)
      ++hw.ring_size;
    else
      hw.ring_head = (hw.ring_head + 1) % capacity;
  }
}

void AddNs(timespec* t, int64_t ns) {
  int64_t total = t->tv_nsec + ns;
  t->tv_sec += total / kNsPerSecond;
  t->tv_nsec = total % kNsPerSecond;
}

void FireFormatListeners(AudioUnitInstance* unit) {
  std::vector<AudioUnitInstance::Listener> listeners;
  std::vector<FormatKey> formats;
  {
    std::lock_guard<std::mutex> lock(unit->mutex);
    listeners = unit->listeners;
    formats = unit->format_order;
  }
  for (const FormatKey& key : formats) {
    for (const auto& l : listeners) {
      if (l.id == kAudioUnitProperty_StreamFormat)
        l.proc(l.user_data, unit, l.id, key.scope, key.element);
    }
  }
}

// One period's callbacks.
void RunPeriod(AudioUnitInstance* unit, int64_t n) {
  ClockRun& run = unit->run;
  VirtualAudioHardware::State& hw = HardwareState();
  run.now_ns = n * run.period_ns;
  unit->now_ns.store(run.now_ns, std::memory_order_relaxed);
  if (run.faults.format_at_ns >= 0 && run.now_ns >= run.faults.format_at_ns) {
    run.faults.format_at_ns = -1;
    FireFormatListeners(unit);
  }
  if (run.input_enabled && run.input_callback.inputProc) {
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp stamp = {static_cast<Float64>(n) * run.in.frames,
                                  static_cast<UInt64>(run.now_ns), 0};
    run.input_callback.inputProc(run.input_callback.inputProcRefCon, &flags,
                                 &stamp, 1, run.in.frames, nullptr);
  }
  if (run.output_enabled && run.render_callback.inputProc) {
    const size_t samples =
        static_cast<size_t>(run.out.frames) * run.out.channels;
    std::memset(run.out.buffer.data(), 0, samples * sizeof(int16_t));
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = run.out.channels;
    list.mBuffers[0].mDataByteSize =
        static_cast<UInt32>(samples * sizeof(int16_t));
    list.mBuffers[0].mData = run.out.buffer.data();
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp stamp = {static_cast<Float64>(n) * run.out.frames,
                                  static_cast<UInt64>(run.now_ns), 0};
    run.render_callback.inputProc(run.render_callback.inputProcRefCon, &flags,
                                  &stamp, 0, run.out.frames, &list);
    switch (run.sink.kind) {
      case OutputSink::Kind::kNull:
        break;
      case OutputSink::Kind::kWav:
        if (run.sink.receiver) {
          run.sink.receiver(run.out.buffer.data(), run.out.frames,
                            run.out.channels, run.out.rate);
        }
        break;
      case OutputSink::Kind::kRing:
        PushToRing(hw, run.out.buffer.data(), samples);
        break;
    }
    std::copy(run.out.buffer.begin(), run.out.buffer.end(),
              run.last_output.begin());
    run.has_last_output = true;
  }
}

void ClockMain(AudioUnitInstance* unit) {
  ClockRun& run = unit->run;
  VirtualAudioHardware::State& hw = HardwareState();
  { std::lock_guard<std::mutex> lock(unit->clock_mutex); }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  unit->clock_start_ns.store(int64_t{start.tv_sec} * kNsPerSecond +
                             start.tv_nsec);
  if (run.clock_starts)
    run.clock_starts->Append(unit->clock_start_ns.load());
  for (int64_t n = 0;; ++n) {
    if (run.mode == VirtualAudioHardware::ClockMode::kRealTime) {
      // A period's data is there once the period has passed.
      timespec deadline = start;
      AddNs(&deadline, (n + 1) * run.period_ns);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                             nullptr) == EINTR) {
      }
    }
    {
      std::unique_lock<std::mutex> lock(unit->clock_mutex);
      if (run.mode == VirtualAudioHardware::ClockMode::kStepped) {
        unit->clock_cv.wait(lock,
                            [unit] { return unit->stop || unit->budget > 0; });
        if (!unit->stop)
          --unit->budget;
      }
      if (unit->stop)
        break;
    }
    const int64_t t = n * run.period_ns;
    const bool stalled = run.faults.stall_ns > 0 &&
                         t >= run.faults.stall_at_ns &&
                         t < run.faults.stall_at_ns + run.faults.stall_ns;
    if (!stalled)
      RunPeriod(unit, n);
    unit->periods.store(n + 1, std::memory_order_release);
    if (run.mode == VirtualAudioHardware::ClockMode::kStepped) {
      std::lock_guard<std::mutex> lock(unit->clock_mutex);
      unit->clock_cv.notify_all();
    }
    if (hw.waiters.load(std::memory_order_acquire) > 0) {
      std::lock_guard<std::mutex> lock(hw.wait_mutex);
      hw.wait_cv.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> lock(unit->clock_mutex);
    unit->clock_done = true;
    unit->clock_cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(hw.wait_mutex);
  hw.wait_cv.notify_all();
}

Stream MakeStream(bool has_format,
                  const AudioStreamBasicDescription& format,
                  int hw_rate,
                  int64_t period_ns) {
  Stream s;
  s.rate = has_format ? static_cast<int>(format.mSampleRate) : hw_rate;
  s.channels = has_format ? static_cast<int>(format.mChannelsPerFrame) : 1;
  s.frames = static_cast<UInt32>(
      (static_cast<int64_t>(s.rate) * period_ns + kNsPerSecond / 2) /
      kNsPerSecond);
  s.buffer.assign(static_cast<size_t>(s.frames) * s.channels, 0);
  return s;
}

}  // namespace

VirtualAudioHardware::State& HardwareState() {
  static VirtualAudioHardware::State* state = [] {
    auto* made = new VirtualAudioHardware::State;
    ApplyEnvironment(made, getenv(kVirtualAudioInputVariable),
                     getenv(kVirtualAudioOutputVariable));
    ApplyClockEnvironment(made, getenv(kVirtualAudioClockVariable));
    return made;
  }();
  return *state;
}

void StartClock(AudioUnitInstance* unit) {
  VirtualAudioHardware::State& hw = HardwareState();
  AVAudioSession* session = AVAudioSession::sharedInstance();
  const int hw_rate = static_cast<int>(session->preferredSampleRate());
  int64_t period_ns =
      std::llround(session->preferredIOBufferDuration() * kNsPerSecond);
  if (period_ns <= 0)
    period_ns = 20 * kNsPerMs;
  ClockRun run;
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    run.mode = hw.mode;
    run.source = hw.source;
    run.sink = hw.sink;
    run.faults = hw.faults;
    run.clock_starts = hw.clock_starts;
    hw.faults = ClockFaults();
  }
  run.period_ns = period_ns;
  {
    std::lock_guard<std::mutex> lock(unit->mutex);
    run.input_callback = unit->input_callback;
    run.render_callback = unit->render_callback;
    run.input_enabled = unit->enable_input != 0;
    run.output_enabled = unit->enable_output != 0;
    run.in = MakeStream(unit->has_capture_format, unit->capture_format, hw_rate,
                        period_ns);
    run.out = MakeStream(unit->has_play_format, unit->play_format, hw_rate,
                         period_ns);
  }
  run.last_output.assign(run.out.buffer.size(), 0);
  unit->run = std::move(run);
  unit->stop = false;
  unit->clock_done = false;
  unit->budget = 0;
  unit->step_target = 0;
  unit->periods.store(0);
  unit->render_failures.store(0);
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    hw.running.push_back(unit);
    hw.last_started = unit;
  }
  // The clock takes the lock first, so it sees its thread's id.
  std::lock_guard<std::mutex> lock(unit->clock_mutex);
  unit->clock = std::thread(ClockMain, unit);
  unit->clock_thread_id = unit->clock.get_id();
}

void StopClock(AudioUnitInstance* unit) {
  VirtualAudioHardware::State& hw = HardwareState();
  bool on_clock;
  {
    std::lock_guard<std::mutex> lock(unit->clock_mutex);
    unit->stop = true;
    unit->clock_cv.notify_all();
    on_clock = std::this_thread::get_id() == unit->clock_thread_id;
  }
  // From a callback the clock only learns to end; its owner joins it.
  if (!on_clock && unit->clock.joinable()) {
    unit->clock.join();
    if (unit->run.sink.file)
      unit->run.sink.file->Complete();
  }
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.running.erase(std::remove(hw.running.begin(), hw.running.end(), unit),
                   hw.running.end());
}

// Reads the input source into `ioData` (clock thread, from the input
// callback).
OSStatus RenderInput(AudioUnitInstance* unit,
                     UInt32 frames,
                     AudioBufferList* list) {
  ClockRun& run = unit->run;
  ClockFaults& faults = run.faults;
  while (faults.next_render < faults.renders.size() &&
         faults.renders[faults.next_render].periods <= 0) {
    ++faults.next_render;
  }
  if (faults.next_render < faults.renders.size()) {
    RenderFault& fault = faults.renders[faults.next_render];
    if (run.now_ns >= fault.at_ns) {
      --fault.periods;
      unit->render_failures.fetch_add(1, std::memory_order_relaxed);
      return fault.status;
    }
  }
  const int channels = run.in.channels;
  const UInt32 bytes = frames * channels * sizeof(int16_t);
  if (!list || list->mNumberBuffers < 1 || !list->mBuffers[0].mData ||
      list->mBuffers[0].mDataByteSize < bytes) {
    return kAudio_ParamError;
  }
  int16_t* dst = static_cast<int16_t*>(list->mBuffers[0].mData);
  switch (run.source.kind) {
    case InputSource::Kind::kSilence:
      std::memset(dst, 0, bytes);
      break;
    case InputSource::Kind::kWav:
      FillFromWav(run, dst, frames, channels, run.in.rate);
      break;
    case InputSource::Kind::kTone:
      FillTone(run, dst, frames, channels, run.in.rate);
      break;
    case InputSource::Kind::kLoopback:
      FillFromLoopback(run, dst, frames, channels);
      break;
  }
  list->mBuffers[0].mNumberChannels = channels;
  list->mBuffers[0].mDataByteSize = bytes;
  return noErr;
}

}  // namespace internal

VirtualAudioHardware::VirtualAudioHardware() = default;

// static
VirtualAudioHardware* VirtualAudioHardware::Get() {
  static VirtualAudioHardware* hardware = new VirtualAudioHardware;
  return hardware;
}

void VirtualAudioHardware::Reset() {
  State& hw = internal::HardwareState();
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    hw.source = internal::InputSource();
    hw.sink = internal::OutputSink();
    hw.clock_starts = nullptr;
    hw.mode = ClockMode::kRealTime;
    hw.sleep = nullptr;
    hw.init_failures = 0;
    hw.init_status = 0;
    hw.new_status = 0;
    hw.start_status = 0;
    hw.faults = internal::ClockFaults();
  }
  hw.slept_us.store(0);
  std::lock_guard<std::mutex> lock(hw.ring_mutex);
  hw.ring.clear();
  hw.ring_head = hw.ring_size = 0;
}

void VirtualAudioHardware::SetInputWav(std::vector<int16_t> samples,
                                       int rate,
                                       int channels) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  if (rate <= 0 || channels <= 0) {
    hw.source = internal::InputSource();
    return;
  }
  hw.source.kind = internal::InputSource::Kind::kWav;
  hw.source.wav =
      std::make_shared<const std::vector<int16_t>>(std::move(samples));
  hw.source.wav_rate = rate;
  hw.source.wav_channels = channels;
}

void VirtualAudioHardware::SetInputTone(double hz, double dbfs) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.source = internal::InputSource();
  hw.source.kind = internal::InputSource::Kind::kTone;
  hw.source.hz = hz;
  hw.source.dbfs = dbfs;
}

void VirtualAudioHardware::SetInputSilence() {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.source = internal::InputSource();
}

void VirtualAudioHardware::SetInputLoopback() {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.source = internal::InputSource();
  hw.source.kind = internal::InputSource::Kind::kLoopback;
}

void VirtualAudioHardware::SetOutputWav(PcmReceiver receiver) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.sink.kind = internal::OutputSink::Kind::kWav;
  hw.sink.receiver = std::move(receiver);
}

void VirtualAudioHardware::SetOutputNull() {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.sink = internal::OutputSink();
}

bool VirtualAudioHardware::SetClockStartFile(const std::string& path) {
  std::string error;
  std::shared_ptr<internal::ClockStartFile> file =
      internal::ClockStartFile::Create(path, &error);
  if (!file)
    return false;
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.clock_starts = std::move(file);
  return true;
}

void VirtualAudioHardware::SetOutputRing(size_t capacity_samples) {
  State& hw = internal::HardwareState();
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    hw.sink = internal::OutputSink();
    hw.sink.kind = internal::OutputSink::Kind::kRing;
  }
  std::lock_guard<std::mutex> lock(hw.ring_mutex);
  hw.ring.assign(capacity_samples, 0);
  hw.ring_head = hw.ring_size = 0;
}

size_t VirtualAudioHardware::ReadOutput(int16_t* out, size_t max_samples) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.ring_mutex);
  const size_t n = std::min(max_samples, hw.ring_size);
  for (size_t i = 0; i < n; ++i)
    out[i] = hw.ring[(hw.ring_head + i) % hw.ring.size()];
  if (n > 0) {
    hw.ring_head = (hw.ring_head + n) % hw.ring.size();
    hw.ring_size -= n;
  }
  return n;
}

void VirtualAudioHardware::SetClockMode(ClockMode mode) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.mode = mode;
}

VirtualAudioHardware::ClockMode VirtualAudioHardware::clock_mode() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return hw.mode;
}

void VirtualAudioHardware::Step(int periods) {
  State& hw = internal::HardwareState();
  std::vector<internal::AudioUnitInstance*> units;
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    units = hw.running;
    // A callback may dispose a unit while this thread waits on it.
    for (internal::AudioUnitInstance* unit : units)
      ++unit->steppers;
  }
  for (internal::AudioUnitInstance* unit : units) {
    {
      std::unique_lock<std::mutex> lock(unit->clock_mutex);
      if (unit->run.mode == ClockMode::kStepped) {
        unit->budget += periods;
        unit->step_target += periods;
        const int64_t target = unit->step_target;
        unit->clock_cv.notify_all();
        unit->clock_cv.wait(lock, [unit, target] {
          // Not on `stop` alone: a period stopped from its own callback is
          // still finishing.
          return unit->periods.load() >= target || unit->clock_done;
        });
      }
    }
    std::lock_guard<std::mutex> lock(hw.mutex);
    --unit->steppers;
    hw.stepper_cv.notify_all();
  }
}

int64_t VirtualAudioHardware::now_us() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return hw.last_started ? hw.last_started->now_ns.load() / 1000 : 0;
}

int64_t VirtualAudioHardware::render_failures() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return hw.last_started ? hw.last_started->render_failures.load() : 0;
}

int64_t VirtualAudioHardware::clock_start_ns() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return hw.last_started ? hw.last_started->clock_start_ns.load() : 0;
}

int VirtualAudioHardware::live_units() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return static_cast<int>(hw.units.size());
}

int64_t VirtualAudioHardware::periods() const {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return hw.last_started ? hw.last_started->periods.load() : 0;
}

void VirtualAudioHardware::WaitForPeriods(int64_t periods) {
  State& hw = internal::HardwareState();
  internal::AudioUnitInstance* unit;
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    unit = hw.last_started;
    if (!unit || std::find(hw.running.begin(), hw.running.end(), unit) ==
                     hw.running.end()) {
      return;
    }
    ++unit->steppers;
  }
  hw.waiters.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(hw.wait_mutex);
    hw.wait_cv.wait(lock, [&] {
      if (unit->periods.load() >= periods)
        return true;
      std::lock_guard<std::mutex> clock_lock(unit->clock_mutex);
      return unit->clock_done;
    });
  }
  hw.waiters.fetch_sub(1);
  std::lock_guard<std::mutex> lock(hw.mutex);
  --unit->steppers;
  hw.stepper_cv.notify_all();
}

void VirtualAudioHardware::SetSleep(SleepFunction sleep) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.sleep = std::move(sleep);
}

void VirtualAudioHardware::Sleep(int64_t microseconds) {
  State& hw = internal::HardwareState();
  SleepFunction sleep;
  ClockMode mode;
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    sleep = hw.sleep;
    mode = hw.mode;
  }
  hw.slept_us.fetch_add(microseconds);
  if (sleep) {
    sleep(microseconds);
  } else if (mode == ClockMode::kRealTime) {
    timespec t = {static_cast<time_t>(microseconds / 1000000),
                  static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
  }
}

int64_t VirtualAudioHardware::slept_us() const {
  return internal::HardwareState().slept_us.load();
}

void VirtualAudioHardware::FailInitialize(int times, OSStatus status) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.init_failures = times;
  hw.init_status = status;
}

void VirtualAudioHardware::FailInstanceNew(OSStatus status) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.new_status = status;
}

void VirtualAudioHardware::FailStart(OSStatus status) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.start_status = status;
}

void VirtualAudioHardware::FailRender(int64_t at_ms,
                                      int periods,
                                      OSStatus status) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.faults.renders.push_back({at_ms * internal::kNsPerMs, periods, status});
}

void VirtualAudioHardware::Stall(int64_t at_ms, int64_t ms) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.faults.stall_at_ns = at_ms * internal::kNsPerMs;
  hw.faults.stall_ns = ms * internal::kNsPerMs;
}

void VirtualAudioHardware::ChangeStreamFormat(int64_t at_ms) {
  State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  hw.faults.format_at_ns = at_ms * internal::kNsPerMs;
}

std::vector<VirtualAudioHardware::PropertySet>
VirtualAudioHardware::PropertySets(AudioUnit unit) const {
  State& hw = internal::HardwareState();
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    if (std::find(hw.units.begin(), hw.units.end(), unit) == hw.units.end())
      return {};
  }
  std::lock_guard<std::mutex> lock(unit->mutex);
  return unit->property_sets;
}

}  // namespace zy_shim
