// Helpers of the socket tests: an IO thread (pump type 3) on which sockets
// live, a completion that the test thread waits for, and python3 peers on
// loopback ports they pick themselves, stopped by their process id.
#ifndef NET_SOCKET_TEST_SOCKET_TEST_UTIL_H_
#define NET_SOCKET_TEST_SOCKET_TEST_UTIL_H_

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "net/socket/completion_once_callback.h"

extern char** environ;

namespace mav_net {
namespace test {

inline const IPAddress kLoopback(127, 0, 0, 1);

// An integer socket option as the system reports it.
inline int GetIntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof(value);
  EXPECT_EQ(0, getsockopt(fd, level, name, &value, &len));
  return value;
}

// A thread running the IO pump; Run() executes a function there and waits.
class IOThread {
 public:
  IOThread() : thread_("net_test_io") {
    CHECK(thread_.StartWithOptions(
        mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0)));
    // The pump (and its kqueue) exists once a task ran; the test's own
    // descriptors come after that. The kqueue stand-in looks at descriptor
    // numbers of closed kqueues while it makes a new one.
    Run([] {});
  }
  ~IOThread() { thread_.Stop(); }

  void Run(std::function<void()> task) {
    mav_base::WaitableEvent done;
    thread_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::function<void()>* task, mav_base::WaitableEvent* done) {
              (*task)();
              done->Signal();
            },
            &task, &done));
    done.Wait();
  }

  mav_base::Thread& thread() { return thread_; }

 private:
  mav_base::Thread thread_;
};

// The result of one completion, run on the IO thread and read on the test
// thread. Reusable: each callback() starts a new wait.
class TestCompletion {
 public:
  CompletionOnceCallback callback() {
    mav_base::AutoLock lock(lock_);
    have_result_ = false;
    return mav_base::BindOnce(&TestCompletion::SetResult,
                              mav_base::Unretained(this));
  }

  // The callback's result, or `rv` itself when it is not ERR_IO_PENDING.
  int GetResult(int rv) {
    if (rv != ERR_IO_PENDING)
      return rv;
    return Wait();
  }

  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      {
        mav_base::AutoLock lock(lock_);
        if (have_result_)
          return result_;
      }
      event_.TimedWait(mav_base::TimeDelta::FromMilliseconds(10));
    }
    ADD_FAILURE() << "no completion within 10 s";
    return ERR_TIMED_OUT;
  }

  // Whether a result came within `ms` milliseconds.
  bool HasResultWithin(int ms) {
    for (int i = 0; i < ms; ++i) {
      {
        mav_base::AutoLock lock(lock_);
        if (have_result_)
          return true;
      }
      event_.TimedWait(mav_base::TimeDelta::FromMilliseconds(1));
    }
    mav_base::AutoLock lock(lock_);
    return have_result_;
  }

  int runs() {
    mav_base::AutoLock lock(lock_);
    return runs_;
  }

 private:
  void SetResult(int result) {
    {
      mav_base::AutoLock lock(lock_);
      result_ = result;
      have_result_ = true;
      ++runs_;
    }
    event_.Signal();
  }

  mav_base::Lock lock_;
  mav_base::WaitableEvent event_{
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC};
  bool have_result_ = false;
  int result_ = 0;
  int runs_ = 0;
};

// A python3 peer of data/peer.py. Start() returns the port it announced.
class PythonPeer {
 public:
  PythonPeer() = default;
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;
  ~PythonPeer() { Stop(); }

  // 0 when the peer could not be started.
  int Start(const std::vector<std::string>& args) {
    int out_pipe[2];
    int in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0)
      return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    std::vector<std::string> argv_strings = {
        "python3", std::string(MAV_NET_TEST_DATA_DIR) + "/peer.py"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    const int rv =
        posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (rv != 0) {
      pid_ = -1;
      close(out_pipe[0]);
      close(in_pipe[1]);
      return 0;
    }
    out_ = fdopen(out_pipe[0], "r");
    in_fd_ = in_pipe[1];
    char line[64];
    int port = 0;
    if (!fgets(line, sizeof(line), out_) || sscanf(line, "port=%d", &port) != 1)
      return 0;
    return port;
  }

  // udp-send: sends the datagrams once and waits until they went out.
  bool Trigger() {
    if (write(in_fd_, "go\n", 3) != 3)
      return false;
    char line[16];
    return fgets(line, sizeof(line), out_) != nullptr;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_) {
      fclose(out_);
      out_ = nullptr;
    }
    if (in_fd_ >= 0) {
      close(in_fd_);
      in_fd_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_fd_ = -1;
};

}  // namespace test
}  // namespace mav_net

#endif  // NET_SOCKET_TEST_SOCKET_TEST_UTIL_H_
