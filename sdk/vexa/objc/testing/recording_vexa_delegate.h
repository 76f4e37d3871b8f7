// A room delegate for tests and the probe: answers every selector of
// VexaCloudDelegate, or only those it is told to, and records each message
// as one line "delegate SELECTOR key=value ..." (texts quoted, nil as nil,
// data as its bytes quoted, dictionaries as {key=value,...} in key order).
// One thread at a time.
#ifndef SDK_VEXA_OBJC_TESTING_RECORDING_VEXA_DELEGATE_H_
#define SDK_VEXA_OBJC_TESTING_RECORDING_VEXA_DELEGATE_H_

#import <Foundation/Foundation.h>

#include <set>
#include <string>
#include <vector>

#import "sdk/vexa/objc/vexa_cloud_delegate.h"

@interface RecordingVexaDelegate : NSObject <VexaCloudDelegate> {
 @private
  std::vector<std::string>* _lines;
  std::set<std::string>* _answered;  // Null: every selector.
}
// Answers only the named selectors ("onEnterRoom:", ...); nil for all.
- (instancetype)initAnswering:(NSArray*)selectors;
- (const std::vector<std::string>&)lines;
- (void)clear;
@end

#endif  // SDK_VEXA_OBJC_TESTING_RECORDING_VEXA_DELEGATE_H_
