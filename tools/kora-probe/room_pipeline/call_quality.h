// What a caller hears, measured on two recordings: the marked test signal
// a sender's microphone plays, and what the far speaker played, each
// placed on the monotonic time line by the clock start its virtual sound
// card wrote. The one place that makes the marked signal, finds the marks
// in a recording and measures gaps (call-quality and demo/run-demo use it).
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_CALL_QUALITY_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_CALL_QUALITY_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kora_probe {

constexpr int kMarkHz = 1000;
constexpr int kMarkMs = 20;

// Where the marks of a signal of `seconds` begin (s): from 0.5 s on, 250
// to 349 ms apart in a pattern that does not repeat within 100 marks, so
// that a train of marks matches its copy at one offset only.
std::vector<double> MarkTimes(double seconds);

// A 48 kHz mono carrier of `hz` at -12 dBFS with the marks on top (20 ms
// of 1 kHz at -12 dBFS: the carrier stays the loudest frequency).
std::vector<int16_t> MarkedSignal(int hz, double seconds);

// The first clock start a virtual sound card wrote to its clock file (s on
// the monotonic clock), and how many starts it holds.
struct ClockStarts {
  std::optional<double> first;
  int count = 0;
};
ClockStarts ReadClockStarts(const std::string& path);

// Where the 1 kHz marks begin in a recording (s from its start, to 5 ms).
std::vector<double> ReceivedMarks(const std::vector<int16_t>& samples,
                                  int rate);

// The latency of each heard mark (ms), both lists on one time line (s).
// Heard marks copy sent ones in order (playout may stretch or shorten the
// time between them, a lost one leaves a sent mark out); the first one
// heard is taken as the copy of the sent mark that makes the run of
// latencies smoothest, none negative nor 3 s or more. A heard mark that
// copies no sent one (its latency would jump 150 ms or more) is NaN.
// Empty when no offset fits.
std::vector<double> MarkLatenciesMs(const std::vector<double>& sent,
                                    const std::vector<double>& heard);

// The far side's signal in a recording, in 10 ms blocks: where it begins
// (the first block above 40 dB), and the longest run of blocks 20 dB or
// more below the median level while it plays, after its first 500 ms (its
// fade-out at the end does not count).
struct SignalSpan {
  bool found = false;
  double begin_s = 0;
  double end_s = 0;
  int longest_gap_ms = 0;
  // Every such run, in order: where it begins (s from the recording's
  // start) and how long it is (ms).
  std::vector<std::pair<double, int>> gaps;
};
SignalSpan MeasureSignal(const std::vector<int16_t>& samples, int rate);

// One direction: the sent signal and its clock file, the far recording
// and its clock file.
struct DirectionQuality {
  SignalSpan heard;
  // Latencies of the marks heard after the first 500 ms of the far side's
  // signal (ms, sorted); empty when the clocks or marks do not tell.
  std::vector<double> latencies_ms;
  // Every mark heard (s from the recording's start) and its latency (ms,
  // NaN where it copies no sent mark), in the order heard.
  std::vector<std::pair<double, double>> series;
  // The far side's signal on the monotonic time line (s), when found and
  // the heard clock start is known.
  std::optional<double> heard_begin_mono;
  std::optional<double> heard_end_mono;
  int sent_clock_starts = 0;
  int heard_clock_starts = 0;
  std::string error;  // a file that does not read
};
DirectionQuality MeasureDirection(const std::string& sent_wav,
                                  const std::string& sent_clock,
                                  const std::string& heard_wav,
                                  const std::string& heard_clock);

// The q-quantile of sorted values (the demo's rule: index floor(n*q),
// capped at the last).
double SortedQuantile(const std::vector<double>& sorted, double q);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_CALL_QUALITY_H_
