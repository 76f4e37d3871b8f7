#include "shims/foundation/document_directory.h"

#include <string>
#include <vector>

#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {

const char* getDocumentDirectory() {
  const std::vector<std::string> found = NSSearchPathForDirectoriesInDomains(
      NSDocumentDirectory, NSUserDomainMask, true);
  if (found.empty() || found.front().empty())
    return nullptr;
  thread_local std::string text;
  text = found.front();
  return text.c_str();
}

}  // namespace zy_shim
