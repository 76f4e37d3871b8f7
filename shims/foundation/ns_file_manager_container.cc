#include "shims/foundation/ns_file_manager_container.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>

#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {
namespace {

std::mutex& RootLock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

std::string& RootOverride() {
  static std::string* const root = new std::string();
  return *root;
}

std::string Root() {
  {
    std::lock_guard<std::mutex> hold(RootLock());
    if (!RootOverride().empty())
      return RootOverride();
  }
  const char* env = getenv("KORA_APP_GROUP_ROOT");
  if (env && *env)
    return env;
  return NSHomeDirectory() + "/AppGroups";
}

bool IsPlainComponent(const std::string& id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

}  // namespace

std::string containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) {
  if (!IsPlainComponent(groupIdentifier))
    return std::string();
  std::string path = Root() + "/" + groupIdentifier;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::string();
  return path;
}

void SetAppGroupContainerRoot(const std::string& root) {
  std::lock_guard<std::mutex> hold(RootLock());
  RootOverride() = root;
}

}  // namespace zy_shim
