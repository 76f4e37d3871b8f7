// The conversions of both live player generations: engine dictionaries
// into NSDictionary, custom-render frames and statistics into the
// second-generation value classes. Pure functions on any thread; the
// results are autoreleased.
#ifndef SDK_LIVE_APPLE_LIVE_OBJC_CONVERT_H_
#define SDK_LIVE_APPLE_LIVE_OBJC_CONVERT_H_

#import <Foundation/Foundation.h>

#include <memory>
#include <string>

#include "base/values.h"
#import "sdk/live/apple/v2_zy_live_def.h"
#include "sdk/live/player/player_stats.h"

namespace mavel {
namespace video {
class NativePixelFrame;
}

namespace live {

// stringWithUTF8String: of the text: nil when the bytes are not UTF-8.
NSString* ToNSString(const std::string& text);
// The UTF-8 text; empty for nil.
std::string ToStdString(NSString* text);
// Booleans, numbers and strings become NSNumber and NSString; null,
// binary, dictionary and list entries are left out.
NSDictionary* ToNSDictionary(const mav_base::DictionaryValue& dictionary);
// Nil (with a warning) for a pixel format other than I420, NV12 and BGRA.
V2ZyLiveVideoFrame* ToV2VideoFrame(const video::NativePixelFrame& frame);
V2ZyLivePlayerStatistics* ToV2Statistics(const PlayerStats& stats);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_LIVE_OBJC_CONVERT_H_
