#include "tools/kora-probe/room_pipeline/call_quality.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSignalRate = 48000;
constexpr double kAmplitude = 0.25 * 32767;
// A block counts as signal above this level (dB of the mean square).
constexpr double kLoudDb = 40;
constexpr double kGapDb = 20;

// Goertzel: the power of `hz` in `n` samples from `at`.
double TonePower(const int16_t* at, size_t n, int rate, int hz) {
  const double c = 2 * cos(2 * kPi * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = at[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

std::vector<double> BlockLevelsDb(const std::vector<int16_t>& samples,
                                  int rate) {
  const size_t block = static_cast<size_t>(rate / 100);
  std::vector<double> levels;
  for (size_t at = 0; block > 0 && at + block <= samples.size(); at += block) {
    double e = 0;
    for (size_t i = 0; i < block; ++i)
      e += static_cast<double>(samples[at + i]) * samples[at + i];
    levels.push_back(10 * log10(e / block + 1e-9));
  }
  return levels;
}

// The first channel of a WAV file.
bool ReadMono(const std::string& path,
              std::vector<int16_t>* out,
              int* rate,
              std::string* error) {
  WavData wav;
  if (!ReadWav(path, &wav, error))
    return false;
  out->clear();
  for (size_t f = 0; f < wav.frames(); ++f)
    out->push_back(wav.samples[f * static_cast<size_t>(wav.channels)]);
  *rate = wav.sample_rate;
  return true;
}

}  // namespace

std::vector<double> MarkTimes(double seconds) {
  std::vector<double> times;
  double t = 0.5;
  for (int i = 0; t + kMarkMs / 1000.0 < seconds; ++i) {
    times.push_back(t);
    t += (250 + 37 * i % 100) / 1000.0;
  }
  return times;
}

std::vector<int16_t> MarkedSignal(int hz, double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(kSignalRate * seconds));
  const double step = 2 * kPi * hz / kSignalRate;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(kAmplitude * sin(step * i));
  const double mark_step = 2 * kPi * kMarkHz / kSignalRate;
  const size_t mark = kSignalRate * kMarkMs / 1000;
  for (double t : MarkTimes(seconds)) {
    const size_t at = static_cast<size_t>(t * kSignalRate);
    for (size_t i = 0; i < mark && at + i < samples.size(); ++i) {
      samples[at + i] = static_cast<int16_t>(samples[at + i] +
                                             kAmplitude * sin(mark_step * i));
    }
  }
  return samples;
}

ClockStarts ReadClockStarts(const std::string& path) {
  ClockStarts starts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    static const char kKey[] = "clock_start_ns=";
    if (line.rfind(kKey, 0) != 0)
      continue;
    char* end = nullptr;
    const long long ns = strtoll(line.c_str() + strlen(kKey), &end, 10);
    if (*end != '\0' || ns <= 0)
      continue;
    if (!starts.first)
      starts.first = ns / 1e9;
    ++starts.count;
  }
  return starts;
}

std::vector<double> ReceivedMarks(const std::vector<int16_t>& samples,
                                  int rate) {
  const size_t hop = static_cast<size_t>(rate / 200);
  const size_t block = static_cast<size_t>(rate / 100);
  std::vector<double> power;
  for (size_t at = 0; hop > 0 && at + block <= samples.size(); at += hop)
    power.push_back(TonePower(&samples[at], block, rate, kMarkHz));
  std::vector<double> onsets;
  if (power.empty())
    return onsets;
  const double top = *std::max_element(power.begin(), power.end());
  if (top <= 0)
    return onsets;
  const double threshold = top / 4;
  bool inside = false;
  for (size_t i = 0; i < power.size(); ++i) {
    const double t = static_cast<double>(i * hop) / rate;
    // A mark broken up by playout is one mark (they are 250 ms apart).
    if (power[i] >= threshold && !inside &&
        (onsets.empty() || t - onsets.back() > 0.1)) {
      onsets.push_back(t);
    }
    inside = power[i] >= threshold;
  }
  return onsets;
}

std::vector<double> MarkLatenciesMs(const std::vector<double>& sent,
                                    const std::vector<double>& heard) {
  // What a step of the latency from one heard mark to the next costs at
  // most (nearly): one odd mark (a mark made up by concealment, the attach
  // burst playing faster) cannot outweigh the run that follows it. A wrong
  // offset moves the latency by 26 ms or more at most steps.
  constexpr double kCap = 0.1;
  // Sent marks a heard mark may skip past its predecessor's (lost ones).
  constexpr size_t kMaxSkip = 8;
  constexpr double kInf = 1e300;
  const size_t n = sent.size(), h = heard.size();
  std::vector<double> out;
  if (n == 0 || h == 0)
    return out;
  auto latency = [&](size_t i, size_t j) { return heard[i] - sent[j]; };
  auto valid = [&](size_t i, size_t j) {
    return latency(i, j) >= 0 && latency(i, j) < 3;
  };
  // The cheapest path of matches ending with heard mark i on sent mark j;
  // a heard mark that fits no sent mark keeps the path as it was.
  std::vector<double> cost(n, kInf);
  std::vector<std::vector<uint32_t>> back(h, std::vector<uint32_t>(n, 0));
  std::vector<bool> skipped(h, false);
  for (size_t j = 0; j < n; ++j)
    cost[j] = valid(0, j) ? 0 : kInf;
  // The last heard mark that was matched, for the steps.
  size_t matched = 0;
  for (size_t i = 1; i < h; ++i) {
    std::vector<double> next(n, kInf);
    for (size_t j = 1; j < n; ++j) {
      if (!valid(i, j))
        continue;
      for (size_t k = j > kMaxSkip ? j - kMaxSkip : 0; k < j; ++k) {
        if (cost[k] >= kInf)
          continue;
        const double moved = fabs(latency(i, j) - latency(matched, k));
        // Past the cap a larger jump still costs a little more: after a
        // long outage the nearer latency is the likelier.
        const double step = moved <= kCap ? moved : kCap + 0.1 * (moved - kCap);
        if (cost[k] + step < next[j]) {
          next[j] = cost[k] + step;
          back[i][j] = static_cast<uint32_t>(k);
        }
      }
    }
    if (*std::min_element(next.begin(), next.end()) >= kInf) {
      skipped[i] = true;
      continue;
    }
    cost.swap(next);
    matched = i;
  }
  if (*std::min_element(cost.begin(), cost.end()) >= kInf)
    return out;
  out.assign(h, NAN);
  size_t j = static_cast<size_t>(std::min_element(cost.begin(), cost.end()) -
                                 cost.begin());
  for (size_t i = h; i-- > 0;) {
    if (skipped[i])
      continue;
    out[i] = latency(i, j) * 1000;
    j = back[i][j];
  }
  // A mark whose latency jumps away from both neighbours copies no sent
  // mark.
  std::vector<double> marks = out;
  for (size_t i = 0; i < h; ++i) {
    if (std::isnan(marks[i]))
      continue;
    size_t p = i, q = i;
    while (p > 0 && std::isnan(marks[--p])) {
    }
    while (q + 1 < h && std::isnan(marks[++q])) {
    }
    const bool far_before = p == i || std::isnan(marks[p]) ||
                            fabs(marks[i] - marks[p]) >= kCap * 1000;
    const bool far_after = q == i || std::isnan(marks[q]) ||
                           fabs(marks[i] - marks[q]) >= kCap * 1000;
    if (far_before && far_after && !(p == i && q == i))
      out[i] = NAN;
  }
  return out;
}

SignalSpan MeasureSignal(const std::vector<int16_t>& samples, int rate) {
  SignalSpan span;
  const std::vector<double> levels = BlockLevelsDb(samples, rate);
  std::vector<size_t> loud;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] > kLoudDb)
      loud.push_back(i);
  }
  if (loud.empty())
    return span;
  span.found = true;
  span.begin_s = loud.front() / 100.0;
  span.end_s = (loud.back() + 1) / 100.0;
  const size_t first = loud.front() + 50;
  size_t last = loud.back();
  if (first > last)
    return span;
  std::vector<double> sorted(levels.begin() + first, levels.begin() + last + 1);
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[(last - first) / 2];
  // The signal ends where its fade-out leaves the median's 20 dB.
  while (last > first && levels[last] <= median - kGapDb)
    --last;
  int longest = 0, run = 0;
  for (size_t i = first; i <= last; ++i) {
    run = levels[i] <= median - kGapDb ? run + 1 : 0;
    longest = std::max(longest, run);
    const bool ends = run > 0 && (i == last || levels[i + 1] > median - kGapDb);
    if (ends)
      span.gaps.emplace_back((i + 1 - run) / 100.0, run * 10);
  }
  span.longest_gap_ms = longest * 10;
  return span;
}

DirectionQuality MeasureDirection(const std::string& sent_wav,
                                  const std::string& sent_clock,
                                  const std::string& heard_wav,
                                  const std::string& heard_clock) {
  DirectionQuality q;
  std::vector<int16_t> heard, sent;
  int heard_rate = 0, sent_rate = 0;
  std::string error;
  if (!ReadMono(heard_wav, &heard, &heard_rate, &error) ||
      !ReadMono(sent_wav, &sent, &sent_rate, &error) || heard_rate <= 0 ||
      sent_rate <= 0) {
    q.error = error.empty() ? "no audio" : error;
    return q;
  }
  q.heard = MeasureSignal(heard, heard_rate);
  const ClockStarts sent_start = ReadClockStarts(sent_clock);
  const ClockStarts heard_start = ReadClockStarts(heard_clock);
  q.sent_clock_starts = sent_start.count;
  q.heard_clock_starts = heard_start.count;
  if (!sent_start.first || !heard_start.first || !q.heard.found)
    return q;
  q.heard_begin_mono = *heard_start.first + q.heard.begin_s;
  q.heard_end_mono = *heard_start.first + q.heard.end_s;
  std::vector<double> sent_at;
  for (double t : MarkTimes(static_cast<double>(sent.size()) / sent_rate))
    sent_at.push_back(*sent_start.first + t);
  const std::vector<double> heard_marks = ReceivedMarks(heard, heard_rate);
  std::vector<double> heard_at;
  for (double t : heard_marks)
    heard_at.push_back(*heard_start.first + t);
  const std::vector<double> lat = MarkLatenciesMs(sent_at, heard_at);
  // As for gaps, the first 500 ms of the far side's signal do not count:
  // the burst its sender held before the room's channel existed plays
  // faster there.
  for (size_t i = 0; i < heard_marks.size(); ++i)
    q.series.emplace_back(heard_marks[i], i < lat.size() ? lat[i] : NAN);
  for (size_t i = 0; i < lat.size(); ++i) {
    if (!std::isnan(lat[i]) && heard_marks[i] >= q.heard.begin_s + 0.5)
      q.latencies_ms.push_back(lat[i]);
  }
  std::sort(q.latencies_ms.begin(), q.latencies_ms.end());
  return q;
}

double SortedQuantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty())
    return 0;
  const size_t at = static_cast<size_t>(sorted.size() * q);
  return sorted[std::min(sorted.size() - 1, at)];
}

}  // namespace kora_probe
