/*
 * Boosts 16-bit PCM by a factor picked from a table and holds loud results down with a compressor
 * and limiter. A call checks its input and, when the format differs from the last one accepted,
 * sets everything up again: options, the curve and time constants derived from them, and a copy of
 * these for the kernel. The kernel does the sample work; the held level and smoothed gain go in
 * and come back, so that one block continues from the last. The dB table is static, filled once
 * and shared by all processors.
 */
#include "common_audio/base/volume_digital_processor.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mavel {
namespace audio {

namespace {

constexpr float kHeldLevelAtStartDb = -150.0f;
// The level stage falls by this many dB over one release time.
constexpr float kLevelFallDb = 80.0f;

}  // namespace

// Entry i is 0.5 * (i + 1) dB: index 0 is 0.5 dB (1.059), index 50 is 25.5 dB (18.84) and the
// last, index 59, is 30 dB.
const float VolumeDigitalProcessor::kVolumes[kVolumeCount] = {
    1.0592537f, 1.1220185f, 1.1885022f, 1.2589254f, 1.3335215f, 1.4125376f,
    1.4962356f, 1.5848932f, 1.678804f,  1.7782794f, 1.8836491f, 1.9952623f,
    2.1134892f, 2.2387211f, 2.3713737f, 2.5118864f, 2.6607251f, 2.818383f,
    2.9853826f, 3.1622777f, 3.3496544f, 3.5481339f, 3.758374f,  3.9810717f,
    4.2169652f, 4.466836f,  4.7315125f, 5.0118723f, 5.3088446f, 5.6234131f,
    5.9566216f, 6.3095737f, 6.6834393f, 7.0794578f, 7.4989419f, 7.9432821f,
    8.4139519f, 8.912509f,  9.440609f,  10.0f,      10.592537f, 11.220184f,
    11.885022f, 12.589254f, 13.335215f, 14.125376f, 14.962357f, 15.848932f,
    16.78804f,  17.782795f, 18.836491f, 19.952623f, 21.13489f,  22.387211f,
    23.713737f, 25.118864f, 26.60725f,  28.18383f,  29.853827f, 31.622776f,
};

int16_t VolumeDigitalProcessor::db_short_[32769];
// This flag lets a single caller claim the filling; the next one tells readers that the entries
// are complete. A processor that loses the claim does not wait: until the second flag is set the
// kernel gets no table and computes levels itself, -6.02 instead of -6 for 16384.
std::atomic<bool> VolumeDigitalProcessor::cache_need_initialize_{true};
std::atomic<bool> VolumeDigitalProcessor::cache_initialized_{false};

VolumeDigitalProcessor::VolumeDigitalProcessor() = default;
VolumeDigitalProcessor::~VolumeDigitalProcessor() = default;

// static
float VolumeDigitalProcessor::DbIntIn(int amplitude) {
  return DbIntIn(amplitude, cache_initialized_.load(std::memory_order_acquire));
}

// static
float VolumeDigitalProcessor::DbIntIn(int amplitude, bool table_ready) {
  if (amplitude <= 0)
    return -std::numeric_limits<float>::infinity();
  if (table_ready && amplitude <= 32768)
    return db_short_[amplitude];
  return 20.0f * log10f(static_cast<float>(amplitude) / 32768.0f);
}

// static
void VolumeDigitalProcessor::InitializeDbTable() {
  bool expected = true;
  if (!cache_need_initialize_.compare_exchange_strong(expected, false))
    return;
  for (int i = 1; i <= 32768; ++i) {
    db_short_[i] =
        static_cast<int16_t>(20.0f * log10f(static_cast<float>(i) / 32768.0f));
  }
  cache_initialized_.store(true, std::memory_order_release);
}

void VolumeDigitalProcessor::InitAPI() {
  level_.level_db = kHeldLevelAtStartDb;
  dynamic_.gain = 1.0f;
  // The order matters: both calculations read what the options set, and also the rate in
  // metadata_, which must be stored before this method runs. The copy into curve_ needs their
  // results.
  OptionsForSonqNatureMix();
  DynamicCalculateAPI();
  LevelCalculateAPI();
  InitializeDbTable();

  static_assert(kMaxKnees + 1 <= VolumeBoostKernel::kMaxSegments);
  const DynamicMonoChannelMemory& d = dynamic_;
  curve_.segments = d.segments;
  for (int i = 0; i < d.segments; ++i) {
    if (i < d.segments - 1)
      curve_.knee_inputs[i] = d.knee_inputs[i];
    curve_.slope[i] = d.slope[i];
    curve_.offset[i] = d.offset[i];
  }
  curve_.limit = d.limiter == 1 && d.limit_level > 0.0f;
  curve_.limit_level = d.limit_level;
  curve_.decay_db = level_.decay_db;
  curve_.attack_coeff = d.attack_coeff;
  curve_.release_coeff = d.release_coeff;
}

void VolumeDigitalProcessor::OptionsForSonqNatureMix() {
  dynamic_.knees = 2;
  dynamic_.ratio = 1.0f;
  dynamic_.ceiling_db = -3.0f;
  dynamic_.knee_x[0] = -4.5f;
  dynamic_.knee_y[0] = -4.5f;
  // A second knee a hair above the first: the unity segment turns into the
  // compressor's slope at once.
  dynamic_.knee_x[1] = -4.4975038f;
  dynamic_.knee_y[1] = -4.4975042f;
  dynamic_.attack_ms = 1.0f;
  dynamic_.release_ms = 130.0f;
  dynamic_.limiter = 1;
  level_.release_ms = 250.0f;
}

void VolumeDigitalProcessor::DynamicCalculateAPI() {
  DynamicMonoChannelMemory& d = dynamic_;
  const int knees = std::clamp(d.knees, 1, kMaxKnees);
  for (int i = 0; i < knees; ++i)
    d.knee_inputs[i] = d.knee_x[i];
  // Segments hold the gain in dB, output minus input, hence the - 1: a ratio of 1 gives slope 0.
  d.slope[0] = d.ratio - 1.0f;
  d.offset[0] = d.knee_y[0] - d.ratio * d.knee_x[0];
  for (int i = 1; i < knees; ++i) {
    const float dx = d.knee_x[i] - d.knee_x[i - 1];
    d.slope[i] = (d.knee_y[i] - d.knee_y[i - 1]) / dx - 1.0f;
    d.offset[i] =
        (d.knee_y[i - 1] * d.knee_x[i] - d.knee_x[i - 1] * d.knee_y[i]) / dx;
  }
  const float x_last = d.knee_x[knees - 1];
  const float y_last = d.knee_y[knees - 1];
  // The last segment is the line through the last knee and the ceiling at input 0, so that knee
  // must not lie at 0 dB. For 6 dB in, the gain is -0.667 * 6 - 3 = -7.0 and about -1 dB comes
  // out.
  d.slope[knees] = (y_last - d.ceiling_db) / x_last - 1.0f;
  d.offset[knees] = d.ceiling_db;
  d.segments = knees + 1;
  // The input level at which the output reaches 0 dB, here 3 / 0.333 = 9.01. A line that does not
  // rise has no such point; the -1 makes InitAPI switch the limit off.
  d.limit_level = d.slope[knees] + 1.0f > 0.0f
                      ? -d.offset[knees] / (d.slope[knees] + 1.0f)
                      : -1.0f;
  if (d.limiter > 1)
    d.limiter = 0;
  // The gain covers 95 % of a step in the attack or release time.
  const double rate = metadata_.sample_rate;
  // At 48 kHz, 1 ms is 48 frames, and 0.9395^48 leaves 0.05 of the step.
  d.attack_coeff =
      static_cast<float>(pow(0.05, 1.0 / (d.attack_ms / 1000.0 * rate)));
  d.release_coeff =
      static_cast<float>(pow(0.05, 1.0 / (d.release_ms / 1000.0 * rate)));
}

void VolumeDigitalProcessor::LevelCalculateAPI() {
  // At 48 kHz, 250 ms is 12000 frames, so the level falls 80 / 12000 = 0.00667 dB per frame.
  level_.decay_db =
      kLevelFallDb * 1000.0f /
      (static_cast<float>(metadata_.sample_rate) * level_.release_ms);
}

void VolumeDigitalProcessor::ApplyDigitalVolume(std::span<uint8_t> pcm,
                                                const AudioMetadata& metadata,
                                                unsigned index) {
  if (index >= kVolumeCount || pcm.empty() || !pcm.data())
    return;
  if (metadata.sample_rate <= 0 || metadata.format != kAudioCodecFormatPCM)
    return;
  // Other layouts have no level stage: their samples stay as they came.
  if (metadata.channels != 1 && metadata.channels != 2)
    return;
  const size_t channels = static_cast<size_t>(metadata.channels);
  if (pcm.size() % (2 * channels) != 0)
    return;
  // Decay and smoothing are per frame and so depend on the rate; an unchanged format skips the
  // setup and keeps the level and gain.
  if (!(metadata == metadata_)) {
    metadata_ = metadata;
    InitAPI();
  }

  VolumeBoostKernel::State state{level_.level_db, dynamic_.gain};
  kernel_.Process(
      pcm.data(), pcm.size() / (2 * channels), metadata.channels,
      kVolumes[index], curve_,
      cache_initialized_.load(std::memory_order_acquire) ? db_short_ : nullptr,
      &state);
  level_.level_db = state.level_db;
  dynamic_.gain = state.gain;
}

}  // namespace audio
}  // namespace mavel
