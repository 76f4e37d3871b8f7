#include "video/mac/Preprocess/test/beauty_model.h"

#include <math.h>

#include <algorithm>

namespace mavel {
namespace testing_fx {

namespace {

using V3 = std::array<double, 3>;

V3 Rgb(const Px& p) {
  return {p[0], p[1], p[2]};
}
Px WithAlpha(const V3& c, double a) {
  return {float(c[0]), float(c[1]), float(c[2]), float(a)};
}
V3 Mix(const V3& a, const V3& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
          a[2] + (b[2] - a[2]) * t};
}
double Value(const V3& c) {
  return std::max({c[0], c[1], c[2]});
}
V3 Saturate(const V3& c) {
  return {1.1102 * c[0] - 0.0598 * c[1] - 0.061 * c[2],
          -0.0774 * c[0] + 1.0826 * c[1] - 0.1186 * c[2],
          -0.0228 * c[0] - 0.0228 * c[1] + 1.1772 * c[2]};
}
V3 LogCurve(const V3& c, double d) {
  V3 out;
  for (int k = 0; k < 3; ++k)
    out[k] = log(1 + d * c[k]) / log(d + 1);
  return out;
}
// Whitening and ruddiness of the smooth mix and the Lumo final pass; the
// weight of the whitened colour differs.
V3 WhitenRedden(const V3& base,
                double white,
                double ruddy,
                bool weight_is_degree) {
  V3 w;
  for (int k = 0; k < 3; ++k)
    w[k] = (base[k] - 0.5) * (1 + white * 0.125) + 0.5;
  const double d = 4 * Value(w) * white + 0.00001;
  w = LogCurve(w, d);
  w = Mix(base, w, std::min(weight_is_degree ? d : white, 0.8));
  return Mix(w, Saturate(w), ruddy * 0.7);
}
double Skin(const V3& c) {
  const double r = c[0], g = c[1], b = c[2];
  const double y = (0.182604 * r + 0.614526 * g + 0.061976 * b + 0.0625) * 255;
  const double cb =
      (-0.100640 * r - 0.338688 * g + 0.439327 * b + 0.5) * 255 - 109;
  const double cr =
      (0.440654 * r - 0.400285 * g - 0.040370 * b + 0.5) * 255 - 152;
  const double x1 = ((819 * cr - 614 * cb) / 32 + 51) * 41 / 1024;
  const double y1 = ((819 * cr + 614 * cb) / 32 + 77) * 73 / 1024;
  const double e = x1 * x1 + y1 * y1;
  return (y < 100 ? e < 700 : e < 850) ? 1 : 0;
}

}  // namespace

Picture SharpModel(const Picture& in, double sharpness) {
  const double dx = 1.0 / in.width, dy = 1.0 / in.height;
  return Quantize(Render(in.width, in.height, [&](double u, double v) {
    const Px o = Sample(in, u, v);
    V3 around{};
    for (const auto& [ox, oy] : {std::pair{-dx, 0.0}, std::pair{dx, 0.0},
                                 std::pair{0.0, dy}, std::pair{0.0, -dy}}) {
      const Px n = Sample(in, u + ox, v + oy);
      for (int k = 0; k < 3; ++k)
        around[k] += n[k];
    }
    V3 sharp;
    for (int k = 0; k < 3; ++k)
      sharp[k] = o[k] * (1 + 4 * sharpness) - around[k] * sharpness;
    return WithAlpha(Mix(Rgb(o), sharp, o[3]), 1);
  }));
}

double SmoothSharpness(const Picture& in, const Levels& levels) {
  const int w = in.width, h = in.height;
  const float per_level = static_cast<float>(
      double(std::max(w, h)) / std::min(w, h) / 1.7777777777777777 * 0.6);
  return levels.beauty * per_level;
}

Picture SmoothModel(const Picture& in,
                    const Levels& levels,
                    Picture* mixed_out) {
  const int w = in.width, h = in.height;
  const Picture mask = Quantize(Render(w, h, [&](double u, double v) {
    const Px c = Sample(in, u, v);
    V3 c1;
    for (int k = 0; k < 3; ++k)
      c1[k] = (c[k] - 0.5) * 1.25 + 0.5;
    const double d = 10 * Value(c1) + 0.00001;
    const double value = Value(LogCurve(c1, d));
    return WithAlpha(Rgb(c), std::max(value, (value + Skin(Rgb(c))) * 0.5));
  }));
  const double r = w > h ? double(w) / h : double(h) / w;
  const double k = 4.0 / static_cast<float>(1.7777777777777777 / r);
  const double tw = static_cast<float>(k / w);
  const double th = static_cast<float>(k / h);
  const Picture horizontal = Quantize(Render(w, h, [&](double u, double v) {
    Px sum{};
    for (int m = -2; m <= 2; ++m) {
      const Px s = Sample(mask, u + m * tw, v);
      for (int c = 0; c < 4; ++c)
        sum[c] += s[c] / 5;
    }
    return sum;
  }));
  const Picture vertical = Quantize(Render(w, h, [&](double u, double v) {
    Px mean{};
    for (int m = -2; m <= 2; ++m) {
      const Px s = Sample(horizontal, u, v + m * th);
      for (int c = 0; c < 4; ++c)
        mean[c] += s[c] / 5;
    }
    double var = 0, weight = 0;
    const double offsets[9][2] = {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2},
                                  {-2, 0}, {-1, 0}, {1, 0}, {2, 0}};
    for (const auto& o : offsets) {
      const Px s = Sample(mask, u + o[0] * tw, v + o[1] * th);
      var += (s[1] - mean[1]) * (s[1] - mean[1]) / 9;
      weight += s[3] / 9;
    }
    const double a = 1 - var / (var + 0.0036 * levels.beauty + 0.00001);
    return WithAlpha(Rgb(mean), weight * a);
  }));
  const Picture mixed = Quantize(Render(w, h, [&](double u, double v) {
    const Px s = Sample(vertical, u, v);
    const Px o = Sample(in, u, v);
    const V3 base = Mix(Rgb(o), Rgb(s), s[3]);
    return WithAlpha(
        WhitenRedden(base, levels.whiteness, levels.ruddiness, false),
        1 - s[3]);
  }));
  if (mixed_out)
    *mixed_out = mixed;
  return SharpModel(mixed, SmoothSharpness(in, levels));
}

Picture SoftModel(const Picture& in, const Levels& levels, bool sharpen) {
  const int w = in.width, h = in.height;
  const double sx = static_cast<float>(2.0 / w),
               sy = static_cast<float>(2.0 / h);
  const Picture soft = Quantize(Render(w, h, [&](double u, double v) {
    const V3 c = Rgb(Sample(in, u, v));
    auto tap = [&](double ox, double oy) {
      return Sample(in, u + sx * ox, v + sy * oy)[1];
    };
    double sum = c[1] * 22;
    const double ring1[12][2] = {{0, -10}, {0, 10}, {-10, 0}, {10, 0},
                                 {5, -8},  {5, 8},  {-5, 8},  {-5, -8},
                                 {8, -5},  {8, 5},  {-8, 5},  {-8, -5}};
    const double ring2[8][2] = {{0, -6},  {0, 6},  {6, 0},  {-6, 0},
                                {-4, -4}, {-4, 4}, {4, -4}, {4, 4}};
    const double ring3[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (const auto& o : ring1)
      sum += tap(o[0], o[1]);
    for (const auto& o : ring2)
      sum += 2 * tap(o[0], o[1]);
    for (const auto& o : ring3)
      sum += 3 * tap(o[0], o[1]);
    double p = c[1] - sum / 62 + 0.5;
    for (int i = 0; i < 5; ++i)
      p = p <= 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    const double a = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    V3 s;
    for (int k = 0; k < 3; ++k)
      s[k] = c[k] + (c[k] - p) * a * 0.1;
    s = Mix(c, s, levels.beauty);
    V3 l;
    for (int k = 0; k < 3; ++k)
      l[k] = 1 - (1 - s[k]) * (1 - s[k]);
    V3 t = Mix(s, Mix(s, l, a), levels.whiteness);
    return WithAlpha(Mix(t, Saturate(t), levels.ruddiness * 0.7), 1);
  }));
  return sharpen ? SharpModel(soft, levels.beauty * 0.4) : soft;
}

Picture LumoModel(const Picture& in, const Levels& levels) {
  const int w = in.width, h = in.height;
  auto blur = [&](const Picture& src) {
    const double th = static_cast<float>(1.5 / h);
    const double tw = static_cast<float>(1.5 / w);
    auto pass = [&](const Picture& p, double dx, double dy) {
      return Quantize(Render(w, h, [&](double u, double v) {
        V3 sum = Rgb(Sample(p, u, v));
        for (int k = 1; k <= 4; ++k) {
          for (int sign : {-1, 1}) {
            const Px s = Sample(p, u + sign * k * dx, v + sign * k * dy);
            for (int c = 0; c < 3; ++c)
              sum[c] += s[c];
          }
        }
        for (double& c : sum)
          c *= 0.1111;
        return WithAlpha(sum, 1);
      }));
    };
    return pass(pass(src, 0, th), tw, 0);
  };
  const Picture mean = blur(in);
  const Picture diff = Quantize(Render(w, h, [&](double u, double v) {
    const Px i = Sample(in, u, v), m = Sample(mean, u, v);
    V3 d;
    for (int k = 0; k < 3; ++k) {
      const double e = (i[k] - m[k]) * 7.07;
      d[k] = std::min(e * e, 1.0);
    }
    return WithAlpha(d, 1);
  }));
  const Picture var = blur(diff);
  const double tw = static_cast<float>(1.0 / 360),
               th = static_cast<float>(1.0 / 640);
  const double blur_strength = levels.beauty;
  const double sharpen =
      static_cast<float>(0.3 * blur_strength * blur_strength);
  return Render(w, h, [&](double u, double v) {
    const Px i = Sample(in, u, v);
    const V3 m = Rgb(Sample(mean, u, v));
    const V3 vv = Rgb(Sample(var, u, v));
    const double p =
        std::clamp((std::min<double>(i[0], m[0] - 0.1) - 0.2) * 4, 0.0, 1.0);
    const double mv = (vv[0] + vv[1] + vv[2]) / 3;
    const double k = (1 - mv / (mv + 0.1)) * p;
    const V3 smoothed = Mix(Rgb(i), m, k * blur_strength);
    V3 sum;
    for (int c = 0; c < 3; ++c)
      sum[c] = 0.25 * i[c];
    const double axial[4][2] = {{-tw, 0}, {tw, 0}, {0, -th}, {0, th}};
    const double diagonal[4][2] = {{tw, th}, {-tw, -th}, {-tw, th}, {tw, -th}};
    for (const auto& o : axial) {
      const Px s = Sample(in, u + o[0], v + o[1]);
      for (int c = 0; c < 3; ++c)
        sum[c] += 0.125 * s[c];
    }
    for (const auto& o : diagonal) {
      const Px s = Sample(in, u + o[0], v + o[1]);
      for (int c = 0; c < 3; ++c)
        sum[c] += 0.0625 * s[c];
    }
    V3 hp, sharpened;
    for (int c = 0; c < 3; ++c)
      hp[c] = i[c] - sum[c];
    for (int c = 0; c < 3; ++c) {
      sharpened[c] = std::clamp(
          smoothed[c] + hp[1] + hp[c] * std::max(0.0, mv - 0.05) / (mv + 0.1),
          0.0, 1.0);
    }
    V3 sc = Mix(smoothed, sharpened, sharpen);
    for (double& c : sc)
      c = std::clamp(c, 0.0, 1.0);
    return WithAlpha(WhitenRedden(sc, levels.whiteness, levels.ruddiness, true),
                     i[3]);
  });
}

}  // namespace testing_fx
}  // namespace mavel
