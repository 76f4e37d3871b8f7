#include <stdio.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/time/time.h"
#include "mavel_base/dump/dump_config_parser.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

// kora-probe dump-config --key PUB.pem FILE: opens and reads a "DEBUG"
// file as the dump writer does and prints its limits and points, or the
// first error line. Exit 0 when the file enables dumping, 1 when it does
// not, 2 for bad arguments.
int RunDumpConfig(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "--key")
    return UsageError("dump-config");
  std::string key;
  if (!mav_base::ReadFileToString(mav_base::FilePath(args[1]), &key)) {
    fprintf(stderr, "kora-probe dump-config: cannot read %s\n",
            args[1].c_str());
    return 2;
  }
  std::string error;
  const std::string text = mavel::DumpConfigParser::ReadConfigFile(
      mav_base::FilePath(args[2]), key, &error);
  mavel::DumpConfigParser::ConfigInfo info;
  if (error.empty() &&
      !mavel::DumpConfigParser::ParseDumpConfig(text, mav_base::Time::Now(),
                                                &info, &error) &&
      error.empty()) {
    error = "empty content.";
  }
  if (!error.empty()) {
    printf("error=%s\n", error.c_str());
    return 1;
  }
  std::string points;
  for (const std::string& point : info.points)
    points += (points.empty() ? "" : ",") + point;
  printf(
      "valid_time_s=%d clean_time_s=%d max_storage_kb=%d "
      "max_single_file_size_kb=%d points=%s\n",
      info.valid_time_s, info.clean_time_s, info.max_storage_kb,
      info.max_single_file_size_kb, points.c_str());
  return info.points.empty() ? 1 : 0;
}

}  // namespace kora_probe
