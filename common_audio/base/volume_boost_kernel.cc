#include "common_audio/base/volume_boost_kernel.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace mavel {
namespace audio {

namespace {

constexpr float kLn2 = 0.693147181f;
// dB per natural-log unit: 20 / ln(10).
constexpr float kDbPerNeper = 8.68588964f;
// log2(10) / 20: from dB to a power of two.
constexpr float kLog2TenOver20 = 0.166096405f;

inline float MagnitudeToDbInline(int32_t amplitude) {
  // ln(a) = e ln 2 + ln(m), m in [sqrt(1/2), sqrt(2)); then
  // ln(m) = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172, whose series to
  // t^7 is within 3e-8. Integer and float steps only, so that the loop
  // over a block vectorises.
  const float x = static_cast<float>(amplitude);
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  // The mantissa in [1, 2), halved when above sqrt(2) (0x3FB504F3).
  const uint32_t mantissa = (bits & 0x007FFFFFu) | 0x3F800000u;
  const uint32_t high = mantissa > 0x3FB504F3u ? 1u : 0u;
  const float m = std::bit_cast<float>(mantissa - (high << 23));
  const int32_t e = static_cast<int32_t>((bits >> 23) + high) - 127;
  const float t = (m - 1.0f) / (m + 1.0f);
  const float t2 = t * t;
  const float ln_m =
      2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7))));
  // 32768 = 2^15: the whole octaves and the rest apart, so that the small
  // part keeps its precision.
  return static_cast<float>(e - 15) * (kLn2 * kDbPerNeper) + ln_m * kDbPerNeper;
}

inline float DbToGainInline(float db) {
  // 2^y = 2^n e^(r ln 2), n the nearest integer, |r ln 2| <= 0.347; the
  // series of e^x to x^7 is within 6e-9 there.
  float y = db * kLog2TenOver20;
  // |y| at most 120 (far beyond any gain of the curve), clamped on the bit
  // pattern: compare-and-select on floats keeps the loop from vectorising.
  uint32_t y_bits = std::bit_cast<uint32_t>(y);
  constexpr uint32_t kLimitBits = 0x42F00000u;  // 120.0f
  y_bits = (y_bits & 0x7FFFFFFFu) > kLimitBits
               ? (y_bits & 0x80000000u) | kLimitBits
               : y_bits;
  y = std::bit_cast<float>(y_bits);
  const float half = y < 0 ? -0.5f : 0.5f;
  const int n = static_cast<int>(y + half);
  const float x = (y - static_cast<float>(n)) * kLn2;
  const float p =
      1.0f +
      x * (1.0f + x * (1.0f / 2 +
                       x * (1.0f / 6 +
                            x * (1.0f / 24 +
                                 x * (1.0f / 120 +
                                      x * (1.0f / 720 + x * (1.0f / 5040)))))));
  const float scale =
      std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
  return p * scale;
}

// The curve with its unused knees and an unused limiter at +infinity, so
// that the gain of a level is a fixed sequence of selects.
struct FlatCurve {
  explicit FlatCurve(const VolumeBoostKernel::Curve& c) {
    constexpr float kNever = std::numeric_limits<float>::infinity();
    const int segments =
        std::clamp(c.segments, 1, VolumeBoostKernel::kMaxSegments);
    for (int j = 0; j < VolumeBoostKernel::kMaxSegments; ++j) {
      const int k = std::min(j, segments - 1);
      slope[j] = c.slope[k];
      offset[j] = c.offset[k];
      if (j < VolumeBoostKernel::kMaxSegments - 1)
        knee[j] = j < segments - 1 ? c.knee_inputs[j] : kNever;
    }
    limit_level = c.limit ? c.limit_level : kNever;
  }

  float Gain(float level) const {
    // Segment j: above knee j - 1, at or below knee j.
    float s = slope[0];
    float o = offset[0];
    for (int j = 1; j < VolumeBoostKernel::kMaxSegments; ++j) {
      const bool above = level > knee[j - 1];
      s = above ? slope[j] : s;
      o = above ? offset[j] : o;
    }
    float gain = s * level + o;
    // A level or gain that is not a number gives 0 dB.
    gain = gain == gain ? gain : 0.0f;
    gain = level == level ? gain : 0.0f;
    return level > limit_level ? -level : gain;
  }

  float knee[VolumeBoostKernel::kMaxSegments - 1];
  float slope[VolumeBoostKernel::kMaxSegments];
  float offset[VolumeBoostKernel::kMaxSegments];
  float limit_level;
};

}  // namespace

VolumeBoostKernel::VolumeBoostKernel() = default;
VolumeBoostKernel::~VolumeBoostKernel() = default;

// static
float VolumeBoostKernel::MagnitudeToDb(int32_t amplitude) {
  return MagnitudeToDbInline(amplitude);
}

// static
float VolumeBoostKernel::DbToGain(float db) {
  return DbToGainInline(db);
}

void VolumeBoostKernel::Process(uint8_t* pcm,
                                size_t frames,
                                int channels,
                                float factor,
                                const Curve& curve,
                                const int16_t* db_table,
                                State* state) {
  if (channels == 1)
    ProcessChannels<1>(pcm, frames, factor, curve, db_table, state);
  else if (channels == 2)
    ProcessChannels<2>(pcm, frames, factor, curve, db_table, state);
}

template <int kChannels>
void VolumeBoostKernel::ProcessChannels(uint8_t* pcm,
                                        size_t frames,
                                        float factor,
                                        const Curve& curve,
                                        const int16_t* db_table,
                                        State* state) {
  const size_t samples = frames * kChannels;
  scaled_.SetSize(samples);
  magnitudes_.SetSize(frames);
  per_frame_.SetSize(frames);
  gains_.SetSize(samples);
  int32_t* __restrict scaled = scaled_.data();
  int32_t* __restrict magnitudes = magnitudes_.data();
  // Per frame, in place: the magnitude in dB, the held level, the gain of
  // the curve, the target gain.
  float* __restrict per_frame = per_frame_.data();
  float* __restrict gains = gains_.data();

  // Pass 1: scale, and each frame's magnitude in dB (vectorised).
  for (size_t f = 0; f < frames; ++f) {
    int32_t magnitude = 0;
    for (int c = 0; c < kChannels; ++c) {
      int16_t s;
      memcpy(&s, pcm + (f * kChannels + c) * 2, 2);
      const int32_t v = static_cast<int32_t>(s * factor);
      scaled[f * kChannels + c] = v;
      magnitude = std::max(magnitude, v < 0 ? -v : v);
    }
    magnitudes[f] = magnitude;
  }
  for (size_t f = 0; f < frames; ++f)
    per_frame[f] = MagnitudeToDbInline(magnitudes[f]);

  // Pass 2: the held level, a recurrence. Up to full scale the level is
  // whole dB from the table once that is built; silence has none.
  const float decay = curve.decay_db;
  float level = state->level_db;
  for (size_t f = 0; f < frames; ++f) {
    const int32_t a = magnitudes[f];
    float db;
    if (a == 0)
      db = -std::numeric_limits<float>::infinity();
    else if (db_table && a <= 32768)
      db = db_table[a];
    else
      db = per_frame[f];
    level = std::max(db, level - decay);
    per_frame[f] = level;
  }
  state->level_db = level;

  // Pass 3: the curve and the target gain (two loops: one would not
  // vectorise).
  const FlatCurve flat(curve);
  for (size_t f = 0; f < frames; ++f)
    per_frame[f] = flat.Gain(per_frame[f]);
  for (size_t f = 0; f < frames; ++f)
    per_frame[f] = DbToGainInline(per_frame[f]);

  // Pass 4: the smoothed gain, the second recurrence: fast attack when the
  // gain falls, slow release when it rises.
  const float a_att = curve.attack_coeff;
  const float b_att = 1.0f - a_att;
  const float a_rel = curve.release_coeff;
  const float b_rel = 1.0f - a_rel;
  float g = state->gain;
  for (size_t f = 0; f < frames; ++f) {
    const float target = per_frame[f];
    if (target <= g)
      g = a_att * g + b_att * target;
    else
      g = a_rel * g + b_rel * target;
    for (int c = 0; c < kChannels; ++c)
      gains[f * kChannels + c] = g;
  }
  state->gain = g;

  // Pass 5: the output, truncated and clamped.
  for (size_t i = 0; i < samples; ++i) {
    float v = static_cast<float>(scaled[i]) * gains[i];
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    const int16_t out = static_cast<int16_t>(v);
    memcpy(pcm + i * 2, &out, 2);
  }
}

}  // namespace audio
}  // namespace mavel
