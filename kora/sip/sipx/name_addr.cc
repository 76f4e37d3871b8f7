/*
 * Checks SIP address text, has sofia-sip split it, and writes it back from its parts.
 * NameAddr::parse cuts the text at the angle brackets, runs one check on each piece, and only then
 * calls the stack's parser, whose result must still have a sip or sips scheme, a host and a port
 * in range. The writers build on each other: toString wraps uri, which extends aor.
 */
#include "kora/sip/sipx/name_addr.h"

#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>
#include <sofia-sip/url.h>

#include <string.h>
#include <strings.h>

namespace kora {
namespace sipx {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Takes unsigned char: where char is signed, bytes from 0x80 up would be negative and count as
// below 0x20.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// The URI between the angle brackets (or the whole text without them).
bool CheckUri(std::string_view uri) {
  int ats = 0;
  for (size_t i = 0; i < uri.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    // URIs are ASCII; anything else comes escaped.
    if (IsControl(c) || c >= 0x80 || c == ' ' || c == '<' || c == '>' ||
        c == '"')
      return false;
    if (c == '@' && ++ats > 1)
      return false;
    // The length test comes first so that the digits are not read past the end: "%40" passes, a
    // closing "%4" does not.
    if (c == '%' &&
        (i + 2 >= uri.size() || !IsHex(uri[i + 1]) || !IsHex(uri[i + 2])))
      return false;
  }
  return true;
}

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || strchr("-.!%*_+`'~", c) != nullptr;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Before '<': nothing, a quoted string, or tokens separated by blanks.
bool CheckDisplay(std::string_view display) {
  display = Trim(display);
  if (display.empty())
    return true;
  if (display.front() == '"') {
    if (display.size() < 2 || display.back() != '"')
      return false;
    // Walks the text between the outer quotes only.
    for (size_t i = 1; i + 1 < display.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(display[i]);
      if (IsControl(c) && c != '\t')
        return false;
      if (c == '\\') {
        // A backslash right before the last quote escapes it, which leaves the string unclosed.
        // For "a\" the size is 4 and the backslash is at 2, so 2 + 2 >= 4 refuses it.
        if (i + 2 >= display.size())
          return false;
        // Steps over the escaped character, so an escaped quote does not count as a bare one.
        ++i;
      } else if (c == '"') {
        return false;
      }
    }
    return true;
  }
  for (char c : display) {
    if (!IsTokenChar(c) && c != ' ' && c != '\t')
      return false;
  }
  return true;
}

// After '>': nothing or the header's own parameters.
bool CheckHeaderParams(std::string_view rest) {
  rest = Trim(rest);
  if (rest.empty())
    return true;
  if (rest.front() != ';')
    return false;
  for (char c : rest) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (IsControl(u) || u >= 0x80 || c == '<' || c == '>')
      return false;
  }
  return true;
}

// Port text to 1..65535; false otherwise.
bool ParsePort(const char* text, int* port) {
  // Five digits at most keep the sum below from overflowing. "99999" gets through here and fails
  // the range test.
  if (!text || !*text || strlen(text) > 5)
    return false;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    value = value * 10 + (*p - '0');
  }
  if (value < 1 || value > 65535)
    return false;
  *port = value;
  return true;
}

}  // namespace

NameAddr::NameAddr() = default;
NameAddr::NameAddr(const NameAddr&) = default;
NameAddr& NameAddr::operator=(const NameAddr&) = default;
NameAddr::~NameAddr() = default;

int NameAddr::parse(std::string_view text, NameAddr* out) {
  // Blanks around the whole address are allowed, as in a header.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 4096)
    return kErrorAddress;
  // A zero byte would end the C string given to the stack early, leaving the rest unparsed.
  // IsTokenChar relies on this too, as strchr also matches the terminator.
  if (text.find('\0') != std::string_view::npos)
    return kErrorAddress;

  std::string_view uri = text;
  // For "Agent <sip:1001@h>;tag=5" the pieces are "Agent ", "sip:1001@h" and ";tag=5". Without a
  // '<' the whole text is checked as a URI, so a lone '>' is refused there.
  const size_t open = text.find('<');
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open);
    if (close == std::string_view::npos ||
        text.find_first_of("<>", close + 1) != std::string_view::npos)
      return kErrorAddress;
    if (!CheckDisplay(text.substr(0, open)) ||
        !CheckHeaderParams(text.substr(close + 1)))
      return kErrorAddress;
    uri = text.substr(open + 1, close - open - 1);
  }
  if (!CheckUri(uri))
    return kErrorAddress;

  // Owns everything the stack's parser allocates. `addr` and `url` point into it, so each part is
  // copied to a std::string before the deinit.
  su_home_t home[1] = {SU_HOME_INIT(home)};
  // A string_view need not end in a zero byte, which the parser needs.
  const std::string copy(text);
  // A From header has the full form: display name, URI and header parameters.
  sip_addr_t* addr = sip_from_make(home, copy.c_str());
  int result = kErrorAddress;
  if (addr) {
    const url_t* url = addr->a_url;
    NameAddr parsed;
    int port = 0;
    const bool sip_scheme =
        url->url_type == url_sip || url->url_type == url_sips;
    // No port text is fine and leaves `port` at 0; text that is present must be a valid port.
    const bool port_ok = !url->url_port || ParsePort(url->url_port, &port);
    if (sip_scheme && url->url_host && *url->url_host && port_ok) {
      parsed.scheme_ = url->url_type == url_sips ? "sips" : "sip";
      parsed.user_ = url->url_user ? url->url_user : "";
      parsed.host_ = url->url_host;
      parsed.port_ = port;
      parsed.params_ = url->url_params ? url->url_params : "";
      if (addr->a_display) {
        std::string display = addr->a_display;
        // The outer quotes go because toString adds its own. Escapes inside stay as they are, so
        // the text can be quoted again unchanged.
        if (display.size() >= 2 && display.front() == '"' &&
            display.back() == '"')
          display = display.substr(1, display.size() - 2);
        parsed.display_ = display;
      }
      *out = parsed;
      result = 0;
    }
  }
  su_home_deinit(home);
  return result;
}

std::string NameAddr::aor() const {
  std::string out;
  if (!user_.empty()) {
    out += user_;
    out += '@';
  }
  out += host_;
  if (port_) {
    out += ':';
    out += std::to_string(port_);
  }
  return out;
}

std::string NameAddr::uri() const {
  // Gives "sip:1001@h:5060;transport=tcp" for user 1001, host h, port 5060 and parameters
  // "transport=tcp".
  std::string out = scheme_ + ":" + aor();
  if (!params_.empty()) {
    out += ';';
    out += params_;
  }
  return out;
}

// Names match without regard to case and the first match wins. With "transport=tcp;lr",
// "Transport" gives "tcp", while "lr" gives the same empty string as an absent name.
std::string NameAddr::uriParam(std::string_view name) const {
  size_t pos = 0;
  while (pos <= params_.size()) {
    size_t end = params_.find(';', pos);
    if (end == std::string::npos)
      end = params_.size();
    std::string_view item(params_.data() + pos, end - pos);
    const size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    if (key.size() == name.size() &&
        strncasecmp(key.data(), name.data(), key.size()) == 0)
      return eq == std::string_view::npos ? std::string()
                                          : std::string(item.substr(eq + 1));
    // After the last item `end` is the size, so `pos` becomes size + 1 and the loop stops.
    pos = end + 1;
  }
  return std::string();
}

std::string NameAddr::toString() const {
  std::string out;
  if (!display_.empty())
    out += "\"" + display_ + "\" ";
  // The brackets are written even without a display name, so that URI parameters cannot be taken
  // for header parameters.
  out += "<" + uri() + ">";
  return out;
}

}  // namespace sipx
}  // namespace kora
