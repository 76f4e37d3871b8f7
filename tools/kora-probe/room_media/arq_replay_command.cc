// arq-replay [--audio]: drives an ARQ receiver (video, or audio mode) from
// a script on standard input, one step a line, T in ms on the receiver's
// clock:
//   T add SEQ [key] [recovered] [index=P] [drop=D]
//   T process [drop=D]
//   T rtt MS | T loss PCT | T remove SEQ | T reset
// Audio packets carry timestamp SEQ x 20. Prints "T sendarq SEQ,SEQ..." for
// each request the receiver sends and losses=N (the list's size) at the
// end; error=bad_line line=L with exit 1 for a step it cannot read.
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/room_media/replay_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/arq/arq_receiver.h"

namespace kora_probe {

namespace {

class PrintingDelegate : public vexa::ArqReceiver::Delegate {
 public:
  void SendArq(const std::vector<uint32_t>& seqs) override {
    printf("%lld sendarq %s\n", static_cast<long long>(now_ms),
           JoinSeqs(seqs).c_str());
  }
  int64_t now_ms = 0;
};

bool ParseOption(const std::string& word,
                 const char* name,
                 std::optional<uint32_t>* value) {
  const std::string prefix = std::string(name) + "=";
  if (word.compare(0, prefix.size(), prefix) != 0)
    return false;
  uint32_t v = 0;
  if (!mav_base::StringToUint(word.substr(prefix.size()), &v))
    return false;
  *value = v;
  return true;
}

bool RunStep(const std::vector<std::string>& w,
             bool audio,
             vexa::ArqReceiver* arq) {
  const std::string& op = w[1];
  uint32_t value = 0;
  if (op == "add") {
    if (w.size() < 3 || !mav_base::StringToUint(w[2], &value))
      return false;
    vexa::ArqReceiver::ReceiveInfo info;
    info.sequence_number = value;
    info.timestamp = audio ? value * 20 : 0;
    for (size_t i = 3; i < w.size(); ++i) {
      std::optional<uint32_t> number;
      if (w[i] == "key") {
        info.key_frame = true;
      } else if (w[i] == "recovered") {
        info.recovered = true;
      } else if (ParseOption(w[i], "drop", &number)) {
        info.drop_until = number;
      } else if (ParseOption(w[i], "index", &number) && *number <= 255) {
        info.packet_index = static_cast<uint8_t>(*number);
      } else {
        return false;
      }
    }
    arq->AddPacket(info);
    return true;
  }
  if (op == "process") {
    std::optional<uint32_t> drop;
    if (w.size() > 3 || (w.size() == 3 && !ParseOption(w[2], "drop", &drop)))
      return false;
    arq->ProcessArq(drop, std::nullopt);
    return true;
  }
  if (op == "reset") {
    if (w.size() != 2)
      return false;
    arq->Reset();
    return true;
  }
  if (w.size() != 3 || !mav_base::StringToUint(w[2], &value))
    return false;
  if (op == "rtt" && value <= 100000)
    arq->OnRttUpdated(static_cast<int>(value));
  else if (op == "loss")
    arq->OnLossRatioUpdated(value);
  else if (op == "remove")
    arq->RemovePacket(value);
  else
    return false;
  return true;
}

}  // namespace

int RunArqReplay(const std::vector<std::string>& args) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "--audio"))
    return UsageError("arq-replay");
  const bool audio = args.size() == 1;
  ReplayClock clock;
  PrintingDelegate delegate;
  vexa::ArqReceiver arq(
      &delegate, nullptr,
      audio ? vexa::kStreamTypeAudio : vexa::kStreamTypeBigVideo, &clock);
  size_t line_number = 0;
  for (const auto& w : ReplayLines(ReadStdin())) {
    ++line_number;
    int64_t t = 0;
    bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) && t >= 0 &&
              t <= kMaxReplayMs;
    if (ok) {
      clock.SetUs(t * 1000);
      delegate.now_ms = t;
      ok = RunStep(w, audio, &arq);
    }
    if (!ok) {
      printf("error=bad_line line=%zu\n", line_number);
      return 1;
    }
  }
  printf("losses=%zu\n", arq.loss_count());
  return 0;
}

}  // namespace kora_probe
