// packet-crypt encrypt|decrypt KEY_HEX TAG_LEN: seals or opens the room
// packet given as hex text on standard input with the packet crypto, and
// prints hex=<packet>, or error=<reason> with exit 1.
#include <stdio.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/crypto/aes_crypto.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

int Fail(const char* reason) {
  printf("error=%s\n", reason);
  return 1;
}

}  // namespace

int RunPacketCrypt(const std::vector<std::string>& args) {
  int tag_length = 0;
  if (args.size() != 3 || (args[0] != "encrypt" && args[0] != "decrypt") ||
      !mav_base::StringToInt(args[2], &tag_length)) {
    return UsageError("packet-crypt");
  }
  const bool encrypt = args[0] == "encrypt";
  std::string key;
  if (!DecodeHexText(args[1], &key))
    return Fail("key_not_hex");
  std::string bytes;
  if (!DecodeHexText(ReadStdin(), &bytes))
    return Fail("packet_not_hex");

  // The crypto answers only yes or no; the reason is worked out beside it.
  if (key.size() != vexa::AesCrypto::kKeyLength)
    return Fail("key_not_16_bytes");
  if (tag_length < static_cast<int>(vexa::AesCrypto::kMinTagLength) ||
      tag_length > static_cast<int>(vexa::AesCrypto::kMaxTagLength)) {
    return Fail("tag_length_not_4_to_16");
  }
  vexa::PacketInfo info;
  if (!vexa::ParsePacket(reinterpret_cast<const uint8_t*>(bytes.data()),
                         bytes.size(), &info)) {
    return Fail("not_a_packet");
  }
  vexa::PacketCrypto crypto;
  crypto.SetKey(key, tag_length);
  mavel::CopyOnWriteBuffer packet(bytes);
  if (encrypt ? !crypto.Encrypt(&packet) : !crypto.Decrypt(&packet)) {
    if (encrypt)
      return Fail("too_large");
    return Fail(info.payload_length < static_cast<uint64_t>(tag_length)
                    ? "shorter_than_tag"
                    : "authentication_failed");
  }
  printf("hex=%s\n", LowerHex(packet.cdata(), packet.size()).c_str());
  return 0;
}

}  // namespace kora_probe
