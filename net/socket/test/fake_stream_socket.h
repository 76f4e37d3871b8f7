// FakeStreamSocket: a scripted transport for the tests of sockets and
// channels layered on a StreamSocket. Reads hand out queued chunks (one
// chunk or its front per read, never more than asked for); writes record
// their bytes, at most `max_write` per call. In async mode every read and
// write returns ERR_IO_PENDING and completes when the test calls
// CompletePending (one operation, reads first). Used on one thread.
#ifndef NET_SOCKET_TEST_FAKE_STREAM_SOCKET_H_
#define NET_SOCKET_TEST_FAKE_STREAM_SOCKET_H_

#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "base/memory/scoped_refptr.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/stream_socket.h"

namespace mav_net {
namespace test {

class FakeStreamSocket : public StreamSocket {
 public:
  // What the test sees after the socket is gone.
  struct Record {
    std::string written;
    int reads = 0;
    int writes = 0;
    bool destroyed = false;
  };

  explicit FakeStreamSocket(Record* record) : record_(record) {}
  ~FakeStreamSocket() override { record_->destroyed = true; }

  void AddRead(const std::string& chunk) { reads_.push_back(chunk); }
  // A read error or end of stream (0) once the chunks are used up.
  void SetEndResult(int result) { end_result_ = result; }
  void set_async(bool async) { async_ = async; }
  void set_max_write(size_t max_write) { max_write_ = max_write; }
  void set_write_result(int result) { write_result_ = result; }
  // Connected from the start (a transport handed over connected), rather
  // than from Connect on.
  void set_connected(bool connected) { connected_ = connected; }
  size_t unread_bytes() const {
    size_t n = 0;
    for (const auto& c : reads_)
      n += c.size();
    return n;
  }

  // Completes the pending read (if any) or else the pending write.
  bool CompletePending() {
    if (!read_callback_.is_null()) {
      const int rv = DoRead();
      if (rv != ERR_IO_PENDING) {
        read_buf_ = nullptr;
        std::move(read_callback_).Run(rv);
        return true;
      }
    }
    if (!write_callback_.is_null()) {
      const int rv = DoWrite();
      write_buf_ = nullptr;
      std::move(write_callback_).Run(rv);
      return true;
    }
    return false;
  }
  bool has_pending() const {
    return !read_callback_.is_null() || !write_callback_.is_null();
  }
  bool has_pending_write() const { return !write_callback_.is_null(); }

  // Socket:
  int Read(IOBuffer* buf, int len, CompletionOnceCallback callback) override {
    ++record_->reads;
    read_buf_ = buf;
    read_len_ = len;
    const int rv = async_ ? ERR_IO_PENDING : DoRead();
    if (rv == ERR_IO_PENDING)
      read_callback_ = std::move(callback);
    else
      read_buf_ = nullptr;
    return rv;
  }
  int Write(IOBuffer* buf, int len, CompletionOnceCallback callback) override {
    ++record_->writes;
    write_buf_ = buf;
    write_len_ = len;
    if (async_) {
      write_callback_ = std::move(callback);
      return ERR_IO_PENDING;
    }
    const int rv = DoWrite();
    write_buf_ = nullptr;
    return rv;
  }
  int SetReceiveBufferSize(int32_t size) override { return OK; }
  int SetSendBufferSize(int32_t size) override { return OK; }

  // StreamSocket:
  int Connect(CompletionOnceCallback callback) override {
    connected_ = true;
    return OK;
  }
  void Disconnect() override { connected_ = false; }
  bool IsConnected() const override { return connected_; }
  bool IsConnectedAndIdle() const override {
    return connected_ && reads_.empty();
  }
  int GetPeerAddress(IPEndPoint* address) const override { return OK; }
  int GetLocalAddress(IPEndPoint* address) const override { return OK; }
  bool WasEverUsed() const override { return false; }
  bool WasAlpnNegotiated() const override { return false; }
  void GetConnectionAttempts(ConnectionAttempts* out) const override {}
  void ClearConnectionAttempts() override {}
  void AddConnectionAttempts(const ConnectionAttempts& attempts) override {}
  int64_t GetTotalReceivedBytes() const override { return 0; }
  void ApplySocketTag(const SocketTag& tag) override {}

 private:
  int DoRead() {
    if (reads_.empty())
      return end_result_;
    std::string& chunk = reads_.front();
    const size_t n = std::min(chunk.size(), static_cast<size_t>(read_len_));
    memcpy(read_buf_->data(), chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty())
      reads_.pop_front();
    return static_cast<int>(n);
  }
  int DoWrite() {
    if (write_result_ < 0)
      return write_result_;
    const size_t n = std::min(static_cast<size_t>(write_len_), max_write_);
    record_->written.append(write_buf_->data(), n);
    return static_cast<int>(n);
  }

  Record* record_;
  std::deque<std::string> reads_;
  int end_result_ = ERR_IO_PENDING;
  bool async_ = false;
  size_t max_write_ = 1 << 30;
  int write_result_ = OK;
  bool connected_ = false;
  scoped_refptr<IOBuffer> read_buf_;
  int read_len_ = 0;
  CompletionOnceCallback read_callback_;
  scoped_refptr<IOBuffer> write_buf_;
  int write_len_ = 0;
  CompletionOnceCallback write_callback_;
};

}  // namespace test
}  // namespace mav_net

#endif  // NET_SOCKET_TEST_FAKE_STREAM_SOCKET_H_
