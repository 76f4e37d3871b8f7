#import "platform/objc/apple_utils.h"

#include <string.h>

@implementation AppleUtils

+ (NSString*)cString2NSstring:(const char*)text
                 defaultValue:(NSString*)defaultValue {
  if (!text || text[0] == '\0')
    return defaultValue;
  NSData* data = [NSData dataWithBytes:text length:strlen(text)];
  const NSStringEncoding kEncodings[] = {
      NSUTF8StringEncoding, NSASCIIStringEncoding, NSISOLatin1StringEncoding};
  for (NSStringEncoding encoding : kEncodings) {
    NSString* string = [[NSString alloc] initWithData:data encoding:encoding];
    if (string)
      return [string autorelease];
  }
  return defaultValue;
}

@end
