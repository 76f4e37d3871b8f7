#include "shims/foundation/ns_path_utilities.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace zy_shim {

namespace {

constexpr char kSandboxRootVariable[] = "KORA_SANDBOX_ROOT";
constexpr char kSandboxFolderName[] = "kora-sdk";

std::mutex& RootLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Guarded by RootLock().
std::string& RootOverride() {
  static std::string* root = new std::string();
  return *root;
}

// The root whose container layout was last made; guarded by RootLock().
std::string& PreparedRoot() {
  static std::string* root = new std::string();
  return *root;
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string UserHome() {
  const char* home = getenv("HOME");
  if (home && home[0] != '\0')
    return home;
  struct passwd entry;
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &result) == 0 &&
      result && result->pw_dir && result->pw_dir[0] != '\0') {
    return result->pw_dir;
  }
  return std::string();
}

std::string ChooseRoot() {
  {
    std::lock_guard<std::mutex> hold(RootLock());
    if (!RootOverride().empty())
      return RootOverride();
  }
  const char* variable = getenv(kSandboxRootVariable);
  if (variable && variable[0] != '\0')
    return StripTrailingSlashes(variable);
  const char* data_home = getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/')
    return StripTrailingSlashes(data_home) + "/" + kSandboxFolderName;
  std::string home = UserHome();
  if (home.empty())
    return std::string();
  return StripTrailingSlashes(home) + "/.local/share/" + kSandboxFolderName;
}

// mkdir -p; failures are left for the caller's own file operations to meet.
void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

// The root, with the directories that every container has.
std::string SandboxRoot() {
  std::string root = ChooseRoot();
  if (root.empty())
    return root;
  std::lock_guard<std::mutex> hold(RootLock());
  if (PreparedRoot() != root) {
    MakeDirectories(root + "/Documents");
    MakeDirectories(root + "/Library/Caches");
    MakeDirectories(root + "/tmp");
    chmod((root + "/tmp").c_str(), 0700);
    PreparedRoot() = root;
  }
  return root;
}

}  // namespace

std::string NSHomeDirectory() {
  return SandboxRoot();
}

std::string NSTemporaryDirectory() {
  std::string root = SandboxRoot();
  if (root.empty())
    return root;
  return root + "/tmp/";
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    NSSearchPathDirectory directory,
    NSSearchPathDomainMask domain_mask,
    bool expand_tilde) {
  if (!(domain_mask & NSUserDomainMask))
    return {};
  const char* relative = nullptr;
  switch (directory) {
    case NSDocumentDirectory:
      relative = "/Documents";
      break;
    case NSCachesDirectory:
      relative = "/Library/Caches";
      break;
    case NSApplicationSupportDirectory:
      relative = "/Library/Application Support";
      break;
    case NSDownloadsDirectory:
      relative = "/Downloads";
      break;
    case NSPicturesDirectory:
      relative = "/Pictures";
      break;
  }
  if (!relative)
    return {};
  std::string root = SandboxRoot();
  if (root.empty())
    return {};
  return {root + relative};
}

int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      *bufsize = 0;
      return -1;
    }
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
  if (buf == nullptr || *bufsize < needed) {
    *bufsize = needed;
    return -1;
  }
  memcpy(buf, path.c_str(), needed);
  return 0;
}

void SetSandboxRoot(const std::string& root) {
  std::lock_guard<std::mutex> hold(RootLock());
  RootOverride() = root.empty() ? root : StripTrailingSlashes(root);
}

}  // namespace zy_shim
