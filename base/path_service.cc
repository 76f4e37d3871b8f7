/*
 * Answers a key in three steps: the cache, then a linked list of provider functions, then a check
 * for parent references before the path is stored. Cache and list head live in one process-wide
 * struct; the lock is taken once to read both and again to store the answer.
 */
#include "base/path_service.h"

#include <unordered_map>

#include "base/base_paths.h"
#include "base/base_paths_mac.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/synchronization/lock.h"

namespace mav_base {

namespace {

using ProviderFunc = bool (*)(int, FilePath*);

struct Provider {
  ProviderFunc func;
  Provider* next;
  bool is_static;
};

Provider base_provider = {PathProvider, nullptr, true};
// Head of the list; its next pointer leads to PathProvider, which is asked only for keys this one
// declines.
Provider base_provider_mac = {PathProviderMac, &base_provider, true};

struct PathData {
  Lock lock;
  std::unordered_map<int, FilePath> cache;   // Guarded by lock.
  Provider* providers = &base_provider_mac;  // Guarded by lock.
};

PathData* GetPathData() {
  // Created on first use and never destroyed: callers may run during exit.
  static PathData* path_data = new PathData();
  return path_data;
}

}  // namespace

// static
bool PathService::Get(int key, FilePath* result) {
  // Answered afresh on each call, since the working directory can change while the process runs.
  if (key == DIR_CURRENT_WORKING)
    return GetCurrentDirectory(result);

  PathData* path_data = GetPathData();
  Provider* provider = nullptr;
  {
    AutoLock scoped_lock(path_data->lock);
    auto it = path_data->cache.find(key);
    if (it != path_data->cache.end()) {
      *result = it->second;
      return true;
    }
    provider = path_data->providers;
  }

  FilePath path;
  while (provider) {
    // Drops anything a declining provider may have written.
    path = FilePath();
    if (provider->func(key, &path))
      break;
    provider = provider->next;
  }
  if (!provider || path.empty())
    return false;

  if (path.ReferencesParent()) {
    path = MakeAbsoluteFilePath(path);
    if (path.empty())
      return false;
  }

  *result = path;
  AutoLock scoped_lock(path_data->lock);
  path_data->cache[key] = path;
  return true;
}

// static
void PathService::ClearCacheForTesting() {
  PathData* path_data = GetPathData();
  AutoLock scoped_lock(path_data->lock);
  path_data->cache.clear();
}

}  // namespace mav_base
