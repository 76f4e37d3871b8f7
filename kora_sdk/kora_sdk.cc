#include "kora_sdk/kora_sdk.h"

#include <string>

#include "mavel_base/core/mav_base.h"

const char* koraGetSDKVersion(void) {
  // Made once and kept for the life of the process, so the text outlives
  // every caller.
  static const std::string* const version =
      new std::string(mavel::GetSDKVersion());
  return version->c_str();
}

int koraGetSDKIntVersion(void) {
  return mavel::GetSDKIntVersion();
}
