/*
 * Parses a content type into a body object and picks the class that fits it. Make lowercases both
 * halves, so its comparison with the room type ignores case, while the constructors keep the type
 * and subtype as given.
 */
#include "kora/sip/sipx/contents.h"

#include <ctype.h>

namespace kora {
namespace sipx {

namespace {

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  // The cast matters: isspace is undefined for negative char values, which bytes above 127 can be.
  // Text of spaces only gives an empty string.
  while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Contents::Contents(std::string type, std::string subtype, std::string data)
    : type_(std::move(type)),
      subtype_(std::move(subtype)),
      data_(std::move(data)) {}
Contents::Contents(const Contents&) = default;
Contents& Contents::operator=(const Contents&) = default;
Contents::~Contents() = default;

std::unique_ptr<Contents> Contents::clone() const {
  return std::make_unique<Contents>(*this);
}

std::string Contents::contentType() const {
  return type_ + "/" + subtype_;
}

std::unique_ptr<Contents> Contents::Make(const std::string& content_type,
                                         std::string data) {
  // Without a ';' find gives npos and substr keeps the whole text. " Application/Vexa ; a=1"
  // becomes "application" and "vexa", and so a VexaContents.
  const std::string bare = content_type.substr(0, content_type.find(';'));
  const size_t slash = bare.find('/');
  if (slash == std::string::npos)
    return nullptr;
  const std::string type = Lower(Trimmed(bare.substr(0, slash)));
  const std::string subtype = Lower(Trimmed(bare.substr(slash + 1)));
  if (type.empty() || subtype.empty())
    return nullptr;
  if (type == VexaContents::kType && subtype == VexaContents::kSubtype)
    return std::make_unique<VexaContents>(std::move(data));
  return std::make_unique<Contents>(type, subtype, std::move(data));
}

VexaContents::VexaContents() : VexaContents(std::string()) {}

VexaContents::VexaContents(std::string data)
    : Contents(kType, kSubtype, std::move(data)) {}

// Overridden so that a copy made through a Contents pointer remains a VexaContents.
std::unique_ptr<Contents> VexaContents::clone() const {
  return std::make_unique<VexaContents>(*this);
}

std::unique_ptr<VexaContents> VexaContents::Stub() {
  // sizeof counts the terminating null, so the length is 9 - 1 = 8 bytes, trailing space included.
  return std::make_unique<VexaContents>(
      std::string(kStubText, sizeof(kStubText) - 1));
}

}  // namespace sipx
}  // namespace kora
