// Hides the room credentials that REGISTER answers and INVITEs carry
// (X-Vexa-USERSIG, X-Vexa-PRIVATEMAPKEY; names without regard to case) in
// text that goes to a log: every log line also goes to the remote log. A
// header's value is replaced up to the end of its line, and so are the
// folded continuation lines that follow it. Stateless functions, any
// thread; LineMasker keeps the folding state of one stream of lines and
// belongs to its caller.
#ifndef KORA_SIP_SIPX_SECRET_MASK_H_
#define KORA_SIP_SIPX_SECRET_MASK_H_

#include <string>
#include <string_view>

namespace kora {
namespace sipx {

class SecretMask {
 public:
  static constexpr char kMasked[] = "******";

  // Whether `name` is one of the hidden headers.
  static bool IsSecretHeader(std::string_view name);
  // A whole text of one or more lines (LF or CRLF), masked.
  static std::string MaskText(std::string_view text);

  // Masks one line at a time; a line starting with a blank after a masked
  // header line continues it and is masked whole.
  class LineMasker {
   public:
    std::string Mask(std::string_view line);

   private:
    bool in_secret_ = false;
  };
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_SECRET_MASK_H_
