// base64 decode: strict Base64 from standard input to standard output.
// base64 encode: the engine's Base64Encoded, one line without a newline.
#include <stdio.h>

#include <string>

#include "base/base64.h"
#include "base/optional.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

bool WriteOut(const std::string& output) {
  if (!output.empty() &&
      fwrite(output.data(), 1, output.size(), stdout) != output.size()) {
    fprintf(stderr, "kora-probe base64: cannot write the output\n");
    return false;
  }
  return fflush(stdout) == 0;
}

}  // namespace

int RunBase64(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "decode" && args[0] != "encode"))
    return UsageError("base64");
  const std::string input = ReadStdin();
  if (args[0] == "encode") {
    // Empty input encodes to nothing.
    const mav_base::Optional<std::string> text =
        mavel::CipherUtils::Base64Encoded(mavel::CopyOnWriteBuffer(input));
    return WriteOut(text.value_or(std::string())) ? 0 : 1;
  }
  std::string output;
  if (!mav_base::Base64Decode(input, &output)) {
    fprintf(stderr, "kora-probe base64: invalid Base64 input\n");
    return 1;
  }
  return WriteOut(output) ? 0 : 1;
}

}  // namespace kora_probe
