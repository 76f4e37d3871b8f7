// muted-audio [--rate HZ] [--channels N] [--frame-ms N] [--base-ts MS]
// [--eos] [--run-ms MS] [--late AT:BY]: the muted audio producer on virtual
// time (the step due at AT ms runs BY ms late); prints
// "t=T ts=TS type=1|4 bytes=B" per packet delivered, then "packets=N".
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "vexa/audio/muted_audio_producer.h"
#include "vexa/audio/test/late_task_runner.h"

namespace kora_probe {

namespace {

// Prints each packet with the virtual time since the Printer was built, and counts it. The runner
// is borrowed and must outlive this object.
class Printer : public vexa::MutedAudioProducer::Client {
 public:
  Printer(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner), origin_(runner->NowTicks()) {}
  void OnMutedAudioFrame(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    printf("t=%lld ts=%u type=%d bytes=%zu\n",
           static_cast<long long>(
               (runner_->NowTicks() - origin_).InMilliseconds()),
           packet->timestamp, static_cast<int>(packet->type),
           packet->payload.size());
    ++count;
  }
  int count = 0;

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const mav_base::TimeTicks origin_;
};

}  // namespace

int RunMutedAudio(const std::vector<std::string>& args) {
  vexa::internal::AudioMuteSettingsInternal settings;
  int64_t run_ms = 1000, late_at = 0, late_by = 0, v = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    bool ok = true;
    if (a == "--eos") {
      // A value that fails to parse has already advanced i, but a still refers to the option
      // itself. No later branch matches it, so it ends in the final else as a usage error.
      settings.end_of_stream = true;
    } else if (a == "--rate" && has && ParseSonqInt(args[++i], 1, 384000, &v)) {
      settings.sample_rate = static_cast<int>(v);
    } else if (a == "--channels" && has && ParseSonqInt(args[++i], 1, 8, &v)) {
      settings.channels = static_cast<int>(v);
    } else if (a == "--frame-ms" && has &&
               ParseSonqInt(args[++i], -1000, 1000, &v)) {
      // Zero and negative lengths are let through to the producer.
      settings.frame_length_ms = static_cast<int>(v);
    } else if (a == "--base-ts" && has &&
               ParseSonqInt(args[++i], -2147483648ll, 2147483647ll, &v)) {
      // The accepted range is exactly that of int32_t, so the cast loses nothing.
      settings.base_timestamp = static_cast<int32_t>(v);
    } else if (a == "--run-ms" && has &&
               ParseSonqInt(args[++i], 0, 3600000, &run_ms)) {
    } else if (a == "--late" && has) {
      const std::string s = args[++i];
      const size_t colon = s.find(':');
      // "200:50" makes late_at 200 and late_by 50; a missing colon or a bad half is a usage error.
      ok = colon != std::string::npos &&
           ParseSonqInt(s.substr(0, colon), 0, 3600000, &late_at) &&
           ParseSonqInt(s.substr(colon + 1), 0, 3600000, &late_by);
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("muted-audio");
  }
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  auto late = mav_base::MakeRefCounted<vexa::test::LateTaskRunner>(runner);
  late->SetLate(late_at, late_by);
  // Makes late the current sequence's runner, so it has to be in place before the producer is
  // built.
  mav_base::SequencedTaskRunnerHandle handle(late);
  // The Printer reads the inner runner's clock, so a step that runs late is printed at the time it
  // really ran.
  Printer printer(runner.get());
  {
    // The producer is destroyed at the end of this block, before the runner is drained, while the
    // printer outlives both steps.
    vexa::MutedAudioProducer producer(&printer, runner->clock());
    producer.Start(settings);
    // Advances virtual time by run_ms without any real waiting.
    runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(run_ms));
    producer.Stop();
  }
  // Runs what is still queued after the producer is gone; a packet delivered here would still be
  // in the count below.
  runner->RunUntilIdle();
  printf("packets=%d\n", printer.count);
  return 0;
}

}  // namespace kora_probe
