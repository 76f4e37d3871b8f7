// The RTMP fuzzers' socket: hands out the input in pieces of `piece` bytes
// (0: all that is asked for) and swallows what the client writes. What a
// read past the input answers is the fuzzer's choice: -1, the server went
// away, or -3, silence (the read times out).
#ifndef FUZZ_FED_RTMP_SOCKET_H_
#define FUZZ_FED_RTMP_SOCKET_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "mavel_base/socket/sync_socket.h"

namespace fuzz {

class FedRtmpSocket : public mavel::SyncSocket {
 public:
  FedRtmpSocket(const uint8_t* data, size_t size, size_t piece, int at_end)
      : data_(data), size_(size), piece_(piece), at_end_(at_end) {}

  void SetTimeout(int, int, int) override {}
  bool Connect(const char*, unsigned short) override { return true; }
  bool IsConnected() override { return open_; }
  void Close() override { open_ = false; }
  int Read(char* buffer, int size) override {
    if (!open_)
      return -1;
    if (pos_ == size_)
      return at_end_;
    size_t n = size_ - pos_;
    if (piece_ && n > piece_)
      n = piece_;
    if (n > static_cast<size_t>(size))
      n = static_cast<size_t>(size);
    memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Write(const char*, int size) override { return open_ ? size : -1; }
  void GetNetSpeedAndBytesInflight(int*, int*) override {}
  int GetSocketDescriptor() override { return -1; }
  void SetNoDelay(bool) override {}
  void GetLastErrorInfo(unsigned long long&, unsigned int&, int&) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  int at_end_;
  size_t pos_ = 0;
  bool open_ = true;
};

}  // namespace fuzz

#endif  // FUZZ_FED_RTMP_SOCKET_H_
