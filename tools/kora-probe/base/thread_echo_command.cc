// thread-echo: starts an I/O thread (pump type 3) named "KoraProbeEcho",
// watches one end of a socket pair there, writes 64 KiB into the other end
// from the main thread and prints "bytes=65536 thread=<name>" once all of
// it has arrived on the I/O thread (the name is the one the reading thread
// has).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/message_loop_current.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

constexpr char kThreadName[] = "KoraProbeEcho";
constexpr size_t kPayloadBytes = 65536;
// Gives up instead of hanging when the bytes never come.
constexpr int kTimeoutSeconds = 30;

// Lives on the I/O thread: reads what arrives until the whole payload came.
class EchoReader : public mav_base::MessagePumpKqueue::FdWatcher {
 public:
  EchoReader(int fd, mav_base::WaitableEvent* done) : fd_(fd), done_(done) {}

  void Start() {
    if (!mav_base::MessageLoopCurrentForIO::Get().WatchFileDescriptor(
            fd_, true, mav_base::MessagePumpKqueue::WATCH_READ, &controller_,
            this)) {
      failed_ = true;
      done_->Signal();
    }
  }

  // Read after `done` was signalled.
  size_t received() const { return received_; }
  const std::string& thread_name() const { return thread_name_; }
  bool failed() const { return failed_; }

 private:
  void OnFileCanReadWithoutBlocking(int fd) override {
    char buf[8192];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n > 0) {
        received_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n == 0 || errno != EAGAIN) {
        // The writer went away before the end.
        failed_ = received_ < kPayloadBytes;
        Finish();
      }
      break;
    }
    if (received_ >= kPayloadBytes)
      Finish();
  }

  void OnFileCanWriteWithoutBlocking(int fd) override {}

  void Finish() {
    if (finished_)
      return;
    finished_ = true;
    controller_.StopWatchingFileDescriptor();
    thread_name_ = mav_base::PlatformThread::GetName();
    done_->Signal();
  }

  const int fd_;
  mav_base::WaitableEvent* const done_;
  mav_base::MessagePumpKqueue::FdWatchController controller_{FROM_HERE};
  size_t received_ = 0;
  std::string thread_name_;
  bool failed_ = false;
  bool finished_ = false;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int RunThreadEcho(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("thread-echo");

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    perror("kora-probe: socketpair");
    return 1;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  mav_base::WaitableEvent done(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  auto reader = std::make_unique<EchoReader>(fds[0], &done);
  bool arrived = false;
  size_t received = 0;
  std::string reader_thread_name;
  bool failed = false;
  {
    mav_base::Thread thread(kThreadName);
    if (!thread.StartWithOptions(
            mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0))) {
      fprintf(stderr, "kora-probe: the I/O thread did not start\n");
      close(fds[0]);
      close(fds[1]);
      return 1;
    }
    thread.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&EchoReader::Start,
                                      mav_base::Unretained(reader.get())));

    const std::string payload(kPayloadBytes, 'e');
    const bool written = WriteAll(fds[1], payload.data(), payload.size());
    arrived = written &&
              done.TimedWait(mav_base::TimeDelta::FromSeconds(kTimeoutSeconds));
    if (arrived) {
      // Written by the I/O thread before it signalled.
      received = reader->received();
      reader_thread_name = reader->thread_name();
      failed = reader->failed();
    }
    // The reader and its controller go on the I/O thread.
    thread.task_runner()->DeleteSoon(FROM_HERE, std::move(reader));
    thread.Stop();
    if (!written)
      fprintf(stderr, "kora-probe: writing the payload failed\n");
  }
  close(fds[0]);
  close(fds[1]);
  if (!arrived || failed) {
    fprintf(stderr, "kora-probe: %zu of %zu bytes arrived\n", received,
            kPayloadBytes);
    return 1;
  }
  printf("bytes=%zu thread=%s\n", received, reader_thread_name.c_str());
  return 0;
}

}  // namespace kora_probe
