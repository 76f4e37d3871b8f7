// Seeded impairment of one media link (one user, one direction): blackout
// windows, Bernoulli or Gilbert-Elliott loss, duplication, a drop-tail rate
// limit, fixed delay, jitter and reordering, applied in that order. Each
// link draws from its own std::mt19937_64 seeded from the run's seed, the
// direction and the tinyid, so one seed, one set of settings and one packet
// order give every packet the same fate on every run. Times are ms since
// the simulator started, from the caller's clock. Used on one sequence.
#ifndef TESTING_ROOM_SIM_IMPAIRMENT_H_
#define TESTING_ROOM_SIM_IMPAIRMENT_H_

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace room_sim {

struct ImpairSpec {
  // Blackout windows: [start_ms, start_ms + length_ms).
  struct Window {
    int64_t start_ms = 0;
    int64_t length_ms = 0;
  };
  std::vector<Window> blackouts;
  double loss_pct = 0;  // Bernoulli
  bool gilbert = false;
  double ge_enter_pct = 0;  // chance to enter the losing state
  double ge_leave_pct = 0;  // chance to leave it
  double dup_pct = 0;
  int64_t rate_kbps = 0;   // 0: no limit
  int64_t rate_bytes = 0;  // queue limit; 0: the default for the rate
  int64_t delay_ms = 0;
  int64_t jitter_ms = 0;
  bool jitter_normal = false;  // normal with this deviation, else uniform ±
  double reorder_pct = 0;
  int64_t reorder_ms = 0;  // extra hold of a reordered packet

  bool empty() const;
  // The queue limit in use: `rate_bytes`, or 250 ms at the rate (at least
  // 3000 bytes).
  int64_t QueueLimitBytes() const;
  std::string ToString() const;
};

// "loss=5,ge=2/25,dup=1,rate=512/20000,delay=40,jitter=10/normal,
// reorder=2/30,blackout=1000+500/4000+200". False with `error` on an
// unknown key, a bad number or a percentage outside 0..100.
bool ParseImpairSpec(std::string_view text,
                     ImpairSpec* out,
                     std::string* error);

// One `--impair` value: "up|down:TINYID|*:SPEC". `tinyid` 0 for every user.
struct ImpairRule {
  bool up = true;
  uint64_t tinyid = 0;
  ImpairSpec spec;
};
bool ParseImpairRule(std::string_view text,
                     ImpairRule* out,
                     std::string* error);

enum class Fate { kOk, kLost, kBlackout, kRatecap };
const char* FateName(Fate fate);

struct LinkCounts {
  int64_t packets = 0;
  int64_t lost = 0;
  int64_t dup = 0;
  int64_t reordered = 0;
  int64_t blackout = 0;
  int64_t ratecap = 0;
};

class LinkImpairment {
 public:
  // One copy of a packet that entered the link.
  struct Copy {
    Fate fate = Fate::kOk;
    int64_t due_ms = 0;  // when it leaves the link (kOk only)
    bool duplicate = false;
    bool reordered = false;
  };

  LinkImpairment(const ImpairSpec& spec,
                 uint64_t seed,
                 bool up,
                 uint64_t tinyid);

  // The fate of a packet of `bytes` (UDT bytes) entering at `now_ms`: one
  // copy, or two when duplicated. Copies are in the order they were made;
  // the caller sends each at its `due_ms`.
  std::vector<Copy> Apply(int64_t now_ms, size_t bytes);

  const ImpairSpec& spec() const { return spec_; }
  const LinkCounts& counts() const { return counts_; }

  // The link's generator seed from the run's seed, direction and tinyid.
  static uint64_t LinkSeed(uint64_t seed, bool up, uint64_t tinyid);

 private:
  double Uniform();  // [0, 1)
  bool Chance(double pct) { return pct > 0 && Uniform() * 100.0 < pct; }
  Copy Pass(int64_t now_ms, size_t bytes);

  ImpairSpec spec_;
  std::mt19937_64 rng_;
  bool ge_bad_ = false;
  double busy_until_ms_ = 0;  // the rate limiter's line is busy until then
  LinkCounts counts_;
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_IMPAIRMENT_H_
