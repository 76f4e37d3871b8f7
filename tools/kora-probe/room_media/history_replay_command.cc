// history-replay [--audio]: drives a sent-packet history (video, or audio
// mode) from a script on standard input, one step a line, T in ms on the
// history's clock:
//   T put SEQ SIZE PRIO      stores a packet of SIZE bytes (38 to 65,535),
//                            priority 0 to 2, sent at T
//   T get SEQ,...            prints "T granted=SEQ,... not_found=SEQ,..."
//   T pad BUDGET MAX_AGE SEQ,...|-   prints "T padding=SEQ,..."
//   T rtt MS | T loss PCT | T arq-rate BPS | T extra-rate BPS | T cache MS
//   T storage 0|1
//   T slots                  prints "T slots=N first=SEQ"
// error=bad_line line=L with exit 1 for a step it cannot read.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/room_media/replay_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/arq/udt_packet_history.h"
#include "vexa/udt/udt_packetizer.h"

namespace kora_probe {

namespace {

constexpr uint32_t kMaxPacketSize = 65535;

std::unique_ptr<vexa::UdtPacketizer> MakePacket(uint32_t seq, uint32_t size) {
  const size_t payload = size - vexa::udt::kUdtV3MinSize;
  std::vector<uint8_t> bytes(payload, 0x5a);
  auto p = std::make_unique<vexa::UdtPacketizer>(payload, 0, 0, true);
  p->Start()
      .SetUdtHeader(1, 1, 1, vexa::UdtPacketizer::kCommandMedia, seq, seq)
      .SetControlHeader(seq, 1, 1)
      .SetPayload(bytes.data(), bytes.size())
      .End();
  return p;
}

std::vector<uint32_t> SeqsOf(
    const std::vector<vexa::UdtPacketHistory::StoredPacket>& packets) {
  std::vector<uint32_t> seqs;
  for (const auto& p : packets)
    seqs.push_back(p.sequence_number);
  return seqs;
}

bool RunStep(const std::vector<std::string>& w,
             int64_t t,
             const ReplayClock& clock,
             vexa::UdtPacketHistory* history) {
  const std::string& op = w[1];
  const long long tl = static_cast<long long>(t);
  if (op == "put") {
    uint32_t seq = 0, size = 0, priority = 0;
    if (w.size() != 5 || !mav_base::StringToUint(w[2], &seq) ||
        !mav_base::StringToUint(w[3], &size) ||
        !mav_base::StringToUint(w[4], &priority) ||
        size < vexa::udt::kUdtV3MinSize || size > kMaxPacketSize ||
        priority > 2) {
      return false;
    }
    history->PutPacket(MakePacket(seq, size),
                       static_cast<vexa::udt::PacketPriority>(priority),
                       clock.NowTicks());
    return true;
  }
  if (op == "get") {
    std::vector<uint32_t> seqs;
    if (w.size() != 3 || !ParseSeqList(w[2], &seqs))
      return false;
    auto result = history->GetPackets(seqs);
    printf("%lld granted=%s not_found=%s\n", tl,
           JoinSeqs(SeqsOf(result.packets)).c_str(),
           JoinSeqs(result.not_found).c_str());
    return true;
  }
  if (op == "pad") {
    uint32_t budget = 0, max_age = 0;
    std::vector<uint32_t> seqs;
    if (w.size() != 5 || !mav_base::StringToUint(w[2], &budget) ||
        !mav_base::StringToUint(w[3], &max_age) ||
        (w[4] != "-" && !ParseSeqList(w[4], &seqs))) {
      return false;
    }
    printf("%lld padding=%s\n", tl,
           JoinSeqs(SeqsOf(history->GetPacketsForPadding(seqs, budget,
                                                         max_age)))
               .c_str());
    return true;
  }
  if (op == "slots") {
    if (w.size() != 2)
      return false;
    printf("%lld slots=%zu first=%u\n", tl, history->slot_count(),
           history->first_sequence_number());
    return true;
  }
  uint32_t value = 0;
  if (w.size() != 3 || !mav_base::StringToUint(w[2], &value))
    return false;
  if (op == "rtt") {
    history->SetRtt(value);
  } else if (op == "loss" && value <= 100) {
    history->UpdateLoss(static_cast<int>(value));
  } else if (op == "arq-rate") {
    history->SetArqRate(value);
  } else if (op == "extra-rate") {
    history->SetHighPriorityPacketExtraArqRate(value);
  } else if (op == "cache") {
    history->SetCacheDuration(value);
  } else if (op == "storage" && value <= 1) {
    history->SetStorageEnabled(value == 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunHistoryReplay(const std::vector<std::string>& args) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "--audio"))
    return UsageError("history-replay");
  ReplayClock clock;
  vexa::UdtPacketHistory history(args.size() == 1, &clock);
  size_t line_number = 0;
  for (const auto& w : ReplayLines(ReadStdin())) {
    ++line_number;
    int64_t t = 0;
    bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) && t >= 0 &&
              t <= kMaxReplayMs;
    if (ok) {
      clock.SetUs(t * 1000);
      ok = RunStep(w, t, clock, &history);
    }
    if (!ok) {
      printf("error=bad_line line=%zu\n", line_number);
      return 1;
    }
  }
  return 0;
}

}  // namespace kora_probe
