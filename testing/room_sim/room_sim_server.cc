/*
 * Runs the simulator core behind real UDP and TCP sockets on a thread of its own. Start binds the
 * ports, builds the core and starts Loop, which in turn runs posted tasks, sends due packets,
 * polls, and feeds what arrives to the core. While the thread runs, other threads reach the core
 * and the sockets by posting tasks through Run, so neither needs a lock; the mutex guards just the
 * task list, the stop flag and the step counter. Stop joins the thread before it closes the pipe
 * and sockets that Loop uses.
 */
#include "testing/room_sim/room_sim_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace room_sim {

namespace {

// The core takes this as its clock and Loop computes poll timeouts from it, so due times and waits
// compare directly. Being steady, it does not jump when the wall clock is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Endpoint holds host order and the socket calls want network order; this and FromSockaddr are
// where the two are converted.
sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.ip);
  a.sin_port = htons(e.port);
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) {
  Endpoint e;
  e.ip = ntohl(a.sin_addr.s_addr);
  e.port = ntohs(a.sin_port);
  return e;
}

// A bound socket, or -1 with errno set.
int BindSocket(Proto proto, const Endpoint& at) {
  const int fd = socket(AF_INET,
                        (proto == Proto::kUdp ? SOCK_DGRAM : SOCK_STREAM) |
                            SOCK_CLOEXEC | SOCK_NONBLOCK,
                        0);
  if (fd < 0)
    return -1;
  // TCP needs SO_REUSEADDR to bind again while old connections of the port linger in TIME_WAIT, as
  // after a restart. UDP goes without it, since on Linux two UDP sockets that both set it could
  // share a port, and a taken port would go unnoticed.
  if (proto == Proto::kTcp) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  }
  sockaddr_in a = ToSockaddr(at);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      (proto == Proto::kTcp && listen(fd, 64) != 0)) {
    // close() may overwrite errno, and callers report the reason the bind or listen failed.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Reads back the port the kernel chose for a socket bound to port 0.
uint16_t LocalPort(int fd) {
  sockaddr_in a;
  socklen_t len = sizeof(a);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

}  // namespace

// Owns the descriptors: destroying it closes whatever is still open. Bound and Conn are plain
// records that close nothing themselves, so they can be copied freely.
struct RoomSimServer::Sockets {
  struct Bound {
    int fd = -1;
    Endpoint local;
    Proto proto = Proto::kUdp;
  };
  struct Conn {
    int fd = -1;
    Endpoint local;
    Endpoint peer;
    // Bytes received but not yet cut into a whole frame.
    std::string in;
  };
  std::vector<Bound> bound;
  std::vector<Conn> conns;

  ~Sockets() { CloseAll(); }
  void CloseAll() {
    for (Bound& b : bound)
      close(b.fd);
    for (Conn& c : conns)
      close(c.fd);
    bound.clear();
    conns.clear();
  }
  // Closes the UDP socket, the listener and the accepted connections of one local port, so that
  // the port can be bound again.
  void ClosePort(uint16_t port) {
    for (auto it = bound.begin(); it != bound.end();) {
      if (it->local.port == port) {
        close(it->fd);
        it = bound.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = conns.begin(); it != conns.end();) {
      if (it->local.port == port) {
        close(it->fd);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
  }
};

RoomSimServer::RoomSimServer(const Options& options) : options_(options) {}

RoomSimServer::~RoomSimServer() {
  Stop();
}

// Binds every port on one address, or returns false with `error` set and all sockets of the
// attempt closed, so the caller can try another address. The lists are cleared first because an
// earlier attempt may have filled them partly.
bool RoomSimServer::BindAll(uint32_t ip, std::string* error) {
  sockets_ = std::make_unique<Sockets>();
  unbound_.clear();
  access_.clear();
  std::vector<uint16_t> fixed = options_.sim.signal_ports;
  fixed.insert(fixed.end(), options_.sim.config_ports.begin(),
               options_.sim.config_ports.end());
  for (uint16_t port : fixed) {
    for (Proto proto : {Proto::kUdp, Proto::kTcp}) {
      const Endpoint at{ip, port};
      const int fd = BindSocket(proto, at);
      if (fd >= 0) {
        sockets_->bound.push_back({fd, at, proto});
        continue;
      }
      const std::string name = std::to_string(port) +
                               (proto == Proto::kUdp ? "/udp" : "/tcp");
      // A privileged port (443) is reported and left out; any other port
      // taken means this address is not free.
      if (port < 1024) {
        unbound_.push_back(name);
        continue;
      }
      *error = "cannot bind " + IpToString(ip) + " " + name + ": " +
               strerror(errno);
      sockets_.reset();
      return false;
    }
  }
  for (int i = 0; i < options_.access_count; ++i) {
    bool done = false;
    // An access server needs the same port number for UDP and TCP. The kernel picks a free UDP
    // port and TCP then tries that number; if it is taken there, both are given up and another is
    // drawn, up to 32 times.
    for (int attempt = 0; attempt < 32 && !done; ++attempt) {
      const int udp = BindSocket(Proto::kUdp, Endpoint{ip, 0});
      if (udp < 0)
        break;
      const uint16_t port = LocalPort(udp);
      const int tcp = BindSocket(Proto::kTcp, Endpoint{ip, port});
      if (tcp < 0) {
        close(udp);
        continue;
      }
      sockets_->bound.push_back({udp, Endpoint{ip, port}, Proto::kUdp});
      sockets_->bound.push_back({tcp, Endpoint{ip, port}, Proto::kTcp});
      // Order matters: the first entry becomes "access1" in the core.
      access_.push_back(Endpoint{ip, port});
      done = true;
    }
    if (!done) {
      *error = "no port for access" + std::to_string(i + 1);
      sockets_.reset();
      return false;
    }
  }
  return true;
}

bool RoomSimServer::Start(std::string* error) {
  if (thread_.joinable()) {
    *error = "already started";
    return false;
  }
  bool bound = false;
  if (!options_.ip.empty()) {
    uint32_t ip = 0;
    if (!ParseIp(options_.ip, &ip)) {
      *error = "bad address " + options_.ip;
      return false;
    }
    bound = BindAll(ip, error);
  } else {
    for (uint32_t n = 2; n < 255 && !bound; ++n)
      bound = BindAll(0x7F000000u | n, error);
    if (!bound)
      *error = "no free 127.0.0.N: " + *error;
  }
  if (!bound)
    return false;
  ip_text_ = IpToString(access_.front().ip);
  // The core gets a copy of the options with the address and access ports really bound, since the
  // configured ones do not apply here.
  SimOptions sim = options_.sim;
  sim.ip = access_.front().ip;
  sim.access_ports.clear();
  for (const Endpoint& e : access_)
    sim.access_ports.push_back(e.port);
  core_ = std::make_unique<RoomSimCore>(sim, NowMs);
  public_key_ = core_->PublicKeyHex();
  // Non-blocking at both ends: Loop reads until the pipe is empty without hanging, and a writer
  // does not block on a full pipe, which is readable and wakes poll anyway.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "pipe failed";
    return false;
  }
  stop_ = false;
  thread_ = std::thread(&RoomSimServer::Loop, this);
  return true;
}

// Does nothing when the thread is not running, so a second call or the destructor after it is
// harmless. The core is kept, but Run no longer reaches it.
void RoomSimServer::Stop() {
  if (!thread_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  const char c = 1;
  (void)!write(wake_[1], &c, 1);
  // The pipe and sockets may go only after the join, because Loop polls them and its last tasks
  // may still use the sockets.
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  sockets_.reset();
}

// Nothing is escaped, as the values are an address and hex digits.
std::string RoomSimServer::EnvJson() const {
  return "{\"vexa_env\":{\"access_ip\":[\"" + ip_text_ +
         "\"],\"access_public_key\":\"" + public_key_ + "\"}}";
}

void RoomSimServer::SetTranscript(RoomSimCore::TranscriptSink sink) {
  Run([&sink](RoomSimCore& core) { core.SetTranscript(std::move(sink)); });
}

// Queues a task for the loop thread. The byte in the pipe ends a poll in progress; should the
// write fail, the task waits at most for the poll timeout.
void RoomSimServer::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  const char c = 1;
  (void)!write(wake_[1], &c, 1);
}

// Runs `fn` on the loop thread and returns when it is done, which is why the task may capture
// locals by reference. It must not be called from within such a function: the loop thread would
// wait for itself. Without a running thread it returns and `fn` is not called.
void RoomSimServer::Run(const std::function<void(RoomSimCore&)>& fn) {
  if (!thread_.joinable())
    return;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  Post([this, &fn, &done] {
    fn(*core_);
    done.set_value();
  });
  finished.wait();
}

// Tests `pred` on the loop thread, then again after each further pass of the loop, until it holds,
// the time is up or the server stops. An idle loop still makes a pass about every 100 ms, so a
// step missed between the test and the lock costs only a short delay.
bool RoomSimServer::WaitFor(const std::function<bool(RoomSimCore&)>& pred,
                            int64_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool ok = false;
    Run([&](RoomSimCore& core) { ok = pred(core); });
    if (ok)
      return true;
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t seen = steps_;
    if (!stepped_.wait_until(lock, deadline,
                             [&] { return steps_ != seen || stop_; })) {
      return false;
    }
    if (stop_)
      return false;
  }
}

void RoomSimServer::KillAccess(int index) {
  // As a task this runs before Loop builds its poll set, so no closed descriptor is polled.
  Run([this, index](RoomSimCore& core) {
    if (index < 1 || index > core.AccessCount())
      return;
    sockets_->ClosePort(core.AccessEndpoint(index).port);
    core.KillAccess(index);
  });
}

void RoomSimServer::RestartAccess(int index) {
  Run([this, index](RoomSimCore& core) {
    if (index < 1 || index > core.AccessCount())
      return;
    const Endpoint at = core.AccessEndpoint(index);
    // A server restarted while still alive holds its own ports, so they are released before
    // binding.
    sockets_->ClosePort(at.port);
    for (Proto proto : {Proto::kUdp, Proto::kTcp}) {
      const int fd = BindSocket(proto, at);
      if (fd >= 0)
        sockets_->bound.push_back({fd, at, proto});
      else
        core.Event("rebind_failed", at.ToString() + " " + strerror(errno));
    }
    core.RestartAccess(index);
  });
}

// Cuts the accepted connections of all servers but leaves the listeners, so clients can connect
// again at once.
void RoomSimServer::CloseTcp() {
  Run([this](RoomSimCore& core) {
    const size_t n = sockets_->conns.size();
    for (Sockets::Conn& c : sockets_->conns)
      close(c.fd);
    sockets_->conns.clear();
    core.Event("close-tcp", "connections=" + std::to_string(n));
  });
}

void RoomSimServer::Loop() {
  pthread_setname_np(pthread_self(), "room_sim");
  std::vector<pollfd> fds;
  // Large enough for any UDP datagram, so none is truncated.
  char buf[65536];
  for (;;) {
    // Tasks first: they may change the sockets.
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_)
        break;
      // Taken out under the lock but run without it, so a task may itself call Post.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks)
      task();

    for (OutPacket& p : core_->TakeDue(NowMs())) {
      if (p.proto == Proto::kUdp) {
        // The packet must leave from the socket bound to its local endpoint, so that the client
        // sees the answer come from the server it addressed. After a kill there is no such socket
        // and the packet is dropped with an event.
        const Sockets::Bound* from = nullptr;
        for (const Sockets::Bound& b : sockets_->bound) {
          if (b.proto == Proto::kUdp && b.local == p.local)
            from = &b;
        }
        if (!from) {
          core_->Event("send_dropped", "no UDP socket at " +
                                           p.local.ToString());
          continue;
        }
        sockaddr_in to = ToSockaddr(p.peer);
        sendto(from->fd, p.bytes.data(), p.bytes.size(), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof(to));
        continue;
      }
      Sockets::Conn* conn = nullptr;
      for (Sockets::Conn& c : sockets_->conns) {
        if (c.local == p.local && c.peer == p.peer)
          conn = &c;
      }
      if (!conn) {
        core_->Event("send_dropped", "no TCP connection " +
                                         p.local.ToString() + " - " +
                                         p.peer.ToString());
        continue;
      }
      size_t sent = 0;
      int stalls = 0;
      while (sent < p.bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = send(conn->fd, p.bytes.data() + sent,
                               p.bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR)
          continue;
        // A full send buffer is waited for nine times at most, up to 100 ms each, so one stuck
        // client holds the loop for about 0.9 s per packet.
        if (n < 0 && errno == EAGAIN && ++stalls < 10) {
          pollfd w{conn->fd, POLLOUT, 0};
          poll(&w, 1, 100);
          continue;
        }
        break;
      }
    }

    fds.clear();
    // The order is fixed: the wake pipe, then the bound sockets, then the connections. The code
    // after poll finds each entry by its position.
    fds.push_back({wake_[0], POLLIN, 0});
    for (const Sockets::Bound& b : sockets_->bound)
      fds.push_back({b.fd, POLLIN, 0});
    for (const Sockets::Conn& c : sockets_->conns)
      fds.push_back({c.fd, POLLIN, 0});
    int timeout = 100;
    const int64_t due = core_->NextDueMs();
    // A packet due in 30 ms gives a timeout of 30, one overdue gives 0, and one due in 5 s gives
    // 100, the cap that keeps the passes coming for WaitFor.
    if (due >= 0)
      timeout = static_cast<int>(std::clamp<int64_t>(due - NowMs(), 0, 100));
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
      if (fds[0].revents) {
        while (read(wake_[0], buf, sizeof(buf)) > 0) {
        }
      }
      // Sockets may change below; work from copies of what was polled.
      const std::vector<Sockets::Bound> bound = sockets_->bound;
      size_t at = 1;
      for (const Sockets::Bound& b : bound) {
        const short revents = fds[at++].revents;
        if (!revents)
          continue;
        if (b.proto == Proto::kUdp) {
          // At most 64 datagrams a pass, so that a busy socket cannot starve the others; poll
          // reports the rest again next time.
          for (int i = 0; i < 64; ++i) {
            sockaddr_in from;
            socklen_t len = sizeof(from);
            const ssize_t n = recvfrom(b.fd, buf, sizeof(buf), 0,
                                       reinterpret_cast<sockaddr*>(&from),
                                       &len);
            if (n < 0)
              break;
            core_->Receive(b.local, FromSockaddr(from), Proto::kUdp,
                           std::string_view(buf, static_cast<size_t>(n)));
          }
        } else {
          sockaddr_in from;
          socklen_t len = sizeof(from);
          // One connection is accepted per pass, and further ones leave the listener readable. The
          // new entry goes to the end of conns, which keeps the polled ones at their positions.
          const int fd = accept4(b.fd, reinterpret_cast<sockaddr*>(&from),
                                 &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd >= 0) {
            Sockets::Conn c;
            c.fd = fd;
            c.local = b.local;
            c.peer = FromSockaddr(from);
            sockets_->conns.push_back(std::move(c));
          }
        }
      }
      // `at` now stands at the first connection entry. With 18 bound sockets and 2 connections,
      // fds has 21 entries and `at` is 19, which leaves 2; connections accepted in this pass are
      // not counted, having no entry.
      const size_t polled_conns = fds.size() - at;
      // Erasing at once would shift the later connections against their poll entries, so closing
      // waits until the scan is over.
      std::vector<int> closing;
      for (size_t i = 0; i < polled_conns && i < sockets_->conns.size(); ++i) {
        if (!fds[at + i].revents)
          continue;
        Sockets::Conn& c = sockets_->conns[i];
        const ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          core_->Event("tcp_closed", c.local.ToString() + " - " +
                                         c.peer.ToString());
          closing.push_back(c.fd);
          continue;
        }
        if (n < 0)
          continue;
        c.in.append(buf, static_cast<size_t>(n));
        // TCP keeps no frame borders: one read may bring part of a frame or several. With frames
        // of 40 and 60 bytes and 10 bytes of a third, two go to the core and 10 bytes wait in
        // `in`. A length of 0 means more bytes are needed, and a negative one ends the connection.
        for (;;) {
          const long len = DelimitTcp(c.in);
          if (len < 0) {
            core_->ReportBrokenStream(c.local, c.peer);
            closing.push_back(c.fd);
            break;
          }
          if (len == 0)
            break;
          const std::string frame = c.in.substr(0, static_cast<size_t>(len));
          c.in.erase(0, static_cast<size_t>(len));
          core_->Receive(c.local, c.peer, Proto::kTcp, frame);
        }
      }
      for (int fd : closing) {
        for (auto it = sockets_->conns.begin(); it != sockets_->conns.end();
             ++it) {
          if (it->fd == fd) {
            close(fd);
            sockets_->conns.erase(it);
            break;
          }
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted under the mutex, so WaitFor cannot miss the change between checking the counter
      // and going to sleep.
      ++steps_;
    }
    stepped_.notify_all();
  }
  // Callers of Run() that raced the stop still get their function run.
  std::vector<std::function<void()>> rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rest.swap(tasks_);
    ++steps_;
  }
  for (auto& task : rest)
    task();
  // Wakes any WaitFor still sleeping, which then sees the stop flag and returns false.
  stepped_.notify_all();
}

}  // namespace room_sim
