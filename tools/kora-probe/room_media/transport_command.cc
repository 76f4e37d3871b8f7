// transport udp|tcp HOST:PORT [--seconds S]: one connection of the room
// transport. Each line of standard input is a packet in hexadecimal, sent
// as the kind its first and last bytes give. Prints "recv kind=K bytes=N
// from=IP:PORT" per packet delivered and "error connection=ID protocol=P"
// per channel error while it waits S seconds (1 by default), then
// "stats sent_bytes=N sent_packets=N media_sent_packets=N recv_bytes=N
// recv_packets=N media_recv_packets=N bwe_bps=N".
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/transport/transport_channel.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

// Prints from the network thread; lines are whole under the lock.
class PrintingDelegate : public vexa::TransportChannel::Delegate {
 public:
  void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                              const mav_net::IPEndPoint& from,
                              mav_base::TimeTicks) override {
    Print(vexa::kPacketTypeSignal, buffer, from);
  }
  void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                             const mav_net::IPEndPoint& from,
                             mav_base::TimeTicks) override {
    Print(vexa::PeekPacketType(buffer), buffer, from);
  }
  void OnChannelError(uint32_t id, vexa::TransportProtocol protocol) override {
    mav_base::AutoLock lock(lock_);
    printf("error connection=%u protocol=%d\n", id, static_cast<int>(protocol));
    fflush(stdout);
  }

 private:
  void Print(int kind,
             const mavel::CopyOnWriteBuffer& buffer,
             const mav_net::IPEndPoint& from) {
    mav_base::AutoLock lock(lock_);
    printf("recv kind=%d bytes=%zu from=%s\n", kind, buffer.size(),
           from.ToString().c_str());
    fflush(stdout);
  }

  mav_base::Lock lock_;
};

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r')
      digits.push_back(c);
  }
  if (digits.size() % 2)
    return false;
  for (char c : digits) {
    if (!isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  for (size_t i = 0; i < digits.size(); i += 2) {
    out->push_back(static_cast<uint8_t>(
        strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

}  // namespace

int RunTransport(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;
  if (!ParseFlags(args, {"seconds"}, &flags, &positional) ||
      positional.size() != 2 ||
      (positional[0] != "udp" && positional[0] != "tcp")) {
    return UsageError("transport");
  }
  mav_net::IPEndPoint server;
  if (!ParseEndpoint(positional[1], &server)) {
    fprintf(stderr, "bad endpoint: %s\n", positional[1].c_str());
    return 2;
  }
  const double seconds = atof(FlagValue(flags, "seconds", "1").c_str());
  if (!(seconds >= 0 && seconds <= 3600)) {
    fprintf(stderr, "bad --seconds\n");
    return 2;
  }
  std::vector<mavel::CopyOnWriteBuffer> packets;
  std::istringstream input(ReadStdin());
  std::string line;
  while (std::getline(input, line)) {
    std::vector<uint8_t> bytes;
    if (!ParseHex(line, &bytes)) {
      fprintf(stderr, "bad hex line: %s\n", line.c_str());
      return 2;
    }
    if (!bytes.empty())
      packets.emplace_back(bytes.data(), bytes.size());
  }

  ProbeIOThread io;
  if (!io.started()) {
    fprintf(stderr, "no IO thread\n");
    return 1;
  }
  PrintingDelegate delegate;
  auto channel = std::make_unique<vexa::TransportChannel>(
      &delegate, nullptr, io.task_runner(), nullptr);
  const vexa::TransportProtocol protocol = positional[0] == "udp"
                                               ? vexa::kTransportProtocolUdp
                                               : vexa::kTransportProtocolTcp;
  channel->Init();
  const uint32_t id = channel->CreateChannel(server, protocol, nullptr);
  for (const auto& packet : packets)
    channel->SendPacket(id, vexa::PeekPacketType(packet), packet);
  usleep(static_cast<useconds_t>(seconds * 1e6));
  channel->Close();
  io.RunTask([] {});
  const vexa::TransportChannel::TrafficStats stats = channel->GetStats();
  const uint32_t bwe = channel->GetEstimatedBandwidth();
  printf(
      "stats sent_bytes=%llu sent_packets=%llu media_sent_packets=%llu "
      "recv_bytes=%llu recv_packets=%llu media_recv_packets=%llu bwe_bps=%u\n",
      static_cast<unsigned long long>(stats.sent_bytes),
      static_cast<unsigned long long>(stats.sent_packets),
      static_cast<unsigned long long>(stats.media_sent_packets),
      static_cast<unsigned long long>(stats.recv_bytes),
      static_cast<unsigned long long>(stats.recv_packets),
      static_cast<unsigned long long>(stats.media_recv_packets), bwe);
  return 0;
}

}  // namespace kora_probe
