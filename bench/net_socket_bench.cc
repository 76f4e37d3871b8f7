// The socket layer against bare non-blocking loops in the same binary:
//  - UDP echo with 32 datagrams in flight (100 and 1200 bytes) against a
//    blocking echo thread: UDPServerSocket driven from an IO thread (pump
//    type 3) versus one non-blocking socket in a bare epoll loop;
//  - a TCP stream into a reading thread in 1 KiB and 64 KiB writes:
//    TCPClientSocket on an IO thread versus a bare epoll write loop.
// Targets: UDP at least 0.8x the bare loop, TCP at least 0.9x.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_client_socket.h"
#include "net/socket/udp_server_socket.h"

namespace {

// Compares the socket classes with hand-written epoll loops under equal load: 20000 echoed
// datagrams or 64 MiB of stream per iteration. A driver object lives on an IO thread; the
// benchmark thread posts its Start and then waits on a Done. Inside the driver, calls that finish
// at once are handled in a loop, and ERR_IO_PENDING hands control back to the pump until the
// callback resumes the loop. The peers, UdpEchoThread and StreamSink, run on their own blocking
// threads. Driver sockets are created, used and destroyed on the IO thread, so Close has to run
// there before Stop.
constexpr int kInFlight = 32;
constexpr int kDatagramsPerRun = 20000;
constexpr int64_t kStreamBytesPerRun = 64 << 20;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Reads back the port the kernel chose for a bind to port 0, converted to host order because
// Loopback converts it again.
uint16_t LocalPort(int fd) {
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  CHECK_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  return ntohs(addr.sin_port);
}

void SetNonBlocking(int fd) {
  CHECK_EQ(0, fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK));
}

// Signalled once by the side that finishes a run, consumed by the wait.
class Done : public mav_base::WaitableEvent {
 public:
  // A Wait that returns also re-arms the event, so one Done can serve the connect and then run
  // after run.
  Done() : WaitableEvent(ResetPolicy::AUTOMATIC) {}
};

// A thread running the IO pump, for the socket layer's side.
std::unique_ptr<mav_base::Thread> StartIOThread() {
  auto io = std::make_unique<mav_base::Thread>("bench_io");
  CHECK(io->StartWithOptions(
      mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0)));
  return io;
}

// A blocking UDP socket on a thread that sends every datagram back.
class UdpEchoThread {
 public:
  UdpEchoThread() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in addr = Loopback(0);
    CHECK_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    // A request for 4 MiB, which the kernel may cap. The load itself is small: 32 datagrams of
    // 1200 bytes are 38400 bytes of payload.
    const int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    port_ = LocalPort(fd_);
    // Started last, since Run uses fd_ from its first step.
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpEchoThread() {
    // Set before the wake-up datagram goes out, so that the thread finds it true when the receive
    // returns.
    stop_ = true;
    // Wakes the blocking receive.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = Loopback(port_);
    sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  void Run() {
    char buf[65536];
    while (!stop_) {
      sockaddr_in from;
      socklen_t len = sizeof(from);
      const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0,
                                 reinterpret_cast<sockaddr*>(&from), &len);
      // The second test of stop_ keeps the wake-up datagram from being echoed to a socket that is
      // about to close.
      if (n > 0 && !stop_) {
        sendto(fd_, buf, static_cast<size_t>(n), 0,
               reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  const int fd_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_UdpEchoBareEpoll(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  UdpEchoThread echo;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  CHECK_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
  SetNonBlocking(fd);
  const int ep = epoll_create1(0);
  epoll_event ev = {};
  ev.events = EPOLLIN;
  CHECK_EQ(0, epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev));
  const sockaddr_in to = Loopback(echo.port());
  std::vector<char> out(size, 'u');
  std::vector<char> in(65536);
  for (auto _ : state) {
    int sent = 0;
    int received = 0;
    for (; sent < kInFlight; ++sent) {
      sendto(fd, out.data(), size, 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    }
    while (received < kDatagramsPerRun) {
      epoll_event events[1];
      // A wait that ends without an event, for instance one interrupted by a signal, is simply
      // repeated.
      if (epoll_wait(ep, events, 1, -1) <= 0)
        continue;
      for (;;) {
        const ssize_t n = recv(fd, in.data(), in.size(), 0);
        // On this non-blocking socket a negative result ends the batch and goes back to
        // epoll_wait. An empty datagram returns 0 and would still count.
        if (n < 0)
          break;
        ++received;
        // The window stays at 32 while sends remain. It shrinks over the last 32 replies, so a
        // finished run leaves nothing in flight.
        if (sent < kDatagramsPerRun) {
          sendto(fd, out.data(), size, 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to));
          ++sent;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kDatagramsPerRun);
  close(ep);
  close(fd);
}

// Drives the echo exchange on the IO thread, through completions only.
class UdpEchoDriver {
 public:
  // `done` is not owned and has to outlive the driver. The receive buffer has 65536 bytes, more
  // than a UDP datagram over IPv4 can carry.
  UdpEchoDriver(size_t size, uint16_t echo_port, Done* done)
      : out_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size)),
        in_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(65536)),
        to_(mav_net::IPAddress(127, 0, 0, 1), echo_port),
        done_(done) {
    memset(out_->data(), 'u', size);
  }

  void Open() {
    socket_ = std::make_unique<mav_net::UDPServerSocket>();
    CHECK_EQ(mav_net::OK, socket_->Listen(mav_net::IPEndPoint(
                              mav_net::IPAddress(127, 0, 0, 1), 0)));
  }
  void Close() { socket_.reset(); }

  void Start() {
    sent_ = 0;
    received_ = 0;
    // If the first send stays pending, the other 31 are only noted: sent_ is then 32 and
    // sends_waiting_ 31. Replies that come before Receive wait in the socket.
    for (int i = 0; i < kInFlight; ++i)
      Send();
    Receive();
  }

 private:
  // One send may be pending; the ones asked for meanwhile follow it.
  void Send() {
    // Counts a datagram when it is asked for, not when it leaves, so Received does not ask for
    // more than 20000 while some still wait.
    ++sent_;
    if (send_pending_) {
      ++sends_waiting_;
      return;
    }
    const int rv = socket_->SendTo(
        out_.get(), out_->size(), to_,
        mav_base::BindOnce(&UdpEchoDriver::OnSent, mav_base::Unretained(this)));
    // Any other result is taken as finished at once, with no callback to follow. Assigning the
    // flag after the call relies on OnSent not running inside SendTo, where its reset would be
    // overwritten.
    send_pending_ = rv == mav_net::ERR_IO_PENDING;
  }

  void OnSent(int rv) {
    send_pending_ = false;
    // Sends waiting datagrams until one stays pending again; the callback of that one continues
    // the queue.
    while (sends_waiting_ > 0 && !send_pending_) {
      --sends_waiting_;
      // Takes back the count made when this datagram was queued, because Send adds it again: 32
      // goes to 31 and returns to 32.
      --sent_;
      Send();
    }
  }

  void Receive() {
    // Looping over receives that finish at once avoids a call chain that would deepen with each
    // datagram. At most one receive is pending, as a new one starts only after the last has been
    // counted.
    for (;;) {
      const int rv =
          socket_->RecvFrom(in_.get(), in_->size(), &from_,
                            mav_base::BindOnce(&UdpEchoDriver::OnReceived,
                                               mav_base::Unretained(this)));
      if (rv == mav_net::ERR_IO_PENDING)
        return;
      if (!Received())
        return;
    }
  }

  void OnReceived(int rv) {
    if (Received())
      Receive();
  }

  // False once the run is over.
  bool Received() {
    ++received_;
    // Returning false stops the receive loop, so no receive is left pending when the next Start
    // calls Receive. That Start is a posted task and cannot run before this one has returned.
    if (received_ == kDatagramsPerRun) {
      done_->Signal();
      return false;
    }
    // Replies 1 to 19968 each ask for one more send, which with the first 32 makes 20000.
    if (sent_ < kDatagramsPerRun)
      Send();
    return true;
  }

  scoped_refptr<mav_net::IOBufferWithSize> out_;
  scoped_refptr<mav_net::IOBufferWithSize> in_;
  const mav_net::IPEndPoint to_;
  mav_net::IPEndPoint from_;
  Done* const done_;
  std::unique_ptr<mav_net::UDPServerSocket> socket_;
  int sent_ = 0;
  int received_ = 0;
  bool send_pending_ = false;
  int sends_waiting_ = 0;
};

// Runs `task` on `thread` and waits for it.
void RunOn(mav_base::Thread* thread, std::function<void()> task) {
  // `task` and `ran` are passed by address, so this frame has to stay until the signal. Never call
  // it on `thread` itself: the wait would block the task it waits for.
  Done ran;
  thread->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](std::function<void()>* task, Done* ran) {
                       (*task)();
                       ran->Signal();
                     },
                     &task, &ran));
  ran.Wait();
}

void BM_UdpEchoServerSocket(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  UdpEchoThread echo;
  std::unique_ptr<mav_base::Thread> io = StartIOThread();
  Done done;
  // Declared after `done` and `io`, so the driver is destroyed before both.
  UdpEchoDriver driver(size, echo.port(), &done);
  RunOn(io.get(), [&] { driver.Open(); });
  for (auto _ : state) {
    io->task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&UdpEchoDriver::Start,
                                      mav_base::Unretained(&driver)));
    done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kDatagramsPerRun);
  RunOn(io.get(), [&] { driver.Close(); });
  io->Stop();
}

// A loopback listener whose one connection a thread reads and discards;
// Wait() returns once `bytes` arrived.
class StreamSink {
 public:
  StreamSink() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr = Loopback(0);
    CHECK_EQ(0,
             bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    // From here a client can connect without anyone in accept, because the kernel completes the
    // handshake and queues the connection. That is why Accept can come after the connect.
    CHECK_EQ(0, listen(listener_, 1));
    port_ = LocalPort(listener_);
  }
  ~StreamSink() {
    // No thread exists if Accept was not called. Otherwise the join waits for end of stream, so
    // the client has to close its socket first.
    if (thread_.joinable())
      thread_.join();
    close(listener_);
  }

  uint16_t port() const { return port_; }

  // After the client connected.
  void Accept() {
    thread_ = std::thread([this] {
      const int fd = accept(listener_, nullptr, nullptr);
      std::vector<char> buf(1 << 20);
      for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0)
          break;
        // The lock covers both the count and the notify, so Wait cannot miss the wakeup between
        // its test and its sleep.
        std::lock_guard<std::mutex> lock(lock_);
        received_ += n;
        if (received_ >= target_)
          cv_.notify_one();
      }
      close(fd);
    });
  }

  void Expect(int64_t bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    // Totals grow over the sink's whole life: the second run waits for 134217728 bytes, not
    // 67108864. Raise the target before writing, or Wait may pass on the old one.
    target_ += bytes;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait(lock, [&] { return received_ >= target_; });
  }

 private:
  const int listener_;
  uint16_t port_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  int64_t received_ = 0;
  int64_t target_ = 0;
};

void BM_TcpStreamBareEpoll(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  StreamSink sink;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = Loopback(sink.port());
  CHECK_EQ(0, connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  sink.Accept();
  // Left until after the connect, which is meant to block.
  SetNonBlocking(fd);
  const int ep = epoll_create1(0);
  epoll_event ev = {};
  ev.events = EPOLLOUT;
  CHECK_EQ(0, epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev));
  std::vector<char> out(chunk, 't');
  for (auto _ : state) {
    sink.Expect(kStreamBytesPerRun);
    int64_t written = 0;
    while (written < kStreamBytesPerRun) {
      // The last write is cut to what remains, so partial sends cannot push a run past 64 MiB and
      // upset the sink's running total.
      const size_t want = static_cast<size_t>(std::min<int64_t>(
          static_cast<int64_t>(chunk), kStreamBytesPerRun - written));
      const ssize_t n = send(fd, out.data(), want, MSG_NOSIGNAL);
      if (n > 0) {
        written += n;
        continue;
      }
      epoll_event events[1];
      epoll_wait(ep, events, 1, -1);
    }
    sink.Wait();
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytesPerRun);
  close(ep);
  // Ends the reader's loop; the sink, declared first, is destroyed after this and joins that
  // thread.
  close(fd);
}

// Writes the stream on the IO thread through TCPClientSocket.
class TcpStreamDriver {
 public:
  TcpStreamDriver(size_t chunk, Done* done)
      : chunk_(static_cast<int>(chunk)),
        out_(mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(chunk)),
        done_(done) {
    memset(out_->data(), 't', chunk);
  }

  // Returns the connect result. The callback signals `done` only for a connect that was pending,
  // so the caller may wait only on ERR_IO_PENDING.
  int Connect(uint16_t port) {
    socket_ = std::make_unique<mav_net::TCPClientSocket>(mav_net::AddressList(
        mav_net::IPEndPoint(mav_net::IPAddress(127, 0, 0, 1), port)));
    // Loopback connects complete at once or within the pump's next turn.
    return socket_->Connect(mav_base::BindOnce(
        [](Done* done, int rv) {
          CHECK_EQ(mav_net::OK, rv);
          done->Signal();
        },
        done_));
  }
  void Close() { socket_.reset(); }

  void Start() {
    written_ = 0;
    WriteMore();
  }

 private:
  void WriteMore() {
    // Each pass writes from the start of the buffer, even after a partial write, since all its
    // bytes are equal. If 1000 of 1024 bytes are taken, written_ grows by 1000 and the next pass
    // offers a full chunk again.
    while (written_ < kStreamBytesPerRun) {
      const int want = static_cast<int>(
          std::min<int64_t>(chunk_, kStreamBytesPerRun - written_));
      const int rv =
          socket_->Write(out_.get(), want,
                         mav_base::BindOnce(&TcpStreamDriver::OnWritten,
                                            mav_base::Unretained(this)));
      if (rv == mav_net::ERR_IO_PENDING)
        return;
      // Zero would make no progress and spin here, so it is treated as fatal like an error.
      CHECK_GT(rv, 0);
      written_ += rv;
    }
    // Means that the socket has accepted the last byte, not that the sink has read it.
    done_->Signal();
  }

  // Adds the bytes of the write that was pending, then goes back into the loop, which either
  // writes on or signals the end.
  void OnWritten(int rv) {
    CHECK_GT(rv, 0);
    written_ += rv;
    WriteMore();
  }

  const int chunk_;
  scoped_refptr<mav_net::IOBufferWithSize> out_;
  Done* const done_;
  std::unique_ptr<mav_net::TCPClientSocket> socket_;
  int64_t written_ = 0;
};

void BM_TcpStreamClientSocket(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  StreamSink sink;
  std::unique_ptr<mav_base::Thread> io = StartIOThread();
  Done done;
  TcpStreamDriver driver(chunk, &done);
  int rv;
  RunOn(io.get(), [&] { rv = driver.Connect(sink.port()); });
  // With an immediate OK nothing signals `done`, and a Wait would block forever.
  if (rv == mav_net::ERR_IO_PENDING)
    done.Wait();
  else
    CHECK_EQ(mav_net::OK, rv);
  sink.Accept();
  for (auto _ : state) {
    sink.Expect(kStreamBytesPerRun);
    io->task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&TcpStreamDriver::Start,
                                      mav_base::Unretained(&driver)));
    // Both waits are needed: this one consumes the driver's signal and shows it idle before the
    // next Start resets written_, and the sink's adds the time until the data has arrived.
    done.Wait();
    sink.Wait();
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytesPerRun);
  // Destroys the socket on the thread that used it and closes the connection, which lets the
  // sink's reader finish before its destructor joins it.
  RunOn(io.get(), [&] { driver.Close(); });
  io->Stop();
}

// Rates are taken over wall time, as the benchmark thread mostly sleeps in Wait in the
// socket-class variants while other threads do the work.
BENCHMARK(BM_UdpEchoBareEpoll)->Arg(100)->Arg(1200)->UseRealTime();
BENCHMARK(BM_UdpEchoServerSocket)->Arg(100)->Arg(1200)->UseRealTime();
BENCHMARK(BM_TcpStreamBareEpoll)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(BM_TcpStreamClientSocket)->Arg(1024)->Arg(65536)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
