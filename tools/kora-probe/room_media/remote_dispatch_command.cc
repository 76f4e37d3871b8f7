// remote-dispatch: a started remote channel manager without network, fed
// from standard input. Each line "FROM_IP:PORT HEX" is a received datagram
// and prints what became of it: "dropped reason=stopped|endpoint|parse|
// room|decrypt" or "delivered tinyid=T stream=S cmd=C seq=N payload=N
// channel=new|known". A line "stats" prints "channel tinyid=T stream=S
// expected=N received=N arq=N" per channel (the raw-sequence counts), a
// line "stop" stops the manager. With --bench N the packets read are
// replayed N times through the manager with every channel's drop flag set,
// then "ns_per_packet=X".
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/channel/remote_channel_manager.h"

namespace kora_probe {

namespace {

using Manager = vexa::RemoteChannelManager;

// The switch has no default, so kDelivered leaves it by break and shares the final return with any
// value not listed.
const char* ReasonText(Manager::DropReason reason) {
  switch (reason) {
    case Manager::kDroppedStopped:
      return "stopped";
    case Manager::kDroppedEndpoint:
      return "endpoint";
    case Manager::kDroppedParse:
      return "parse";
    case Manager::kDroppedRoom:
      return "room";
    case Manager::kDroppedDecrypt:
      return "decrypt";
    case Manager::kDroppedUnsubscribed:
      return "unsubscribed";
    case Manager::kDelivered:
      break;
  }
  return "delivered";
}

struct Datagram {
  mav_net::IPEndPoint from;
  mavel::CopyOnWriteBuffer bytes;
};

// Prints one line per channel, sorted by tinyid and then stream, so the output does not depend on
// the order in which the manager returns them.
void PrintStats(Manager* manager) {
  std::vector<vexa::RemoteChannelStats> all = manager->GetStats(false);
  std::sort(
      all.begin(), all.end(),
      [](const vexa::RemoteChannelStats& a, const vexa::RemoteChannelStats& b) {
        return a.tinyid != b.tinyid ? a.tinyid < b.tinyid
                                    : a.stream_type < b.stream_type;
      });
  for (const vexa::RemoteChannelStats& s : all) {
    // S5 expected, S6 lost, S4 ARQ-recovered of the raw-sequence counts;
    // channels without a media path have none.
    const uint32_t expected = s.audio_sink.values[4].value_or(0);
    // The S labels count from 1 and the array from 0, hence S6 at index 5. A missing value counts
    // as 0.
    const uint32_t lost = s.audio_sink.values[5].value_or(0);
    const uint32_t arq = s.audio_sink.values[3].value_or(0);
    // Received is worked out, not read: expected 10 and lost 3 print 7. The numbers are unsigned,
    // so a lost count above expected prints 0 instead of wrapping round.
    printf("channel tinyid=%" PRIu64
           " stream=%d expected=%u received=%u "
           "arq=%u\n",
           s.tinyid, s.stream_type, expected,
           expected >= lost ? expected - lost : 0, arq);
  }
}

}  // namespace

int RunRemoteDispatch(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  if (!ParseFlags(args, {"room", "server", "key", "bench"}, &flags, nullptr))
    return UsageError("remote-dispatch");
  mav_net::IPEndPoint server;
  const std::string room_text = FlagValue(flags, "room", "");
  if (room_text.empty() ||
      !ParseEndpoint(FlagValue(flags, "server", ""), &server)) {
    return UsageError("remote-dispatch");
  }
  const uint32_t room =
      static_cast<uint32_t>(strtoul(room_text.c_str(), nullptr, 10));
  const long bench =
      strtol(FlagValue(flags, "bench", "0").c_str(), nullptr, 10);

  // Tasks posted to this thread's current runner only queue up here, as nothing in this function
  // moves the mock time forward. The handle must exist before the manager is built and outlive it.
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle(runner);
  auto manager = std::make_unique<Manager>(nullptr, nullptr, nullptr);
  const std::string key_text = FlagValue(flags, "key", "");
  if (!key_text.empty()) {
    // The flag is HEX/TAG: everything before the first slash is the key and the number after it is
    // passed as the tag length, so a text ending in "/8" gives 8. Without a slash, or with a key
    // that is not hex, the command ends with exit 2.
    const size_t slash = key_text.find('/');
    std::string key;
    if (slash == std::string::npos ||
        !DecodeHexText(key_text.substr(0, slash), &key)) {
      fprintf(stderr, "kora-probe remote-dispatch: --key HEX/TAG\n");
      return 2;
    }
    manager->SetKey(key, atoi(key_text.c_str() + slash + 1));
    // Decryption is turned on only when a key was given. Key, endpoint and room are all set before
    // Start, so the first datagram already meets the full configuration.
    manager->EnableDecryption(true);
  }
  manager->SetConnectionInfo(server, 0, room);
  manager->Start();

  std::vector<Datagram> datagrams;
  std::istringstream input(ReadStdin());
  std::string line;
  while (std::getline(input, line)) {
    if (line.empty())
      continue;
    if (line == "stats") {
      PrintStats(manager.get());
      continue;
    }
    // Reading goes on after a stop, so the script can show how later datagrams are dropped.
    if (line == "stop") {
      manager->Stop();
      continue;
    }
    const size_t space = line.find(' ');
    Datagram d;
    std::string bytes;
    // Splits at the first space. A bad line ends the command with exit 2, and results already
    // printed stay.
    if (space == std::string::npos ||
        !ParseEndpoint(line.substr(0, space), &d.from) ||
        !DecodeHexText(line.substr(space + 1), &bytes)) {
      fprintf(stderr, "kora-probe remote-dispatch: bad line: %s\n",
              line.c_str());
      return 2;
    }
    d.bytes = mavel::CopyOnWriteBuffer(bytes);
    // Kept before the outcome is known, so dropped datagrams are part of the bench replay as well.
    datagrams.push_back(d);
    // The arrival time is the real clock, not the mock runner's.
    const Manager::ReceiveResult r =
        manager->ReceivePacket(d.bytes, d.from, mav_base::TimeTicks::Now());
    if (r.reason != Manager::kDelivered) {
      printf("dropped reason=%s\n", ReasonText(r.reason));
      continue;
    }
    printf("delivered tinyid=%" PRIu64
           " stream=%u cmd=%u seq=%u payload=%" PRIu64 " channel=%s\n",
           r.channel_tinyid, r.info.stream_type, unsigned{r.info.command},
           r.info.seq, r.info.payload_length, r.new_channel ? "new" : "known");
  }

  // Runs after all input, on the manager as the script left it; an earlier "stop" is not undone.
  if (bench > 0 && !datagrams.empty()) {
    // Sets the flag on the channels the script has created by now, before timing starts, so this
    // loop is not measured.
    for (const auto& channel : manager->ChannelsForTesting())
      channel->SetDropPacket(true);
    const auto start = std::chrono::steady_clock::now();
    for (long pass = 0; pass < bench; ++pass) {
      for (const Datagram& d : datagrams) {
        manager->DeliverPacket(d.bytes, d.from, mav_base::TimeTicks::Now());
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Average over single deliveries: 3 datagrams replayed 1000 times are 3000 deliveries, so 6 ms
    // in all prints 2000.0. The clock read for each packet is included. Both factors are converted
    // to double first, which avoids integer overflow in the product.
    const double ns =
        std::chrono::duration<double, std::nano>(elapsed).count() /
        (static_cast<double>(bench) * static_cast<double>(datagrams.size()));
    printf("ns_per_packet=%.1f\n", ns);
  }
  // The manager is destroyed while the handle still provides a current runner. The queue is
  // cleared afterwards, which also drops anything the destructor may have posted.
  manager.reset();
  runner->ClearPendingTasks();
  return 0;
}

}  // namespace kora_probe
