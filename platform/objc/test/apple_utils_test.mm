#import "platform/objc/apple_utils.h"

#include <string>

#include "gtest/gtest.h"
#import "platform/objc/test/objc_test_support.h"

namespace {

TEST(AppleUtilsTest, ReadsUtf8ThenAsciiThenLatin1ElseTheDefault) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* utf8;  // The result's UTF-8 form.
    unsigned long length;
  };
  const Case kCases[] = {
      {"null", nullptr, "<default>", 9},
      {"empty", "", "<default>", 9},
      {"ascii", "agent-7", "agent-7", 7},
      {"utf-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 3},
      {"utf-8 beyond the basic plane", "\xf0\x9f\x93\x9e", "\xf0\x9f\x93\x9e",
       2},
      {"latin-1", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9", 3},
      {"broken utf-8 read as latin-1", "\xc3(\xff", "\xc3\x83(\xc3\xbf", 3},
  };
  for (const Case& c : kCases) {
    @autoreleasepool {
      NSString* text = [AppleUtils cString2NSstring:c.bytes
                                       defaultValue:@"<default>"];
      ASSERT_NE(text, nil) << c.name;
      EXPECT_EQ(kora_objc_test::Str(text), c.utf8) << c.name;
      EXPECT_EQ([text length], c.length) << c.name;
    }
  }
  @autoreleasepool {
    EXPECT_EQ([AppleUtils cString2NSstring:nullptr defaultValue:nil], nil);
  }
}

}  // namespace
