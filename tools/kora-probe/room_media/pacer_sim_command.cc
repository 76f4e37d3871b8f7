// pacer-sim udp|tcp [--type 0|1]: a video pacer on virtual time, driven by
// a script on standard input, one "T COMMAND ..." line each (T in virtual
// ms, non-decreasing; the ticks due by T run first):
//   T config target=BPS delay=MS padding=PCT headroom=PCT boost=BPS
//            boost_ms=MS weak=0|1 limit=0|1 threshold=BYTES
//            (absent: 0, limit 1)
//   T input IN_KBPS OUT_KBPS   T frames N SIZE   T cache BYTES
//   T start   T stop   T rates   T end
// The probe's channel keeps the frames' packets waiting (none at first),
// hands one to the pacer per request and sends whatever padding is asked.
// Prints per call of the pacer "t=T send bytes=N", "t=T padding bytes=N",
// "t=T drop room=B room_ms=MS", and for rates "t=T media_kbps=N
// padding_kbps=N" (UDP). error=bad_line line=L with exit 1 for a line it
// cannot read.
#include <stdio.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_media/replay_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/pacing/paced_sender_factory.h"
#include "vexa/pacing/udp_paced_sender.h"
#include "vexa/udt/big_endian.h"

namespace kora_probe {

namespace {

// Frames larger than this are refused (a UDT packet's length is 16 bits).
constexpr int64_t kMaxPacketSize = 65535;
// Bounds the packets waiting at one time, and with them the memory a script can take up. A frames
// line that would go over it is a bad line.
constexpr int64_t kMaxWaitingPackets = 1000000;

// Stands between the script and the pacer: frames lines fill waiting_, and the pacer draws from it
// through EnqueuePacket. It borrows the runner and the pacer.
class SimChannel : public vexa::PacedSender::Delegate {
 public:
  // Taking the start time here makes the printed times begin at 0, in step with the T of the
  // script.
  explicit SimChannel(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner), start_ms_(runner->clock()->NowMs()) {}

  void set_pacer(vexa::PacedSender* pacer) { pacer_ = pacer; }
  // Until the first cache line the size is reported as unknown; "cache 0" reports a known size of
  // 0.
  void set_cache(uint64_t cache) { cache_ = cache; }
  int64_t Now() const { return runner_->clock()->NowMs() - start_ms_; }

  // Each frame is one packet of size bytes, stamped with the current virtual time, so all frames
  // of one line share a creation time. The caller has already checked the count and the size.
  void AddFrames(int64_t count, int64_t size) {
    for (int64_t i = 0; i < count; ++i) {
      auto packet = std::make_unique<vexa::udt::UdtPacket>();
      packet->create_time_ms = runner_->clock()->NowMs();
      packet->buffer = mavel::CopyOnWriteBuffer(static_cast<size_t>(size));
      uint8_t* data = packet->buffer.data();
      for (int64_t j = 0; j < size; ++j)
        data[j] = 0;
      waiting_.push_back(std::move(packet));
    }
  }
  size_t waiting() const { return waiting_.size(); }

  // Reports the whole packet as sent, so the simulated transport never refuses or shortens one.
  int SendPacket(std::unique_ptr<vexa::udt::UdtPacket> packet,
                 bool boosting) override {
    const int size = static_cast<int>(packet->buffer.size());
    printf("t=%lld send bytes=%d\n", static_cast<long long>(Now()), size);
    return size;
  }
  void DropFrameIfNeeded(int64_t room_bytes, int room_ms) override {
    printf("t=%lld drop room=%lld room_ms=%d\n", static_cast<long long>(Now()),
           static_cast<long long>(room_bytes), room_ms);
  }
  int SendPadding(int64_t bytes, bool boosting, bool can_limit_rate) override {
    printf("t=%lld padding bytes=%lld\n", static_cast<long long>(Now()),
           static_cast<long long>(bytes));
    // Claims the full amount, as if all the padding asked for had gone out.
    return static_cast<int>(bytes);
  }
  // Hands over the oldest waiting packet. False tells the pacer that nothing was added, either
  // because the queue is empty or because no pacer is set yet.
  bool EnqueuePacket() override {
    if (waiting_.empty() || !pacer_)
      return false;
    std::unique_ptr<vexa::udt::UdtPacket> packet = std::move(waiting_.front());
    // The move left a null pointer at the front. It is removed before AddPacket, so a call back
    // into this channel would not find it.
    waiting_.pop_front();
    pacer_->AddPacket(std::move(packet));
    return true;
  }
  std::optional<uint64_t> GetTransportSendCacheByte() override {
    return cache_;
  }
  int GetRtt() override { return 0; }

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const int64_t start_ms_;
  vexa::PacedSender* pacer_ = nullptr;
  std::deque<std::unique_ptr<vexa::udt::UdtPacket>> waiting_;
  std::optional<uint64_t> cache_;
};

// "target=500" gives the key "target" and the value 500; a word without '=' or with nothing before
// it is refused.
bool ParseKeyInt(const std::string& word, std::string* key, int64_t* value) {
  const size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  *key = word.substr(0, eq);
  return mav_base::StringToInt64(word.substr(eq + 1), value);
}

// Starts from a default config on each call, so a line replaces all settings: after "config
// target=500000", a later "config delay=100" puts the target back to its default.
bool ParseConfig(const std::vector<std::string>& w,
                 vexa::PacedSender::PacingConfig* config) {
  *config = vexa::PacedSender::PacingConfig();
  // Words 0 and 1 are the time and the command.
  for (size_t i = 2; i < w.size(); ++i) {
    std::string key;
    int64_t v = 0;
    // This range is what makes the cast to int below lossless.
    if (!ParseKeyInt(w[i], &key, &v) || v < 0 || v > 0x7fffffff)
      return false;
    const int iv = static_cast<int>(v);
    if (key == "target") {
      config->target_bitrate = iv;
    } else if (key == "delay") {
      config->max_queue_delay_ms = iv;
    } else if (key == "padding") {
      config->padding_percent = iv;
    } else if (key == "headroom") {
      config->headroom_percent = iv;
    } else if (key == "boost") {
      config->boost_bitrate = iv;
    } else if (key == "boost_ms") {
      config->boost_duration_ms = iv;
    } else if (key == "weak" && v <= 1) {
      config->weak_network = v == 1;
    } else if (key == "limit" && v <= 1) {
      config->can_limit_rate = v == 1;
    } else if (key == "threshold") {
      config->tcp_send_cache_threshold = static_cast<uint64_t>(v);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunPacerSim(const std::vector<std::string>& args) {
  vexa::PacedSenderFactory::PacingInitParams params;
  if (args.empty())
    return UsageError("pacer-sim");
  if (args[0] == "udp") {
    params.protocol = vexa::kTransportProtocolUdp;
  } else if (args[0] == "tcp") {
    params.protocol = vexa::kTransportProtocolTcp;
  } else {
    return UsageError("pacer-sim");
  }
  // Only the bare protocol, or the protocol followed by --type and 0 or 1, is accepted.
  if (args.size() == 3 && args[1] == "--type" &&
      (args[2] == "0" || args[2] == "1")) {
    params.pacing_type = args[2] == "1"
                             ? vexa::PacedSender::kPacingTypeSubStream
                             : vexa::PacedSender::kPacingTypeDefault;
  } else if (args.size() != 1) {
    return UsageError("pacer-sim");
  }

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  int rc = 0;
  {
    // Makes the virtual-time runner the current one for this thread. It is set up before the pacer
    // is created and stays until after the pacer is destroyed.
    mav_base::ThreadTaskRunnerHandle handle(runner);
    // Declared before the pacer, which keeps a pointer to it as its delegate.
    SimChannel channel(runner.get());
    params.delegate = &channel;
    params.name = "pacer-sim";
    params.tick_clock = runner->clock();
    std::unique_ptr<vexa::PacedSender> pacer =
        vexa::PacedSenderFactory::Create(params);
    channel.set_pacer(pacer.get());
    // The media and padding rates are read through UdpPacedSender, so with TCP this stays null and
    // a rates line prints nothing.
    auto* udp = params.protocol == vexa::kTransportProtocolUdp
                    ? static_cast<vexa::UdpPacedSender*>(pacer.get())
                    : nullptr;

    const mav_base::TimeTicks start = runner->NowTicks();
    size_t line_number = 0;
    int64_t last_t = 0;
    for (const auto& w : ReplayLines(ReadStdin())) {
      ++line_number;
      int64_t t = 0;
      // Equal times are allowed and run in script order; a line at 90 after one at 100 is refused.
      bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) &&
                t >= last_t && t <= kMaxReplayMs;
      if (ok) {
        last_t = t;
        // Ticks due up to and including t run now, so the command below acts on the state they
        // leave.
        runner->FastForwardTo(start + mav_base::TimeDelta::FromMilliseconds(t));
      }
      const std::string command = ok ? w[1] : std::string();
      int64_t a = 0;
      int64_t b = 0;
      // A line with a bad time takes this empty branch past all commands and goes straight to the
      // error report.
      if (!ok) {
      } else if (command == "config") {
        vexa::PacedSender::PacingConfig config;
        ok = ParseConfig(w, &config);
        if (ok)
          pacer->SetConfig(config);
      } else if (command == "input") {
        // Both rates must fit an int, since they are cast for the call.
        ok = w.size() == 4 && mav_base::StringToInt64(w[2], &a) &&
             mav_base::StringToInt64(w[3], &b) && a >= 0 && b >= 0 &&
             a <= 0x7fffffff && b <= 0x7fffffff;
        if (ok)
          pacer->SyncInputAndOutputBitrate(static_cast<int>(a),
                                           static_cast<int>(b));
      } else if (command == "frames") {
        // With 999,990 packets waiting, "frames 10 1200" still fits and "frames 11 1200" is
        // refused.
        ok = w.size() == 4 && mav_base::StringToInt64(w[2], &a) &&
             mav_base::StringToInt64(w[3], &b) && a >= 0 && b >= 0 &&
             b <= kMaxPacketSize &&
             a + static_cast<int64_t>(channel.waiting()) <= kMaxWaitingPackets;
        if (ok)
          channel.AddFrames(a, b);
      } else if (command == "cache") {
        ok = w.size() == 3 && mav_base::StringToInt64(w[2], &a) && a >= 0;
        if (ok)
          channel.set_cache(static_cast<uint64_t>(a));
      } else if (command == "start" && w.size() == 2) {
        pacer->Start();
      } else if (command == "stop" && w.size() == 2) {
        pacer->Stop();
      } else if (command == "rates" && w.size() == 2) {
        if (udp) {
          printf("t=%lld media_kbps=%d padding_kbps=%d\n",
                 static_cast<long long>(t), udp->media_rate_kbps(),
                 udp->padding_rate_kbps());
        }
      } else if (command == "end" && w.size() == 2) {
        // Leaves the script loop with rc still 0, so lines after this one are not even checked.
        break;
      } else {
        ok = false;
      }
      // The first bad line ends the run with status 1. What was printed before it stands.
      if (!ok) {
        printf("error=bad_line line=%zu\n", line_number);
        rc = 1;
        break;
      }
    }
    // The pacer goes while its delegate and the runner still exist. Tasks left in the queue are
    // then dropped without running, so nothing happens later than the T of the last line reached.
    pacer.reset();
    runner->ClearPendingTasks();
  }
  fflush(stdout);
  return rc;
}

}  // namespace kora_probe
