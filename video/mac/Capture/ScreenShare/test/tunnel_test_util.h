// What the tunnel tests share: a server delegate that records what reaches
// it, and a plain blocking client standing in for the extension.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_TEST_TUNNEL_TEST_UTIL_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_TEST_TUNNEL_TEST_UTIL_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_end_point.h"
#include "video/mac/Capture/ScreenShare/zyc_media_stream_ipc_tunnel_server.h"

namespace mavel {
namespace test {

// Records what a transport's settings report, in order: "refused N" per
// refused peer and the name of each disconnect reason. Must outlive the
// transport it is installed in.
class TunnelReports {
 public:
  void InstallIn(ZyCIPCTunnelTransport::Settings* settings) {
    settings->on_peer_refused = [this](int64_t uid) {
      Add("refused " + std::to_string(uid));
    };
    settings->on_disconnect =
        [this](ZyCIPCTunnelTransport::DisconnectReason reason) {
          Add(ZyCIPCTunnelTransport::DisconnectReasonName(reason));
        };
  }
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }

 private:
  void Add(const std::string& report) {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(report);
  }
  std::mutex lock_;
  std::vector<std::string> reports_;
};

class RecordingServerDelegate : public ZyCMediaStreamIPCTunnelServerDelegate {
 public:
  void onConnected() override { Add("connected"); }
  void onDisconnected() override { Add("disconnected"); }
  void onReceiveVideoPacket(
      std::unique_ptr<replayKit::VideoPacket> packet) override {
    std::lock_guard<std::mutex> hold(lock_);
    videos_.push_back(*packet);
    events_.push_back("video");
    changed_.notify_all();
  }
  void onReceiveAudioPacket(
      std::unique_ptr<replayKit::AudioPacket> packet) override {
    std::lock_guard<std::mutex> hold(lock_);
    audios_.push_back(*packet);
    events_.push_back("audio");
    changed_.notify_all();
  }

  bool WaitForEvent(const std::string& event, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& e : events_) {
        if (e == event)
          return true;
      }
      return false;
    });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<replayKit::VideoPacket> videos() {
    std::lock_guard<std::mutex> hold(lock_);
    return videos_;
  }
  std::vector<replayKit::AudioPacket> audios() {
    std::lock_guard<std::mutex> hold(lock_);
    return audios_;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<replayKit::VideoPacket> videos_;
  std::vector<replayKit::AudioPacket> audios_;
};

// -1 when the connect fails.
inline int ConnectTo(const ZyCIPCTunnelEndPoint& end_point, int64_t port) {
  if (end_point.type == ZyCIPCTunnelEndPoint::kTypeUnix) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, end_point.url.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A loopback TCP port that was free a moment ago; 0 on failure.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  socklen_t size = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

inline bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Exactly `size` bytes, or fewer when the peer closes or the time runs out.
inline std::vector<uint8_t> ReadBytes(int fd,
                                      size_t size,
                                      int timeout_ms = 5000) {
  std::vector<uint8_t> out;
  auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < size) {
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             end - std::chrono::steady_clock::now())
                             .count());
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0)
      break;
    uint8_t buffer[4096];
    size_t want = std::min(sizeof(buffer), size - out.size());
    ssize_t n = recv(fd, buffer, want, 0);
    if (n <= 0)
      break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// True when the peer closes within the time.
inline bool WaitForClose(int fd, int timeout_ms = 5000) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0)
    return false;
  uint8_t byte;
  return recv(fd, &byte, 1, 0) <= 0;
}

inline std::vector<uint8_t> Preamble(uint32_t type, uint32_t length) {
  std::vector<uint8_t> out(8);
  memcpy(out.data(), &type, 4);
  memcpy(out.data() + 4, &length, 4);
  return out;
}

}  // namespace test
}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_TEST_TUNNEL_TEST_UTIL_H_
