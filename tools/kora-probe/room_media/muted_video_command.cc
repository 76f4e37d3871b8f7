// muted-video FPS BASE_PTS RUN_MS [--late AT:BY] [--restart AT:FILE]
// < PICTURE: the muted video producer on virtual time. --late makes the
// clock jump BY ms at AT ms, as a stalled sequence would see it: what is due
// from AT on runs at AT + BY at the earliest; --restart calls Start with
// FILE's bytes as the picture at AT ms (after the jump, when it falls in
// it). Prints "t=T frame pts=P type=0 profile=1 codec=0 size=N md5=HEX" per
// frame; a refused rate prints "error=frame_rate" and exits 1.
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/md5.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "vexa/video/muted_video_producer.h"

namespace kora_probe {

namespace {

class Printer : public vexa::MutedVideoProducer::Client {
 public:
  explicit Printer(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner), origin_(runner->NowTicks()) {}
  void OnMutedVideoFrame(
      std::unique_ptr<mavel::video::VideoFrame> frame) override {
    printf(
        "t=%lld frame pts=%lld type=%d profile=%d codec=%d size=%zu "
        "md5=%s\n",
        static_cast<long long>(
            (runner_->NowTicks() - origin_).InMilliseconds()),
        static_cast<long long>(frame->pts), frame->frame_type, frame->profile,
        frame->codec, frame->data.size(),
        mav_base::MD5String(mav_base::StringPiece(frame->data.cdata<char>(),
                                                  frame->data.size()))
            .c_str());
  }

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const mav_base::TimeTicks origin_;
};

// A sequenced runner in front of the mock-time runner whose clock jumps
// once: a task due in [jump_at, jump_end) runs at jump_end, after what was
// due before it and in posting order, and nothing runs in between.
class ClockJumpRunner : public mav_base::SequencedTaskRunner {
 public:
  ClockJumpRunner(scoped_refptr<mav_base::MockTimeTaskRunner> runner,
                  int64_t at_ms,
                  int64_t by_ms)
      : runner_(std::move(runner)),
        jump_at_(runner_->NowTicks() +
                 mav_base::TimeDelta::FromMilliseconds(at_ms)),
        jump_end_(jump_at_ + mav_base::TimeDelta::FromMilliseconds(by_ms)) {}

  // Where the sequence is at `t`: past the jump when `t` falls in it.
  mav_base::TimeTicks After(mav_base::TimeTicks t) const {
    return t >= jump_at_ && t < jump_end_ ? jump_end_ : t;
  }

  bool PostDelayedTask(const mav_base::Location& from_here,
                       mav_base::OnceClosure task,
                       mav_base::TimeDelta delay) override {
    const mav_base::TimeTicks now = runner_->NowTicks();
    return runner_->PostDelayedTask(from_here, std::move(task),
                                    After(now + delay) - now);
  }
  bool PostNonNestableDelayedTask(const mav_base::Location& from_here,
                                  mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return runner_->RunsTasksInCurrentSequence();
  }

 private:
  ~ClockJumpRunner() override = default;

  const scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  const mav_base::TimeTicks jump_at_;
  const mav_base::TimeTicks jump_end_;
};

bool ReadPicture(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
    out->append(buffer, n);
  fclose(f);
  return true;
}

bool ParsePair(const std::string& s, int64_t* at, std::string* rest) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos)
    return false;
  *rest = s.substr(colon + 1);
  return ParseSonqInt(s.substr(0, colon), 0, 3600000, at);
}

}  // namespace

int RunMutedVideo(const std::vector<std::string>& args) {
  int64_t fps = 0, base = 0, run_ms = 0;
  if (args.size() < 3 || !ParseSonqInt(args[0], -1000000, 1000000, &fps) ||
      !ParseSonqInt(args[1], -(INT64_C(1) << 50), INT64_C(1) << 50, &base) ||
      !ParseSonqInt(args[2], 0, 3600000, &run_ms)) {
    return UsageError("muted-video");
  }
  int64_t late_at = 0, late_by = 0, restart_at = -1;
  std::string restart_file;
  std::string restart_picture;
  for (size_t i = 3; i < args.size(); ++i) {
    std::string rest;
    bool ok = i + 1 < args.size();
    if (ok && args[i] == "--late") {
      ok = ParsePair(args[++i], &late_at, &rest) &&
           ParseSonqInt(rest, 0, 3600000, &late_by);
    } else if (ok && args[i] == "--restart") {
      ok = ParsePair(args[++i], &restart_at, &restart_file) &&
           ReadPicture(restart_file, &restart_picture);
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("muted-video");
  }
  vexa::VideoMuteSettings settings;
  settings.frame_rate = static_cast<int>(fps);
  settings.base_timestamp = base;
  settings.picture = mavel::CopyOnWriteBuffer(ReadStdin());

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  auto jump =
      mav_base::MakeRefCounted<ClockJumpRunner>(runner, late_at, late_by);
  mav_base::SequencedTaskRunnerHandle handle(jump);
  const mav_base::TimeTicks origin = runner->NowTicks();
  Printer printer(runner.get());
  int status = 0;
  {
    vexa::MutedVideoProducer producer(&printer, runner->clock());
    if (!producer.Start(settings)) {
      printf("error=frame_rate\n");
      status = 1;
    } else {
      const mav_base::TimeTicks end =
          origin + mav_base::TimeDelta::FromMilliseconds(run_ms);
      if (restart_at >= 0 && restart_at <= run_ms) {
        const mav_base::TimeTicks at = jump->After(
            origin + mav_base::TimeDelta::FromMilliseconds(restart_at));
        runner->FastForwardTo(std::min(at, end));
        if (at <= end) {
          vexa::VideoMuteSettings next = settings;
          next.picture = mavel::CopyOnWriteBuffer(restart_picture);
          producer.Start(next);
        }
      }
      runner->FastForwardTo(end);
    }
    producer.Stop();
  }
  runner->ClearPendingTasks();
  return status;
}

}  // namespace kora_probe
