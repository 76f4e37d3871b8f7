// tea-encrypt KEY_HEX: encrypts standard input (raw bytes) with the TEA
// envelope under a 16-byte key and prints hex=<ciphertext>.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/crypto/tea_crypto.h"

namespace kora_probe {

int RunTeaEncrypt(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("tea-encrypt");
  std::string key;
  if (!DecodeHexText(args[0], &key) || key.size() != vexa::kTeaKeyLength) {
    printf("error=key_not_16_bytes\n");
    return 1;
  }
  const std::string input = ReadStdin();
  if (input.size() > UINT32_MAX - 24) {
    printf("error=input_too_long\n");
    return 1;
  }
  // More room than the at most n + 17 bytes written, so that an unchanged
  // length means nothing was.
  std::vector<uint8_t> out(input.size() + 24);
  uint32_t out_length = static_cast<uint32_t>(out.size());
  vexa::oi_symmetry_encrypt2(reinterpret_cast<const uint8_t*>(input.data()),
                             static_cast<uint32_t>(input.size()),
                             reinterpret_cast<const uint8_t*>(key.data()),
                             out.data(), &out_length);
  if (out_length == out.size()) {
    printf("error=no_random_bytes\n");
    return 1;
  }
  printf("hex=%s\n", LowerHex(out.data(), out_length).c_str());
  return 0;
}

}  // namespace kora_probe
