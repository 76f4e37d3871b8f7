// kora-probe audio-unit: an audio unit wrapper on the virtual audio
// hardware, its recorder feeding its player through a FIFO (loop-through).
// Prints the start result, each render warning and stream-format change,
// and a summary of what ran.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device/apple/audio_unit_wrapper.h"
#include "base/time/tick_clock.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioIOInterface;
using mavel::audio::AudioUnitWrapper;
using zy_shim::VirtualAudioHardware;

// Level of the tone that --in tone:HZ feeds in, about half of full scale in amplitude.
constexpr double kToneDbfs = -6;
constexpr zy_shim::OSStatus kRenderFaultStatus =
    zy_shim::kAudioUnitErr_CannotDoInCurrentContext;

// The unit's virtual clock, one second ahead so that its start is not
// taken for "never" by the render-error gate.
class HardwareTickClock : public mav_base::TickClock {
 public:
  // Ticks are in microseconds: at hardware time 20000 this gives 1020000, and NowMs() gives 1020.
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks::FromInternalValue(
        1000000 + VirtualAudioHardware::Get()->now_us());
  }
  int64_t NowMs() const override { return NowTicks().ToInternalValue() / 1000; }
};

// The loop-through: the recorder pushes, the player pops (both on the
// unit's clock thread, one after the other), zeros when it runs dry.
class LoopThrough : public AudioIOInterface::RecorderClient,
                    public AudioIOInterface::PlayerClient,
                    public AudioIOInterface::EventClient,
                    public mavel::audio::AudioUnitPropertyClient {
 public:
  // The capacity is fixed here. The vector is used as a ring: head_ is the oldest byte and size_
  // the number of bytes queued.
  explicit LoopThrough(size_t capacity_bytes) : fifo_(capacity_bytes) {}

  void OnRecorderDataAvailable(int,
                               int,
                               const void* data,
                               unsigned bytes) override {
    // Counts what the recorder delivered, including bytes that are then dropped because the ring
    // is full.
    captured_bytes_ += bytes;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (unsigned i = 0; i < bytes; ++i) {
      if (size_ == fifo_.size())
        break;  // full: the newest bytes are dropped
      // The write position is derived from head_ and size_, wrapping at the end: with a capacity
      // of 8, head_ 6 and size_ 3, the byte goes to index 1.
      fifo_[(head_ + size_) % fifo_.size()] = p[i];
      ++size_;
    }
  }
  void OnMorePlayoutDataNeeded(int, int, unsigned bytes, void* out) override {
    // Counts what the player asked for, so the zeros written when the ring runs dry are included.
    played_bytes_ += bytes;
    unsigned char* p = static_cast<unsigned char*>(out);
    unsigned i = 0;
    for (; i < bytes && size_ > 0; ++i) {
      p[i] = fifo_[head_];
      head_ = (head_ + 1) % fifo_.size();
      --size_;
    }
    // The whole request must be filled, or the player would get whatever was in its buffer. With
    // 960 bytes queued and 1920 asked for, the second 960 are zeroed.
    std::memset(p + i, 0, bytes - i);
  }
  void OnAudioIOWarning(mavel::audio::ZyMavelWarning code,
                        const std::string& text,
                        const mavel::audio::SystemError& error,
                        const std::string&) override {
    // The mutex covers events_ alone. The ring and the byte counters have no lock: the clock
    // thread uses them during the run, and RunAudioUnit() reads the counters after the wrapper is
    // gone.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("warning code=" + std::to_string(code) + " text=" + text +
                      " error_code=" + std::to_string(error.code));
  }
  void OnFirstRecordingFrame(int, int) override {}
  void OnFirstPlayoutFrame(int, int) override {}
  void OnStreamFormatChanged(unsigned scope, unsigned element) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("format_changed scope=" + std::to_string(scope) +
                      " element=" + std::to_string(element));
  }

  // Moves the list out instead of copying it, so it is meant to be called once, at the end of a
  // run. The result is built before the lock is released.
  std::vector<std::string> TakeEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(events_);
  }
  int64_t captured_bytes() const { return captured_bytes_; }
  int64_t played_bytes() const { return played_bytes_; }

 private:
  std::vector<unsigned char> fifo_;
  size_t head_ = 0;
  size_t size_ = 0;
  int64_t captured_bytes_ = 0;
  int64_t played_bytes_ = 0;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Host time from a monotonic clock, so setting the system time does not disturb a measured span.
// It is used for elapsed_ms even when the unit runs on virtual time.
int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// The whole string must be a decimal number: "12x" and "" fail, and *out then keeps its old value.
// Range checks are left to the callers.
bool ParseInt(const std::string& s, int64_t* out) {
  if (s.empty())
    return false;
  char* end = nullptr;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (*end != '\0')
    return false;
  *out = v;
  return true;
}

// Keeps empty parts, so "a::b" gives three, and returns at least one part even for an empty
// string; ArmFault() relies on that when it reads p[0]. The pass at i == s.size() adds the last
// part.
std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == c) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Arms one --fault value; false when it is not understood.
bool ArmFault(const std::string& spec, VirtualAudioHardware* hw) {
  const std::vector<std::string> p = Split(spec, ':');
  int64_t a = 0;
  int64_t b = 0;
  // The number of parts must match exactly, so "init" without a count or with an extra field falls
  // through to the final false.
  if (p[0] == "init" && p.size() == 2 && ParseInt(p[1], &a) && a >= 0) {
    hw->FailInitialize(static_cast<int>(a),
                       zy_shim::kAudioUnitErr_FailedInitialization);
    return true;
  }
  // Zero is refused because an OSStatus of 0 means success and would be no fault.
  if (p[0] == "new" && p.size() == 2 && ParseInt(p[1], &a) && a != 0) {
    hw->FailInstanceNew(static_cast<zy_shim::OSStatus>(a));
    return true;
  }
  // The first number may be zero but the second must be positive. The status is fixed, unlike that
  // of "new", which comes from the argument.
  if (p[0] == "render" && p.size() == 3 && ParseInt(p[1], &a) &&
      ParseInt(p[2], &b) && a >= 0 && b > 0) {
    hw->FailRender(a, static_cast<int>(b), kRenderFaultStatus);
    return true;
  }
  if (p[0] == "stall" && p.size() == 3 && ParseInt(p[1], &a) &&
      ParseInt(p[2], &b) && a >= 0 && b > 0) {
    hw->Stall(a, b);
    return true;
  }
  if (p[0] == "format" && p.size() == 2 && ParseInt(p[1], &a) && a >= 0) {
    hw->ChangeStreamFormat(a);
    return true;
  }
  return false;
}

}  // namespace

// Parses everything first, then sets up the hardware, runs the wrapper and prints. Returns 1 when
// an input file cannot be read, the unit does not start or the output file cannot be written.
int RunAudioUnit(const std::vector<std::string>& args) {
  const char* kName = "audio-unit";
  int64_t type = 1;
  int64_t rate = 48000;
  int64_t channels = 1;
  int64_t io_ms = 20;
  double seconds = 1;
  bool record = false;
  bool play = false;
  bool fast = false;
  std::string in = "silence";
  std::string out = "null";
  std::vector<std::string> faults;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--record") {
      record = true;
    } else if (a == "--play") {
      play = true;
    } else if (a == "--fast") {
      fast = true;
    } else if (!has_value) {
      // The options without a value are handled above, so every branch after this one may take
      // args[++i] without a bounds check. A value is taken as it is, even when it looks like an
      // option.
      return UsageError(kName);
    } else if (a == "--type") {
      if (!ParseInt(args[++i], &type))
        return UsageError(kName);
    } else if (a == "--rate") {
      if (!ParseInt(args[++i], &rate) || rate < 8000 || rate > 192000)
        return UsageError(kName);
    } else if (a == "--channels") {
      if (!ParseInt(args[++i], &channels) || channels < 1 || channels > 8)
        return UsageError(kName);
    } else if (a == "--io-ms") {
      if (!ParseInt(args[++i], &io_ms) || io_ms < 1 || io_ms > 1000)
        return UsageError(kName);
    } else if (a == "--seconds") {
      char* end = nullptr;
      seconds = strtod(args[++i].c_str(), &end);
      // Written as !(seconds > 0) so that NaN is refused too. The upper limit is one day, which
      // also keeps out infinity.
      if (*end != '\0' || !(seconds > 0) || seconds > 86400)
        return UsageError(kName);
    } else if (a == "--in") {
      in = args[++i];
    } else if (a == "--out") {
      out = args[++i];
    } else if (a == "--fault") {
      faults.push_back(args[++i]);
    } else {
      return UsageError(kName);
    }
  }
  // Neither side named: the loop-through has both.
  if (!record && !play)
    record = play = true;

  // The hardware is a shared object reached through Get(), so settings from earlier use are reset
  // before this run makes its own.
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  session->setPreferredSampleRate(static_cast<double>(rate), nullptr);
  // The session takes seconds: 20 ms becomes 0.02. Both preferences are set before the wrapper is
  // created and started.
  session->setPreferredIOBufferDuration(io_ms / 1000.0, nullptr);

  if (in == "silence") {
    hw->SetInputSilence();
  } else if (in == "loopback") {
    hw->SetInputLoopback();
  } else if (in.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(in.c_str() + 5, &end);
    // An empty number, as in "tone:", parses as 0 and is refused here along with negative values
    // and NaN.
    if (*end != '\0' || !(hz > 0))
      return UsageError(kName);
    hw->SetInputTone(hz, kToneDbfs);
  } else if (in.rfind("wav:", 0) == 0) {
    WavData wav;
    std::string error;
    if (!ReadWav(in.substr(4), &wav, &error)) {
      fprintf(stderr, "audio-unit: %s\n", error.c_str());
      return 1;
    }
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else {
    return UsageError(kName);
  }

  // Adding 500 rounds to the nearest frame: 48000 Hz and 20 ms give 960, and 11025 Hz and 20 ms
  // give 221 from 220.5.
  const int64_t period_frames = (rate * io_ms + 500) / 1000;
  // Rounded to the nearest whole period: one second of 20 ms periods is 50, and 0.25 s is 12.5,
  // which becomes 13.
  const int64_t periods =
      static_cast<int64_t>(seconds * 1000 / static_cast<double>(io_ms) + 0.5);
  std::string out_path;
  std::vector<int16_t> written;
  if (out == "null") {
    hw->SetOutputNull();
  } else if (out.rfind("wav:", 0) == 0 && out.size() > 4) {
    // A path of at least one character is certain here, so a non-empty out_path later serves as
    // the sign that a WAV file is wanted.
    out_path = out.substr(4);
    // Space for the expected run, 48000 samples with the defaults, so that the callback seldom has
    // to reallocate while audio is running.
    written.reserve(static_cast<size_t>(periods * period_frames * channels));
    // The callback holds a reference to `written`, which therefore has to outlive the wrapper and
    // its last period.
    hw->SetOutputWav([&written](const int16_t* s, size_t frames, int ch, int) {
      written.insert(written.end(), s, s + frames * ch);
    });
  } else {
    return UsageError(kName);
  }
  // Armed before the wrapper exists, since the "new" and "init" faults concern the creation and
  // initialization of the unit.
  for (const std::string& f : faults) {
    if (!ArmFault(f, hw))
      return UsageError(kName);
  }
  hw->SetClockMode(fast ? VirtualAudioHardware::ClockMode::kStepped
                        : VirtualAudioHardware::ClockMode::kRealTime);

  // Room for four periods of 16-bit samples: 960 frames, one channel, 2 bytes and 4 periods make
  // 7680 bytes.
  LoopThrough loop(static_cast<size_t>(period_frames * channels * 2 * 4));
  // A null client leaves that side out. The event client is set in every case, so warnings are
  // collected whichever sides run.
  AudioIOInterface::Clients clients{record ? &loop : nullptr,
                                    play ? &loop : nullptr, &loop};
  AudioIOInterface::Params params;
  params.sample_rate = static_cast<int32_t>(rate);
  params.channels = static_cast<int32_t>(channels);
  params.unit_type = static_cast<int32_t>(type);
  HardwareTickClock virtual_clock;
  int exit_code = 0;
  int64_t elapsed_ms = 0;
  int64_t ran = 0;
  int64_t render_failures = 0;
  {
    // The inner block destroys the wrapper before the events and counters are read. It holds
    // pointers to `loop` and the virtual clock, so both are declared outside and outlive it. A
    // null clock is passed for real-time runs.
    AudioUnitWrapper wrapper(clients, params, fast ? &virtual_clock : nullptr);
    const int64_t start_ms = NowMs();
    const mavel::audio::SystemError error = wrapper.Start();
    printf("start code=%lld text=%s\n", static_cast<long long>(error.code),
           error.message.c_str());
    if (error.code == 0) {
      // The client is set before the listener is added, so that a format change finds somewhere to
      // be reported.
      wrapper.SetPropertyClient(&loop);
      wrapper.AddStreamFormatListener();
      // In stepped mode this thread drives the periods itself; in real time it only waits until
      // that many have passed.
      if (fast)
        hw->Step(static_cast<int>(periods));
      else
        hw->WaitForPeriods(periods);
      wrapper.Stop();
      // Read after Stop(), when no further period should change them. After a failed start both
      // stay 0.
      ran = hw->periods();
      render_failures = hw->render_failures();
    } else {
      exit_code = 1;
    }
    elapsed_ms = NowMs() - start_ms;
  }
  // Events are printed after the run rather than from the callbacks, so they always stand between
  // the start line and the summary.
  for (const std::string& e : loop.TakeEvents())
    printf("%s\n", e.c_str());
  printf(
      "periods=%lld captured_bytes=%lld played_bytes=%lld render_failures=%lld "
      "elapsed_ms=%lld\n",
      static_cast<long long>(ran),
      static_cast<long long>(loop.captured_bytes()),
      static_cast<long long>(loop.played_bytes()),
      static_cast<long long>(render_failures),
      static_cast<long long>(elapsed_ms));
  // Reached after a failed start as well; the file then gets no samples, and exit_code still
  // reports the failure.
  if (!out_path.empty()) {
    WavData wav;
    wav.sample_rate = static_cast<int>(rate);
    wav.channels = static_cast<int>(channels);
    wav.samples = std::move(written);
    std::string error;
    if (!WriteWav(out_path, wav, &error)) {
      fprintf(stderr, "audio-unit: %s\n", error.c_str());
      return 1;
    }
  }
  hw->Reset();
  return exit_code;
}

}  // namespace kora_probe
