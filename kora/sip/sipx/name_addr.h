// NameAddr: a SIP address as a caller gives it or a header carries it, an
// optional display name and a sip: or sips: URI ("\"Agent\" <sip:1001@h:5060;
// transport=tcp>", "sip:1001@h", "sip:1001"). Parsing checks the text before
// the SIP stack sees it: the stack itself takes "sip:a@b@c", control
// characters and port 99999. A plain value; any thread.
#ifndef KORA_SIP_SIPX_NAME_ADDR_H_
#define KORA_SIP_SIPX_NAME_ADDR_H_

#include <string>
#include <string_view>

namespace kora {
namespace sipx {

class NameAddr {
 public:
  // The user agent's code for an address that does not parse.
  static constexpr int kErrorAddress = 20003;

  NameAddr();
  NameAddr(const NameAddr&);
  NameAddr& operator=(const NameAddr&);
  ~NameAddr();

  // 0 and *out filled, or kErrorAddress with *out untouched. Refused: an
  // empty text, a scheme other than sip/sips, no host, blanks or control
  // characters in the URI, '<', '>' or '"' inside it, two '@', a port
  // outside 1..65535, a '%' not followed by two hexadecimal digits, and
  // anything the SIP stack's own parser refuses.
  static int parse(std::string_view text, NameAddr* out);

  bool empty() const { return host_.empty(); }
  const std::string& displayName() const { return display_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& user() const { return user_; }
  const std::string& host() const { return host_; }
  // 0 when the URI names none.
  int port() const { return port_; }
  // The URI's parameters after its first ';', without that ';'.
  const std::string& uriParams() const { return params_; }

  // user@host[:port], without the scheme ("host[:port]" without a user).
  std::string aor() const;
  // scheme:aor[;params].
  std::string uri() const;
  // The URI's value of parameter `name` ("" when absent or without value).
  std::string uriParam(std::string_view name) const;
  // "display" <uri>, or <uri> without a display name.
  std::string toString() const;

 private:
  std::string display_;
  std::string scheme_;
  std::string user_;
  std::string host_;
  int port_ = 0;
  std::string params_;
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_NAME_ADDR_H_
