// base64 decode: strict Base64 from standard input to standard output.
#include <stdio.h>

#include <string>

#include "base/base64.h"
#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

int RunBase64(const std::vector<std::string>& args) {
  // Encoding is not offered yet.
  if (args.size() != 1 || args[0] != "decode")
    return UsageError("base64");
  const std::string input = ReadStdin();
  std::string output;
  if (!mav_base::Base64Decode(input, &output)) {
    fprintf(stderr, "kora-probe base64: invalid Base64 input\n");
    return 1;
  }
  if (!output.empty() &&
      fwrite(output.data(), 1, output.size(), stdout) != output.size()) {
    fprintf(stderr, "kora-probe base64: cannot write the output\n");
    return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kora_probe
