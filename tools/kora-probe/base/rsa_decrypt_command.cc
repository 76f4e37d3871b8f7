#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/optional.h"
#include "mavel_base/cipher/zyc_rsa.h"

namespace kora_probe {

// kora-probe rsa-decrypt PUBKEY.pem < blob: recovers the payload of data
// signed block by block (PKCS#1 v1.5 type 1) with the private half of the
// PEM public key, and writes it to standard output. Exit 0 on success, 1
// when the key or the data is refused, 2 for bad arguments.
int RunRsaDecrypt(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("rsa-decrypt");
  std::string pem;
  if (!mav_base::ReadFileToString(mav_base::FilePath(args[0]), &pem)) {
    fprintf(stderr, "kora-probe rsa-decrypt: cannot read %s\n",
            args[0].c_str());
    return 1;
  }
  const mav_base::Optional<std::string> plain =
      mavel::ZyCRSA::DecryptData(ReadStdin(), pem);
  if (!plain) {
    fprintf(stderr, "kora-probe rsa-decrypt: the data cannot be recovered\n");
    return 1;
  }
  if (!plain->empty() &&
      fwrite(plain->data(), 1, plain->size(), stdout) != plain->size()) {
    fprintf(stderr, "kora-probe rsa-decrypt: cannot write the output\n");
    return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kora_probe
