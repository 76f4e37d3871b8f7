// udp-channel [--socks5 HOST:PORT[:USER:PASS]] --to EP --size N --count K
// [--wait-ms W]: opens a UdpAsyncChannel on 0.0.0.0:0 and prints
// "local=EP"; sends a datagram every 50 ms until one comes back and prints
// "ready"; then sends K datagrams of N bytes and, for W ms (default 1000),
// prints "packet from=EP bytes=N" per datagram received. Each OnError
// prints "error".
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "mavel_base/udp_async_channel.h"
#include "tools/kora-probe/net/conn_probe_util.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

constexpr int kReadyTimeoutMs = 10000;

class ProbeUdpClient : public mavel::UdpAsyncChannel::Client {
 public:
  void OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override {
    mav_base::AutoLock lock(lock_);
    ++packets_;
    if (printing_) {
      printf("packet from=%s bytes=%zu\n", from.ToString().c_str(),
             data.size());
      fflush(stdout);
    }
  }
  void OnError() override {
    printf("error\n");
    fflush(stdout);
  }

  mav_base::Lock lock_;
  int packets_ = 0;
  bool printing_ = false;
};

}  // namespace

int RunUdpChannel(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  mav_net::IPEndPoint to;
  int size = 0;
  int count = 0;
  int wait_ms = 0;
  if (!ParseFlags(args, {"socks5", "to", "size", "count", "wait-ms"}, &flags,
                  nullptr) ||
      !ParseEndpoint(FlagValue(flags, "to", ""), &to) ||
      !mav_base::StringToInt(FlagValue(flags, "size", ""), &size) ||
      !mav_base::StringToInt(FlagValue(flags, "count", "1"), &count) ||
      !mav_base::StringToInt(FlagValue(flags, "wait-ms", "1000"), &wait_ms) ||
      size <= 0 || size > 65000 || count < 0 || count > 1000000 ||
      wait_ms < 0 || wait_ms > 600000 ||
      !ApplySocks5Option(FlagValue(flags, "socks5", ""))) {
    return UsageError("udp-channel");
  }
  ProbeIOThread io;
  ProbeUdpClient client;
  std::unique_ptr<mavel::UdpAsyncChannel> channel;
  bool ok = false;
  io.RunTask([&] {
    channel = std::make_unique<mavel::UdpAsyncChannel>(&client);
    ok = channel->Init(
        mav_net::IPEndPoint(mav_net::IPAddress::IPv4AllZeros(), 0));
    if (ok)
      printf("local=%s\n", channel->local_address().ToString().c_str());
  });
  auto payload = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size);
  memset(payload->data(), 'd', static_cast<size_t>(size));
  auto send = [&] { io.RunTask([&] { channel->SendTo(payload, to); }); };
  bool ready = false;
  for (int waited = 0; ok && waited < kReadyTimeoutMs && !ready; waited += 50) {
    bool can_send = false;
    io.RunTask([&] { can_send = channel->IsReady(); });
    if (can_send)
      send();
    mav_base::PlatformThread::Sleep(mav_base::TimeDelta::FromMilliseconds(50));
    mav_base::AutoLock lock(client.lock_);
    ready = client.packets_ > 0;
  }
  if (ready) {
    printf("ready\n");
    fflush(stdout);
    {
      mav_base::AutoLock lock(client.lock_);
      client.printing_ = true;
    }
    for (int i = 0; i < count; ++i)
      send();
    mav_base::PlatformThread::Sleep(
        mav_base::TimeDelta::FromMilliseconds(wait_ms));
  }
  io.RunTask([&] { channel.reset(); });
  return ready ? 0 : 1;
}

}  // namespace kora_probe
