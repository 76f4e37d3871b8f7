// What the Objective-C face's tests share: serving the main queue on the
// test's (main) thread, and a delegate that records every event it gets as
// one line, with whether it ran on the main thread.
#ifndef PLATFORM_OBJC_TEST_OBJC_TEST_SUPPORT_H_
#define PLATFORM_OBJC_TEST_OBJC_TEST_SUPPORT_H_

#import <Foundation/Foundation.h>

#include <functional>
#include <string>
#include <vector>

#import "platform/objc/kora_delegate.h"

namespace kora_objc_test {

// Serves the main queue until `done` holds or `timeout_ms` passes; true
// when it held.
bool DrainUntil(const std::function<bool()>& done, int timeout_ms = 5000);
// Serves the main queue for as long as blocks keep coming (up to a second).
void DrainAll();

// The UTF-8 text of a string, "nil" for nil.
std::string Str(NSString* text);

}  // namespace kora_objc_test

// Answers every selector of KoraDelegate with a line such as
// "onAccepted: sessionId=s1 main=1". Lines are read on the main thread.
@interface RecordingDelegate : NSObject <KoraDelegate> {
 @private
  std::vector<std::string>* _lines;
}
- (const std::vector<std::string>&)lines;
- (void)clear;
@end

// Answers onAccepted: alone.
@interface AcceptedOnlyDelegate : NSObject {
 @private
  int _accepted;
}
- (void)onAccepted:(NSString*)sessionId;
- (int)accepted;
@end

#endif  // PLATFORM_OBJC_TEST_OBJC_TEST_SUPPORT_H_
