/*
 * Turns impairment text into an ImpairSpec and decides packet by packet what a link does to its
 * traffic. ParseImpairRule splits off the direction and the user and leaves the rest to
 * ParseImpairSpec. LinkImpairment keeps its own copy of the spec: Apply settles blackout, loss and
 * duplication, then calls Pass for each copy that goes on, which adds queueing, delay, jitter and
 * reordering. The generator, the loss state and the limiter's busy time carry over between calls,
 * so the order of calls and of random draws is part of the result.
 */
#include "testing/room_sim/impairment.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>

namespace room_sim {
namespace {

// Empty parts are kept: "a,,b" gives three parts and "" gives one, so callers may read element 0
// without a check. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos
                                           ? std::string_view::npos
                                           : end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

bool ParseNumber(std::string_view text, double* out) {
  if (text.empty() || text.size() > 32)
    return false;
  std::string s(text);
  char* end = nullptr;
  double v = strtod(s.c_str(), &end);
  // The end test refuses trailing characters such as "5x"; isfinite refuses the "inf" and "nan"
  // that strtod accepts.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0)
    return false;
  *out = v;
  return true;
}

bool ParseInt(std::string_view text, int64_t* out) {
  // Fifteen digits stay below 10^15, so the loop cannot overflow, and neither can rate_kbps * 1000
  // in QueueLimitBytes.
  if (text.empty() || text.size() > 15)
    return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// `*out` is written even when the value is above 100; ParseImpairSpec parses into a local spec, so
// a refused value goes no further.
bool ParsePct(std::string_view text, double* out) {
  return ParseNumber(text, out) && *out <= 100.0;
}

std::string Num(double v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%g", v);
  return buf;
}

uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

bool ImpairSpec::empty() const {
  return blackouts.empty() && loss_pct == 0 && !gilbert && dup_pct == 0 &&
         rate_kbps == 0 && delay_ms == 0 && jitter_ms == 0 && reorder_pct == 0;
}

int64_t ImpairSpec::QueueLimitBytes() const {
  if (rate_bytes > 0)
    return rate_bytes;
  // kbit/s * 1000 / 8 is bytes per second, and a quarter of that is 250 ms: 512 gives 16000, while
  // 64 gives 2000 and is raised to 3000.
  return std::max<int64_t>(3000, rate_kbps * 1000 / 8 / 4);
}

std::string ImpairSpec::ToString() const {
  std::string out;
  auto add = [&out](const std::string& item) {
    if (!out.empty())
      out += ',';
    out += item;
  };
  if (!blackouts.empty()) {
    std::string b = "blackout=";
    for (size_t i = 0; i < blackouts.size(); ++i) {
      if (i)
        b += '/';
      b += std::to_string(blackouts[i].start_ms) + "+" +
           std::to_string(blackouts[i].length_ms);
    }
    add(b);
  }
  if (loss_pct > 0)
    add("loss=" + Num(loss_pct));
  if (gilbert)
    add("ge=" + Num(ge_enter_pct) + "/" + Num(ge_leave_pct));
  if (dup_pct > 0)
    add("dup=" + Num(dup_pct));
  // Writes the limit in use even if none was given, so "rate=512" comes back as "rate=512/16000".
  if (rate_kbps > 0)
    add("rate=" + std::to_string(rate_kbps) + "/" +
        std::to_string(QueueLimitBytes()));
  if (delay_ms > 0)
    add("delay=" + std::to_string(delay_ms));
  if (jitter_ms > 0)
    add("jitter=" + std::to_string(jitter_ms) +
        (jitter_normal ? "/normal" : ""));
  if (reorder_pct > 0)
    add("reorder=" + Num(reorder_pct) + "/" + std::to_string(reorder_ms));
  return out;
}

bool ParseImpairSpec(std::string_view text,
                     ImpairSpec* out,
                     std::string* error) {
  ImpairSpec spec;
  if (text.empty()) {
    *error = "empty impairment";
    return false;
  }
  // A repeated key overwrites the earlier value, but repeated blackout items add their windows to
  // the list.
  for (std::string_view item : Split(text, ',')) {
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      *error = "impairment without a value: " + std::string(item);
      return false;
    }
    std::string_view key = item.substr(0, eq);
    std::string_view value = item.substr(eq + 1);
    std::vector<std::string_view> v = Split(value, '/');
    bool ok = true;
    if (key == "loss") {
      ok = v.size() == 1 && ParsePct(v[0], &spec.loss_pct);
    } else if (key == "ge") {
      // A leave chance of 0 is refused because the losing state, once entered, would never end.
      spec.gilbert = true;
      ok = v.size() == 2 && ParsePct(v[0], &spec.ge_enter_pct) &&
           ParsePct(v[1], &spec.ge_leave_pct) && spec.ge_leave_pct > 0;
    } else if (key == "dup") {
      ok = v.size() == 1 && ParsePct(v[0], &spec.dup_pct);
    } else if (key == "rate") {
      ok = (v.size() == 1 || v.size() == 2) &&
           ParseInt(v[0], &spec.rate_kbps) && spec.rate_kbps > 0 &&
           (v.size() == 1 ||
            (ParseInt(v[1], &spec.rate_bytes) && spec.rate_bytes > 0));
    } else if (key == "delay") {
      ok = v.size() == 1 && ParseInt(v[0], &spec.delay_ms);
    } else if (key == "jitter") {
      ok = (v.size() == 1 || (v.size() == 2 && v[1] == "normal")) &&
           ParseInt(v[0], &spec.jitter_ms);
      spec.jitter_normal = v.size() == 2;
    } else if (key == "reorder") {
      // The default hold is set first, so "reorder=2" holds for 20 ms and "reorder=2/30" replaces
      // that with 30.
      spec.reorder_ms = 20;
      ok = (v.size() == 1 || v.size() == 2) &&
           ParsePct(v[0], &spec.reorder_pct) &&
           (v.size() == 1 || ParseInt(v[1], &spec.reorder_ms));
    } else if (key == "blackout") {
      for (std::string_view w : v) {
        size_t plus = w.find('+');
        ImpairSpec::Window window;
        if (plus == std::string_view::npos ||
            !ParseInt(w.substr(0, plus), &window.start_ms) ||
            !ParseInt(w.substr(plus + 1), &window.length_ms)) {
          ok = false;
          break;
        }
        spec.blackouts.push_back(window);
      }
    } else {
      *error = "unknown impairment: " + std::string(key);
      return false;
    }
    if (!ok) {
      *error = "bad impairment value: " + std::string(item);
      return false;
    }
  }
  *out = spec;
  return true;
}

bool ParseImpairRule(std::string_view text,
                     ImpairRule* out,
                     std::string* error) {
  // The search for the second colon is skipped when there is no first one, since npos + 1 would
  // wrap to 0.
  size_t first = text.find(':');
  size_t second = first == std::string_view::npos ? std::string_view::npos
                                                  : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    *error = "impairment is not DIR:TINYID:SPEC: " + std::string(text);
    return false;
  }
  ImpairRule rule;
  std::string_view dir = text.substr(0, first);
  std::string_view who = text.substr(first + 1, second - first - 1);
  if (dir == "up") {
    rule.up = true;
  } else if (dir == "down") {
    rule.up = false;
  } else {
    *error = "impairment direction is not up or down: " + std::string(dir);
    return false;
  }
  int64_t tinyid = 0;
  // An explicit 0 is refused because 0 is what "*" stores to mean every user.
  if (who != "*" && (!ParseInt(who, &tinyid) || tinyid == 0)) {
    *error = "bad tinyid in impairment: " + std::string(who);
    return false;
  }
  rule.tinyid = static_cast<uint64_t>(tinyid);
  if (!ParseImpairSpec(text.substr(second + 1), &rule.spec, error))
    return false;
  *out = rule;
  return true;
}

const char* FateName(Fate fate) {
  switch (fate) {
    case Fate::kOk:
      return "ok";
    case Fate::kLost:
      return "lost";
    case Fate::kBlackout:
      return "blackout";
    case Fate::kRatecap:
      return "ratecap";
  }
  return "ok";
}

uint64_t LinkImpairment::LinkSeed(uint64_t seed, bool up, uint64_t tinyid) {
  // Doubling the tinyid leaves the low bit for the direction: user 7 mixes 15 for up and 14 for
  // down, so the two links draw differently.
  return SplitMix(SplitMix(seed) ^ SplitMix(tinyid * 2 + (up ? 1 : 0)));
}

LinkImpairment::LinkImpairment(const ImpairSpec& spec,
                               uint64_t seed,
                               bool up,
                               uint64_t tinyid)
    : spec_(spec), rng_(LinkSeed(seed, up, tinyid)) {}

// The largest result is 1 - 2^-53, so Chance(100) always hits and 1.0 - Uniform() is never 0.
double LinkImpairment::Uniform() {
  // 53 bits, independent of the standard library's distributions.
  return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

std::vector<LinkImpairment::Copy> LinkImpairment::Apply(int64_t now_ms,
                                                        size_t bytes) {
  ++counts_.packets;
  std::vector<Copy> copies;
  for (const ImpairSpec::Window& w : spec_.blackouts) {
    // A window of 1000+500 covers 1000 to 1499. Returning here takes no draw, so the generator and
    // the loss state stand still during a blackout.
    if (now_ms >= w.start_ms && now_ms < w.start_ms + w.length_ms) {
      ++counts_.blackout;
      copies.push_back(Copy{Fate::kBlackout, 0, false, false});
      return copies;
    }
  }
  bool lost = false;
  // The state moves before it is read: the packet that enters the losing state is lost and the one
  // that leaves it gets through. For ge=2/25 about 2 / (2 + 25) = 7.4% are lost in the long run,
  // in bursts of 4 on average. loss_pct is not used in this mode.
  if (spec_.gilbert) {
    if (ge_bad_) {
      if (Chance(spec_.ge_leave_pct))
        ge_bad_ = false;
    } else if (Chance(spec_.ge_enter_pct)) {
      ge_bad_ = true;
    }
    lost = ge_bad_;
  } else {
    lost = Chance(spec_.loss_pct);
  }
  if (lost) {
    ++counts_.lost;
    copies.push_back(Copy{Fate::kLost, 0, false, false});
    return copies;
  }
  // Drawn before Pass, which draws too; swapping them would change the fates a given seed
  // produces.
  const bool dup = Chance(spec_.dup_pct);
  copies.push_back(Pass(now_ms, bytes));
  // The second copy takes its own place in the rate queue and its own jitter, so it may be dropped
  // or leave before the first.
  if (dup) {
    ++counts_.dup;
    copies.push_back(Pass(now_ms, bytes));
    copies.back().duplicate = true;
  }
  return copies;
}

LinkImpairment::Copy LinkImpairment::Pass(int64_t now_ms, size_t bytes) {
  Copy c;
  double depart = static_cast<double>(now_ms);
  if (spec_.rate_kbps > 0) {
    const double kbits_per_ms = static_cast<double>(spec_.rate_kbps);
    // One kbit/s is one bit per ms, so the backlog in bytes follows from the busy time: at 512, a
    // line busy for 100 ms more holds 6400 bytes.
    const double backlog_ms = std::max(0.0, busy_until_ms_ - depart);
    const double backlog_bytes = backlog_ms * kbits_per_ms / 8.0;
    if (backlog_bytes + static_cast<double>(bytes) >
        static_cast<double>(spec_.QueueLimitBytes())) {
      // A dropped packet leaves busy_until_ms_ alone, so it uses no line time.
      ++counts_.ratecap;
      c.fate = Fate::kRatecap;
      return c;
    }
    depart = std::max(depart, busy_until_ms_) +
             static_cast<double>(bytes) * 8.0 / kbits_per_ms;
    // Stored before delay and jitter, which hold a packet back without occupying the line.
    busy_until_ms_ = depart;
  }
  double due = depart + static_cast<double>(spec_.delay_ms);
  if (spec_.jitter_ms > 0) {
    const double j = static_cast<double>(spec_.jitter_ms);
    double offset;
    // Flipping the first draw to (0, 1] keeps the logarithm finite.
    if (spec_.jitter_normal) {
      // Box-Muller on our own draws, so runs agree across libraries.
      const double u1 = 1.0 - Uniform();
      const double u2 = Uniform();
      offset =
          j * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    } else {
      offset = (Uniform() * 2.0 - 1.0) * j;
    }
    // Jitter may eat up the fixed delay but never moves a packet ahead of the end of its own
    // transmission.
    due = std::max(depart, due + offset);
  }
  if (Chance(spec_.reorder_pct)) {
    ++counts_.reordered;
    c.reordered = true;
    due += static_cast<double>(spec_.reorder_ms);
  }
  // Rounded only here; the busy time stays fractional, so short packets do not make the rate
  // drift.
  c.due_ms = static_cast<int64_t>(std::llround(due));
  return c;
}

}  // namespace room_sim
