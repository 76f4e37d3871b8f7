// The asynchronous channels against bare non-blocking loops in one run:
//  - UDP echo with 32 datagrams in flight (100 and 1200 bytes) against a
//    blocking echo thread: UdpAsyncChannel on an IO thread versus one
//    socket in a bare epoll loop; target at least 0.7x;
//  - a TCP stream into a reading thread, sent as 1 KiB and 64 KiB buffers:
//    TcpAsyncChannel::Send (1 MiB in flight) versus a bare epoll write
//    loop; target at least 0.8x.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "benchmark/benchmark.h"
#include "mavel_base/tcp_async_channel.h"
#include "mavel_base/udp_async_channel.h"
#include "net/base/io_buffer.h"

namespace {

// Measures what the channel classes cost over plain socket loops by moving the same fixed load
// through both, 20000 echoed datagrams or 64 MiB of stream per iteration. Both sides of a pair
// talk to the same kind of peer thread, Echo or Sink. In the channel variants the benchmark thread
// posts Start to an IO thread and blocks, while callbacks on that thread keep the window full. A
// UDP run ends when the client has counted its last reply, a TCP run when Sink has counted the
// bytes. Channels are opened and closed on the IO thread through RunOn, before that thread stops.
constexpr int kInFlight = 32;
constexpr int kDatagramsPerRun = 20000;
// 67108864 bytes, a whole number of buffers at both sizes used: 65536 of 1 KiB or 1024 of 64 KiB.
// TcpSender sends whole buffers only, so a size that does not divide this would send more than
// Sink expects.
constexpr int64_t kStreamBytesPerRun = 64 << 20;
constexpr int64_t kBytesInFlight = 1 << 20;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Port 0 lets the kernel pick a free port, which PortOf then reads back. The caller owns the
// descriptor.
int BoundSocket(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in addr = Loopback(0);
  CHECK_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  CHECK_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  return ntohs(addr.sin_port);
}

// Runs `task` on the IO thread and waits.
void RunOn(mav_base::Thread* io, std::function<void()> task) {
  // The posted task holds raw pointers to `task` and `ran` on this stack, which is valid only
  // because Wait keeps the frame alive until Signal. Calling this from the IO thread itself would
  // deadlock, as the task could not start.
  mav_base::WaitableEvent ran;
  io->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](std::function<void()>* t, mav_base::WaitableEvent* e) {
                       (*t)();
                       e->Signal();
                     },
                     &task, &ran));
  ran.Wait();
}

std::unique_ptr<mav_base::Thread> IOThread() {
  auto io = std::make_unique<mav_base::Thread>("channel_bench_io");
  CHECK(io->StartWithOptions(
      mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0)));
  return io;
}

// A blocking thread that sends every datagram back; stopped by a datagram
// after the flag.
class Echo {
 public:
  // port_ is read from fd_, so fd_ has to be declared first. The thread starts in the body, when
  // stop_ is already initialised.
  Echo() : fd_(BoundSocket(SOCK_DGRAM)), port_(PortOf(fd_)) {
    thread_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        sockaddr_in from;
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        // Tested after the receive because the thread spends its idle time blocked there; the
        // destructor's datagram releases it and is not echoed.
        if (stop_)
          return;
        if (n > 0)
          sendto(fd_, buf, static_cast<size_t>(n), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~Echo() {
    stop_ = true;
    const sockaddr_in to = Loopback(port_);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    close(fd);
    // The join comes before fd_ is closed, so the thread cannot receive on a closed descriptor.
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  const int fd_;
  const uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_UdpEchoBareEpoll(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Echo echo;
  const int fd = BoundSocket(SOCK_DGRAM);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int ep = epoll_create1(0);
  epoll_event ev = {};
  ev.events = EPOLLIN;
  CHECK_EQ(0, epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev));
  const sockaddr_in to = Loopback(echo.port());
  std::vector<char> out(size, 'u');
  std::vector<char> in(65536);
  auto send = [&] {
    sendto(fd, out.data(), size, 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof(to));
  };
  for (auto _ : state) {
    // Counts the first window, sent just below. Each reply then triggers one more send until 20000
    // are out: replies 1 to 19968 do so, and the last 32 only drain the window.
    int sent = kInFlight;
    int received = 0;
    for (int i = 0; i < kInFlight; ++i)
      send();
    while (received < kDatagramsPerRun) {
      epoll_event events[1];
      epoll_wait(ep, events, 1, -1);
      // Empties the socket before the next epoll_wait, so one wakeup can serve many replies. As no
      // more than 20000 are sent, the run ends with none left over for the next iteration.
      while (recv(fd, in.data(), in.size(), 0) >= 0) {
        ++received;
        if (sent < kDatagramsPerRun) {
          send();
          ++sent;
        }
      }
    }
  }
  // An item is one full round trip, not one datagram in each direction.
  state.SetItemsProcessed(state.iterations() * kDatagramsPerRun);
  close(ep);
  close(fd);
}

// Keeps 32 datagrams in flight through the channel, on the IO thread.
class UdpEchoClient : public mavel::UdpAsyncChannel::Client {
 public:
  UdpEchoClient(size_t size, uint16_t port)
      : out_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size)),
        to_(mav_net::IPAddress(127, 0, 0, 1), port) {
    memset(out_->data(), 'u', size);
  }
  void Open() {
    channel_ = std::make_unique<mavel::UdpAsyncChannel>(this);
    CHECK(channel_->Init(
        mav_net::IPEndPoint(mav_net::IPAddress(127, 0, 0, 1), 0)));
  }
  void Close() { channel_.reset(); }
  // Runs on the IO thread, as OnPacketReceived does, so the two counters need no lock. Both are
  // reset here because one client serves all iterations.
  void Start() {
    sent_ = kInFlight;
    received_ = 0;
    for (int i = 0; i < kInFlight; ++i)
      channel_->SendTo(out_, to_);
  }
  void OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override {
    // The last reply wakes the benchmark thread and sends nothing, since sent_ reached 20000 at
    // reply 19968.
    if (++received_ == kDatagramsPerRun) {
      done_.Signal();
      return;
    }
    if (sent_ < kDatagramsPerRun) {
      ++sent_;
      channel_->SendTo(out_, to_);
    }
  }
  void OnError() override {}

  // Automatic reset lets each Wait consume its signal, so the next iteration cannot pass on the
  // previous one's.
  mav_base::WaitableEvent done_{
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC};

 private:
  scoped_refptr<mav_net::IOBufferWithSize> out_;
  const mav_net::IPEndPoint to_;
  std::unique_ptr<mavel::UdpAsyncChannel> channel_;
  int sent_ = 0;
  int received_ = 0;
};

void BM_UdpEchoChannel(benchmark::State& state) {
  Echo echo;
  std::unique_ptr<mav_base::Thread> io = IOThread();
  UdpEchoClient client(static_cast<size_t>(state.range(0)), echo.port());
  RunOn(io.get(), [&] { client.Open(); });
  for (auto _ : state) {
    io->task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&UdpEchoClient::Start,
                                      mav_base::Unretained(&client)));
    client.done_.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kDatagramsPerRun);
  RunOn(io.get(), [&] { client.Close(); });
  io->Stop();
}

// One accepted connection read and dropped by a thread; Wait() returns
// once the expected bytes came.
class Sink {
 public:
  Sink() : listener_(BoundSocket(SOCK_STREAM)), port_(PortOf(listener_)) {
    // Listening before the thread exists lets a client connect at once; the backlog holds the
    // connection until accept takes it.
    CHECK_EQ(0, listen(listener_, 1));
    thread_ = std::thread([this] {
      const int fd = accept(listener_, nullptr, nullptr);
      std::vector<char> buf(1 << 20);
      ssize_t n;
      // Ends when the peer closes its side. The destructor joins this thread, so the client socket
      // has to be closed before Sink is destroyed.
      while ((n = read(fd, buf.data(), buf.size())) > 0) {
        std::lock_guard<std::mutex> lock(lock_);
        // Neither total is reset between runs. After one run both stand at 67108864; the next
        // Expect raises the target to 134217728, and Wait blocks until the second 64 MiB is in.
        received_ += n;
        if (received_ >= expected_)
          cv_.notify_one();
      }
      close(fd);
    });
  }
  ~Sink() {
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }
  // Call it before sending the bytes, or Wait could return on the total already reached by the run
  // before.
  void Expect(int64_t bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    expected_ += bytes;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait(lock, [&] { return received_ >= expected_; });
  }

 private:
  const int listener_;
  const uint16_t port_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  int64_t received_ = 0;
  int64_t expected_ = 0;
};

void BM_TcpStreamBareEpoll(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<char> out(chunk, 't');
  const int ep = epoll_create1(0);
  {
    Sink sink;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = Loopback(sink.port());
    CHECK_EQ(0,
             connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // Set after connect, so that the connect itself blocks until the connection is up.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_event ev = {};
    ev.events = EPOLLOUT;
    CHECK_EQ(0, epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev));
    for (auto _ : state) {
      sink.Expect(kStreamBytesPerRun);
      for (int64_t written = 0; written < kStreamBytesPerRun;) {
        // Trims the last write so that a run sends exactly 64 MiB even after partial sends: with
        // 300 bytes left, a 1 KiB chunk becomes 300. Restarting at the front of `out` is fine
        // since every byte is the same.
        const size_t want = static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(chunk), kStreamBytesPerRun - written));
        const ssize_t n = send(fd, out.data(), want, MSG_NOSIGNAL);
        if (n > 0) {
          written += n;
        } else {
          epoll_event events[1];
          epoll_wait(ep, events, 1, -1);
        }
      }
      sink.Wait();
    }
    // Has to happen inside this scope: it ends the read loop that Sink's destructor waits for.
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytesPerRun);
  close(ep);
}

// Sends the stream through the channel with about 1 MiB queued, on the IO
// thread; each buffer's callback queues the next.
class TcpSender : public mavel::TcpAsyncChannel::Client {
 public:
  explicit TcpSender(size_t chunk)
      : out_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(chunk)) {
    memset(out_->data(), 't', chunk);
  }
  void Open(uint16_t port) {
    channel_ = std::make_unique<mavel::TcpAsyncChannel>(this);
    channel_->Init(mav_net::AddressList(
        mav_net::IPEndPoint(mav_net::IPAddress(127, 0, 0, 1), port)));
    channel_->Connect();
  }
  void Close() { channel_.reset(); }
  void Start() {
    queued_ = 0;
    // The first burst is 1024 buffers of 1 KiB or 16 of 64 KiB. After that each OnSent queues one
    // buffer for the one completed, which keeps the amount queued level until 64 MiB has been
    // handed over.
    const int64_t window = std::max<int64_t>(kBytesInFlight, out_->size());
    while (queued_ < kStreamBytesPerRun && queued_ < window)
      SendOne();
  }
  void OnDataReceived(const char*, int size, unsigned long* consumed) override {
    *consumed = static_cast<unsigned long>(size);
  }
  void OnConnected() override { connected_.Signal(); }
  void OnError(mavel::TcpAsyncChannel::ErrorType) override {
    LOG(FATAL) << "channel failed";
  }

  mav_base::WaitableEvent connected_;

 private:
  void SendOne() {
    queued_ += out_->size();
    // All sends share the one buffer, whose content does not change after the constructor.
    // Unretained relies on the sender outliving its channel.
    channel_->Send(out_, mav_base::BindOnce(&TcpSender::OnSent,
                                            mav_base::Unretained(this)));
  }
  void OnSent() {
    if (queued_ < kStreamBytesPerRun)
      SendOne();
  }

  scoped_refptr<mav_net::IOBufferWithSize> out_;
  std::unique_ptr<mavel::TcpAsyncChannel> channel_;
  int64_t queued_ = 0;
};

void BM_TcpChannelSend(benchmark::State& state) {
  std::unique_ptr<mav_base::Thread> io = IOThread();
  TcpSender sender(static_cast<size_t>(state.range(0)));
  {
    Sink sink;
    RunOn(io.get(), [&] { sender.Open(sink.port()); });
    // Open only starts the connect, so the first run has to wait for OnConnected.
    sender.connected_.Wait();
    for (auto _ : state) {
      sink.Expect(kStreamBytesPerRun);
      io->task_runner()->PostTask(
          FROM_HERE,
          mav_base::BindOnce(&TcpSender::Start, mav_base::Unretained(&sender)));
      sink.Wait();
    }
    // Drops the channel on its own thread while Sink still exists, so the connection is closed
    // before Sink's destructor joins the reader.
    RunOn(io.get(), [&] { sender.Close(); });
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytesPerRun);
  io->Stop();
}

// Wall time is used because much of the work runs on the echo, sink and IO threads, which the
// benchmark thread's CPU time would leave out.
BENCHMARK(BM_UdpEchoBareEpoll)->Arg(100)->Arg(1200)->UseRealTime();
BENCHMARK(BM_UdpEchoChannel)->Arg(100)->Arg(1200)->UseRealTime();
BENCHMARK(BM_TcpStreamBareEpoll)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(BM_TcpChannelSend)->Arg(1024)->Arg(65536)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
