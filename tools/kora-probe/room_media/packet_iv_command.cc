// packet-iv: prints the encryption nonce of the room packet given as hex
// text on standard input, iv=<24 hex digits>, or error=<reason> with exit 1.
#include <stdio.h>

#include <string>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

int RunPacketIv(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("packet-iv");
  std::string bytes;
  if (!DecodeHexText(ReadStdin(), &bytes)) {
    printf("error=packet_not_hex\n");
    return 1;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  vexa::PacketInfo info;
  if (!vexa::ParsePacket(data, bytes.size(), &info)) {
    printf("error=not_a_packet\n");
    return 1;
  }
  const auto iv = vexa::PacketCrypto::GetIV(data, bytes.size(), info);
  if (!iv) {
    printf("error=no_iv\n");
    return 1;
  }
  printf("iv=%s\n", LowerHex(iv->data(), iv->size()).c_str());
  return 0;
}

}  // namespace kora_probe
