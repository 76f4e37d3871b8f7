// objc-text HEX: the Objective-C face's reading of a core text (UTF-8, else
// ASCII, else ISO Latin 1), with "<default>" as the default:
// "text=<UTF-8 of the result, hex> length=<length in UTF-16 units>".
#import <Foundation/Foundation.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#import "platform/objc/apple_utils.h"
#include "tools/kora-probe/kora/objc_commands.h"
#include "tools/kora-probe/udt_probe_util.h"

namespace kora_probe {

int RunObjcText(const std::vector<std::string>& args) {
  // An empty argument is the empty text.
  std::string text;
  if (args.size() != 1 ||
      (!args[0].empty() && !mav_base::HexStringToString(args[0], &text)))
    return UsageError("objc-text");
  // The core's texts end at their first zero byte.
  @autoreleasepool {
    NSString* result = [AppleUtils cString2NSstring:text.c_str()
                                       defaultValue:@"<default>"];
    const char* utf8 = [result UTF8String];
    printf("text=%s length=%lu\n", LowerHex(utf8, strlen(utf8)).c_str(),
           static_cast<unsigned long>([result length]));
  }
  return 0;
}

}  // namespace kora_probe
