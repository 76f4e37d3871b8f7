// vid-stats < SCRIPT: the video statistics collector on a virtual clock.
// Lines: "at MS [event CODE [native W H | encoded TYPE BYTES | value V]]"
// (the clock moves to MS first; it never goes back), "threshold MS" (the
// render-freeze threshold), "interval MS" (what the callback answers as
// the average frame interval), "snapshot [STREAM]". Prints each snapshot
// as key=value lines after a "snapshot at=MS" line, and each callback as
// "freeze ms=G" or "block ms=B".
#include <stdio.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/common/video_stats.h"

namespace kora_probe {

namespace {

class PrintingCallback : public mavel::video::VideoStats::Callback {
 public:
  void OnRenderFreeze(int64_t ms) override {
    printf("freeze ms=%lld\n", static_cast<long long>(ms));
  }
  void OnRenderingBlock(int64_t ms) override {
    printf("block ms=%lld\n", static_cast<long long>(ms));
  }
  int64_t GetAverageFrameInterval() override { return interval; }

  int64_t interval = 0;
};

bool Number(const std::string& text, int64_t* out) {
  return mav_base::StringToInt64(text, out);
}

}  // namespace

int RunVidStats(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("vid-stats");
  mav_base::SimpleTestTickClock clock;
  const mav_base::TimeTicks start = clock.NowTicks();
  mavel::video::VideoStats stats(&clock);
  PrintingCallback callback;
  stats.SetCallback(&callback);
  int64_t now_ms = 0;

  std::istringstream script(ReadStdin());
  std::string line;
  int line_number = 0;
  while (std::getline(script, line)) {
    ++line_number;
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
      w.push_back(word);
    if (w.empty() || w[0][0] == '#')
      continue;
    bool ok = false;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    if (w[0] == "at" && w.size() >= 2 && Number(w[1], &a) && a >= now_ms) {
      now_ms = a;
      clock.AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(a));
      ok = w.size() == 2;
      if (w.size() >= 4 && w[2] == "event" && Number(w[3], &b)) {
        const int32_t code = static_cast<int32_t>(b);
        if (w.size() == 4) {
          stats.SendVideoFrameEvent(code, nullptr);
          ok = true;
        } else if (w.size() == 7 && w[4] == "native" && Number(w[5], &a) &&
                   Number(w[6], &c)) {
          const mavel::video::NativePixelFrameImplV2 frame(
              std::make_shared<mavel::video::TextureFrameOpenGLWrap>(
                  1, static_cast<int32_t>(a), static_cast<int32_t>(c)));
          stats.SendVideoFrameEvent(code, &frame);
          ok = true;
        } else if (w.size() == 7 && w[4] == "encoded" && Number(w[5], &a) &&
                   Number(w[6], &c) && c >= 0) {
          mavel::video::VideoFrame frame;
          frame.frame_type = static_cast<int32_t>(a);
          frame.data = mavel::CopyOnWriteBuffer(static_cast<size_t>(c));
          stats.SendVideoFrameEvent(code, frame);
          ok = true;
        } else if (w.size() == 6 && w[4] == "value" && Number(w[5], &a)) {
          stats.SendVideoStatsEvent(code, a);
          ok = true;
        }
      }
    } else if (w[0] == "threshold" && w.size() == 2 && Number(w[1], &a)) {
      stats.SetRenderFreezeThreshold(a);
      ok = true;
    } else if (w[0] == "interval" && w.size() == 2 && Number(w[1], &a)) {
      callback.interval = a;
      ok = true;
    } else if (w[0] == "snapshot" && w.size() <= 2) {
      ok = w.size() == 1 || Number(w[1], &a);
      if (ok) {
        const mavel::video::RangedStats s =
            w.size() == 1 ? stats.GetRangedStats()
                          : stats.GetRangedStats(static_cast<int32_t>(a));
        printf("snapshot at=%lld\n%s", static_cast<long long>(now_ms),
               s.ToDebugString().c_str());
      }
    }
    if (!ok) {
      fprintf(stderr, "vid-stats: line %d not understood: %s\n", line_number,
              line.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace kora_probe
