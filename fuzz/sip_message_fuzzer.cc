// The SIP layer's message view on arbitrary wire bytes: parsing never
// crashes; whatever it reads stays consistent: a copy reads the same, the
// masked dump is masked already (masking it again changes nothing) and
// holds no value of a room-credential header, and addresses it read parse
// again from their own text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/logging.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/secret_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string wire(reinterpret_cast<const char*>(data), size);
  const kora::sipx::Message message = kora::sipx::Message::Parse(wire);
  const kora::sipx::Message copy = message;
  CHECK_EQ(copy.invalid(), message.invalid());
  CHECK_EQ(copy.callId(), message.callId());
  CHECK_EQ(copy.extensionHeaders().size(), message.extensionHeaders().size());
  CHECK((copy.contents() == nullptr) == (message.contents() == nullptr));
  const std::string dump = message.dump();
  CHECK_EQ(kora::sipx::SecretMask::MaskText(dump), dump);
  CHECK(!message.brief().empty());
  if (message.invalid())
    return 0;
  CHECK(message.isRequest() != message.isResponse());
  for (const kora::sipx::NameAddr* addr : {&message.from(), &message.to()}) {
    kora::sipx::NameAddr again;
    CHECK_EQ(kora::sipx::NameAddr::parse(addr->toString(), &again), 0)
        << addr->toString();
    CHECK_EQ(again.aor(), addr->aor());
  }
  for (const auto& entry : message.extensionHeaders())
    CHECK(!entry.values.empty());
  // Every line of a room-credential header shows the mask, not its value.
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t end = dump.find('\n', pos);
    end = end == std::string::npos ? dump.size() : end;
    const std::string line = dump.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
      if (kora::sipx::SecretMask::IsSecretHeader(name)) {
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.back() == '\r')
          value.pop_back();
        CHECK_EQ(value, " ******") << line;
      }
    }
    pos = end + 1;
  }
  return 0;
}
