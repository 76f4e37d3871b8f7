#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/message_loop_current.h"
#include "shims/foundation/ns_log.h"

namespace mavel {
namespace {

using Pump = mav_base::MessagePumpKqueue;

// Reads per readiness before the loop lets other work run.
constexpr int kReadsPerWake = 64;

void CloseFd(int* fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

bool FillUnixAddress(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path))
    return false;
  memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

bool FillInetAddress(const std::string& host, int64_t port, sockaddr_in* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sin_family = AF_INET;
  if (port <= 0 || port > 65535)
    return false;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &addr->sin_addr) == 1;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Only this user may reach a socket file in a folder of ours with no access
// for others.
bool IsPrivateFolder(const std::string& dir) {
  struct stat info;
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// The uid owning the loopback TCP socket whose local end is `local` and
// whose remote end is `remote`, from the kernel's table; -1 when no row
// matches.
int64_t TcpOwnerUid(const sockaddr_in& local, const sockaddr_in& remote) {
  FILE* table = fopen("/proc/net/tcp", "r");
  if (!table)
    return -1;
  char line[512];
  int64_t uid = -1;
  if (!fgets(line, sizeof(line), table)) {  // The column titles.
    fclose(table);
    return -1;
  }
  while (fgets(line, sizeof(line), table)) {
    unsigned local_addr, local_port, remote_addr, remote_port, state;
    unsigned long tx, rx, when, retransmits;
    unsigned timer;
    unsigned long row_uid;
    if (sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %8lX:%8lX %2X:%8lX %8lX %lu",
               &local_addr, &local_port, &remote_addr, &remote_port, &state,
               &tx, &rx, &timer, &when, &retransmits, &row_uid) != 11) {
      continue;
    }
    // The table prints the address as the raw 32-bit value, ports in host
    // order.
    if (local_addr == local.sin_addr.s_addr &&
        local_port == ntohs(local.sin_port) &&
        remote_addr == remote.sin_addr.s_addr &&
        remote_port == ntohs(remote.sin_port)) {
      uid = static_cast<int64_t>(row_uid);
      break;
    }
  }
  fclose(table);
  return uid;
}

}  // namespace

ZyCIPCTunnelTransport::Settings::Settings() : peer_uid(geteuid()) {}

// static
const char* ZyCIPCTunnelTransport::DisconnectReasonName(
    DisconnectReason reason) {
  switch (reason) {
    case DisconnectReason::kPeerClosed:
      return "peer_closed";
    case DisconnectReason::kReadError:
      return "read_error";
    case DisconnectReason::kWriteError:
      return "write_error";
    case DisconnectReason::kBodyTooLarge:
      return "body_too_large";
    case DisconnectReason::kLocal:
      return "local";
  }
  return "unknown";
}

// The sockets and the framing, on the transport's thread only.
class ZyCIPCTunnelTransport::Core : public Pump::FdWatcher {
 public:
  Core(const ZyCIPCTunnelEndPoint& end_point,
       ZyCIPCTunnelTransportDelegate* delegate,
       const Settings& settings)
      : end_point_(end_point), delegate_(delegate), settings_(settings) {}

  ~Core() override { CloseAll(); }

  void Accept() {
    CloseListener();
    bool listening = end_point_.type == ZyCIPCTunnelEndPoint::kTypeUnix
                         ? ListenOnFile()
                         : ListenOnPorts();
    if (!listening) {
      zy_shim::NSLog("ZyCIPCTunnelTransport acceptError = %d", last_error_);
      return;
    }
    if (!mav_base::MessageLoopCurrentForIO::Get().WatchFileDescriptor(
            listen_fd_, true, Pump::WATCH_READ, &listen_watch_, this)) {
      zy_shim::NSLog("ZyCIPCTunnelTransport acceptError = %d", errno);
      CloseListener();
    }
  }

  void Connect() {
    if (conn_fd_ >= 0)
      return;
    int error = 0;
    if (end_point_.type == ZyCIPCTunnelEndPoint::kTypeUnix) {
      sockaddr_un addr;
      conn_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (conn_fd_ < 0 || !FillUnixAddress(end_point_.url, &addr) ||
          ::connect(conn_fd_, reinterpret_cast<sockaddr*>(&addr),
                    sizeof(addr)) != 0) {
        error = errno ? errno : EINVAL;
      }
    } else {
      sockaddr_in addr;
      conn_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (conn_fd_ < 0 ||
          !FillInetAddress(end_point_.host, end_point_.port, &addr)) {
        error = errno ? errno : EINVAL;
      } else if (::connect(conn_fd_, reinterpret_cast<sockaddr*>(&addr),
                           sizeof(addr)) != 0 &&
                 errno != EINPROGRESS) {
        error = errno;
      }
    }
    if (error) {
      zy_shim::NSLog("ZyCIPCTunnelTransport connectError = %d", error);
      CloseFd(&conn_fd_);
      return;
    }
    connecting_ = true;
    // Writable once the connection is made (or has failed).
    WatchWrite();
  }

  void Disconnect() {
    CloseListener();
    if (conn_fd_ < 0)
      return;
    Lost(DisconnectReason::kLocal);
  }

  void Send(std::vector<uint8_t> bytes) {
    if (bytes.empty())
      return;
    out_.push_back(std::move(bytes));
    if (conn_fd_ >= 0 && !connecting_)
      Write();
  }

  int64_t ListeningPort() const { return listen_fd_ >= 0 ? listen_port_ : 0; }
  int64_t BoundPort() const { return bound_port_; }

  // Stops every call out.
  void Detach() { delegate_ = nullptr; }

  void CloseAll() {
    CloseListener();
    CloseConnection();
  }

  // FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override {
    if (fd == listen_fd_)
      AcceptPeer();
    else if (fd == conn_fd_)
      Read();
  }

  void OnFileCanWriteWithoutBlocking(int fd) override {
    if (fd != conn_fd_)
      return;
    if (connecting_) {
      FinishConnect();
      return;
    }
    Write();
  }

 private:
  bool ListenOnFile() {
    const std::string& path = end_point_.url;
    sockaddr_un addr;
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || !FillUnixAddress(path, &addr)) {
      last_error_ = errno ? errno : EINVAL;
      zy_shim::NSLog("appgroup accept error");
      CloseListener();
      return false;
    }
    unlink(path.c_str());
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) !=
            0 ||
        listen(listen_fd_, 4) != 0) {
      last_error_ = errno;
      zy_shim::NSLog("appgroup accept error");
      CloseListener();
      return false;
    }
    listen_port_ = 0;
    return true;
  }

  bool ListenOnPorts() {
    for (int i = 0; i < kIPCTunnelPortAttempts; ++i) {
      const int64_t port = end_point_.port + i;
      sockaddr_in addr;
      listen_fd_ =
          socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (listen_fd_ >= 0 && FillInetAddress(end_point_.host, port, &addr) &&
          bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
              0 &&
          listen(listen_fd_, 4) == 0) {
        listen_port_ = port;
        bound_port_ = port;
        last_error_ = 0;
        return true;
      }
      last_error_ = errno ? errno : EINVAL;
      zy_shim::NSLog("socket accept error");
      CloseFd(&listen_fd_);
    }
    return false;
  }

  void AcceptPeer() {
    int fd =
        accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      return;
    int64_t uid = -1;
    if (!PeerAllowed(fd, &uid)) {
      zy_shim::NSLog("ipc tunnel peer refused uid=%lld",
                     static_cast<long long>(uid));
      close(fd);
      if (delegate_ && settings_.on_peer_refused)
        settings_.on_peer_refused(uid);
      return;  // Listening goes on.
    }
    // One peer only: the connection replaces the listening socket.
    CloseListener();
    if (end_point_.type == ZyCIPCTunnelEndPoint::kTypeTcp)
      SetNoDelay(fd);
    conn_fd_ = fd;
    if (delegate_)
      delegate_->onAccept();
    StartReading();
  }

  bool PeerAllowed(int fd, int64_t* uid) {
    if (end_point_.type == ZyCIPCTunnelEndPoint::kTypeUnix) {
      ucred cred;
      socklen_t size = sizeof(cred);
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
      *uid = cred.uid;
      return cred.uid == settings_.peer_uid &&
             IsPrivateFolder(DirectoryOf(end_point_.url));
    }
    sockaddr_in local, peer;
    socklen_t local_size = sizeof(local), peer_size = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) !=
            0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
        peer.sin_family != AF_INET) {
      return false;
    }
    // The peer's own socket: its local end is our remote end.
    *uid = TcpOwnerUid(peer, local);
    return *uid >= 0 && static_cast<uid_t>(*uid) == settings_.peer_uid;
  }

  static void SetNoDelay(int fd) {
    int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0)
      zy_shim::NSLog("[ProcessDelay] TCP_NODELAY");
  }

  void FinishConnect() {
    int error = 0;
    socklen_t size = sizeof(error);
    getsockopt(conn_fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    write_watch_.StopWatchingFileDescriptor();
    if (error) {
      zy_shim::NSLog("ZyCIPCTunnelTransport connectError = %d", error);
      CloseConnection();
      return;
    }
    connecting_ = false;
    if (end_point_.type == ZyCIPCTunnelEndPoint::kTypeTcp)
      SetNoDelay(conn_fd_);
    if (delegate_)
      delegate_->onConnect();
    if (conn_fd_ < 0)
      return;
    StartReading();
    Write();
  }

  void StartReading() {
    ResetFrame();
    if (!mav_base::MessageLoopCurrentForIO::Get().WatchFileDescriptor(
            conn_fd_, true, Pump::WATCH_READ, &read_watch_, this)) {
      Lost(DisconnectReason::kReadError);
    }
  }

  void ResetFrame() {
    preamble_got_ = 0;
    in_body_ = false;
    body_got_ = 0;
  }

  void Read() {
    for (int i = 0; i < kReadsPerWake && conn_fd_ >= 0; ++i) {
      uint8_t* target;
      size_t wanted;
      if (!in_body_) {
        target = preamble_ + preamble_got_;
        wanted = sizeof(preamble_) - preamble_got_;
      } else {
        target = body_.data() + body_got_;
        wanted = body_.size() - body_got_;
      }
      ssize_t n = recv(conn_fd_, target, wanted, 0);
      if (n == 0) {
        Lost(DisconnectReason::kPeerClosed);
        return;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
          return;
        // A peer that closes with our bytes unread resets the connection.
        Lost(errno == ECONNRESET ? DisconnectReason::kPeerClosed
                                 : DisconnectReason::kReadError);
        return;
      }
      if (!in_body_) {
        preamble_got_ += static_cast<size_t>(n);
        if (preamble_got_ < sizeof(preamble_))
          continue;
        uint32_t length;
        memcpy(&current_packet_type_, preamble_, 4);
        memcpy(&length, preamble_ + 4, 4);
        if (length == 0) {
          ResetFrame();
          if (delegate_)
            delegate_->onReceivePacket(current_packet_type_, nullptr);
          continue;
        }
        if (length > settings_.max_body_length) {
          zy_shim::NSLog("ipc tunnel body too large: %u", length);
          Lost(DisconnectReason::kBodyTooLarge);
          return;
        }
        body_.resize(length);
        in_body_ = true;
        body_got_ = 0;
        continue;
      }
      body_got_ += static_cast<size_t>(n);
      if (body_got_ < body_.size())
        continue;
      ResetFrame();
      if (delegate_)
        delegate_->onReceivePacket(current_packet_type_, &body_);
    }
  }

  void WatchWrite() {
    if (!mav_base::MessageLoopCurrentForIO::Get().WatchFileDescriptor(
            conn_fd_, true, Pump::WATCH_WRITE, &write_watch_, this)) {
      Lost(DisconnectReason::kWriteError);
    }
  }

  void Write() {
    while (conn_fd_ >= 0 && !out_.empty()) {
      const std::vector<uint8_t>& front = out_.front();
      ssize_t n = send(conn_fd_, front.data() + out_offset_,
                       front.size() - out_offset_, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
          WatchWrite();
          return;
        }
        Lost(errno == EPIPE || errno == ECONNRESET
                 ? DisconnectReason::kPeerClosed
                 : DisconnectReason::kWriteError);
        return;
      }
      out_offset_ += static_cast<size_t>(n);
      if (out_offset_ == front.size()) {
        out_.pop_front();
        out_offset_ = 0;
      }
    }
    write_watch_.StopWatchingFileDescriptor();
  }

  // The connection ended: the peer went or broke the framing, or it was
  // closed here.
  void Lost(DisconnectReason reason) {
    CloseConnection();
    if (!delegate_)
      return;
    if (settings_.on_disconnect)
      settings_.on_disconnect(reason);
    delegate_->onDisconnect();
  }

  void CloseListener() {
    listen_watch_.StopWatchingFileDescriptor();
    CloseFd(&listen_fd_);
    listen_port_ = 0;
  }

  void CloseConnection() {
    read_watch_.StopWatchingFileDescriptor();
    write_watch_.StopWatchingFileDescriptor();
    CloseFd(&conn_fd_);
    connecting_ = false;
    out_.clear();
    out_offset_ = 0;
    ResetFrame();
    // Let a large body's memory go with the connection.
    std::vector<uint8_t>().swap(body_);
  }

  const ZyCIPCTunnelEndPoint end_point_;
  ZyCIPCTunnelTransportDelegate* delegate_;
  const Settings settings_;

  int listen_fd_ = -1;
  int64_t listen_port_ = 0;
  int64_t bound_port_ = 0;
  int last_error_ = 0;
  int conn_fd_ = -1;
  bool connecting_ = false;
  Pump::FdWatchController listen_watch_{FROM_HERE};
  Pump::FdWatchController read_watch_{FROM_HERE};
  Pump::FdWatchController write_watch_{FROM_HERE};

  int32_t current_packet_type_ = 0;
  uint8_t preamble_[8] = {};
  size_t preamble_got_ = 0;
  bool in_body_ = false;
  std::vector<uint8_t> body_;
  size_t body_got_ = 0;

  std::deque<std::vector<uint8_t>> out_;
  size_t out_offset_ = 0;
};

namespace {

void RunAndSignal(mav_base::OnceClosure task, mav_base::WaitableEvent* done) {
  std::move(task).Run();
  done->Signal();
}

}  // namespace

ZyCIPCTunnelTransport::ZyCIPCTunnelTransport(
    const ZyCIPCTunnelEndPoint& endPoint,
    ZyCIPCTunnelTransportDelegate* delegate,
    const Settings& settings)
    : thread_(kIPCTunnelSocketQueueName),
      core_(new Core(endPoint, delegate, settings)) {
  mav_base::Thread::Options options(mav_base::MessagePumpType::IO, 0);
  CHECK(thread_.StartWithOptions(options));
}

ZyCIPCTunnelTransport::~ZyCIPCTunnelTransport() {
  // The sockets close on their thread; calls posted after this one find a
  // core that calls nobody. The core goes once the thread has ended, so no
  // task can reach it after.
  thread_.task_runner()->PostTask(FROM_HERE, mav_base::BindOnce(
                                                 [](Core* core) {
                                                   core->Detach();
                                                   core->CloseAll();
                                                 },
                                                 core_));
  thread_.Stop();
  delete core_;
}

void ZyCIPCTunnelTransport::accept() {
  thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&Core::Accept, mav_base::Unretained(core_)));
}

void ZyCIPCTunnelTransport::connect() {
  thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&Core::Connect, mav_base::Unretained(core_)));
}

void ZyCIPCTunnelTransport::disconnect() {
  thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&Core::Disconnect, mav_base::Unretained(core_)));
}

void ZyCIPCTunnelTransport::sendBuffer(std::vector<uint8_t> bytes) {
  thread_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&Core::Send, mav_base::Unretained(core_),
                                    std::move(bytes)));
}

int64_t ZyCIPCTunnelTransport::listeningPort() {
  int64_t port = 0;
  mav_base::WaitableEvent done;
  thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &RunAndSignal,
          mav_base::BindOnce(
              [](Core* core, int64_t* port) { *port = core->ListeningPort(); },
              mav_base::Unretained(core_), mav_base::Unretained(&port)),
          mav_base::Unretained(&done)));
  done.Wait();
  return port;
}

int64_t ZyCIPCTunnelTransport::boundPort() {
  int64_t port = 0;
  mav_base::WaitableEvent done;
  thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &RunAndSignal,
          mav_base::BindOnce(
              [](Core* core, int64_t* port) { *port = core->BoundPort(); },
              mav_base::Unretained(core_), mav_base::Unretained(&port)),
          mav_base::Unretained(&done)));
  done.Wait();
  return port;
}

void ZyCIPCTunnelTransport::Flush() {
  mav_base::WaitableEvent done;
  thread_.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&RunAndSignal, mav_base::DoNothing(),
                                    mav_base::Unretained(&done)));
  done.Wait();
}

}  // namespace mavel
