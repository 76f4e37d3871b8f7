/*
 * Turns chunks of 16-bit samples into three statuses: long silence, overload and lost samples.
 * Process splits a chunk into two frames, and ProcessFrame measures each in time and, if lost
 * samples are wanted, in frequency. Silence follows a run of quiet frames, overload a vote over
 * collected peaks every 100 frames, and lost samples a count of clicks. The last two stay up for a
 * hold time counted in frames. Init sizes the buffers for the rate and must succeed before
 * Process.
 */
#include "common_audio/abnormal_detect/wave_audio_abnormal_detect_impl.h"

#include <kiss_fft.h>
#include <math.h>

#include <algorithm>

namespace mavel {
namespace waveaudiodetect {

namespace {

// The longest chunk, 20 ms at 48 kHz, takes 960 of these samples.
constexpr size_t kInputCapacity = 2000;
// Consecutive quiet frames (10 ms each) before long silence shows.
constexpr float kQuietFramesForSilence = 500.0f;
constexpr double kQuietRms = 1.5;
constexpr double kLoudRms = 2000.0;
constexpr uint64_t kOverloadCheckFrames = 100;
constexpr size_t kMinCandidates = 51;
// Hold times in 10 ms frames: overload stays reported for 5 s after the check that found it, lost
// samples for 8 s.
constexpr int kOverloadHoldFrames = 500;
constexpr int kSampleLostHoldFrames = 800;
constexpr int kClicksForSampleLost = 3;
// Room for the candidates of two check periods, so that collecting them
// never allocates.
constexpr size_t kCandidateCapacity = 256;

struct ModeThresholds {
  float peak;
  double hold_decay_base;
  double ratio;
};
// Indexed by the work mode, so SetWorkMode must let no value but 0 and 1 through.
constexpr ModeThresholds kModes[] = {
    {31000.0f, 3.5, 0.85},
    {25000.0f, 3.0, 0.65},
};

bool SupportedRate(int rate) {
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 44100 ||
         rate == 48000;
}

}  // namespace

struct WaveAudioAbnormalDetectImpl::Fft {
  explicit Fft(size_t points)
      : config(kiss_fft_alloc(static_cast<int>(points), 0, nullptr, nullptr)),
        in(points),
        out(points) {}
  ~Fft() { kiss_fft_free(config); }
  // The destructor frees config, so a copy would free it a second time.
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  const kiss_fft_cfg config;
  std::vector<kiss_fft_cpx> in;
  std::vector<kiss_fft_cpx> out;
};

std::unique_ptr<WaveAudioAbnormalDetect> WaveAudioAbnormalDetect::Create() {
  return std::make_unique<WaveAudioAbnormalDetectImpl>();
}

WaveAudioAbnormalDetectImpl::WaveAudioAbnormalDetectImpl()
    : input_(kInputCapacity) {
  candidates_.reserve(kCandidateCapacity);
  above_threshold_.reserve(kCandidateCapacity);
}

// Defined here because deleting the Fft needs its full definition.
WaveAudioAbnormalDetectImpl::~WaveAudioAbnormalDetectImpl() = default;

int WaveAudioAbnormalDetectImpl::Init(int sample_rate,
                                      bool long_silence,
                                      bool magnitude_overload,
                                      bool sample_lost) {
  // Returns before anything is changed, so a refused rate leaves an earlier setup in force.
  if (!SupportedRate(sample_rate))
    return -1;
  long_silence_on_ = long_silence;
  overload_on_ = magnitude_overload;
  sample_lost_on_ = sample_lost;
  long_silence_status_ = 0;
  overload_status_ = 0;
  sample_lost_status_ = 0;
  quiet_frames_ = 0.0f;
  held_peak_ = 0.0;

  sample_rate_ = sample_rate;
  frame_ = static_cast<size_t>(sample_rate / 100);
  // 44.1 kHz frames (441 samples) are analysed in the 48 kHz layout: 481
  // bins over 960 points, the samples between the two window halves kept
  // as they are.
  const size_t analysis = sample_rate == 44100 ? 480 : frame_;
  bins_count_ = analysis + 1;
  const size_t window = 2 * analysis;
  if (window != window_ || history_.size() != window) {
    window_ = window;
    history_.assign(window_, 0.0f);
  }
  if (sample_rate >= 32000) {
    // Whole-number division throughout: at 48 kHz d is 48000 / 481 = 99, which gives bins 121, 131
    // and 151.
    const size_t d = static_cast<size_t>(sample_rate) / bins_count_;
    band_lo_ = 12000 / d;
    band_13k_ = 13000 / d;
    band_hi_ = 15000 / d;
  } else {
    // An empty band makes AnalyseBand find no clicks at the lower rates.
    band_lo_ = band_13k_ = band_hi_ = 0;
  }
  log_power_.assign(band_hi_ + 1, 0.0f);
  marks_.assign(band_hi_ + 1, 0);
  magnitudes_.assign(band_hi_ + 1, 0.0f);

  if (!fft_ || fft_->in.size() != window_)
    fft_ = std::make_unique<Fft>(window_);
  bins_.assign(bins_count_, 0.0f);
  const size_t half = window_ / 2;
  window_values_.resize(half);
  // The rising half of the window; AnalyseSpectrum reads it backwards for the falling half. The
  // squares of entries i and half - 1 - i add up to 1.
  for (size_t i = 0; i < half; ++i) {
    const double s = sin(M_PI / 2 * (i + 0.5) / static_cast<double>(half));
    window_values_[i] = static_cast<float>(sin(M_PI / 2 * s * s));
  }
  ready_ = true;
  return 0;
}

void WaveAudioAbnormalDetectImpl::UnInit() {
  ready_ = false;
}

int WaveAudioAbnormalDetectImpl::Process(const int16_t* data,
                                         const int16_t* unused,
                                         int bytes) {
  if (!ready_)
    return -1;
  if (!data || bytes != 4 * sample_rate_ / 100)
    return -2;
  const size_t samples = 2 * frame_;
  // The values keep their 16-bit scale, so the thresholds above are in sample units.
  for (size_t i = 0; i < samples; ++i)
    input_[i] = data[i];
  ProcessFrame(input_.data());
  ProcessFrame(input_.data() + frame_);
  return 0;
}

void WaveAudioAbnormalDetectImpl::ProcessFrame(const float* x) {
  // Has to run before AnalyseBand below, which reads the bins it fills.
  if (sample_lost_on_)
    AnalyseSpectrum(x);

  double sum = 0.0;
  double sum_sq = 0.0;
  float peak = 0.0f;
  for (size_t i = 0; i < frame_; ++i) {
    sum += x[i];
    sum_sq += static_cast<double>(x[i]) * x[i];
    peak = std::max(peak, fabsf(x[i]));
  }
  const double mean = sum / frame_;
  // Taking out the mean makes a constant offset count as silence: a frame of 1000s has rms 0.
  // Rounding can push the difference slightly below zero, and the max keeps sqrt from returning
  // NaN.
  const double rms = sqrt(std::max(0.0, sum_sq / frame_ - mean * mean));

  if (long_silence_on_) {
    if (rms < kQuietRms) {
      quiet_frames_ += 1.0f;
      long_silence_status_ = quiet_frames_ > kQuietFramesForSilence ? 1 : 0;
    } else {
      quiet_frames_ = 0.0f;
      long_silence_status_ = 0;
    }
  }
  const ModeThresholds& mode = kModes[work_mode_.load()];
  // Both conditions are needed: a lone spike in a quiet frame has the peak but not the rms. The
  // capacity test keeps push_back from allocating on the capture thread.
  if (overload_on_ && rms > kLoudRms && peak > mode.peak &&
      candidates_.size() < candidates_.capacity()) {
    candidates_.push_back({frame_counter_, peak});
  }

  if (sample_lost_on_)
    AnalyseBand(static_cast<float>(rms));

  if (frame_counter_ % kOverloadCheckFrames == 0)
    CheckOverload();

  if (overload_on_) {
    // A check that sets the hold to 500 is followed by the first decrement in the same frame, so
    // the status lasts 500 frames and drops on the next, unless a later check renews it.
    if (overload_hold_ <= 0) {
      overload_status_ = 0;
      overload_hold_ = 0;
    } else {
      --overload_hold_;
    }
  }
  ++frame_counter_;
}

void WaveAudioAbnormalDetectImpl::AnalyseSpectrum(const float* x) {
  // Drops the oldest frame and appends the new one, so successive windows overlap. Copying
  // forwards is right here because the target starts before the source.
  std::copy(history_.begin() + frame_, history_.end(), history_.begin());
  std::copy(x, x + frame_, history_.end() - frame_);
  const float scale = 1.0f / static_cast<float>(window_);
  for (size_t i = 0; i < window_; ++i) {
    // At 44.1 kHz the slopes cover 441 samples each and the 78 between them keep weight 1; at the
    // other rates the slopes meet.
    float w = 1.0f;
    if (i < frame_)
      w = window_values_[i];
    else if (i >= window_ - frame_)
      w = window_values_[window_ - 1 - i];
    fft_->in[i].r = history_[i] * w * scale;
    fft_->in[i].i = 0.0f;
  }
  kiss_fft(fft_->config, fft_->in.data(), fft_->out.data());
  for (size_t k = 0; k < bins_count_; ++k)
    bins_[k] = hypotf(fft_->out[k].r, fft_->out[k].i);
}

void WaveAudioAbnormalDetectImpl::AnalyseBand(float rms) {
  const bool band = band_hi_ > band_lo_ + 1;
  float ratio = 0.0f;
  if (band) {
    // Uses the range seen in earlier frames; this frame widens it only afterwards. With a range of
    // -6 to 4 the threshold is 0.5.
    const float threshold = power_min_ + 0.65f * (power_max_ - power_min_);
    int marked = 0;
    // The loop visits band_hi_ - band_lo_ - 1 bins, the divisor of the ratio below: 29 for bins
    // 121 and 151.
    for (size_t k = band_lo_; k + 2 <= band_hi_; ++k) {
      const float power = bins_[k + 1] * bins_[k + 1];
      log_power_[k] = log10f(power + 0.000001f);
      marks_[k] = log_power_[k] > threshold ? 1 : 0;
      marked += marks_[k];
    }
    for (size_t k = band_lo_; k + 2 <= band_hi_; ++k) {
      power_max_ = std::max(power_max_, log_power_[k]);
      power_min_ = std::min(power_min_, log_power_[k]);
    }
    ratio = static_cast<float>(marked) /
            static_cast<float>(band_hi_ - band_lo_ - 1);
  }
  ratio2_ = ratio1_;
  ratio1_ = ratio0_;
  ratio0_ = ratio;

  size_t n = 0;
  for (size_t j = band_13k_ + 1; j <= band_hi_ && band; ++j)
    magnitudes_[n++] = bins_[j];
  if (rms > 10.0f && n > 0) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
      sum += magnitudes_[i];
    const double m = sum / n;
    double spread = 0.0;
    for (size_t i = 0; i < n; ++i)
      spread += (magnitudes_[i] - m) * (magnitudes_[i] - m);
    // The root is taken before dividing by n, so s is smaller than a standard deviation: 20 values
    // each 1 away from the mean give about 0.22.
    const double s = sqrt(spread) / n;
    const double base = kModes[work_mode_.load()].hold_decay_base;
    // The held peak shrinks by the mode's base for each frame since it was set: 35 with base 3.5
    // is down to about 2.86 after two frames.
    const double reference =
        held_peak_ /
        pow(base, static_cast<double>(frame_counter_ - held_peak_frame_));
    if (m > reference) {
      held_peak_ = m;
      held_peak_frame_ = frame_counter_;
    }
    // The middle of three frames is judged, so a click is seen one frame late. It must stand out
    // from both neighbours: 0.9 between two 0.6 gives 0.09, above 0.056, while between two 0.7 it
    // gives 0.04 and fails. A dip can't pass, as ratios end at 1.
    const double r0 = ratio0_, r1 = ratio1_, r2 = ratio2_;
    if (m > 0 && r1 > 0.85 && m >= reference && s < 0.15 && m > 0.1 &&
        (r1 - r2) * (r1 - r0) > 0.0625 * r1) {
      if (++clicks_ >= kClicksForSampleLost) {
        clicks_ = 0;
        sample_lost_hold_ = kSampleLostHoldFrames;
      }
    }
  }
  // Read before the decrement, so a hold of 800 reports exactly 800 frames.
  sample_lost_status_ = sample_lost_hold_ > 0 ? 1 : 0;
  if (sample_lost_hold_ > 0)
    --sample_lost_hold_;
}

void WaveAudioAbnormalDetectImpl::CheckOverload() {
  // Too few candidates are kept for the next check. At most 50 carry over, so with 100 new frames
  // the list stays within its reserved room.
  if (!overload_on_ || candidates_.size() < kMinCandidates)
    return;
  const double n = static_cast<double>(candidates_.size());
  double sum = 0.0;
  for (const Candidate& c : candidates_)
    sum += c.peak;
  const double m = sum / n;
  double spread = 0.0;
  for (const Candidate& c : candidates_)
    spread += (c.peak - m) * (c.peak - m);
  const double s = sqrt(spread) / n;
  // Clipping makes peaks nearly equal, so most reach a threshold just above their mean. With 50
  // peaks at 31500 and 50 at 32500 the threshold is 32025 and the share 0.5, too low for either
  // mode.
  last_threshold_ = static_cast<float>(m + 0.5 * s);
  above_threshold_.clear();
  for (const Candidate& c : candidates_) {
    // Equality must count: identical peaks lie exactly on the threshold.
    if (c.peak >= last_threshold_)
      above_threshold_.push_back(c);
  }
  const double ratio = static_cast<double>(above_threshold_.size()) / n;
  if (ratio > kModes[work_mode_.load()].ratio) {
    overload_status_ = 1;
    overload_hold_ = kOverloadHoldFrames;
  }
  candidates_.clear();
  above_threshold_.clear();
}

int32_t WaveAudioAbnormalDetectImpl::GetLongSilentStatus() const {
  return long_silence_on_ ? long_silence_status_ : 0;
}

int32_t WaveAudioAbnormalDetectImpl::GetMagnitudeOverloadStatus() const {
  return overload_on_ ? overload_status_ : 0;
}

int32_t WaveAudioAbnormalDetectImpl::GetSamplelostStatus() const {
  return sample_lost_on_ ? sample_lost_status_ : 0;
}

void WaveAudioAbnormalDetectImpl::SetWorkMode(int mode) {
  // Other values would index past kModes, so they leave the mode as it was.
  if (mode == 0 || mode == 1)
    work_mode_.store(mode);
}

}  // namespace waveaudiodetect
}  // namespace mavel
