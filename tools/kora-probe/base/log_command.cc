#include <stdio.h>

#include <string>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

// I, W, E, F, a severity number, or V<n> for verbose level n.
bool ParseLevel(const std::string& text, int* severity) {
  static const char* const kLetters[] = {"I", "W", "E", "F"};
  for (int i = 0; i < 4; ++i) {
    if (text == kLetters[i]) {
      *severity = i;
      return true;
    }
  }
  if (text.size() > 1 && text[0] == 'V') {
    int verbose = 0;
    if (!mav_base::StringToInt(text.substr(1), &verbose) || verbose < 0)
      return false;
    *severity = -verbose;
    return true;
  }
  return mav_base::StringToInt(text, severity);
}

}  // namespace

int RunLog(const std::vector<std::string>& args) {
  int severity = 0;
  if (args.size() != 2 || !ParseLevel(args[0], &severity))
    return UsageError("log");
  // Let verbose lines through to the system log.
  if (severity < 0) {
    mav_logging::SetMinLogLevel(severity);
    mav_logging::SetMinConsoleLogLevel(severity);
  }
  mav_logging::LogMessage(__FILE__, __LINE__, __func__, severity).stream()
      << args[1];
  return 0;
}

}  // namespace kora_probe
