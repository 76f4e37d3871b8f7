// Which device models the iOS audio device treats specially, and the
// session's category and option names for logs and configuration. The
// model checks read the platform's model identifier and system version
// once and keep the answer for the life of the process (thread-safe); the
// pure forms take both as arguments.
#ifndef AUDIO_DEVICE_IOS_AUDIO_DEVICE_MODEL_H_
#define AUDIO_DEVICE_IOS_AUDIO_DEVICE_MODEL_H_

#include <string>

namespace mavel {
namespace audio {

// Older iPhones (before "iPhone9,0"), iPads (before "iPad6,0"), every iPod
// and watch, in numeric string order.
bool IsLowPerformanceModel(const std::string& identifier);
// Models whose built-in echo cancellation misbehaves.
bool IsBadHardware3AModel(const std::string& identifier,
                          const std::string& system_version);
bool IsIpadModel(const std::string& identifier);

bool IsLowPerformanceDevice();
bool IsBadHardware3ADevice();
bool IsIpad();

// <0, 0, >0 as `a` sorts before, with or after `b`, runs of digits compared
// as numbers ("iPhone10,1" after "iPhone9,0", "14.5" after "10.0").
int NumericStringCompare(const std::string& a, const std::string& b);

// The names of the option bits set in `options`, joined by "|", the names
// of newer systems only from their version on (the session's system
// version unless given); the decimal number when no name matches.
std::string CategoryOptionToNSString(unsigned long options);
std::string CategoryOptionToNSString(unsigned long options,
                                     const std::string& system_version);
// The session category of index 0 (ambient) to 6 (multi-route); empty for
// any other index.
std::string CategoryIndexToNSString(int index);
// The platform session's current category is play-and-record.
bool IsAudioSessionCategoryPlayAndRecord();

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_AUDIO_DEVICE_MODEL_H_
