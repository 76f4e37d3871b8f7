#include "shims/foundation/ns_data_base64.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace zy_shim {
namespace {

TEST(NSDataBase64Test, DecodesWithAndWithoutIgnoringUnknownCharacters) {
  struct Case {
    const char* text;
    bool ok_strict;
    bool ok_ignoring;
    const char* bytes;
  } const kCases[] = {
      {"Zm9vYmFy", true, true, "foobar"},
      {"Zm9vYg==", true, true, "foob"},
      {"", true, true, ""},
      {"Zm9v\nYmFy", false, true, "foobar"},
      {"Zm9v-YmFy", false, true, "foobar"},
      {"Zm9vY", false, false, ""},
      {"Zm9vYg=", false, false, ""},
      {"Zm9vY===", false, false, ""},
      {"Zm=vYmFy", false, false, ""},
      {"Zm9vYg==Zm9v", false, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    for (bool ignoring : {false, true}) {
      std::string out = "untouched";
      unsigned long options = 0;
      if (ignoring)
        options = NSDataBase64DecodingIgnoreUnknownCharacters;
      const bool ok = NSDataInitWithBase64EncodedData(c.text, strlen(c.text),
                                                      options, &out);
      const bool want = ignoring ? c.ok_ignoring : c.ok_strict;
      EXPECT_EQ(want, ok) << ignoring;
      EXPECT_EQ(want ? std::string(c.bytes) : std::string("untouched"), out);
    }
  }
}

TEST(NSDataBase64Test, EncodesOneLineWithPadding) {
  struct Case {
    std::string bytes;
    const char* text;
  } const kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string(57, '\xff'), nullptr},
  };
  for (const auto& c : kCases) {
    const std::string text = NSDataBase64EncodedString(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    if (c.text) {
      EXPECT_EQ(c.text, text);
    }
    EXPECT_EQ(std::string::npos, text.find('\n'));
    std::string back;
    ASSERT_TRUE(
        NSDataInitWithBase64EncodedData(text.data(), text.size(), 0, &back));
    EXPECT_EQ(c.bytes, back);
  }
}

}  // namespace
}  // namespace zy_shim
