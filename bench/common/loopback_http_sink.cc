#include "bench/common/loopback_http_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mav_bench {

LoopbackHttpSink::LoopbackHttpSink() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    return;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpSink::~LoopbackHttpSink() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  if (listen_fd_ >= 0)
    close(listen_fd_);
}

std::string LoopbackHttpSink::base() const {
  if (listen_fd_ < 0)
    return std::string();
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpSink::Serve() {
  while (!stop_) {
    pollfd p = {listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    ServeConnection(fd);
    close(fd);
  }
}

void LoopbackHttpSink::ServeConnection(int fd) {
  std::string in;
  char buffer[65536];
  while (!stop_) {
    const size_t header_end = in.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      size_t length = 0;
      const size_t at = in.find("Content-Length:");
      if (at != std::string::npos && at < header_end)
        length = strtoul(in.c_str() + at + 15, nullptr, 10);
      const size_t total = header_end + 4 + length;
      if (in.size() >= total) {
        in.erase(0, total);
        ++requests_;
        static const char kAnswer[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\n\r\n{}";
        if (write(fd, kAnswer, sizeof(kAnswer) - 1) < 0)
          return;
        continue;
      }
    }
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0)
      return;
    in.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace mav_bench
