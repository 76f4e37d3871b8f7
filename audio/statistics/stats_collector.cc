/*
 * Gathers energy peaks, abnormal bits, event counts and device health from the audio paths into
 * one AudioStats. GetAudioStats takes the values and clears them, so each report covers the time
 * since the previous one and two readers would split the data between them. Health is kept by one
 * monitor per device side and is not cleared by a report.
 */
#include "audio/statistics/stats_collector.h"

#include <algorithm>

namespace mavel {
namespace audio {

StatsCollector::StatsCollector(const mav_base::TickClock* clock)
    : clock_(clock),
      recorder_(kIOSourceRecorder, clock),
      player_(kIOSourcePlayer, clock),
      loopback_recorder_(kIOSourceLoopbackRecorder, clock) {}

StatsCollector::~StatsCollector() = default;

void StatsCollector::Start(IOSource source) {
  MonitorOf(source).Start();
}

void StatsCollector::Stop(IOSource source) {
  MonitorOf(source).Stop();
  // Only the recorder side ends the collected figures. Comparing monitors rather than source
  // values also covers any source that MonitorOf maps to the recorder by default.
  if (&MonitorOf(source) != &recorder_)
    return;
  mav_base::AutoLock lock(lock_);
  max_capture_energy_ = 0;
  max_playout_energy_ = 0;
  abnormal_flags_ = 0;
  echo_leak_count_ = 0;
  dsp_reset_count_ = 0;
}

void StatsCollector::UpdateHealthyStats(IOSource source) {
  MonitorOf(source).Update();
}

void StatsCollector::UpdateAbnormalDetectStats(uint32_t flags) {
  mav_base::AutoLock lock(lock_);
  // The latest bits replace the earlier ones, so a later 0 clears flags that have not been
  // reported yet.
  abnormal_flags_ = flags;
}

void StatsCollector::UpdateEnergy(int16_t energy, DataType kind) {
  const bool capture = kind == kCaptureData;
  {
    mav_base::AutoLock lock(lock_);
    int16_t& highest = capture ? max_capture_energy_ : max_playout_energy_;
    // Keeps the loudest value since the last report: 100, 700, 300 reads as 700.
    highest = std::max(highest, energy);
  }
  (capture ? last_capture_energy_ms_ : last_playout_energy_ms_) = NowMs();
}

void StatsCollector::IncreaseEchoLeakCount(int count) {
  echo_leak_count_ += count;
}

void StatsCollector::IncreaseDspResetCount(int count) {
  dsp_reset_count_ += count;
}

AudioStats StatsCollector::GetAudioStats() {
  AudioStats stats;
  const int64_t now = NowMs();
  {
    mav_base::AutoLock lock(lock_);
    if (now - last_capture_energy_ms_.load() <= kEnergyFreshMs)
      stats.capture_energy = max_capture_energy_;
    if (now - last_playout_energy_ms_.load() <= kEnergyFreshMs)
      stats.playout_energy = max_playout_energy_;
    // Cleared even when too old to report, so a stale peak cannot show up in a later report once
    // fresh energy arrives.
    max_capture_energy_ = 0;
    max_playout_energy_ = 0;
    if (abnormal_flags_ != 0) {
      stats.abnormal_detect_flags = static_cast<int32_t>(abnormal_flags_);
      abnormal_flags_ = 0;
    }
    const int32_t echo_leaks = echo_leak_count_.exchange(0);
    if (echo_leaks > 0)
      stats.echo_leak_count = echo_leaks;
    const int32_t dsp_resets = dsp_reset_count_.exchange(0);
    if (dsp_resets > 0)
      stats.dsp_reset_count = dsp_resets;
  }
  // Read after lock_ is released, since each monitor takes its own lock.
  stats.capture_health_ms = recorder_.GetHealth();
  stats.playout_health_ms = player_.GetHealth();
  return stats;
}

DeviceHealthMonitor& StatsCollector::MonitorOf(IOSource source) {
  switch (source) {
    case kIOSourcePlayer:
      return player_;
    case kIOSourceLoopbackRecorder:
      return loopback_recorder_;
    default:
      return recorder_;
  }
}

int64_t StatsCollector::NowMs() const {
  return clock_ ? clock_->NowMs() : mav_base::TimeTicks::NowMs();
}

}  // namespace audio
}  // namespace mavel
