// sip-message [--json|--dump] < RAW: reads one SIP message from standard
// input and prints what the layer's message view makes of it:
//   kind=request|response|none method=M status=N call_id=C from_aor=A
//   to_aor=B invalid=0|1 body_type=T body_len=N
// then ext=NAME:V1|V2 per extension header entry, in order (the room
// credentials' values masked). --json adds
// json=<the extension headers as the app gets them>; --dump prints the
// masked dump instead.
#include <stdio.h>

#include <string>
#include <vector>

#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/secret_mask.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

int RunSipMessage(const std::vector<std::string>& args) {
  bool json = false;
  bool dump = false;
  for (const std::string& arg : args) {
    if (arg == "--json")
      json = true;
    else if (arg == "--dump")
      dump = true;
    else
      return UsageError("sip-message");
  }
  if (json && dump)
    return UsageError("sip-message");
  const kora::sipx::Message message =
      kora::sipx::Message::Parse(ReadStdin());
  if (dump) {
    const std::string text = message.dump();
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  const char* kind = message.isRequest()    ? "request"
                     : message.isResponse() ? "response"
                                            : "none";
  const kora::sipx::Contents* body = message.contents();
  printf(
      "kind=%s method=%s status=%d call_id=%s from_aor=%s to_aor=%s "
      "invalid=%d body_type=%s body_len=%zu\n",
      kind, message.method().c_str(), message.statusCode(),
      message.callId().c_str(), message.from().aor().c_str(),
      message.to().aor().c_str(), message.invalid() ? 1 : 0,
      body ? body->contentType().c_str() : "",
      body ? body->data().size() : 0u);
  for (const auto& entry : message.extensionHeaders()) {
    std::string values;
    // The room credentials stay masked here as in every dump.
    const bool secret = kora::sipx::SecretMask::IsSecretHeader(entry.name);
    for (size_t i = 0; i < entry.values.size(); ++i) {
      if (i)
        values += '|';
      values += secret ? kora::sipx::SecretMask::kMasked : entry.values[i];
    }
    printf("ext=%s:%s\n", entry.name.c_str(), values.c_str());
  }
  if (json)
    printf("json=%s\n",
           kora::SipHelper::getUnknownHeaderJosnByMsg(message).c_str());
  return 0;
}

}  // namespace kora_probe
