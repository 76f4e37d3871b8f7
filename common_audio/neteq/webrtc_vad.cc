/*
 * Brings a frame down to 8 kHz, measures its level in six bands and decides speech by how much
 * better the speech model explains those levels than the noise model. Process checks and
 * resamples, then CalcVad8khz runs CalculateFeatures and passes the result to GmmProbability,
 * whose decision also selects which model learns from the frame. Filter states, models, tracked
 * minima and hangover counters persist in the instance, so frames must arrive in order and from
 * one stream. Create must be followed by Init, and set_mode must come after Init, which puts the
 * instance back to mode 0.
 */
#include "common_audio/neteq/webrtc_vad.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

namespace {

constexpr int kNumChannels = 6;
constexpr int kNumGaussians = 2;
constexpr int kTableSize = kNumChannels * kNumGaussians;
constexpr int kInitCheck = 42;
// A frame whose summed energy stays at or below this is neither scored nor learned from.
constexpr int16_t kMinEnergy = 10;
constexpr int16_t kMaxSpeechFrames = 6;
// 3.0 in Q7. The floor bounds 1 / std at 341 in Q10 and stops a model from narrowing onto a steady
// signal. The first initial noise deviation, 378, lies below it and is lifted at its first update.
constexpr int16_t kMinStd = 384;

// Initial models, index = band + 6 * Gaussian. Means and deviations Q7.
constexpr int16_t kNoiseDataMeans[kTableSize] = {
    6738, 4892, 7065, 6715, 6771, 3369, 7646, 3863, 7820, 7266, 5020, 4362};
constexpr int16_t kSpeechDataMeans[kTableSize] = {
    8306, 10085, 10078, 11823, 11843, 6309,
    9473, 9571,  10879, 7581,  8180,  7483};
constexpr int16_t kNoiseDataStds[kTableSize] = {
    378, 1064, 493, 582, 688, 593, 474, 697, 475, 688, 421, 455};
constexpr int16_t kSpeechDataStds[kTableSize] = {
    555, 505, 567, 524, 585, 1231, 509, 828, 492, 1540, 1079, 850};
// Q7.
constexpr int16_t kNoiseDataWeights[kTableSize] = {
    34, 62, 72, 66, 53, 25, 94, 66, 56, 62, 75, 103};
constexpr int16_t kSpeechDataWeights[kTableSize] = {
    48, 82, 45, 87, 50, 47, 80, 46, 83, 41, 78, 81};

// Higher bands count for more in the summed log ratio, which is compared with the mode's total
// threshold.
constexpr int16_t kSpectrumWeight[kNumChannels] = {6, 8, 10, 12, 14, 16};
// Q5, so 576 asks for a gap of 18.0 between the weighted speech and noise means.
constexpr int16_t kMinimumDifference[kNumChannels] = {544, 544, 576,
                                                      576, 576, 576};
// Q7 like the means: 11392 is 89.0.
constexpr int16_t kMaximumSpeech[kNumChannels] = {11392, 11392, 11520,
                                                  11520, 11520, 11520};
constexpr int16_t kMaximumNoise[kNumChannels] = {9216, 9088, 8960,
                                                 8832, 8704, 8576};
constexpr int16_t kMinimumMean[kNumGaussians] = {640, 768};
// Added to the log energies in Q4, so 368 lifts a band by 23.0.
constexpr int16_t kOffsetVector[kNumChannels] = {368, 368, 272, 176, 176, 176};

constexpr int16_t kNoiseUpdateConst = 655;   // Q15
constexpr int16_t kSpeechUpdateConst = 6554;  // Q15
constexpr int16_t kBackEta = 154;             // Q8

// Per mode: hangover max 1, hangover max 2, local and global thresholds for
// 10, 20 and 30 ms frames.
struct ModeThresholds {
  int16_t over_hang_max_1[3];
  int16_t over_hang_max_2[3];
  int16_t individual[3];
  int16_t total[3];
};
constexpr ModeThresholds kModes[4] = {
    {{8, 4, 3}, {14, 7, 5}, {24, 21, 24}, {57, 48, 57}},
    {{8, 4, 3}, {14, 7, 5}, {37, 32, 37}, {100, 80, 100}},
    {{6, 3, 2}, {9, 5, 3}, {82, 78, 82}, {285, 260, 285}},
    {{6, 3, 2}, {9, 5, 3}, {94, 94, 94}, {1100, 1050, 1100}},
};

// Filter bank coefficients (Q15 all-pass, Q14 high-pass).
constexpr int16_t kAllPassCoefsQ15[2] = {20972, 5571};
constexpr int16_t kDownsamplingCoefsQ13[2] = {5243, 1392};
constexpr int16_t kLogConst = 24660;  // 160 * log10(2) in Q9
constexpr int16_t kLogEnergyIntPart = 14336;  // 14 in Q10

// Multiplies through uint32_t so that an overflow wraps; the signed product would be undefined
// behaviour.
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) *
                              static_cast<uint32_t>(b));
}
inline int32_t WrapNeg(int32_t a) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Even samples of `in` (`count` of them, read with stride 2) through one
// first-order all-pass section; the state is kept as its high half.
void AllPass(const int16_t* in,
             size_t count,
             int16_t coefficient,
             int16_t* state,
             int16_t* out) {
  // The state returns to the upper 16 bits, and the sums below are unsigned so that they may wrap.
  uint32_t s = static_cast<uint32_t>(*state) << 16;
  for (size_t i = 0; i < count; ++i) {
    const int16_t x = in[2 * i];
    // Shifting a Q15 product by 16 halves the amplitude, which leaves room for adding the two
    // branches. From a zero state, x = 1000 with coefficient 20972 gives 20972000 >> 16 = 320.
    const int16_t y = static_cast<int16_t>(
        static_cast<int32_t>(s + static_cast<uint32_t>(coefficient * x)) >>
        16);
    out[i] = y;
    s = (static_cast<uint32_t>(x * 16384) -
         static_cast<uint32_t>(coefficient * y)) *
        2u;
  }
  *state = static_cast<int16_t>(static_cast<int32_t>(s) >> 16);
}

// Splits `length` samples into a high and a low band of length / 2 each.
void SplitFilter(const int16_t* in,
                 size_t length,
                 int16_t* upper_state,
                 int16_t* lower_state,
                 int16_t* hp_out,
                 int16_t* lp_out) {
  const size_t half = length >> 1;
  // The two branches take the even and the odd samples. hp_out is filled before the odd samples
  // are read, so it must not overlap the input.
  AllPass(in, half, kAllPassCoefsQ15[0], upper_state, hp_out);
  AllPass(in + 1, half, kAllPassCoefsQ15[1], lower_state, lp_out);
  for (size_t i = 0; i < half; ++i) {
    // Saved because hp_out[i] is overwritten with the difference before the sum needs the old
    // value.
    const int16_t upper = hp_out[i];
    hp_out[i] = static_cast<int16_t>(upper - lp_out[i]);
    lp_out[i] = static_cast<int16_t>(lp_out[i] + upper);
  }
}

// Removes the band below 80 Hz. State: x[n-1], x[n-2], y[n-1], y[n-2].
void HighPassFilter(const int16_t* in,
                    size_t length,
                    int16_t* state,
                    int16_t* out) {
  for (size_t i = 0; i < length; ++i) {
    // The feed-forward taps cancel for a constant input, since 2 * 6631 = 13262, so a DC offset is
    // removed. The history must be read here, before the two lines below shift it.
    int32_t s = (in[i] + state[1]) * 6631 - state[0] * 13262;
    state[1] = state[0];
    state[0] = in[i];
    s += state[2] * 7756 - state[3] * 5620;
    state[3] = state[2];
    state[2] = static_cast<int16_t>(s >> 14);
    out[i] = state[2];
  }
}

// Writes 10 * log10(energy) in Q4 plus the band offset, and adds to *total_energy until that
// passes kMinEnergy. The sum serves only as a test against that floor and is not a true energy.
void LogOfEnergy(const int16_t* in,
                 size_t length,
                 int16_t offset,
                 int16_t* total_energy,
                 int16_t* log_energy) {
  int shifts = 0;
  uint32_t energy = static_cast<uint32_t>(
      Mavel_WebRtcSpl_Energy(const_cast<int16_t*>(in), length, &shifts));
  // Zero has no logarithm, so the band reports its bare offset and leaves the total unchanged.
  if (energy == 0) {
    *log_energy = offset;
    return;
  }
  // Bring the energy to 15 significant bits.
  const int normalizing = 17 - Mavel_WebRtcSpl_NormU32(energy);
  // From here the true energy is about energy * 2^shifts, with shifts negative for small values.
  shifts += normalizing;
  if (normalizing < 0)
    energy <<= -normalizing;
  else
    energy >>= normalizing;
  // With bit 14 as the leading one, the next ten bits stand in for the fraction of log2, a linear
  // approximation. An energy of 16384 gives exactly 14336, or 14.0 in Q10.
  const int16_t log2_energy =
      static_cast<int16_t>(kLogEnergyIntPart + ((energy & 0x3FFF) >> 4));
  // Q9 times Q10 shifted by 19 leaves Q4 decibels. For 16384 with shifts at 0, (24660 * 14336) >>
  // 19 = 674, or 42.1 dB.
  int16_t db = static_cast<int16_t>(((kLogConst * log2_energy) >> 19) +
                                    ((shifts * kLogConst) >> 9));
  if (db < 0)
    db = 0;
  *log_energy = static_cast<int16_t>(db + offset);
  if (*total_energy <= kMinEnergy) {
    // A non-negative shift means an energy of at least 2^14, so adding 11 is enough to pass the
    // floor and avoids overflowing 16 bits. Otherwise the shift is undone and the small energy
    // itself is added.
    if (shifts >= 0)
      *total_energy = static_cast<int16_t>(*total_energy + kMinEnergy + 1);
    else
      *total_energy =
          static_cast<int16_t>(*total_energy + (energy >> -shifts));
  }
}

// Adds `offset` to both Gaussians' means of one band and returns the
// weighted sum.
int32_t WeightedAverage(int16_t* means, int16_t offset,
                        const int16_t* weights) {
  // The pointers address the band's first Gaussian and the second lies kNumChannels further on.
  // Both weights of a band add up to 128, so the Q14 sum is a true average; an offset of 0 makes
  // this a plain read.
  int32_t sum = 0;
  for (int k = 0; k < kNumGaussians; ++k) {
    means[k * kNumChannels] =
        static_cast<int16_t>(means[k * kNumChannels] + offset);
    sum += means[k * kNumChannels] * weights[k * kNumChannels];
  }
  return sum;
}

int16_t DivToW16(int32_t num, int16_t den) {
  return static_cast<int16_t>(Mavel_WebRtcSpl_DivW32W16(num, den));
}

// Division of a signed value by a positive one, sign restored.
int16_t SignedDivToW16(int32_t num, int16_t den) {
  if (num > 0)
    return DivToW16(num, den);
  // Negating through WrapNeg keeps the most negative input defined, and dividing magnitudes makes
  // the result symmetric around zero.
  return static_cast<int16_t>(-DivToW16(WrapNeg(num), den));
}

// Scores the features against both models, adapts the models according to the decision, then
// applies the hangover. Returns 0 for no speech, 1 for detected speech and 3 or more for a
// hangover frame.
int GmmProbability(Mavel_VadInst* self,
                   const int16_t* features,
                   int16_t total_energy,
                   size_t frame_length) {
  // Lengths other than 80 and 160 use the 30 ms thresholds; Process only passes on 80, 160 or 240.
  const int t = frame_length == 80 ? 0 : frame_length == 160 ? 1 : 2;
  const int16_t overhead1 = self->over_hang_max_1[t];
  const int16_t overhead2 = self->over_hang_max_2[t];
  const int16_t individual_test = self->individual[t];
  const int16_t total_test = self->total[t];

  int vadflag = 0;
  // Quiet frames skip scoring, adaptation and the frame counter, but still go through the hangover
  // below and can therefore return a positive value.
  if (total_energy > kMinEnergy) {
    int16_t delta_n[kTableSize];
    int16_t delta_s[kTableSize];
    int16_t ngprvec[kTableSize] = {0};
    int16_t sgprvec[kTableSize] = {0};
    int32_t sum_log_likelihood_ratios = 0;

    for (int channel = 0; channel < kNumChannels; ++channel) {
      int32_t h0_test = 0;
      int32_t h1_test = 0;
      int32_t noise_probability[kNumGaussians];
      int32_t speech_probability[kNumGaussians];
      for (int k = 0; k < kNumGaussians; ++k) {
        const int g = channel + k * kNumChannels;
        // Also stores delta_n, the distance from the mean over the variance, which the model
        // update below reuses.
        noise_probability[k] =
            kNoiseDataWeights[g] * Mavel_WebRtcVad_GaussianProbability(
                                       features[channel], self->noise_means[g],
                                       self->noise_stds[g], &delta_n[g]);
        h0_test += noise_probability[k];  // Q27
        speech_probability[k] =
            kSpeechDataWeights[g] *
            Mavel_WebRtcVad_GaussianProbability(
                features[channel], self->speech_means[g], self->speech_stds[g],
                &delta_s[g]);
        h1_test += speech_probability[k];
      }
      // log2 of the likelihood ratio, from the normalisation shifts.
      const int16_t shifts_h0 =
          h0_test == 0 ? 31 : Mavel_WebRtcSpl_NormW32(h0_test);
      const int16_t shifts_h1 =
          h1_test == 0 ? 31 : Mavel_WebRtcSpl_NormW32(h1_test);
      // The larger value needs fewer shifts, so the difference approximates log2(h1 / h0) in whole
      // steps: h0 = 2^10 and h1 = 2^14 give 20 - 16 = 4. A zero counts as 31, below the smallest
      // positive value.
      const int16_t ratio = static_cast<int16_t>(shifts_h0 - shifts_h1);
      sum_log_likelihood_ratios += ratio * kSpectrumWeight[channel];
      // One clear band is enough. In mode 0 with 10 ms frames the limit is 24, so a ratio of 7
      // gives 28 and flags speech while 6 does not.
      if (ratio * 4 > individual_test)
        vadflag = 1;

      // Conditional probabilities of the first Gaussian, Q14.
      const int16_t h0 = static_cast<int16_t>(h0_test >> 12);
      if (h0 > 0) {
        // Clearing the low 12 bits matches the truncation of h0, so the quotient cannot exceed
        // 16384. Q29 over Q15 gives Q14; two equal Gaussians yield 8192 each.
        const int32_t p = static_cast<int32_t>(
            (static_cast<uint32_t>(noise_probability[0]) & 0xFFFFF000u) << 2);
        ngprvec[channel] = DivToW16(p, h0);
        ngprvec[channel + kNumChannels] =
            static_cast<int16_t>(16384 - ngprvec[channel]);
      } else {
        // With no usable noise probability, the first Gaussian takes the whole weight and the
        // second stays at 0.
        ngprvec[channel] = 16384;
      }
      const int16_t h1 = static_cast<int16_t>(h1_test >> 12);
      // When h1 is 0 both speech weights stay 0, which makes the speech mean and deviation steps
      // below come out as 0.
      if (h1 > 0) {
        const int32_t p = static_cast<int32_t>(
            (static_cast<uint32_t>(speech_probability[0]) & 0xFFFFF000u)
            << 2);
        sgprvec[channel] = DivToW16(p, h1);
        sgprvec[channel + kNumChannels] =
            static_cast<int16_t>(16384 - sgprvec[channel]);
      }
    }

    if (sum_log_likelihood_ratios >= total_test)
      vadflag = 1;

    // Model update.
    int16_t maxspe = 12800;
    for (int channel = 0; channel < kNumChannels; ++channel) {
      // Run for speech frames too, so the tracked minimum keeps following the band whatever the
      // decision.
      const int16_t feature_minimum =
          Mavel_WebRtcVad_FindMinimum(self, features[channel], channel);
      int32_t noise_global_mean = WeightedAverage(
          &self->noise_means[channel], 0, &kNoiseDataWeights[channel]);
      const int16_t noise_mean_q8 =
          static_cast<int16_t>(noise_global_mean >> 6);

      for (int k = 0; k < kNumGaussians; ++k) {
        const int g = channel + k * kNumChannels;
        // The old values are copied first because the deviation updates must use the means the
        // deltas were computed from, not the ones stored in between.
        const int16_t nmk = self->noise_means[g];
        const int16_t smk = self->speech_means[g];
        int16_t nsk = self->noise_stds[g];
        int16_t ssk = self->speech_stds[g];

        int16_t nmk2 = nmk;
        // Only frames judged as noise pull the noise means towards the feature; otherwise speech
        // would be learned as noise.
        if (!vadflag) {
          const int16_t delt =
              static_cast<int16_t>((ngprvec[g] * delta_n[g]) >> 11);
          nmk2 = static_cast<int16_t>(
              nmk + static_cast<int16_t>((delt * kNoiseUpdateConst) >> 22));
        }
        // Long-term correction towards the tracked minimum.
        const int16_t ndelt = static_cast<int16_t>(
            static_cast<int16_t>(feature_minimum * 16) - noise_mean_q8);
        // Moves the mean by 154 / 256, about 0.6, of its gap to the minimum, in speech frames as
        // well. A gap of 256 in Q8, which is 1.0, adds (256 * 154) >> 9 = 77 in Q7.
        int16_t nmk3 = static_cast<int16_t>(
            nmk2 + static_cast<int16_t>((ndelt * kBackEta) >> 9));
        // The permitted range narrows from the top as the band rises: the first Gaussian may lie
        // in 640..9216 in band 0 and 640..8576 in band 5.
        const int16_t low = static_cast<int16_t>((k + 5) << 7);
        const int16_t high = static_cast<int16_t>((72 + k - channel) << 7);
        if (nmk3 < low)
          nmk3 = low;
        if (nmk3 > high)
          nmk3 = high;
        self->noise_means[g] = nmk3;

        if (vadflag) {
          const int16_t delt =
              static_cast<int16_t>((sgprvec[g] * delta_s[g]) >> 11);
          // The step is in Q8, one bit finer than the mean, so that the next line can round it to
          // Q7.
          const int16_t step =
              static_cast<int16_t>((delt * kSpeechUpdateConst) >> 21);
          int16_t smk2 = static_cast<int16_t>(smk + ((step + 1) >> 1));
          // maxspe is set later in the loop body, so it holds the preceding band's limit here.
          // Band 0 is capped at 12800 + 640 = 13440 and band 1 at 11392 + 640 = 12032.
          const int16_t maxmu = static_cast<int16_t>(maxspe + 640);
          if (smk2 < kMinimumMean[k])
            smk2 = kMinimumMean[k];
          if (smk2 > maxmu)
            smk2 = maxmu;
          self->speech_means[g] = smk2;

          const int16_t diff =
              static_cast<int16_t>(features[channel] - ((smk + 4) >> 3));
          // Squared distance over variance, minus 1.0 in Q12. It is zero one deviation from the
          // mean, so farther samples widen the model and nearer ones narrow it.
          const int32_t u = ((delta_s[g] * diff) >> 3) - 4096;
          const int32_t v = WrapMul(sgprvec[g] >> 2, u) >> 4;
          // The factor 10 slows the change of the speech deviations; the 128 added next rounds the
          // shift by 8.
          int16_t w = SignedDivToW16(v, static_cast<int16_t>(ssk * 10));
          w = static_cast<int16_t>(w + 128);
          ssk = static_cast<int16_t>(ssk + (w >> 8));
          if (ssk < kMinStd)
            ssk = kMinStd;
          self->speech_stds[g] = ssk;
        } else {
          const int16_t diff =
              static_cast<int16_t>(features[channel] - (nmk >> 3));
          // The same measure as for speech, here for the noise deviation, which is only adapted in
          // frames without speech.
          const int32_t u = ((delta_n[g] * diff) >> 3) - 4096;
          const int32_t v = WrapMul((ngprvec[g] + 2) >> 2, u) >> 14;
          int16_t w = SignedDivToW16(v, nsk);
          w = static_cast<int16_t>(w + 32);
          nsk = static_cast<int16_t>(nsk + (w >> 6));
          if (nsk < kMinStd)
            nsk = kMinStd;
          self->noise_stds[g] = nsk;
        }
      }

      // Keep the two models apart by at least the band's minimum.
      noise_global_mean = WeightedAverage(&self->noise_means[channel], 0,
                                          &kNoiseDataWeights[channel]);
      int32_t speech_global_mean = WeightedAverage(
          &self->speech_means[channel], 0, &kSpeechDataWeights[channel]);
      // Q14 shifted by 9 gives Q5, the scale of kMinimumDifference.
      const int16_t diff =
          static_cast<int16_t>(static_cast<int16_t>(speech_global_mean >> 9) -
                               static_cast<int16_t>(noise_global_mean >> 9));
      if (diff < kMinimumDifference[channel]) {
        const int16_t shortfall =
            static_cast<int16_t>(kMinimumDifference[channel] - diff);
        // Speech moves up by 13/16 of the shortfall and noise down by 3/16, converted from Q5 to
        // Q7. A shortfall of 40 gives 130 and 30, together 160, which is 40 in Q5.
        const int16_t speech_move = static_cast<int16_t>((13 * shortfall) >> 2);
        const int16_t noise_move = static_cast<int16_t>((3 * shortfall) >> 2);
        // The averages are taken again with the move applied, because the limits below must see
        // the shifted means.
        speech_global_mean =
            WeightedAverage(&self->speech_means[channel], speech_move,
                            &kSpeechDataWeights[channel]);
        noise_global_mean =
            WeightedAverage(&self->noise_means[channel],
                            static_cast<int16_t>(-noise_move),
                            &kNoiseDataWeights[channel]);
      }

      // Upper limits of both models.
      maxspe = kMaximumSpeech[channel];
      // Lowering both Gaussians by the excess keeps their spacing and, as the weights add up to
      // 128, brings the average down to the limit.
      int16_t excess = static_cast<int16_t>(speech_global_mean >> 7);
      if (excess > maxspe) {
        excess = static_cast<int16_t>(excess - maxspe);
        for (int k = 0; k < kNumGaussians; ++k) {
          int16_t& m = self->speech_means[channel + k * kNumChannels];
          m = static_cast<int16_t>(m - excess);
        }
      }
      excess = static_cast<int16_t>(noise_global_mean >> 7);
      if (excess > kMaximumNoise[channel]) {
        excess = static_cast<int16_t>(excess - kMaximumNoise[channel]);
        for (int k = 0; k < kNumGaussians; ++k) {
          int16_t& m = self->noise_means[channel + k * kNumChannels];
          m = static_cast<int16_t>(m - excess);
        }
      }
    }
    // FindMinimum reads this count to tell how much history it has, so it advances only after the
    // bands are done.
    self->frame_counter++;
  }

  // Hangover.
  if (!vadflag) {
    if (self->over_hang > 0) {
      // The added 2 keeps hangover frames apart from a detected 1: with one frame left the result
      // is 3.
      vadflag = 2 + self->over_hang;
      self->over_hang--;
    }
    // A pause restarts the count, so the longer hangover has to be earned again.
    self->num_of_speech = 0;
  } else {
    self->num_of_speech++;
    // The first six speech frames in a row arm the short hangover and the seventh the long one. In
    // mode 0 with 10 ms frames that is 8 and then 14 frames. Capping the count prevents overflow.
    if (self->num_of_speech > kMaxSpeechFrames) {
      self->num_of_speech = kMaxSpeechFrames;
      self->over_hang = overhead2;
    } else {
      self->over_hang = overhead1;
    }
  }
  return vadflag;
}

}  // namespace

// Returns exp(-(x - mean)^2 / (2 * std^2)) / std in Q20, with input in Q4 and mean and std in Q7.
// The constant factor 1 / sqrt(2 * pi) is left out, as it cancels when the two models are
// compared. std must be positive.
int32_t Mavel_WebRtcVad_GaussianProbability(int16_t input,
                                            int16_t mean,
                                            int16_t std,
                                            int16_t* delta) {
  // 1 / std in Q10, rounded.
  const int16_t inv_std =
      DivToW16(131072 + (std >> 1), std);
  // For std = 384, inv_std is 341 and this is 85, so the next value is 7225 >> 2 = 1806, about 1/9
  // in Q14.
  const int16_t inv_std_q8 = static_cast<int16_t>(inv_std >> 2);
  // 1 / std^2 in Q14.
  const int16_t inv_std2 =
      static_cast<int16_t>((inv_std_q8 * inv_std_q8) >> 2);
  const int16_t d = static_cast<int16_t>(static_cast<int16_t>(input * 8) -
                                         mean);  // Q7
  *delta = static_cast<int16_t>((inv_std2 * d) >> 10);  // Q11
  // Q11 times Q7 is Q18. Shifting by 9 instead of 8 gives Q10 and includes the division by 2 in
  // the exponent.
  const int32_t t = (*delta * d) >> 9;
  // Stays 0 from t = 22005, about 21.5, on. There the result would vanish in Q10, and the cut-off
  // also keeps u within 16 bits.
  int16_t exp_value = 0;
  if (t < 22005) {
    // exp(-t) as 2^(-t * log2(e)), in Q10.
    const int16_t u = static_cast<int16_t>(-((5909 * t) >> 12));
    // The low ten bits of u become the fraction, with 2^f taken as 1 + f, and the upper bits set
    // the right shift. t = 0 gives 1024, which is 1.0; t = 710 gives u = -1024 and a shift of 1,
    // hence 512.
    const int16_t mantissa = static_cast<int16_t>(0x400 | (u & 0x3FF));
    const int16_t e = static_cast<int16_t>(static_cast<int16_t>(u ^ 0xFFFF) >>
                                           10);
    exp_value = static_cast<int16_t>(mantissa >> (e + 1));
  }
  return inv_std * exp_value;
}

// Halves the rate by sending even and odd samples through separate all-pass sections and adding
// them. filter_state holds two values that must persist between calls, and a trailing odd sample
// is ignored.
void Mavel_WebRtcVad_Downsampling(const int16_t* signal_in,
                                  int16_t* signal_out,
                                  int32_t* filter_state,
                                  size_t in_length) {
  int32_t s0 = filter_state[0];
  int32_t s1 = filter_state[1];
  const size_t half = in_length >> 1;
  for (size_t n = 0; n < half; ++n) {
    const int16_t even = signal_in[2 * n];
    const int16_t odd = signal_in[2 * n + 1];
    // Each branch is computed at half amplitude, so the sum of both returns to the input's scale.
    const int16_t y0 = static_cast<int16_t>(
        (s0 >> 1) + ((kDownsamplingCoefsQ13[0] * even) >> 14));
    s0 = even - ((kDownsamplingCoefsQ13[0] * y0) >> 12);
    const int16_t y1 = static_cast<int16_t>(
        (s1 >> 1) + ((kDownsamplingCoefsQ13[1] * odd) >> 14));
    s1 = odd - ((kDownsamplingCoefsQ13[1] * y1) >> 12);
    signal_out[n] = static_cast<int16_t>(y0 + y1);
  }
  filter_state[0] = s0;
  filter_state[1] = s1;
}

// Keeps the 16 smallest recent features of a band and returns a smoothed low level, used as an
// estimate of the noise floor.
int16_t Mavel_WebRtcVad_FindMinimum(Mavel_VadInst* self,
                                    int16_t feature_value,
                                    int channel) {
  // Each band owns 16 slots. The values are ascending and the ages run parallel, so both arrays
  // must be shifted together.
  int16_t* age = &self->index_vector[channel * 16];
  int16_t* smallest = &self->low_value_vector[channel * 16];

  // Age the stored values and drop those 100 frames old.
  for (int i = 0; i < 16; ++i) {
    if (age[i] != 100) {
      age[i]++;
    } else {
      for (int j = i; j < 15; ++j) {
        smallest[j] = smallest[j + 1];
        age[j] = age[j + 1];
      }
      // Marks the slot as empty: 101 is past the expiry test and 10000 sorts behind real features,
      // so a new value can take it.
      age[15] = 101;
      smallest[15] = 10000;
    }
  }
  // Insert a new small value after any equal ones.
  int position = -1;
  for (int i = 0; i < 16; ++i) {
    if (feature_value < smallest[i]) {
      position = i;
      break;
    }
  }
  if (position >= 0) {
    for (int i = 15; i > position; --i) {
      smallest[i] = smallest[i - 1];
      age[i] = age[i - 1];
    }
    smallest[position] = feature_value;
    age[position] = 1;
  }

  // The third smallest value resists a single low outlier. With too little history the smallest is
  // used, and before the first counted frame the start value 1600.
  int16_t current_median = 1600;
  if (self->frame_counter > 2)
    current_median = smallest[2];
  else if (self->frame_counter > 0)
    current_median = smallest[0];

  // Falls quickly and rises slowly. From 1600, a median of 1500 gives 1520 after one frame, while
  // 1700 gives only 1601, so speech hardly lifts the floor.
  int16_t alpha = 0;
  if (self->frame_counter > 0)
    alpha = current_median < self->mean_value[channel] ? 6553 : 32439;
  int32_t s = (alpha + 1) * self->mean_value[channel];
  s += (32767 - alpha) * current_median;
  s += 16384;
  self->mean_value[channel] = static_cast<int16_t>(s >> 15);
  return self->mean_value[channel];
}

// Splits the frame repeatedly and stores one log energy per band, from band 5 down to band 0.
// Returns the coarse energy sum for the check against kMinEnergy. data_length may be at most 240.
int16_t Mavel_WebRtcVad_CalculateFeatures(Mavel_VadInst* self,
                                          const int16_t* data_in,
                                          size_t data_length,
                                          int16_t* features) {
  int16_t total_energy = 0;
  // Sized for 30 ms and reused by later splits, so a band's energy must be taken before its buffer
  // is overwritten.
  int16_t hp_120[120], lp_120[120];
  int16_t hp_60[60], lp_60[60];
  const size_t half = data_length >> 1;

  // 0-4000 Hz at 2000 Hz, then the upper half at 3000 Hz.
  SplitFilter(data_in, data_length, &self->upper_state[0],
              &self->lower_state[0], hp_120, lp_120);
  SplitFilter(hp_120, half, &self->upper_state[1], &self->lower_state[1],
              hp_60, lp_60);
  // A quarter of the frame. For 80 samples the bands have 20, 20, 20, 10, 5 and 5 values.
  size_t length = half >> 1;
  LogOfEnergy(hp_60, length, kOffsetVector[5], &total_energy, &features[5]);
  LogOfEnergy(lp_60, length, kOffsetVector[4], &total_energy, &features[4]);

  // 0-2000 Hz at 1000 Hz.
  SplitFilter(lp_120, half, &self->upper_state[2], &self->lower_state[2],
              hp_60, lp_60);
  LogOfEnergy(hp_60, length, kOffsetVector[3], &total_energy, &features[3]);

  // 0-1000 Hz at 500 Hz.
  SplitFilter(lp_60, length, &self->upper_state[3], &self->lower_state[3],
              hp_120, lp_120);
  length >>= 1;
  LogOfEnergy(hp_120, length, kOffsetVector[2], &total_energy, &features[2]);

  // 0-500 Hz at 250 Hz.
  SplitFilter(lp_120, length, &self->upper_state[4], &self->lower_state[4],
              hp_60, lp_60);
  length >>= 1;
  LogOfEnergy(hp_60, length, kOffsetVector[1], &total_energy, &features[1]);

  // 80-250 Hz.
  HighPassFilter(lp_60, length, self->hp_filter_state, hp_120);
  LogOfEnergy(hp_120, length, kOffsetVector[0], &total_energy, &features[0]);
  return total_energy;
}

int Mavel_WebRtcVad_CalcVad8khz(Mavel_VadInst* self,
                                const int16_t* speech_frame,
                                size_t frame_length) {
  int16_t features[kNumChannels];
  const int16_t total_energy = Mavel_WebRtcVad_CalculateFeatures(
      self, speech_frame, frame_length, features);
  self->vad = GmmProbability(self, features, total_energy, frame_length);
  return self->vad;
}

// Only init_flag is set; the other fields are indeterminate, and Process and set_mode refuse the
// instance until Init has run.
Mavel_VadInst* Mavel_WebRtcVad_Create() {
  auto* self = static_cast<Mavel_VadInst*>(malloc(sizeof(Mavel_VadInst)));
  if (self)
    self->init_flag = 0;
  return self;
}

void Mavel_WebRtcVad_Free(Mavel_VadInst* handle) {
  free(handle);
}

int Mavel_WebRtcVad_Init(Mavel_VadInst* self) {
  if (!self)
    return -1;
  // Discards what was learned along with the filter history, so Init also serves to start a new
  // stream.
  memset(self, 0, sizeof(*self));
  self->vad = 1;
  Mavel_WebRtcSpl_ResetResample48khzTo8khz(&self->state_48_to_8);
  memcpy(self->noise_means, kNoiseDataMeans, sizeof(kNoiseDataMeans));
  memcpy(self->speech_means, kSpeechDataMeans, sizeof(kSpeechDataMeans));
  memcpy(self->noise_stds, kNoiseDataStds, sizeof(kNoiseDataStds));
  memcpy(self->speech_stds, kSpeechDataStds, sizeof(kSpeechDataStds));
  for (int16_t& v : self->low_value_vector)
    v = 10000;
  for (int16_t& v : self->mean_value)
    v = 1600;
  // Must precede set_mode, which rejects an instance without this mark and would leave the
  // thresholds at zero.
  self->init_flag = kInitCheck;
  Mavel_WebRtcVad_set_mode(self, 0);
  return 0;
}

int Mavel_WebRtcVad_set_mode(Mavel_VadInst* self, int mode) {
  if (!self || self->init_flag != kInitCheck || mode < 0 || mode > 3)
    return -1;
  // Replaces only the thresholds; the adapted models and a running hangover carry on.
  const ModeThresholds& m = kModes[mode];
  memcpy(self->over_hang_max_1, m.over_hang_max_1, sizeof(m.over_hang_max_1));
  memcpy(self->over_hang_max_2, m.over_hang_max_2, sizeof(m.over_hang_max_2));
  memcpy(self->individual, m.individual, sizeof(m.individual));
  memcpy(self->total, m.total, sizeof(m.total));
  return 0;
}

int Mavel_WebRtcVad_ValidRateAndFrameLength(int rate, size_t frame_length) {
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000)
    return -1;
  // At 16 kHz this is 16, so 160, 320 and 480 samples pass.
  const size_t per_ms = static_cast<size_t>(rate / 1000);
  for (size_t ms : {size_t{10}, size_t{20}, size_t{30}}) {
    if (frame_length == ms * per_ms)
      return 0;
  }
  return -1;
}

int Mavel_WebRtcVad_Process(Mavel_VadInst* self,
                            int fs,
                            const int16_t* audio_frame,
                            size_t frame_length) {
  if (!self || self->init_flag != kInitCheck || !audio_frame)
    return -1;
  if (Mavel_WebRtcVad_ValidRateAndFrameLength(fs, frame_length) != 0)
    return -1;

  // These sizes rely on the length check above; a longer frame would overrun them.
  int16_t narrow[240];  // 30 ms at 8 kHz
  int16_t wide[480];    // 30 ms at 16 kHz
  const int16_t* frame8 = audio_frame;
  size_t length8 = frame_length;
  if (fs == 48000) {
    int32_t scratch[kMavelResample48khzTo8khzScratch];
    // The resampler turns 10 ms blocks of 480 samples into 80, so a 30 ms frame of 1440 takes
    // three rounds sharing one state.
    const size_t blocks = frame_length / 480;
    for (size_t i = 0; i < blocks; ++i) {
      Mavel_WebRtcSpl_Resample48khzTo8khz(audio_frame + i * 480,
                                          narrow + i * 80,
                                          &self->state_48_to_8, scratch);
    }
    frame8 = narrow;
    length8 = blocks * 80;
  } else if (fs == 32000) {
    // Two halvings, 960 to 480 to 240 for 30 ms. Each stage needs its own pair of states, here
    // [2..3] and then [0..1].
    Mavel_WebRtcVad_Downsampling(audio_frame, wide,
                                 &self->downsampling_filter_states[2],
                                 frame_length);
    Mavel_WebRtcVad_Downsampling(wide, narrow,
                                 self->downsampling_filter_states,
                                 frame_length / 2);
    frame8 = narrow;
    length8 = frame_length / 4;
  } else if (fs == 16000) {
    Mavel_WebRtcVad_Downsampling(audio_frame, narrow,
                                 self->downsampling_filter_states,
                                 frame_length);
    frame8 = narrow;
    length8 = frame_length / 2;
  }
  const int vad = Mavel_WebRtcVad_CalcVad8khz(self, frame8, length8);
  // Folds hangover values such as 3 or 16 into 1.
  return vad > 0 ? 1 : vad;
}
