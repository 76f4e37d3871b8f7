// DumpConfigParser: reads the debug-dump configuration, the text recovered
// from the signed "DEBUG" file, into the limits and the dump points it
// enables. Also opens such a file the way the dump writer does, for the
// writer and for tools. No state; any thread.
#ifndef MAVEL_BASE_DUMP_DUMP_CONFIG_PARSER_H_
#define MAVEL_BASE_DUMP_DUMP_CONFIG_PARSER_H_

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/time/time.h"

namespace mavel {

class DumpConfigParser {
 public:
  struct ConfigInfo {
    int32_t valid_time_s = 3600;
    int32_t clean_time_s = 3600;
    int32_t max_storage_kb = 204800;
    int32_t max_single_file_size_kb = 10240;
    std::set<std::string> points;
  };

  // Largest "DEBUG" file that is opened.
  static constexpr int64_t kMaxConfigFileSize = 1048576;
  // The window around "timestamp", and the cap of the two time limits.
  static constexpr int64_t kMaxTimeS = 86400;
  static constexpr int32_t kMaxSizeKb = 1048576;

  // Every name a configuration may enable, and the default groups.
  static const std::vector<std::string>& AllPoints();
  static const std::vector<std::string>& LocalAudioDefaults();
  static const std::vector<std::string>& RemoteAudioDefaults();

  // Fills `info` from `text` against the wall clock `now`; false, with the
  // error line in `*error` when given, when the text enables nothing
  // because it is empty, not JSON, lacks "timestamp" or has expired.
  static bool ParseDumpConfig(const std::string& text,
                              mav_base::Time now,
                              ConfigInfo* info,
                              std::string* error = nullptr);

  // The configuration text of the file at `path`, opened with the public
  // key `key_text` (PEM, or its Base64 body). Empty when the file cannot
  // be read, is larger than kMaxConfigFileSize or does not open; `*error`
  // then holds the error line (left alone for an unreadable size, which
  // the parser reports as empty content).
  static std::string ReadConfigFile(const mav_base::FilePath& path,
                                    const std::string& key_text,
                                    std::string* error);
};

}  // namespace mavel

#endif  // MAVEL_BASE_DUMP_DUMP_CONFIG_PARSER_H_
