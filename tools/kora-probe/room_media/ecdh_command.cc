// ecdh PEER_PUBLIC_HEX: agrees a key with a P-256 peer the way the access
// query does; prints public=<66 hex> (our compressed point) and
// shared=<32 hex> (MD5 of the ECDH secret), or error=<reason> with exit 1.
#include <stdio.h>

#include <string>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/crypto/ecdh_key_generator.h"

namespace kora_probe {

int RunEcdh(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("ecdh");
  std::string shared;
  std::string own_public;
  if (!vexa::EcdhKeyGenerator::Generate(args[0], &shared, &own_public)) {
    printf("error=%s\n",
           own_public.empty() ? "key_generation_failed" : "peer_key_refused");
    return 1;
  }
  printf("public=%s\nshared=%s\n", LowerHex(own_public).c_str(),
         LowerHex(shared).c_str());
  return 0;
}

}  // namespace kora_probe
