// The virtual audio hardware's clock and the audio unit wrapper's
// callbacks: how late each 10 ms period comes in real time mode, beside a
// bare clock_nanosleep(TIMER_ABSTIME) loop in the same run (target: at most
// 1.3 times its median and p99), and the blocks the callbacks allocate after
// the first period (target: none).
#include <stdint.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/device/apple/audio_unit_wrapper.h"
#include "bench/common/allocation_counter.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"

namespace {

using mavel::audio::AudioIOInterface;
using mavel::audio::AudioUnitWrapper;
using zy_shim::VirtualAudioHardware;

constexpr int64_t kPeriodNs = 10 * 1000 * 1000;
constexpr int kRounds = 5;
constexpr int kPeriodsPerRound = 100;

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t Percentile(std::vector<int64_t> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * v.size()));
  return v[i];
}

// Microseconds each period of a bare absolute-deadline loop woke late, on
// a new thread as each unit's clock is.
std::vector<int64_t> BareLoop(int periods) {
  std::vector<int64_t> late(periods);
  std::thread thread([&] {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int64_t start_ns = int64_t{start.tv_sec} * 1000000000 + start.tv_nsec;
    for (int n = 0; n < periods; ++n) {
      const int64_t due = start_ns + (n + 1) * kPeriodNs;
      const timespec deadline = {static_cast<time_t>(due / 1000000000),
                                 static_cast<long>(due % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                             nullptr) == EINTR) {
      }
      late[n] = (NowNs() - due) / 1000;
    }
  });
  thread.join();
  return late;
}

// Notes when each period's first callback came.
class StampingClients : public AudioIOInterface::RecorderClient,
                        public AudioIOInterface::PlayerClient {
 public:
  explicit StampingClients(int periods) : stamps_(periods) {}
  void OnRecorderDataAvailable(int, int, const void*, unsigned) override {
    if (n_ < stamps_.size())
      stamps_[n_++] = NowNs();
  }
  void OnMorePlayoutDataNeeded(int, int, unsigned bytes, void* out) override {
    std::memset(out, 0, bytes);
  }
  const std::vector<int64_t>& stamps() const { return stamps_; }

 private:
  std::vector<int64_t> stamps_;
  size_t n_ = 0;
};

void SetUpHardware(VirtualAudioHardware::ClockMode mode) {
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  hw->SetClockMode(mode);
  hw->SetInputTone(440, -6);
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  session->Reset();
  session->setPreferredIOBufferDuration(kPeriodNs / 1e9, nullptr);
}

// Microseconds each period of the wrapper on the virtual clock came late.
std::vector<int64_t> WrapperRound(int periods) {
  SetUpHardware(VirtualAudioHardware::ClockMode::kRealTime);
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  StampingClients clients(periods);
  AudioIOInterface::Params params;
  AudioUnitWrapper wrapper({&clients, &clients, nullptr}, params);
  std::vector<int64_t> late;
  if (wrapper.Start().code != 0)
    return late;
  hw->WaitForPeriods(periods);
  wrapper.Stop();
  const int64_t start = hw->clock_start_ns();
  for (int n = 0; n < periods; ++n)
    late.push_back((clients.stamps()[n] - (start + (n + 1) * kPeriodNs)) /
                   1000);
  return late;
}

void BM_PeriodLatenessAgainstBareLoop(benchmark::State& state) {
  std::vector<int64_t> bare;
  std::vector<int64_t> clock;
  for (auto _ : state) {
    bare.clear();
    clock.clear();
    for (int round = 0; round < kRounds; ++round) {
      const std::vector<int64_t> b = BareLoop(kPeriodsPerRound);
      bare.insert(bare.end(), b.begin(), b.end());
      const std::vector<int64_t> c = WrapperRound(kPeriodsPerRound);
      clock.insert(clock.end(), c.begin(), c.end());
    }
  }
  if (clock.size() != bare.size()) {
    state.SkipWithError("the wrapper did not start");
    return;
  }
  const double bare_median = static_cast<double>(Percentile(bare, 0.5));
  const double bare_p99 = static_cast<double>(Percentile(bare, 0.99));
  const double clock_median = static_cast<double>(Percentile(clock, 0.5));
  const double clock_p99 = static_cast<double>(Percentile(clock, 0.99));
  state.counters["bare_median_us"] = bare_median;
  state.counters["bare_p99_us"] = bare_p99;
  state.counters["clock_median_us"] = clock_median;
  state.counters["clock_p99_us"] = clock_p99;
  state.counters["median_ratio"] =
      bare_median > 0 ? clock_median / bare_median : 0;
  state.counters["p99_ratio"] = bare_p99 > 0 ? clock_p99 / bare_p99 : 0;
}

// Counts the process's blocks from the second period's first callback to
// the last period's last; the test thread waits in Step meanwhile.
class CountingClients : public AudioIOInterface::RecorderClient,
                        public AudioIOInterface::PlayerClient {
 public:
  explicit CountingClients(int periods) : periods_(periods) {}
  void OnRecorderDataAvailable(int, int, const void*, unsigned) override {
    if (++recorded_ == 2)
      first_ = mav_bench::AllocationCount();
  }
  void OnMorePlayoutDataNeeded(int, int, unsigned bytes, void* out) override {
    std::memset(out, 0, bytes);
    if (++played_ == periods_)
      last_ = mav_bench::AllocationCount();
  }
  uint64_t allocations() const { return last_ - first_; }

 private:
  const int periods_;
  int recorded_ = 0;
  int played_ = 0;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

void BM_CallbacksAllocateNothingAfterTheFirst(benchmark::State& state) {
  const int periods = static_cast<int>(state.range(0));
  uint64_t allocations = 0;
  int64_t ns = 0;
  for (auto _ : state) {
    SetUpHardware(VirtualAudioHardware::ClockMode::kStepped);
    VirtualAudioHardware* hw = VirtualAudioHardware::Get();
    hw->SetOutputRing(48000);
    CountingClients clients(periods);
    AudioIOInterface::Params params;
    params.channels = 2;
    AudioUnitWrapper wrapper({&clients, &clients, nullptr}, params);
    if (wrapper.Start().code != 0) {
      state.SkipWithError("the wrapper did not start");
      return;
    }
    const int64_t start = NowNs();
    hw->Step(periods);
    ns = NowNs() - start;
    wrapper.Stop();
    allocations = clients.allocations();
  }
  state.counters["allocations_after_first"] = static_cast<double>(allocations);
  state.counters["us_per_period"] = ns / 1000.0 / periods;
}

}  // namespace

BENCHMARK(BM_PeriodLatenessAgainstBareLoop)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallbacksAllocateNothingAfterTheFirst)
    ->Arg(6000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
