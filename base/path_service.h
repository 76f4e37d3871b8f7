// PathService: which directory or file stands behind a well-known integer
// key (base_paths.h). Two providers are asked in turn, first the platform's
// and then the generic one; answers are cached for the life of the process,
// so a directory deleted later is not noticed.
//
// Callable from any thread. The cache is guarded by a lock that is not held
// while a provider runs: two threads may compute one key at once, and the
// later answer is stored.
#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

namespace mav_base {

class FilePath;

class PathService {
 public:
  PathService() = delete;

  // False when no provider knows the key or its answer is empty; *result is
  // then untouched. An answer that references the parent is made absolute.
  static bool Get(int key, FilePath* result);

  // Forgets every cached answer, so that a test can move the sandbox.
  static void ClearCacheForTesting();
};

}  // namespace mav_base

#endif  // BASE_PATH_SERVICE_H_
