/*
 * Scores a window of received audio from 0 to 100 by how its losses are spread. Update splits the
 * packet sequence into unbroken runs and the loss bursts between them, both measured in 20 ms
 * frames. GetScoreAndReset turns each length into a factor, multiplies the factors of each kind
 * and lets the worse product decide. The run still open at a read carries over into the next
 * window.
 */
#include "vexa/audio/jitter/audio_subjective_score_calculator.h"

#include <algorithm>

#include "mavel_base/core/seq_num_unwrapper.h"

namespace vexa {

namespace {

// Index = length in 20 ms frames; index 0 is never used.
constexpr double kMusicBurst[] = {-1.0, 0.98, 0.9, 0.8, 0.65, 0.5, 0.4, 0.3};
constexpr double kVoiceBurst[] = {-1.0, 0.98, 0.95, 0.9, 0.8, 0.74, 0.7,
                                  0.6,  0.5,  0.4,  0.3};
constexpr double kVoiceRun[] = {-1.0, 0.95, 0.95, 0.96, 0.96, 0.96,
                                0.97, 0.97, 0.97, 0.97, 0.97, 0.97,
                                0.97, 0.98, 0.98, 1.0};

double MusicRun(int n) {
  struct Step {
    int up_to;
    double factor;
  };
  static constexpr Step kSteps[] = {
      {10, 0.82}, {12, 0.83}, {19, 0.84}, {21, 0.86}, {23, 0.88},
      {25, 0.9},  {27, 0.91}, {29, 0.92}, {37, 0.93}, {39, 0.94},
      {40, 0.95}, {41, 0.96}, {44, 0.97}, {49, 0.98}};
  // The first step that reaches n wins: 11 frames give 0.83, and 50 or more cost nothing.
  for (const Step& s : kSteps) {
    if (n <= s.up_to)
      return s.factor;
  }
  return 1.0;
}

template <size_t N>
double FromTable(const double (&table)[N], int n, double longer) {
  return n < static_cast<int>(N) ? table[n] : longer;
}

}  // namespace

AudioSubjectiveScoreCalculator::AudioSubjectiveScoreCalculator() {
  // Update runs on the playout path: the lists of a statistics window (a
  // few seconds of 20 ms packets) fit without growing.
  run_lengths_.reserve(kReservedRuns);
  loss_bursts_.reserve(kReservedRuns);
}

void AudioSubjectiveScoreCalculator::Clear() {
  last_sequence_ = 0xFFFF;
  last_timestamp_ = -1;
  run_start_sequence_ = 0xFFFF;
  run_start_timestamp_ = -1;
  run_lengths_.clear();
  loss_bursts_.clear();
  frame_total_ = 0;
  // Makes the next packet open a run without being compared with the placeholder values above.
  first_ = true;
}

void AudioSubjectiveScoreCalculator::Update(
    const mavel::audio::AudioPacketMetadata& m) {
  if (m.sample_rate == 0 || m.channels == 0 || m.frame_length_ms == 0)
    return;
  // Samples in one 20 ms frame, 960 at 48 kHz.
  const int f = m.sample_rate / 50;
  if (f <= 0)
    return;
  const int32_t timestamp = static_cast<int32_t>(m.timestamp_in_samples);
  if (first_) {
    run_start_sequence_ = m.sequence_number;
    run_start_timestamp_ = timestamp;
    first_ = false;
  } else if (mavel::AheadOf<uint16_t>(
                 m.sequence_number, static_cast<uint16_t>(last_sequence_ + 1))) {
    // Here frames_per_packet_ is still the previous packet's. At 48 kHz with 20 ms packets, a run
    // from timestamp 0 to 9600 is 10 + 1 = 11 frames.
    const int run =
        (last_timestamp_ - run_start_timestamp_) / f + frames_per_packet_;
    if (run > 0)
      run_lengths_.push_back(run);
    // The previous packet's own length is not loss: from 9600 to 12480 is 3 frames, less 1, so 2
    // were lost.
    const int burst = (timestamp - last_timestamp_) / f - frames_per_packet_;
    if (burst > 0)
      loss_bursts_.push_back(burst);
    run_start_sequence_ = m.sequence_number;
    run_start_timestamp_ = timestamp;
  }
  last_sequence_ = m.sequence_number;
  last_timestamp_ = timestamp;
  frames_per_packet_ = m.frame_length_ms / 20;
  frame_total_ += frames_per_packet_;
}

void AudioSubjectiveScoreCalculator::SetValid(bool valid) {
  if (valid == valid_)
    return;
  valid_ = valid;
  Clear();
}

void AudioSubjectiveScoreCalculator::Reset() {
  valid_ = true;
  Clear();
}

int AudioSubjectiveScoreCalculator::GetScoreAndReset(int sample_rate,
                                                     int /*channels*/,
                                                     bool low_volume) {
  int score;
  // Nothing to judge gives full marks. Once a packet has been seen, a window with under 200 ms of
  // audio, even an empty one, scores 0.
  if (!valid_ || low_volume || first_) {
    score = 100;
  } else if (frame_total_ < 10) {
    score = 0;
  } else {
    double burst_factor = 1.0;
    for (int b : loss_bursts_) {
      if (sample_rate == 48000)
        burst_factor *= FromTable(kMusicBurst, b, 0.3);
      else if (sample_rate == 16000)
        burst_factor *= FromTable(kVoiceBurst, b, 0.3);
    }
    double run_factor = 1.0;
    // The first run is left out; it may have begun before this window.
    for (size_t i = 1; i < run_lengths_.size(); ++i) {
      if (sample_rate == 48000)
        run_factor *= MusicRun(run_lengths_[i]);
      else if (sample_rate == 16000)
        run_factor *= FromTable(kVoiceRun, run_lengths_[i], 1.0);
    }
    // At 48 kHz, bursts of 2 and 1 give 0.9 * 0.98 = 0.882; with a run factor of 0.93 the score is
    // 88. Rates other than 48000 and 16000 leave both factors at 1.
    score = static_cast<int>(std::min(run_factor, burst_factor) * 100);
  }
  // Clearing keeps the capacity, so Update can append again without allocating.
  run_lengths_.clear();
  loss_bursts_.clear();
  frame_total_ = 0;
  return score;
}

}  // namespace vexa
