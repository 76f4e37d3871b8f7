/*
 * Judges the running device model and turns session option bits and category indexes into text.
 * Pure functions decide from a given identifier or version; the argument-free model checks feed
 * them the platform's values and keep the answer in a function-local static. The model thresholds
 * and the version limits of the option names rest on the same digit-aware string comparison. The
 * check for play-and-record is not cached, since it asks the session anew on each call.
 */
#include "audio/device/ios/audio_device_model.h"

#include <ctype.h>

#include "mavel_base/system/system_info.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The cast keeps a negative char out of isdigit, whose behaviour is undefined for such values.
bool IsDigit(char c) {
  return isdigit(static_cast<unsigned char>(c)) != 0;
}

struct OptionName {
  unsigned long value;
  const char* name;
  const char* since;  // first system version that knows it; null = always
};

// Enumeration order of the names (not sorted by value).
constexpr OptionName kOptionNames[] = {
    {zy_shim::AVAudioSessionCategoryOptionMixWithOthers, "MixWithOthers",
     nullptr},
    {zy_shim::AVAudioSessionCategoryOptionDuckOthers, "DuckOthers", nullptr},
    {zy_shim::AVAudioSessionCategoryOptionAllowBluetooth, "AllowBluetooth",
     nullptr},
    {zy_shim::AVAudioSessionCategoryOptionDefaultToSpeaker, "DefaultToSpeaker",
     nullptr},
    {zy_shim::AVAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers,
     "InterruptSpokenAudioAndMixWithOthers", nullptr},
    {zy_shim::AVAudioSessionCategoryOptionAllowBluetoothA2DP,
     "AllowBluetoothA2DP", "10.0"},
    {zy_shim::AVAudioSessionCategoryOptionAllowAirPlay, "AllowAirPlay", "10.0"},
    {zy_shim::AVAudioSessionCategoryOptionOverrideMutedMicrophoneInterruption,
     "OverrideMutedMicrophoneInterruption", "14.5"},
};

}  // namespace

// Digit runs are compared by length and then digit by digit, without conversion, so a long run
// cannot overflow. For "iPhone10,1" against "iPhone9,0" the runs are 10 and 9; their lengths 2 and
// 1 decide, and the result is 1.
int NumericStringCompare(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the two runs as numbers: skip leading zeros, then the
      // longer run is larger, else the first differing digit decides.
      while (i < a.size() && a[i] == '0')
        ++i;
      while (j < b.size() && b[j] == '0')
        ++j;
      size_t ei = i;
      size_t ej = j;
      while (ei < a.size() && IsDigit(a[ei]))
        ++ei;
      while (ej < b.size() && IsDigit(b[ej]))
        ++ej;
      if (ei - i != ej - j)
        return ei - i < ej - j ? -1 : 1;
      for (; i < ei; ++i, ++j) {
        if (a[i] != b[j])
          return a[i] < b[j] ? -1 : 1;
      }
      // The runs were equal in value, so 01 and 1 count as the same and different texts can
      // compare as 0. A run of zeros alone is empty by now, but skipping the zeros has already
      // moved both indexes, so the loop still advances.
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j])
                 ? -1
                 : 1;
    ++i;
    ++j;
  }
  // With everything before equal, the text with characters left sorts later: "14.5.1" comes after
  // "14.5".
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

// "iPhone8,4" is low because 8 is below 9, while "iPhone9,1" is not. An identifier with none of
// these prefixes is not low.
bool IsLowPerformanceModel(const std::string& identifier) {
  if (StartsWith(identifier, "iPhone"))
    return NumericStringCompare(identifier, "iPhone9,0") < 0;
  if (StartsWith(identifier, "iPad"))
    return NumericStringCompare(identifier, "iPad6,0") < 0;
  return StartsWith(identifier, "iPod") || StartsWith(identifier, "Watch");
}

// The version must match exactly, so "13.3.1" does not count; the two iPad models count on every
// version.
bool IsBadHardware3AModel(const std::string& identifier,
                          const std::string& system_version) {
  if ((identifier == "iPhone12,1" || identifier == "iPhone12,5") &&
      system_version == "13.3") {
    return true;
  }
  return identifier == "iPad7,1" || identifier == "iPad7,2";
}

bool IsIpadModel(const std::string& identifier) {
  return identifier.find("iPad") != std::string::npos;
}

bool IsLowPerformanceDevice() {
  static const bool low =
      IsLowPerformanceModel(SystemInfo::GetPlatformIdentifier());
  return low;
}

bool IsBadHardware3ADevice() {
  static const bool bad = IsBadHardware3AModel(
      SystemInfo::GetPlatformIdentifier(), SystemInfo::GetSystemOSVersion());
  return bad;
}

bool IsIpad() {
  static const bool ipad = IsIpadModel(SystemInfo::GetPlatformIdentifier());
  return ipad;
}

std::string CategoryOptionToNSString(unsigned long options) {
  return CategoryOptionToNSString(options,
                                  zy_shim::AVAudioSessionSystemVersion());
}

std::string CategoryOptionToNSString(unsigned long options,
                                     const std::string& system_version) {
  std::string text;
  for (const OptionName& option : kOptionNames) {
    if (option.since &&
        NumericStringCompare(system_version, option.since) < 0) {
      continue;
    }
    // All bits of the value must be set; a plain non-zero test would also accept part of a
    // multi-bit value.
    if ((options & option.value) == option.value) {
      text += "|";
      text += option.name;
    }
  }
  if (text.empty())
    return std::to_string(options);
  return text.substr(1);
}

std::string CategoryIndexToNSString(int index) {
  // The position in this array is the index callers pass, so the order must stay.
  static const char* const kCategories[] = {
      zy_shim::AVAudioSessionCategoryAmbient,
      zy_shim::AVAudioSessionCategorySoloAmbient,
      zy_shim::AVAudioSessionCategoryPlayback,
      zy_shim::AVAudioSessionCategoryRecord,
      zy_shim::AVAudioSessionCategoryPlayAndRecord,
      zy_shim::AVAudioSessionCategoryAudioProcessing,
      zy_shim::AVAudioSessionCategoryMultiRoute,
  };
  if (index < 0 || index >= static_cast<int>(std::size(kCategories)))
    return std::string();
  return kCategories[index];
}

bool IsAudioSessionCategoryPlayAndRecord() {
  return zy_shim::AVAudioSession::sharedInstance()->category() ==
         zy_shim::AVAudioSessionCategoryPlayAndRecord;
}

}  // namespace audio
}  // namespace mavel
