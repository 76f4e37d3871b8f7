// paths: the app directories as the SDK's directory helpers give them, one
// "name=path" line each ("null" for none).
#include <stdio.h>

#include <string>
#include <vector>

#include "shims/foundation/document_directory.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

int RunPaths(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("paths");
  struct Helper {
    const char* name;
    const char* (*get)();
  };
  const Helper kHelpers[] = {
      {"home", zy_shim::getHomeDirectory},
      {"documents", zy_shim::getDocumentDirectory},
      {"caches", zy_shim::getCachesDirectory},
      {"temporary", zy_shim::getTemporaryDirectory},
      {"pictures", zy_shim::getPicturesDirectory},
      {"downloads", zy_shim::getDownloadsDirectory},
  };
  for (const Helper& h : kHelpers) {
    const char* path = h.get();
    printf("%s=%s\n", h.name, path ? path : "null");
  }
  return 0;
}

}  // namespace kora_probe
