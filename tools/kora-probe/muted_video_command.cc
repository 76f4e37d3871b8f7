// muted-video FPS BASE_PTS RUN_MS [--late AT:BY] [--restart AT:FILE]
// < PICTURE: the muted video producer on virtual time. --late makes the
// step due at AT ms run BY ms late; --restart calls Start with FILE's bytes
// as the picture at AT ms. Prints "t=T frame pts=P type=0 profile=1
// codec=0 size=N md5=HEX" per frame; a refused rate prints
// "error=frame_rate" and exits 1.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/md5.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/probe_command.h"
#include "tools/kora-probe/sonq_probe_util.h"
#include "vexa/audio/test/late_task_runner.h"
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
  auto late = mav_base::MakeRefCounted<vexa::test::LateTaskRunner>(runner);
  late->SetLate(late_at, late_by);
  mav_base::SequencedTaskRunnerHandle handle(late);
  Printer printer(runner.get());
  int status = 0;
  {
    vexa::MutedVideoProducer producer(&printer, runner->clock());
    if (!producer.Start(settings)) {
      printf("error=frame_rate\n");
      status = 1;
    } else {
      if (restart_at >= 0 && restart_at <= run_ms) {
        runner->FastForwardBy(
            mav_base::TimeDelta::FromMilliseconds(restart_at));
        vexa::VideoMuteSettings next = settings;
        next.picture = mavel::CopyOnWriteBuffer(restart_picture);
        producer.Start(next);
        run_ms -= restart_at;
      }
      runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(run_ms));
    }
    producer.Stop();
  }
  runner->ClearPendingTasks();
  return status;
}

}  // namespace kora_probe
