#include "tools/kora-probe/probe_command.h"

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "testing/local_channel/probe_local_channel.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/internal/media_records.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

// Prints every packet the channels hand over instead of sending it.
class PrintingManager : public vexa::LocalChannelManager {
 public:
  PrintingManager() : LocalChannelManager(nullptr) {}

  void SendPacket(std::unique_ptr<vexa::udt::UdtPacket> packet) override {
    vexa::PacketInfo info;
    const bool parsed = vexa::ParsePacket(packet->buffer, &info);
    printf("t=%lld out stream=%d kind=%d cmd=%d seq=%u hex=%s\n",
           static_cast<long long>(now_ms), packet->stream_type,
           static_cast<int>(packet->kind), parsed ? info.command : 0,
           packet->sequence,
           mav_base::HexEncode(packet->buffer.data(), packet->buffer.size())
               .c_str());
  }

  int64_t now_ms = 0;
};

bool ParseType(const std::string& text, vexa::StreamType* type) {
  uint32_t value = 0;
  if (!mav_base::StringToUint(text, &value))
    return false;
  switch (value) {
    case vexa::kStreamTypeAudio:
    case vexa::kStreamTypeBigVideo:
    case vexa::kStreamTypeSmallVideo:
    case vexa::kStreamTypeCustomData:
    case vexa::kStreamTypeSubVideo:
      *type = static_cast<vexa::StreamType>(value);
      return true;
    default:
      return false;
  }
}

bool ParseSeqList(const std::string& text, std::vector<uint32_t>* out) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    uint32_t v = 0;
    if (!mav_base::StringToUint(item, &v))
      return false;
    out->push_back(v);
  }
  return !out->empty();
}

std::string JoinSeqs(const std::vector<uint32_t>& seqs) {
  std::string text;
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (i)
      text += ",";
    text += std::to_string(seqs[i]);
  }
  return text;
}

}  // namespace

// kora-probe local-channels [--tinyid N] [--room N]: local channels built on
// the channel base, on a test clock, with a transport that prints what it
// is given. Stdin lines (T: ms from the start, never going back):
//   T create TYPE | T start | T pause | T stop | T rtt MS
//   T redundancy TYPE R | T chorus 0|1 | T key HEX|- TAG
//   T send TYPE SEQ | T arq TYPE SEQ,... | T frame-id TYPE FRAME_TYPE
//   T remote-empty 0|1
// Output: "t=T out stream=S kind=K cmd=C seq=N hex=..." per packet handed
// to the transport, "t=T arq-response missing=..." and "t=T frame-id gop=G
// index=I".
int RunLocalChannels(const std::vector<std::string>& args) {
  vexa::internal::SelfSettings self;
  self.tinyid = 1;
  self.room_id = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 < args.size() && args[i] == "--tinyid" &&
        mav_base::StringToUint64(args[i + 1], &self.tinyid)) {
      ++i;
    } else if (i + 1 < args.size() && args[i] == "--room" &&
               mav_base::StringToUint(args[i + 1], &self.room_id)) {
      ++i;
    } else {
      return UsageError("local-channels");
    }
  }

  mav_base::SimpleTestTickClock clock;
  const mav_base::TimeTicks start = clock.NowTicks();
  PrintingManager manager;
  vexa::internal::CryptoState crypto;
  vexa::ChorusParam chorus;
  int rtt_ms = 0;
  uint32_t arq_cache_ms = 4000;
  bool started = false;
  std::map<vexa::StreamType, scoped_refptr<vexa::ProbeLocalChannel>> channels;

  std::istringstream in(ReadStdin());
  std::string line;
  int line_no = 0;
  int64_t last_t = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty())
      continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    int64_t t = -1;
    bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) && t >= last_t;
    const std::string op = ok ? w[1] : "";
    vexa::StreamType type = vexa::kStreamTypeAudio;
    const bool typed = op == "create" || op == "redundancy" || op == "send" ||
                       op == "arq" || op == "frame-id";
    if (ok && typed)
      ok = w.size() >= 3 && ParseType(w[2], &type);
    if (ok && typed && op != "create" && op != "frame-id")
      ok = channels.count(type) > 0;
    if (!ok) {
      fprintf(stderr, "line %d: not a command of local-channels: %s\n", line_no,
              line.c_str());
      return 2;
    }
    last_t = t;
    clock.AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(t));
    manager.now_ms = t;

    uint32_t value = 0;
    if (op == "create" && w.size() == 3) {
      if (channels.count(type))
        continue;  // one channel per type
      auto channel = mav_base::MakeRefCounted<vexa::ProbeLocalChannel>(
          &manager, nullptr, type, nullptr, nullptr, &clock);
      channel->SetArqCacheDuration(arq_cache_ms);
      channel->SetChorusParam(chorus);
      channel->OnRttUpdated(rtt_ms);
      if (started) {
        channel->UpdateUdtInfo(&self, &crypto);
        channel->Start();
      }
      channels[type] = channel;
    } else if ((op == "start" || op == "pause" || op == "stop") &&
               w.size() == 2) {
      for (auto& [channel_type, channel] : channels) {
        if (op == "start") {
          channel->UpdateUdtInfo(&self, &crypto);
          if (channel->state() == 3)
            channel->Resume();
          else
            channel->Start();
        } else if (op == "pause") {
          channel->Pause();
          manager.AdvanceSequence(channel_type);
        } else {
          channel->Stop();
          manager.AdvanceSequence(channel_type);
        }
      }
      started = op == "start";
    } else if (op == "rtt" && w.size() == 3 &&
               mav_base::StringToUint(w[2], &value)) {
      rtt_ms = static_cast<int>(value);
      manager.OnRttUpdated(rtt_ms);
      for (auto& [channel_type, channel] : channels)
        channel->OnRttUpdated(rtt_ms);
    } else if (op == "redundancy" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      channels[type]->set_redundancy_rate(value);
    } else if (op == "chorus" && w.size() == 3 &&
               (w[2] == "0" || w[2] == "1")) {
      chorus.enabled = w[2] == "1";
      for (auto& [channel_type, channel] : channels)
        channel->SetChorusParam(chorus);
    } else if (op == "key" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      crypto.enabled = w[2] != "-";
      if (crypto.enabled && !mav_base::HexStringToString(w[2], &crypto.key)) {
        fprintf(stderr, "line %d: bad key: %s\n", line_no, line.c_str());
        return 2;
      }
      crypto.tag_length = value;
      if (started) {
        for (auto& [channel_type, channel] : channels)
          channel->UpdateUdtInfo(&self, &crypto);
      }
    } else if (op == "send" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      channels[type]->SendMediaPacket(value);
    } else if (op == "arq" && w.size() == 4) {
      std::vector<uint32_t> seqs;
      if (!ParseSeqList(w[3], &seqs)) {
        fprintf(stderr, "line %d: bad list: %s\n", line_no, line.c_str());
        return 2;
      }
      const std::vector<uint32_t> missing = channels[type]->OnArqRequest(seqs);
      printf("t=%lld arq-response missing=%s\n", static_cast<long long>(t),
             JoinSeqs(missing).c_str());
    } else if (op == "frame-id" && w.size() == 4) {
      int frame_type = 0;
      if (!mav_base::StringToInt(w[3], &frame_type)) {
        fprintf(stderr, "line %d: bad frame type: %s\n", line_no, line.c_str());
        return 2;
      }
      const auto id = manager.NextVideoFrameId(type, frame_type);
      printf("t=%lld frame-id gop=%u index=%u\n", static_cast<long long>(t),
             id.first, id.second);
    } else if (op == "remote-empty" && w.size() == 3 &&
               (w[2] == "0" || w[2] == "1")) {
      arq_cache_ms = w[2] == "1" ? 4000 : 2000;
      for (auto& [channel_type, channel] : channels)
        channel->SetArqCacheDuration(arq_cache_ms);
    } else {
      fprintf(stderr, "line %d: not a command of local-channels: %s\n", line_no,
              line.c_str());
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}

}  // namespace kora_probe
