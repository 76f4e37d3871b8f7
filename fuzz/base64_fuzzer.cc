// Base64 both ways on arbitrary bytes.
//
// As bytes: encoding and decoding again gives them back, through the strict
// decoder and through the platform decoder.
//
// As text: the strict decoder and the platform decoder (without options)
// accept the same texts with the same result; with the option that skips
// unknown characters the platform decoder reads the text as the strict one
// reads the text without them. Decoded text encodes to a text of the same
// length that differs at most in the character before the padding, whose
// low bits are unused.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/base64.h"
#include "base/logging.h"
#include "shims/foundation/ns_data_base64.h"

namespace {

bool InAlphabetOrPad(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

void CheckBytes(const std::string& bytes) {
  const std::string text = zy_shim::NSDataBase64EncodedString(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  CHECK_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  std::string strict;
  CHECK(mav_base::Base64Decode(text, &strict)) << text;
  CHECK(strict == bytes);
  std::string platform;
  CHECK(zy_shim::NSDataInitWithBase64EncodedData(text.data(), text.size(), 0,
                                                 &platform));
  CHECK(platform == bytes);
}

void CheckText(const std::string& text) {
  std::string strict = "untouched";
  const bool strict_ok = mav_base::Base64Decode(text, &strict);
  std::string platform = "untouched";
  const bool platform_ok = zy_shim::NSDataInitWithBase64EncodedData(
      text.data(), text.size(), 0, &platform);
  CHECK_EQ(strict_ok, platform_ok) << text;
  CHECK(strict == platform);

  std::string known;
  for (char c : text) {
    if (InAlphabetOrPad(c))
      known += c;
  }
  std::string known_strict = "untouched";
  const bool known_ok = mav_base::Base64Decode(known, &known_strict);
  std::string lenient = "untouched";
  const bool lenient_ok = zy_shim::NSDataInitWithBase64EncodedData(
      text.data(), text.size(),
      zy_shim::NSDataBase64DecodingIgnoreUnknownCharacters, &lenient);
  CHECK_EQ(known_ok, lenient_ok);
  CHECK(known_strict == lenient);

  if (!strict_ok)
    return;
  CHECK_LE(strict.size(), text.size() / 4 * 3);
  const std::string encoded = zy_shim::NSDataBase64EncodedString(
      reinterpret_cast<const uint8_t*>(strict.data()), strict.size());
  CHECK_EQ(encoded.size(), text.size());
  // Only the character before the padding may carry unused bits.
  const size_t pad_at = encoded.find('=');
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != text[i])
      CHECK(pad_at != std::string::npos && i + 1 == pad_at) << text;
  }
  std::string back;
  CHECK(mav_base::Base64Decode(encoded, &back));
  CHECK(back == strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckBytes(input);
  CheckText(input);
  return 0;
}
