// errno NAME|NUMBER: prints the net error code MapSystemError gives for a
// system error, named ("ECONNREFUSED") or numbered; its warning for an
// unmapped number goes to standard error.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "net/base/net_errors.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

namespace {

// Names glibc reports only under their twins.
const struct {
  const char* name;
  int number;
} kAliases[] = {
    {"EWOULDBLOCK", EWOULDBLOCK},
    {"ENOTSUP", ENOTSUP},
    {"EDEADLOCK", EDEADLOCK},
};

bool ErrnoFromName(const std::string& name, int* number) {
  for (const auto& alias : kAliases) {
    if (name == alias.name) {
      *number = alias.number;
      return true;
    }
  }
  for (int i = 1; i < 256; ++i) {
    const char* known = strerrorname_np(i);
    if (known && name == known) {
      *number = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int RunErrno(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("errno");
  int number;
  if (!mav_base::StringToInt(args[0], &number) &&
      !ErrnoFromName(args[0], &number)) {
    fprintf(stderr, "kora-probe errno: unknown error name %s\n",
            args[0].c_str());
    return 1;
  }
  printf("%d\n", mav_net::MapSystemError(number));
  return 0;
}

}  // namespace kora_probe
