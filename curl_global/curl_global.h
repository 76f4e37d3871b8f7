// ScopedCurlGlobal: holds libcurl's process-wide initialisation for its
// lifetime. The first holder in the process initialises libcurl, the last
// one to go cleans it up; holders may come and go on any thread at once (a
// lock guards the count). Every user of libcurl in the SDK (the engine's HTTP
// client and the workstation's poster) holds one while it has handles.
#ifndef CURL_GLOBAL_CURL_GLOBAL_H_
#define CURL_GLOBAL_CURL_GLOBAL_H_

namespace mavel {

class ScopedCurlGlobal {
 public:
  ScopedCurlGlobal();
  ~ScopedCurlGlobal();
  ScopedCurlGlobal(const ScopedCurlGlobal&) = delete;
  ScopedCurlGlobal& operator=(const ScopedCurlGlobal&) = delete;

  // False when libcurl's initialisation failed; no handle may be made then.
  bool ok() const { return ok_; }

  // Holders alive now, for tests.
  static int HoldersForTesting();

 private:
  bool ok_ = false;
};

}  // namespace mavel

#endif  // CURL_GLOBAL_CURL_GLOBAL_H_
