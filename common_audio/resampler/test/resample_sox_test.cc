// The resamplers beside sox's `rate -v` on the same input: output lengths
// against `sox --i -s`, and the quality of a 1 kHz tone and of a log sweep
// by sine fits. Skipped without sox.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <math.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common_audio/resampler/audio_resample_interface.h"
#include "common_audio/resampler/test/resample_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace resample_sox_test {
namespace {

using resample_test::MakeFrame;
using resample_test::Samples;
using resample_test::SineFitSnrDb;
using resample_test::ToDouble;

// The shell reports a non-zero status when the command cannot be found, so a missing sox and a
// failing one both make the tests skip.
bool HaveSox() {
  return system("sox --version > /dev/null 2>&1") == 0;
}

// Owns a new directory for the files exchanged with sox and deletes it with its contents when the
// test ends, skipped checks or not. Pass it by reference: the destructor of a copy would delete
// the directory while the original still uses it.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place; path_ then takes a
    // copy before the array goes out of scope.
    char tmpl[] = "/tmp/resample_sox_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "";
  }
  ~TempDir() {
    if (!path_.empty() && system(("rm -rf '" + path_ + "'").c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes bare samples in the machine's byte order, with no header. The file is closed even after a
// short write, and a failing close counts as failure too, since buffered data may reach the disk
// only then.
bool WriteRaw(const std::string& path, const std::vector<int16_t>& s) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = fwrite(s.data(), 2, s.size(), f) == s.size();
  return fclose(f) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, and an odd byte at the end is dropped by the
// division.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  if (!s.empty())
    memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Collects what the command prints to standard output. The exit status is not passed on; if the
// pipe cannot be opened the result is empty, which the caller's atol turns into a count of 0.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  pclose(p);
  return out;
}

// The phase of an exponential sweep from f0 to f1 Hz over `seconds`, at t.
double SweepPhase(double f0, double f1, double seconds, double t) {
  const double k = log(f1 / f0);
  // The integral of the angular frequency 2 pi f0 exp(k t / seconds), which reaches f1 at t =
  // seconds. f0 and f1 must differ, or k is 0 and the result is not a number.
  return 2.0 * M_PI * f0 * seconds / k * (exp(k * t / seconds) - 1.0);
}

// The whole-sample delay of `y` against the ideal sweep, by
// cross-correlation over -2..10 ms.
double SweepDelaySeconds(const std::vector<double>& y,
                         int rate,
                         double f0,
                         double f1,
                         double seconds) {
  std::vector<double> ideal(y.size());
  for (size_t i = 0; i < y.size(); ++i)
    ideal[i] = sin(SweepPhase(f0, f1, seconds, static_cast<double>(i) / rate));
  const long n = static_cast<long>(y.size());
  long best_lag = 0;
  double best = -1e300;
  // At 48000 Hz the lags run from -96 to 480 samples. A positive lag means that y comes later than
  // the ideal sweep.
  for (long lag = -rate / 500; lag <= rate / 100; ++lag) {
    double c = 0.0;
    // The bounds keep both indices inside the vectors: for lag -96 the sum starts at i = 96, where
    // y is read at 0.
    for (long i = std::max(0L, -lag); i < n && i + lag < n; ++i)
      c += y[i + lag] * ideal[i];
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  return static_cast<double>(best_lag) / rate;
}

// Sine fit of a sweep in 5 ms windows, after taking out its overall
// delay: per window, the best mix of cos/sin of the known phase and the
// same times t (a slowly turning delay and gain), over windows whose
// frequency lies in [lo, hi]. Fitted power over residual power, in dB.
double SweepFitSnrDb(const std::vector<double>& y,
                     int rate,
                     double f0,
                     double f1,
                     double seconds,
                     double lo,
                     double hi) {
  const size_t w = static_cast<size_t>(rate / 200);
  const double delay = SweepDelaySeconds(y, rate, f0, f1, seconds);
  double sig = 0.0;
  double err = 0.0;
  for (size_t start = 0; start + w <= y.size(); start += w) {
    // The frequency is taken at the centre of the window, with the delay removed. For a 2 s sweep
    // from 50 to 7200 Hz, the centre at 1 s lies at sqrt(50 x 7200) = 600 Hz.
    const double tc = (start + w / 2.0) / rate - delay;
    const double f = f0 * exp(log(f1 / f0) * tc / seconds);
    if (f < lo || f > hi)
      continue;
    double m[4][4] = {};
    double v[4] = {};
    std::vector<std::array<double, 4>> basis(w);
    for (size_t i = 0; i < w; ++i) {
      const double t = static_cast<double>(start + i) / rate - delay;
      const double ph = SweepPhase(f0, f1, seconds, t);
      // u runs from -0.5 to just under 0.5 across the window. The terms scaled by it absorb the
      // part of the delay that whole-sample alignment leaves over, which would otherwise be
      // counted as noise.
      const double u = (static_cast<double>(i) - w / 2.0) / w;
      basis[i] = {cos(ph), sin(ph), u * cos(ph), u * sin(ph)};
      for (int r = 0; r < 4; ++r) {
        v[r] += basis[i][r] * y[start + i];
        for (int c = 0; c < 4; ++c)
          m[r][c] += basis[i][r] * basis[i][c];
      }
    }
    // Solves the normal equations by elimination without exchanging rows. That works because m is
    // a matrix of inner products, whose pivots stay positive as long as the four basis columns are
    // independent.
    for (int k = 0; k < 4; ++k) {
      for (int r = k + 1; r < 4; ++r) {
        const double q = m[r][k] / m[k][k];
        for (int c = k; c < 4; ++c)
          m[r][c] -= q * m[k][c];
        v[r] -= q * v[k];
      }
    }
    double a[4];
    // Back substitution goes from the last unknown up, since each row needs the values already
    // found to its right.
    for (int k = 3; k >= 0; --k) {
      double s = v[k];
      for (int c = k + 1; c < 4; ++c)
        s -= m[k][c] * a[c];
      a[k] = s / m[k][k];
    }
    for (size_t i = 0; i < w; ++i) {
      double fit = 0.0;
      for (int r = 0; r < 4; ++r)
        fit += a[r] * basis[i][r];
      // Power is summed over the windows before the ratio is taken, so one bad window lowers the
      // result in proportion to its error rather than being averaged in dB.
      sig += fit * fit;
      const double e = y[start + i] - fit;
      err += e * e;
    }
  }
  // The floor avoids a division by zero on a perfect fit. If no window falls inside the band, sig
  // stays 0 and the result is minus infinity, which fails any minimum.
  return 10.0 * log10(sig / std::max(err, 1e-20));
}

// Ours: 10 ms blocks through the kind.
std::vector<int16_t> Ours(int kind,
                          int in_rate,
                          int out_rate,
                          const std::vector<int16_t>& in) {
  std::unique_ptr<AudioResampleInterface> r =
      AudioResampleInterface::Create(kind);
  r->Config(in_rate, 1, out_rate, 1);
  const size_t block = static_cast<size_t>(in_rate / 100);
  std::vector<int16_t> out;
  // Samples that do not fill a last block are left unused, so callers pass whole multiples of 10
  // ms. One resampler takes the blocks in order, and nothing is flushed after the last.
  for (size_t pos = 0; pos + block <= in.size(); pos += block) {
    AudioFrame f = MakeFrame(in.data() + pos, block, in_rate, 1);
    AudioFrame o;
    r->Resample(&f, &o);
    const std::vector<int16_t> s = Samples(o);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// sox's `rate -v` of the raw input: its samples and `sox --i -s` count.
std::vector<int16_t> Sox(const TempDir& dir,
                         int in_rate,
                         int out_rate,
                         const std::vector<int16_t>& in,
                         long* count) {
  // The file names are fixed, so each call overwrites the files of the one before; calls sharing a
  // directory must not overlap.
  const std::string raw = dir.File("in.raw");
  EXPECT_TRUE(WriteRaw(raw, in));
  // Raw files carry no description of their contents, so the same options are given when sox reads
  // the input and when it writes the result. The surrounding spaces separate them from the
  // neighbouring words.
  const std::string fmt = " -t raw -e signed -b 16 -c 1 ";
  const std::string wav_in = dir.File("in.wav");
  const std::string wav_out = dir.File("out.wav");
  const std::string raw_out = dir.File("out.raw");
  // The input is first wrapped as a wav file, whose header holds the rate; the next command can
  // then name just the new one.
  EXPECT_EQ(system(("sox" + fmt + "-r " + std::to_string(in_rate) + " " + raw +
                    " " + wav_in)
                       .c_str()),
            0);
  EXPECT_EQ(system(("sox " + wav_in + " -r " + std::to_string(out_rate) + " " +
                    wav_out + " rate -v")
                       .c_str()),
            0);
  *count = atol(Run("sox --i -s " + wav_out).c_str());
  EXPECT_EQ(system(("sox " + wav_out + fmt + raw_out).c_str()), 0);
  return ReadRaw(raw_out);
}

struct Pair {
  int in_rate;
  int out_rate;
};
// Rates go up and down, by whole ratios such as 48000 to 16000 (3:1) and by fractional ones such
// as 44100 to 48000 (147:160).
const Pair kPairs[] = {{48000, 16000}, {44100, 48000}, {44100, 16000},
                       {16000, 48000}, {32000, 44100}, {96000, 44100}};

TEST(ResampleSoxTest, LengthsAgreeWithSox) {
  if (!HaveSox())
    GTEST_SKIP() << "sox not installed";
  TempDir dir;
  for (const Pair& p : kPairs) {
    // Whole 10 ms blocks: 1.5 s and 7 blocks.
    const size_t n =
        static_cast<size_t>(p.in_rate) * 3 / 2 + p.in_rate / 100 * 7;
    // The length is 1.57 s, or 157 blocks, which is a whole number of samples at each rate used:
    // 25120 at 16000 Hz, 69237 at 44100 Hz.
    const std::vector<int16_t> in = resample_test::Tone(p.in_rate, 1000.0, n);
    long sox_count = 0;
    // Only the count is wanted here; the returned samples are dropped.
    Sox(dir, p.in_rate, p.out_rate, in, &sox_count);
    for (int kind : {1, 2}) {
      const long ours =
          static_cast<long>(Ours(kind, p.in_rate, p.out_rate, in).size());
      EXPECT_LE(labs(ours - sox_count), 1)
          << "kind " << kind << " " << p.in_rate << " -> " << p.out_rate
          << ": ours " << ours << ", sox " << sox_count;
    }
  }
}

TEST(ResampleSoxTest, ToneAndSweepQualityBesideSox) {
  if (!HaveSox())
    GTEST_SKIP() << "sox not installed";
  TempDir dir;
  constexpr double kSeconds = 2.0;
  for (const Pair& p : kPairs) {
    const size_t n = static_cast<size_t>(p.in_rate * kSeconds);
    const double f0 = 50.0;
    // Ends the sweep below half of the lower rate, so that it survives the conversion: 7200 Hz for
    // 48000 to 16000, where the limit is 8000.
    const double f1 = 0.45 * std::min(p.in_rate, p.out_rate);
    std::vector<int16_t> tone = resample_test::Tone(p.in_rate, 1000.0, n);
    std::vector<int16_t> sweep(n);
    for (size_t i = 0; i < n; ++i) {
      sweep[i] = static_cast<int16_t>(
          lround(0.5 * 32767.0 *
                 sin(SweepPhase(f0, f1, kSeconds,
                                static_cast<double>(i) / p.in_rate))));
    }
    // Judged from 20 Hz above the start to 0.4 of the narrower rate.
    const double lo = 100.0;
    // Stops short of the sweep's end, 6400 of 7200 Hz when the lower rate is 16000, which leaves
    // out the region next to the filter's cut-off.
    const double hi = 0.4 * std::min(p.in_rate, p.out_rate);
    long count = 0;
    const std::vector<double> sox_tone =
        ToDouble(Sox(dir, p.in_rate, p.out_rate, tone, &count));
    const std::vector<double> sox_sweep =
        ToDouble(Sox(dir, p.in_rate, p.out_rate, sweep, &count));
    // The figures for sox are printed for comparison and decide nothing; the checks below use
    // fixed minimums.
    const double sox_tone_db =
        SineFitSnrDb(sox_tone, p.out_rate, 1000.0, sox_tone.size() / 10);
    const double sox_sweep_db =
        SweepFitSnrDb(sox_sweep, p.out_rate, f0, f1, kSeconds, lo, hi);
    struct Kind {
      int kind;
      double min_db;
    };
    // Each kind has its own minimum, applied to tone and sweep alike: 50 dB for kind 1 and 70 dB
    // for kind 2.
    for (const Kind& k : {Kind{1, 50.0}, Kind{2, 70.0}}) {
      const std::vector<double> t =
          ToDouble(Ours(k.kind, p.in_rate, p.out_rate, tone));
      const std::vector<double> s =
          ToDouble(Ours(k.kind, p.in_rate, p.out_rate, sweep));
      const double tone_db = SineFitSnrDb(t, p.out_rate, 1000.0, t.size() / 10);
      const double sweep_db =
          SweepFitSnrDb(s, p.out_rate, f0, f1, kSeconds, lo, hi);
      printf(
          "kind %d %d -> %d: tone %.1f dB (sox %.1f), sweep %.1f dB "
          "(sox %.1f)\n",
          k.kind, p.in_rate, p.out_rate, tone_db, sox_tone_db, sweep_db,
          sox_sweep_db);
      EXPECT_GE(tone_db, k.min_db) << k.kind << " " << p.in_rate;
      EXPECT_GE(sweep_db, k.min_db) << k.kind << " " << p.in_rate;
    }
  }
}

}  // namespace
}  // namespace resample_sox_test
}  // namespace audio
}  // namespace mavel
