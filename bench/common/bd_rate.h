// Bjøntegaard deltas between two rate-distortion curves of four or more
// points each: the mean bit-rate difference at equal quality (BD-rate, in
// percent; negative when `test` needs fewer bits) and the mean quality
// difference at equal rate (BD-PSNR, in dB). Each curve is fitted by a
// cubic in the logarithm of the rate (least squares, exact for four
// points) and the fits are compared over the range both curves cover.
#ifndef BENCH_COMMON_BD_RATE_H_
#define BENCH_COMMON_BD_RATE_H_

#include <math.h>

#include <algorithm>
#include <array>
#include <vector>

namespace mav_bench {

struct RatePoint {
  double kbps;
  double psnr;
};

// Least-squares cubic y(x) = c0 + c1 x + c2 x^2 + c3 x^3.
inline std::array<double, 4> FitCubic(const std::vector<double>& x,
                                      const std::vector<double>& y) {
  double a[4][5] = {};
  for (size_t k = 0; k < x.size(); ++k) {
    double p[7] = {1};
    for (int i = 1; i < 7; ++i)
      p[i] = p[i - 1] * x[k];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c)
        a[r][c] += p[r + c];
      a[r][4] += p[r] * y[k];
    }
  }
  // Gaussian elimination with partial pivoting.
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (fabs(a[r][c]) > fabs(a[pivot][c]))
        pivot = r;
    }
    for (int k = 0; k < 5; ++k)
      std::swap(a[c][k], a[pivot][k]);
    for (int r = 0; r < 4; ++r) {
      if (r == c || a[c][c] == 0)
        continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k)
        a[r][k] -= f * a[c][k];
    }
  }
  std::array<double, 4> coef{};
  for (int r = 0; r < 4; ++r)
    coef[r] = a[r][r] == 0 ? 0 : a[r][4] / a[r][r];
  return coef;
}

// The integral of the cubic from `lo` to `hi`.
inline double IntegrateCubic(const std::array<double, 4>& c,
                             double lo,
                             double hi) {
  auto primitive = [&c](double x) {
    return c[0] * x + c[1] * x * x / 2 + c[2] * x * x * x / 3 +
           c[3] * x * x * x * x / 4;
  };
  return primitive(hi) - primitive(lo);
}

// The mean of `fit_test - fit_reference` over the common range of the
// abscissae; false when the ranges do not overlap.
inline bool MeanDifference(const std::vector<double>& x_ref,
                           const std::vector<double>& y_ref,
                           const std::vector<double>& x_test,
                           const std::vector<double>& y_test,
                           double* mean) {
  const double lo = std::max(*std::min_element(x_ref.begin(), x_ref.end()),
                             *std::min_element(x_test.begin(), x_test.end()));
  const double hi = std::min(*std::max_element(x_ref.begin(), x_ref.end()),
                             *std::max_element(x_test.begin(), x_test.end()));
  if (hi <= lo)
    return false;
  const double ref = IntegrateCubic(FitCubic(x_ref, y_ref), lo, hi);
  const double test = IntegrateCubic(FitCubic(x_test, y_test), lo, hi);
  *mean = (test - ref) / (hi - lo);
  return true;
}

// The PSNRs and the logarithms of the rates of a curve.
inline void SplitCurve(const std::vector<RatePoint>& curve,
                       std::vector<double>* psnr,
                       std::vector<double>* log_rate) {
  for (const RatePoint& p : curve) {
    psnr->push_back(p.psnr);
    log_rate->push_back(log10(p.kbps));
  }
}

// BD-rate of `test` against `reference`, in percent.
inline bool BdRate(const std::vector<RatePoint>& reference,
                   const std::vector<RatePoint>& test,
                   double* percent) {
  if (reference.size() < 4 || test.size() < 4)
    return false;
  std::vector<double> pr, lr, pt, lt;
  SplitCurve(reference, &pr, &lr);
  SplitCurve(test, &pt, &lt);
  double mean = 0;
  if (!MeanDifference(pr, lr, pt, lt, &mean))
    return false;
  *percent = (pow(10, mean) - 1) * 100;
  return true;
}

// BD-PSNR of `test` against `reference`, in dB.
inline bool BdPsnr(const std::vector<RatePoint>& reference,
                   const std::vector<RatePoint>& test,
                   double* db) {
  if (reference.size() < 4 || test.size() < 4)
    return false;
  std::vector<double> pr, lr, pt, lt;
  SplitCurve(reference, &pr, &lr);
  SplitCurve(test, &pt, &lt);
  return MeanDifference(lr, pr, lt, pt, db);
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_BD_RATE_H_
