/*
 * Drives a local channel manager from a script on stdin and prints what it produces, without any
 * network or real waiting. Each line first moves a mock clock forward, which runs the timers that
 * have come due, and then performs one command on the manager or on one of its channels. Packets
 * leave through an overridden SendPacket and key-path events through a client. Both stamp their
 * output with the manager's now_ms, so the loop must set that before it moves the clock. The first
 * line that cannot be parsed ends the run with code 2.
 */
#include "tools/kora-probe/room_media/room_media_commands.h"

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
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/internal/media_records.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

// Prints every packet the channels hand over instead of sending it.
class PrintingManager : public vexa::LocalChannelManager {
 public:
  // The runner and its own clock are passed together, so the manager's timers and its time
  // readings advance in step.
  PrintingManager(Client* client,
                  scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : LocalChannelManager(client,
                            nullptr,
                            nullptr,
                            runner,
                            nullptr,
                            runner->clock()) {}

  // Takes ownership and forwards nothing, so the packet is freed on return. A buffer that
  // ParsePacket refuses is still printed, with cmd=0.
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

  // The time of the script line being run. It is set before the clock moves, so a packet sent by a
  // timer during the step from T=100 to T=200 is printed with t=200.
  int64_t now_ms = 0;
};

// Prints the key-path points.
class PrintingClient : public vexa::LocalChannelManager::Client {
 public:
  void OnLocalChannelAdded(scoped_refptr<vexa::LocalChannel>) override {}
  void OnLocalChannelRemoved(scoped_refptr<vexa::LocalChannel>) override {}
  void OnSendFirstLocalFrame(vexa::StreamType) override {}
  void OnKeyPathPointAdded(const vexa::KeyPathPoint& point) override {
    printf("t=%lld keypath event=%u value=%lld\n",
           static_cast<long long>(*now_ms), point.event,
           static_cast<long long>(point.code));
  }

  // Points at the manager's now_ms. The manager needs the client in its constructor, so the
  // pointer can only be set afterwards. It is read without a null check and must be in place
  // before the first key-path event.
  const int64_t* now_ms = nullptr;
};

bool ParseType(const std::string& text, vexa::StreamType* type) {
  uint32_t value = 0;
  if (!mav_base::StringToUint(text, &value))
    return false;
  // The number is matched against the known types before the cast, so an unlisted value never
  // becomes a StreamType. *type is left alone on failure.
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

// "3,4,5" gives three numbers. An empty item in the middle, as in "3,,4", fails, while a trailing
// comma is accepted because getline finds no further item. An empty list is refused.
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

// kora-probe local-channels [--tinyid N] [--room N]: the local channel
// manager on virtual time, its channels built on the channel base, with a
// transport that prints what it is given. Stdin lines (T: ms from the start,
// never going back):
//   T create TYPE | T start | T pause | T stop | T rtt MS
//   T redundancy TYPE R | T chorus 0|1 | T key HEX|- TAG
//   T send TYPE SEQ | T arq TYPE SEQ,... | T frame-id TYPE FRAME_TYPE
//   T remote-empty 0|1
// Output: "t=T out stream=S kind=K cmd=C seq=N hex=..." per packet handed
// to the transport, "t=T arq-response missing=...", "t=T keypath event=E
// value=V" and "t=T frame-id gop=G index=I".
int RunLocalChannels(const std::vector<std::string>& args) {
  vexa::internal::SelfSettings self;
  self.tinyid = 1;
  self.room_id = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    // A name with a bad number matches neither branch and ends in the usage error, the same as an
    // unknown option.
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

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  const mav_base::TimeTicks start = runner->NowTicks();
  PrintingClient client;
  auto manager = std::make_unique<PrintingManager>(&client, runner);
  client.now_ms = &manager->now_ms;
  // The manager goes first; the timers' queued wake-ups hold the runner.
  struct Cleanup {
    // Runs on every return after this point, error exits included, and before the manager
    // pointer's own destructor. Clearing the tasks releases the references they hold on the
    // runner, which would otherwise keep each other alive.
    ~Cleanup() {
      manager->reset();
      runner->ClearPendingTasks();
    }
    std::unique_ptr<PrintingManager>* manager;
    scoped_refptr<mav_base::MockTimeTaskRunner> runner;
  } cleanup{&manager, runner};
  // The channels run their work at once on the probe's thread.
  manager->SetChannelFactory(
      [&runner](vexa::LocalChannelManager* m, vexa::PacingSyncInterface* p,
                vexa::StreamType type,
                scoped_refptr<mav_base::SingleThreadTaskRunner>,
                scoped_refptr<mavel::OnlineLogger> logger)
          -> scoped_refptr<vexa::LocalChannelBase> {
        return mav_base::MakeRefCounted<vexa::ProbeLocalChannel>(
            m, p, type, nullptr, logger, runner->clock());
      });
  manager->SetArqResponseObserverForTesting(
      [&manager](const vexa::internal::ServerArqResponseData& data) {
        std::vector<uint32_t> missing;
        // Flattens all entries of the response, so the printed list does not show which entry a
        // number came from.
        for (const auto& entry : data.responses) {
          for (const auto& state : entry.states)
            missing.push_back(state.seq);
        }
        printf("t=%lld arq-response missing=%s\n",
               static_cast<long long>(manager->now_ms),
               JoinSeqs(missing).c_str());
      });
  // Lives outside the loop because each key command changes it and hands it over again with the
  // same self settings.
  vexa::internal::CryptoState crypto;
  manager->SetSessionForTesting(self, crypto);
  // Remembered for channels created later; an rtt command reaches only those that exist at that
  // moment.
  int rtt_ms = 0;
  auto channel_of = [&manager](vexa::StreamType type) {
    // The cast is valid because the factory above builds nothing but ProbeLocalChannel. A type
    // without a channel gives null, which callers test for.
    return static_cast<vexa::ProbeLocalChannel*>(
        manager->GetChannelByStreamType(type).get());
  };
  auto each_channel = [&manager](auto fn) {
    for (vexa::StreamType type :
         {vexa::kStreamTypeAudio, vexa::kStreamTypeBigVideo,
          vexa::kStreamTypeSmallVideo, vexa::kStreamTypeCustomData,
          vexa::kStreamTypeSubVideo}) {
      if (auto channel = manager->GetChannelByStreamType(type))
        fn(channel.get());
    }
  };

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
    // Times may repeat, so several commands can run at one moment, but not go back. last_t starts
    // at 0, which also refuses a negative T.
    bool ok = w.size() >= 2 && mav_base::StringToInt64(w[0], &t) && t >= last_t;
    const std::string op = ok ? w[1] : "";
    vexa::StreamType type = vexa::kStreamTypeAudio;
    const bool typed = op == "create" || op == "redundancy" || op == "send" ||
                       op == "arq" || op == "frame-id";
    if (ok && typed)
      ok = w.size() >= 3 && ParseType(w[2], &type);
    // Commands that use the channel directly need it to exist, as they call through channel_of
    // without a check. create makes the channel, and frame-id asks only the manager.
    if (ok && typed && op != "create" && op != "frame-id")
      ok = channel_of(type) != nullptr;
    if (!ok) {
      fprintf(stderr, "line %d: not a command of local-channels: %s\n", line_no,
              line.c_str());
      return 2;
    }
    last_t = t;
    manager->now_ms = t;
    // Due timers run here, before the command takes effect. The target is counted from start, so
    // T=100 followed by T=250 advances 150 ms.
    runner->FastForwardTo(start + mav_base::TimeDelta::FromMilliseconds(t));

    uint32_t value = 0;
    if (op == "create" && w.size() == 3) {
      if (channel_of(type))
        continue;  // one channel per type
      if (type == vexa::kStreamTypeAudio) {
        manager->CreateAudioChannel(nullptr);
      } else {
        auto channel = manager->CreateVideoChannel({}, type);
        channel->EnableVideo(true);
        manager->EnableVideoChannel(type, true);
      }
      // Gives the new channel the last RTT from the script, or 0 if there was none yet.
      channel_of(type)->OnRttUpdated(rtt_ms);
    } else if (op == "start" && w.size() == 2) {
      manager->Start();
    } else if (op == "pause" && w.size() == 2) {
      manager->Pause();
    } else if (op == "stop" && w.size() == 2) {
      manager->Stop();
    } else if (op == "rtt" && w.size() == 3 &&
               mav_base::StringToUint(w[2], &value)) {
      // What the signalling's RTT observers are told.
      rtt_ms = static_cast<int>(value);
      manager->OnRttUpdated(rtt_ms);
      each_channel([&](vexa::LocalChannelBase* c) { c->OnRttUpdated(rtt_ms); });
    } else if (op == "redundancy" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      channel_of(type)->set_redundancy_rate(value);
    } else if (op == "chorus" && w.size() == 3 &&
               (w[2] == "0" || w[2] == "1")) {
      vexa::ChorusParam chorus;
      chorus.enabled = w[2] == "1";
      manager->SetChorusParam(chorus);
    } else if (op == "key" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      crypto.enabled = w[2] != "-";
      // Drops the previous key first, so "-" leaves encryption off with no key behind it.
      crypto.key.clear();
      if (crypto.enabled && !mav_base::HexStringToString(w[2], &crypto.key)) {
        fprintf(stderr, "line %d: bad key: %s\n", line_no, line.c_str());
        return 2;
      }
      crypto.tag_length = value;
      manager->SetSessionForTesting(self, crypto);
      // A started room's channels take the new key at once.
      if (manager->state_for_testing() == 1) {
        each_channel([&](vexa::LocalChannelBase* c) {
          c->UpdateUdtInfo(&self, &crypto);
        });
      }
    } else if (op == "send" && w.size() == 4 &&
               mav_base::StringToUint(w[3], &value)) {
      channel_of(type)->SendMediaPacket(value);
    } else if (op == "arq" && w.size() == 4) {
      vexa::internal::ServerArqRequestData request;
      // The request names the probe's own tinyid in both places, so it asks for packets of the
      // stream this manager sends.
      request.tinyid = self.tinyid;
      vexa::internal::ArqRequestData entry;
      entry.tinyid = self.tinyid;
      entry.stream_type = type;
      if (!ParseSeqList(w[3], &entry.seqs)) {
        fprintf(stderr, "line %d: bad list: %s\n", line_no, line.c_str());
        return 2;
      }
      request.requests.push_back(entry);
      manager->OnArqRequest(request);
    } else if (op == "frame-id" && w.size() == 4) {
      int frame_type = 0;
      if (!mav_base::StringToInt(w[3], &frame_type)) {
        fprintf(stderr, "line %d: bad frame type: %s\n", line_no, line.c_str());
        return 2;
      }
      const auto id = manager->NextVideoFrameId(type, frame_type);
      printf("t=%lld frame-id gop=%u index=%u\n", static_cast<long long>(t),
             id.first, id.second);
    } else if (op == "remote-empty" && w.size() == 3 &&
               (w[2] == "0" || w[2] == "1")) {
      manager->OnRemoteUsersEmpty(w[2] == "1");
    } else {
      // Known commands with the wrong number of operands end up here too, for example "5 start
      // now". The clock has already moved to T by then.
      fprintf(stderr, "line %d: not a command of local-channels: %s\n", line_no,
              line.c_str());
      return 2;
    }
    // Flushed per command so that, with output redirected, the results of earlier lines are out
    // before a later error message.
    fflush(stdout);
  }
  // Time moves only with input lines, so timers due after the last T do not run; Cleanup discards
  // them.
  return 0;
}

}  // namespace kora_probe
