/*
 * Blanks the values of two credential headers in log text. A whole text is cut after each LF and
 * fed in order to one line masker, which searches the line for a header name, keeps everything up
 * to its colon and puts the mask behind it. One flag carries over from line to line, so the lines
 * of one stream have to pass through the same masker in their original order.
 */
#include "kora/sip/sipx/secret_mask.h"

#include <strings.h>

namespace kora {
namespace sipx {

namespace {

constexpr std::string_view kSecretHeaders[] = {"X-Vexa-USERSIG",
                                               "X-Vexa-PRIVATEMAPKEY"};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// Where the value of the first secret header in `line` starts (after its
// ':'), or npos. The name may stand anywhere in the line (log prefixes,
// dumps); the earliest one counts, so a value holding the other name's text
// is masked from its own start.
size_t SecretValueStart(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at) {
    // A name counts only at the start of a word: in "My-X-Vexa-USERSIG: a" the '-' before the X
    // rules the match out.
    if (at > 0 && IsNameChar(line[at - 1]))
      continue;
    for (std::string_view name : kSecretHeaders) {
      if (at + name.size() > line.size() ||
          !EqualsNoCase(line.substr(at, name.size()), name)) {
        continue;
      }
      size_t pos = at + name.size();
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
      // A name without a colon behind it is a mere mention, and the scan goes on.
      if (pos < line.size() && line[pos] == ':')
        return pos + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool SecretMask::IsSecretHeader(std::string_view name) {
  for (std::string_view secret : kSecretHeaders) {
    if (EqualsNoCase(name, secret))
      return true;
  }
  return false;
}

std::string SecretMask::LineMasker::Mask(std::string_view line) {
  std::string_view ending;
  if (!line.empty() && line.back() == '\n') {
    // The line ending is set aside and put back after the mask, so CRLF stays CRLF.
    const size_t cut = line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1;
    ending = line.substr(line.size() - cut);
    line.remove_suffix(cut);
  } else if (!line.empty() && line.back() == '\r') {
    ending = line.substr(line.size() - 1);
    line.remove_suffix(1);
  }
  std::string out;
  const bool continuation =
      !line.empty() && (line.front() == ' ' || line.front() == '\t');
  if (in_secret_ && continuation) {
    out = " ";
    out += kMasked;
  } else {
    const size_t value = SecretValueStart(line);
    // The flag is set afresh here, so the first line that is not a fold ends the masking.
    in_secret_ = value != std::string_view::npos;
    if (in_secret_) {
      out.assign(line.substr(0, value));
      out += ' ';
      out += kMasked;
    } else {
      out.assign(line);
    }
  }
  out.append(ending);
  return out;
}

std::string SecretMask::MaskText(std::string_view text) {
  LineMasker masker;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    out += masker.Mask(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace sipx
}  // namespace kora
