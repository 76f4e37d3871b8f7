// media-relay: the simulator's media relay on one UDP port with fixed
// sessions; every user takes every other user's streams.
//   media-relay --listen IP:PORT --user TINYID=KEYHEX[/TAG]@IP:PORT ...
//               [--room N] [--impair up|down:TINYID|*:SPEC]... [--seed N]
//               [--forward-all] [--relay-stats FILE] [--trace FILE]
//               [--seconds S]
// prints "ready listen=IP:PORT"; at SIGTERM or after S seconds the relay's
// counts and one line per impaired link.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/room_sim/media_relay.h"
#include "testing/room_sim/wire.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

using room_sim::Endpoint;
using room_sim::MediaRelay;

// The signal handler writes this and the relay loop reads it at the top of each pass. A handler
// may portably store to a volatile sig_atomic_t and do little else, so the closing counts are
// printed by RunMediaRelay after the loop ends.
volatile sig_atomic_t g_relay_stop = 0;
void OnRelayStop(int) {
  g_relay_stop = 1;
}

// Exit status 2 marks a bad command line, apart from the 1 returned when the socket cannot be
// bound.
int RelayUsage(const std::string& why) {
  std::cerr << "media-relay: " << why << "\n";
  return 2;
}

bool ParseU64(const std::string& text, uint64_t* out) {
  // The largest value, 18446744073709551615, has 20 digits. A 20-digit number above it gets past
  // this test and is caught through errno below.
  if (text.empty() || text.size() > 20)
    return false;
  char* end = nullptr;
  // strtoull does not clear errno on success, so a stale value would refuse a good number.
  errno = 0;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (errno || !end || *end || text[0] == '-')
    return false;
  *out = v;
  return true;
}

// TINYID=KEYHEX[/TAG]@IP:PORT; KEYHEX "-" for no key.
bool ParseUser(const std::string& text, room_sim::RelayUser* u) {
  const size_t eq = text.find('='), at = text.rfind('@');
  if (eq == std::string::npos || at == std::string::npos || at < eq)
    return false;
  if (!ParseU64(text.substr(0, eq), &u->tinyid) || u->tinyid == 0 ||
      !Endpoint::Parse(text.substr(at + 1), &u->peer))
    return false;
  std::string key = text.substr(eq + 1, at - eq - 1);
  const size_t slash = key.find('/');
  // Without /TAG the tag length is 16; a given one must be from 4 to 16.
  u->tag_len = 16;
  if (slash != std::string::npos) {
    uint64_t tag = 0;
    if (!ParseU64(key.substr(slash + 1), &tag) || tag < 4 || tag > 16)
      return false;
    u->tag_len = static_cast<int>(tag);
    // Cuts the tag off, so that the "-" test and the hex decoding see the key alone; "-/8" still
    // means no key.
    key.resize(slash);
  }
  if (key == "-") {
    u->key.clear();
    return true;
  }
  // Key text other than "-" must decode to exactly 16 bytes.
  return room_sim::HexDecode(key, &u->key) && u->key.size() == 16;
}

// Endpoint keeps address and port in host byte order and a sockaddr wants network order. The
// receive path converts back with ntohl and ntohs.
sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.ip);
  a.sin_port = htons(e.port);
  return a;
}

}  // namespace

int RunMediaRelay(const std::vector<std::string>& args) {
  Endpoint listen;
  bool have_listen = false;
  std::vector<room_sim::RelayUser> users;
  room_sim::RelayOptions options;
  options.forward_all = true;  // fixed sessions have no subscriptions
  options.check_room = false;
  uint32_t room = 0;
  std::string stats_path, trace_path;
  double seconds = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // This option has no value, so it must be handled before the has_value test. It changes
    // nothing, since forward_all is already set.
    if (a == "--forward-all") {
      continue;
    }
    if (!has_value)
      return RelayUsage("missing value for " + a);
    const std::string& v = args[++i];
    if (a == "--listen") {
      if (!Endpoint::Parse(v, &listen))
        return RelayUsage("bad --listen " + v);
      have_listen = true;
    } else if (a == "--user") {
      room_sim::RelayUser u;
      if (!ParseUser(v, &u))
        return RelayUsage("bad --user " + v);
      users.push_back(u);
    } else if (a == "--room") {
      uint64_t r = 0;
      if (!ParseU64(v, &r) || r > 0xFFFFFFFFull)
        return RelayUsage("bad --room " + v);
      room = static_cast<uint32_t>(r);
      // Giving --room turns the check on, even for room 0.
      options.check_room = true;
    } else if (a == "--impair") {
      room_sim::ImpairRule rule;
      std::string error;
      if (!room_sim::ParseImpairRule(v, &rule, &error))
        return RelayUsage(error);
      options.impair.push_back(rule);
    } else if (a == "--seed") {
      if (!ParseU64(v, &options.seed))
        return RelayUsage("bad --seed " + v);
    } else if (a == "--relay-stats") {
      stats_path = v;
    } else if (a == "--trace") {
      trace_path = v;
    } else if (a == "--seconds") {
      char* end = nullptr;
      // Zero, the default, means no time limit.
      seconds = strtod(v.c_str(), &end);
      if (!end || *end || seconds < 0)
        return RelayUsage("bad --seconds " + v);
    } else {
      return RelayUsage("unknown option " + a);
    }
  }
  if (!have_listen || users.empty())
    return RelayUsage("needs --listen and at least one --user");

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = ToSockaddr(listen);
  // A failed socket() short-circuits the test, so bind is not called with -1.
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    std::cerr << "media-relay: cannot bind " << listen.ToString() << "\n";
    if (fd >= 0)
      close(fd);
    return 1;
  }

  // Relay time starts at 0 here, after the bind, and a change of the wall clock does not move it.
  // The relay and the loop share now_ms, so due times can be compared directly with now.
  const auto start = std::chrono::steady_clock::now();
  auto now_ms = [start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  };
  MediaRelay relay(options, now_ms);
  std::ofstream stats, trace;
  if (!stats_path.empty())
    stats.open(stats_path, std::ios::trunc);
  if (!trace_path.empty()) {
    trace.open(trace_path, std::ios::trunc);
    relay.SetTrace(
        [&trace](const std::string& line) { trace << line << "\n"; });
  }
  for (room_sim::RelayUser& u : users) {
    u.room_id = room;
    // One socket serves all users, so each has the same local endpoint.
    u.local = listen;
    relay.SetUser(u);
  }

  // The handlers go in before the ready line, so a script that waits for that line can send
  // SIGTERM at once and still get the counts.
  struct sigaction sa {};
  sa.sa_handler = OnRelayStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // std::endl flushes, so a reader on a pipe sees the line right away.
  std::cout << "ready listen=" << listen.ToString() << std::endl;

  int64_t next_stats = 1000;
  // Larger than the biggest UDP payload, so no datagram is cut short.
  std::string buf(65536, '\0');
  while (!g_relay_stop) {
    const int64_t now = now_ms();
    if (seconds > 0 && now >= static_cast<int64_t>(seconds * 1000))
      break;
    for (const room_sim::OutPacket& p : relay.TakeDue(now)) {
      sockaddr_in to = ToSockaddr(p.peer);
      sendto(fd, p.bytes.data(), p.bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    if (stats.is_open() && now >= next_stats) {
      stats << relay.StatsJson() << std::endl;
      // Steps from the planned time and not from now: a line written at 1040 is followed by one
      // due at 2000, so lateness does not add up.
      next_stats += 1000;
    }
    int64_t wait = 100;
    const int64_t due = relay.NextDueMs();
    // With now at 500, a packet due at 530 gives a wait of 30, one due at 490 gives 0, and one due
    // at 900 gives the cap of 100. A negative due leaves the wait at 100.
    if (due >= 0)
      wait = std::max<int64_t>(0, std::min<int64_t>(wait, due - now));
    pollfd pfd{fd, POLLIN, 0};
    // A timeout and an interrupting signal both lead back to the top, where the stop flag, the
    // time limit and due packets are looked at again.
    if (poll(&pfd, 1, static_cast<int>(wait)) <= 0)
      continue;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0)
      continue;
    const Endpoint peer{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    relay.Receive(listen, peer, room_sim::Proto::kUdp,
                  std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  close(fd);
  // Adds the final counts, which cover the time since the last periodic line.
  if (stats.is_open())
    stats << relay.StatsJson() << std::endl;
  for (const std::string& line : relay.SummaryLines())
    std::cout << line << "\n";
  std::cout.flush();
  return 0;
}

}  // namespace kora_probe
