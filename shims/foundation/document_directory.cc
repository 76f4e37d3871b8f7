#include "shims/foundation/document_directory.h"

#include <string>
#include <vector>

namespace zy_shim {

namespace {

// One buffer per helper and thread, so that a helper's text outlives the
// calls of the other helpers on the same thread.
template <int kSlot>
const char* Keep(const std::string& value) {
  thread_local std::string text;
  text = value;
  return text.c_str();
}

template <int kSlot>
const char* Lookup(NSSearchPathDirectory directory) {
  const std::vector<std::string> found =
      NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
  if (found.empty() || found.front().empty())
    return nullptr;
  return Keep<kSlot>(found.front());
}

}  // namespace

const char* GetSearchPathDirectory(NSSearchPathDirectory directory) {
  return Lookup<0>(directory);
}

const char* getHomeDirectory() {
  return Keep<1>(NSHomeDirectory());
}

const char* getDocumentDirectory() {
  return Lookup<2>(NSDocumentDirectory);
}

const char* getCachesDirectory() {
  return Lookup<3>(NSCachesDirectory);
}

const char* getTemporaryDirectory() {
  return Keep<4>(NSTemporaryDirectory());
}

const char* getPicturesDirectory() {
  return Lookup<5>(NSPicturesDirectory);
}

const char* getDownloadsDirectory() {
  return Lookup<6>(NSDownloadsDirectory);
}

}  // namespace zy_shim
