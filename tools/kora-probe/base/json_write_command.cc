// json-write --pretty FILE: reads FILE like json-read and writes it back
// pretty-printed (compact without --pretty).
#include <stdio.h>

#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

// In json_read_command.cc.
int JsonProbeReadFile(const std::string& path,
                      mav_base::Optional<mav_base::Value>* value);
int JsonProbePrint(const mav_base::Value& value,
                   int options,
                   const char* prefix);

int RunJsonWrite(const std::vector<std::string>& args) {
  bool pretty = false;
  std::string path;
  for (const std::string& arg : args) {
    if (arg == "--pretty") {
      pretty = true;
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      return UsageError("json-write");
    }
  }
  if (path.empty())
    return UsageError("json-write");
  mav_base::Optional<mav_base::Value> value;
  const int rc = JsonProbeReadFile(path, &value);
  if (rc != 0)
    return rc;
  return JsonProbePrint(
      *value, pretty ? mav_base::JSONWriter::OPTIONS_PRETTY_PRINT : 0, "");
}

}  // namespace kora_probe
