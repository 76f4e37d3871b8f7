// tcp-channel [--socks5 HOST:PORT[:USER:PASS]] EP[,EP...] --send K --size N:
// connects a TcpAsyncChannel (through the proxy when given), prints
// "connected", sends K buffers of N bytes and prints "sent=K in_order=0|1
// cache=C" once their callbacks ran, then "received=B" once K*N bytes came
// back (or 5 s passed). Each OnError prints "error type=T".
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "mavel_base/tcp_async_channel.h"
#include "tools/kora-probe/net/conn_probe_util.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

constexpr int kMaxTotalBytes = 256 << 20;

// Runs on the IO thread; the main thread waits on its events.
class ProbeTcpClient : public mavel::TcpAsyncChannel::Client {
 public:
  void OnDataReceived(const char* data,
                      int size,
                      unsigned long* consumed) override {
    *consumed = static_cast<unsigned long>(size);
    mav_base::AutoLock lock(lock_);
    received_ += size;
    event_.Signal();
  }
  void OnConnected() override {
    printf("connected\n");
    fflush(stdout);
    mav_base::AutoLock lock(lock_);
    connected_ = true;
    event_.Signal();
  }
  void OnError(mavel::TcpAsyncChannel::ErrorType type) override {
    printf("error type=%d\n", static_cast<int>(type));
    fflush(stdout);
    mav_base::AutoLock lock(lock_);
    failed_ = true;
    event_.Signal();
  }
  void OnSent(int index) {
    mav_base::AutoLock lock(lock_);
    if (index != sent_)
      in_order_ = false;
    ++sent_;
    event_.Signal();
  }

  // Waits until `done` holds (under the lock) or `ms` pass.
  template <typename F>
  bool WaitUntil(F done, int ms) {
    const mav_base::TimeTicks end =
        mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromMilliseconds(ms);
    for (;;) {
      {
        mav_base::AutoLock lock(lock_);
        if (done())
          return true;
      }
      const mav_base::TimeDelta left = end - mav_base::TimeTicks::Now();
      if (left <= mav_base::TimeDelta())
        return false;
      event_.TimedWait(left);
    }
  }

  mav_base::Lock lock_;
  mav_base::WaitableEvent event_{
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC};
  bool connected_ = false;
  bool failed_ = false;
  int sent_ = 0;
  bool in_order_ = true;
  int64_t received_ = 0;
};

}  // namespace

int RunTcpChannel(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;
  mav_net::AddressList addresses;
  int count = 0;
  int size = 0;
  if (!ParseFlags(args, {"socks5", "send", "size"}, &flags, &positional) ||
      positional.size() != 1 || !ParseEndpointList(positional[0], &addresses) ||
      !mav_base::StringToInt(FlagValue(flags, "send", "1"), &count) ||
      !mav_base::StringToInt(FlagValue(flags, "size", "1024"), &size) ||
      count < 0 || size <= 0 ||
      static_cast<int64_t>(count) * size > kMaxTotalBytes ||
      !ApplySocks5Option(FlagValue(flags, "socks5", ""))) {
    return UsageError("tcp-channel");
  }
  ProbeIOThread io;
  ProbeTcpClient client;
  std::unique_ptr<mavel::TcpAsyncChannel> channel;
  io.RunTask([&] {
    channel = std::make_unique<mavel::TcpAsyncChannel>(&client);
    channel->Init(addresses);
    channel->Connect();
  });
  bool ok = client.WaitUntil(
                [&] { return client.connected_ || client.failed_; }, 30000) &&
            client.connected_;
  if (ok) {
    io.RunTask([&] {
      for (int i = 0; i < count; ++i) {
        auto buf = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size);
        memset(buf->data(), 'a' + i % 26, static_cast<size_t>(size));
        channel->Send(buf,
                      mav_base::BindOnce(&ProbeTcpClient::OnSent,
                                         mav_base::Unretained(&client), i));
      }
    });
    ok = client.WaitUntil(
        [&] { return client.sent_ == count || client.failed_; }, 30000);
    int64_t cache = 0;
    io.RunTask([&] { cache = channel->GetSendCacheSize(); });
    {
      mav_base::AutoLock lock(client.lock_);
      printf("sent=%d in_order=%d cache=%lld\n", client.sent_,
             client.in_order_ ? 1 : 0, static_cast<long long>(cache));
    }
    const int64_t total = static_cast<int64_t>(count) * size;
    client.WaitUntil(
        [&] { return client.received_ >= total || client.failed_; }, 5000);
    mav_base::AutoLock lock(client.lock_);
    printf("received=%lld\n", static_cast<long long>(client.received_));
  }
  io.RunTask([&] { channel.reset(); });
  return ok ? 0 : 1;
}

}  // namespace kora_probe
