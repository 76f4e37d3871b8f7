// sso-pack [--seq N] [--app-id N] [--id HEX32] [--field1 T] [--command T]
// [--field3 T] [--field4 T] [--field5 T] [--extra T] < BODY: packs standard
// input into the quality report's SSO envelope under the key setting and
// prints hex=<envelope>, or error=no_key.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/stats/sso_request_packet.h"

namespace kora_probe {

int RunSsoPack(const std::vector<std::string>& args) {
  vexa::SsoRequestPacket packet;
  vexa::SsoRequestHeader& h = packet.header;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size())
      return UsageError("sso-pack");
    const std::string& flag = args[i];
    const std::string& value = args[++i];
    std::string* text = nullptr;
    uint32_t* length = nullptr;
    if (flag == "--seq") {
      if (!mav_base::StringToUint(value, &h.seq))
        return UsageError("sso-pack");
    } else if (flag == "--app-id") {
      if (!mav_base::StringToUint(value, &h.app_id))
        return UsageError("sso-pack");
    } else if (flag == "--id") {
      std::string id;
      if (!DecodeHexText(value, &id) || id.size() != sizeof(h.id))
        return UsageError("sso-pack");
      memcpy(h.id, id.data(), sizeof(h.id));
    } else if (flag == "--field1") {
      text = &h.field_1, length = &h.field_1_length;
    } else if (flag == "--command") {
      text = &h.command, length = &h.command_length;
    } else if (flag == "--field3") {
      text = &h.field_3, length = &h.field_3_length;
    } else if (flag == "--field4") {
      text = &h.field_4, length = &h.field_4_length;
    } else if (flag == "--field5") {
      text = &h.field_5, length = &h.field_5_length;
    } else if (flag == "--extra") {
      if (value.size() > 0xFFFD)
        return UsageError("sso-pack");
      h.extra = value;
      h.extra_length = static_cast<uint16_t>(value.size());
    } else {
      return UsageError("sso-pack");
    }
    if (text) {
      *text = value;
      *length = static_cast<uint32_t>(value.size());
    }
  }
  packet.body = mavel::CopyOnWriteBuffer(ReadStdin());
  const mavel::CopyOnWriteBuffer out = vexa::PackSsoRequestPacket(packet);
  if (out.size() == 0) {
    printf("error=no_key\n");
    return 1;
  }
  printf("hex=%s\n", LowerHex(out.cdata(), out.size()).c_str());
  return 0;
}

}  // namespace kora_probe
