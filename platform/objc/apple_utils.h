// AppleUtils: the workstation's C texts as NSString objects for the
// Objective-C face. Any thread.
#ifndef PLATFORM_OBJC_APPLE_UTILS_H_
#define PLATFORM_OBJC_APPLE_UTILS_H_

#import <Foundation/Foundation.h>

@interface AppleUtils : NSObject

// The text read as UTF-8, else ASCII, else ISO Latin 1 (autoreleased);
// `defaultValue` for a null or empty text or one that none of them reads.
+ (NSString*)cString2NSstring:(const char*)text
                 defaultValue:(NSString*)defaultValue;

@end

#endif  // PLATFORM_OBJC_APPLE_UTILS_H_
