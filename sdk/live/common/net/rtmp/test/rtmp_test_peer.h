// A loopback RTMP peer for the channel and connection tests: it answers
// the handshake, then writes a script of chunks and reads until the client
// goes away. Its thread is joined by the destructor.
#ifndef SDK_LIVE_COMMON_NET_RTMP_TEST_RTMP_TEST_PEER_H_
#define SDK_LIVE_COMMON_NET_RTMP_TEST_RTMP_TEST_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace mavel {
namespace live {
namespace test {

inline std::string Be24(uint32_t v) {
  return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// One message on chunk stream `csid` (below 64) in 128-byte chunks.
inline std::string Chunk(int csid, uint8_t type, const std::string& body) {
  std::string out = std::string(1, static_cast<char>(csid)) + Be24(0) +
                    Be24(static_cast<uint32_t>(body.size())) +
                    std::string(1, static_cast<char>(type)) +
                    std::string(4, '\0') + body.substr(0, 128);
  for (size_t at = 128; at < body.size(); at += 128)
    out +=
        std::string(1, static_cast<char>(0xc0 | csid)) + body.substr(at, 128);
  return out;
}

inline std::string OnStatus(const std::string& code) {
  std::string body = std::string("\x02\x00\x08", 3) + "onStatus" +
                     std::string(1, '\0') + std::string(8, '\0') + "\x05" +
                     "\x03" + std::string("\x00\x04", 2) + "code" + "\x02" +
                     std::string(1, '\0') +
                     std::string(1, static_cast<char>(code.size())) + code +
                     std::string("\x00\x00\x09", 3);
  return Chunk(5, 20, body);
}

inline std::string PlayStart() {
  return OnStatus("NetStream.Play.Start");
}

// A loopback RTMP peer: handshake, then `script`, then it reads until the
// client goes away.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string script) : script_(std::move(script)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 1);
    socklen_t len = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackPeer() {
    // Wakes an accept that no client came for.
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  int accepted() const { return accepted_; }
  std::string url() const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/s";
  }

 private:
  bool ReadN(int fd, size_t n) {
    char buf[4096];
    while (n > 0) {
      ssize_t got = recv(fd, buf, n < sizeof(buf) ? n : sizeof(buf), 0);
      if (got <= 0)
        return false;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0)
      return;
    ++accepted_;
    if (ReadN(fd, 1537)) {
      std::string s(1 + 1536 * 2, '\0');
      s[0] = 3;
      send(fd, s.data(), s.size(), MSG_NOSIGNAL);
      if (ReadN(fd, 1536))
        send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
      char buf[4096];
      while (recv(fd, buf, sizeof(buf), 0) > 0) {
      }
    }
    close(fd);
  }

  std::string script_;
  std::atomic<int> accepted_{0};
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace test
}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_TEST_RTMP_TEST_PEER_H_
