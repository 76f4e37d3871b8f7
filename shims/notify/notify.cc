#include "shims/notify/notify.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zy_shim {
namespace {

constexpr char kSocketPrefix[] = "n.";

struct Registration {
  std::string name;
  dispatch_queue_t queue;
  notify_handler_t handler;
};

// Lives for the process: the receiving thread never ends.
struct State {
  std::mutex lock;
  std::string dir_override;                   // Under lock.
  std::map<int, Registration> registrations;  // Under lock.
  int next_token = 1;                         // Under lock.
  int socket_fd = -1;        // Under lock; the bound socket, once registered.
  std::string socket_path;   // Under lock.
  std::vector<int> retired;  // Under lock; closed by the receiving thread.
  int wake_fd = -1;
  bool thread_started = false;  // Under lock.
  int bind_count = 0;           // Under lock.
};

State& GetState() {
  static State* const state = new State();
  return *state;
}

std::string DefaultDirectory() {
  const char* env = getenv("KORA_NOTIFY_DIR");
  if (env && *env)
    return env;
  return "/tmp/kora-notify-" + std::to_string(geteuid());
}

std::string DirectoryLocked(const State& state) {
  return state.dir_override.empty() ? DefaultDirectory() : state.dir_override;
}

bool EnsureDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0)
    return true;
  return errno == EEXIST;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr->sun_path))
    return false;
  memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Binds this process's socket in the current directory. Under lock.
int BindLocked(State& state) {
  const std::string dir = DirectoryLocked(state);
  if (!EnsureDirectory(dir))
    return -1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  std::string path = dir + "/" + kSocketPrefix + std::to_string(getpid()) +
                     "." + std::to_string(++state.bind_count);
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    close(fd);
    return -1;
  }
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  state.socket_path = path;
  return fd;
}

void Wake(State& state) {
  uint64_t one = 1;
  ssize_t ignored = write(state.wake_fd, &one, sizeof(one));
  (void)ignored;
}

void Deliver(State& state, const std::string& name) {
  std::vector<std::pair<int, Registration>> matches;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    for (const auto& entry : state.registrations) {
      if (entry.second.name == name)
        matches.push_back(entry);
    }
  }
  for (auto& match : matches) {
    int token = match.first;
    notify_handler_t handler = std::move(match.second.handler);
    dispatch_async(match.second.queue,
                   [token, handler = std::move(handler)] { handler(token); });
  }
}

void ReceiveLoop() {
  State& state = GetState();
  char buffer[kNotifyMaxNameLength + 1];
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> hold(state.lock);
      for (int old : state.retired)
        close(old);
      state.retired.clear();
      fd = state.socket_fd;
    }
    pollfd fds[2] = {{state.wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    int ready = poll(fds, fd >= 0 ? 2 : 1, -1);
    if (ready < 0)
      continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t ignored = read(state.wake_fd, &count, sizeof(count));
      (void)ignored;
      continue;
    }
    if (fd < 0 || !(fds[1].revents & POLLIN))
      continue;
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0)
        break;
      if (n == 0 || static_cast<size_t>(n) > kNotifyMaxNameLength)
        continue;
      Deliver(state, std::string(buffer, static_cast<size_t>(n)));
    }
  }
}

}  // namespace

uint32_t notify_post(const char* name) {
  if (!name || !*name || strlen(name) > kNotifyMaxNameLength)
    return NOTIFY_STATUS_INVALID_NAME;
  std::string dir;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> hold(state.lock);
    dir = DirectoryLocked(state);
  }
  DIR* entries = opendir(dir.c_str());
  if (!entries)
    return NOTIFY_STATUS_OK;  // Nobody has registered yet.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    closedir(entries);
    return NOTIFY_STATUS_FAILED;
  }
  const size_t length = strlen(name);
  while (dirent* entry = readdir(entries)) {
    if (strncmp(entry->d_name, kSocketPrefix, sizeof(kSocketPrefix) - 1) != 0)
      continue;
    std::string path = dir + "/" + entry->d_name;
    sockaddr_un addr;
    if (!FillAddress(path, &addr))
      continue;
    if (sendto(fd, name, length, MSG_DONTWAIT,
               reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 &&
        errno == ECONNREFUSED) {
      unlink(path.c_str());  // Its process is gone.
    }
  }
  close(fd);
  closedir(entries);
  return NOTIFY_STATUS_OK;
}

uint32_t notify_register_dispatch(const char* name,
                                  int* out_token,
                                  dispatch_queue_t queue,
                                  notify_handler_t handler) {
  if (!name || !*name || strlen(name) > kNotifyMaxNameLength)
    return NOTIFY_STATUS_INVALID_NAME;
  if (!out_token || !queue || !handler)
    return NOTIFY_STATUS_FAILED;
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.wake_fd < 0) {
    state.wake_fd = eventfd(0, EFD_CLOEXEC);
    if (state.wake_fd < 0)
      return NOTIFY_STATUS_FAILED;
  }
  if (state.socket_fd < 0) {
    state.socket_fd = BindLocked(state);
    if (state.socket_fd < 0)
      return NOTIFY_STATUS_FAILED;
    Wake(state);
  }
  if (!state.thread_started) {
    std::thread(ReceiveLoop).detach();
    state.thread_started = true;
  }
  int token = state.next_token++;
  state.registrations[token] = {name, queue, std::move(handler)};
  *out_token = token;
  return NOTIFY_STATUS_OK;
}

uint32_t notify_cancel(int token) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.registrations.erase(token) ? NOTIFY_STATUS_OK
                                          : NOTIFY_STATUS_INVALID_TOKEN;
}

void NotifySetDirectory(const std::string& dir) {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.dir_override = dir;
  if (state.socket_fd < 0)
    return;
  state.retired.push_back(state.socket_fd);
  unlink(state.socket_path.c_str());
  state.socket_fd = BindLocked(state);
  Wake(state);
}

std::string NotifyDirectory() {
  State& state = GetState();
  std::lock_guard<std::mutex> hold(state.lock);
  return DirectoryLocked(state);
}

}  // namespace zy_shim
