// json-read FILE: parses FILE with the reader's default options and prints
// "ok" and the compact JSON written back, or the first error.
#include <stdio.h>

#include <string>
#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    out->append(buffer, n);
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

}  // namespace

// Shared with json-write: reads and parses FILE, printing the error line on
// failure. Returns the exit code, 0 with *value filled on success.
int JsonProbeReadFile(const std::string& path,
                      mav_base::Optional<mav_base::Value>* value) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    fprintf(stderr, "kora-probe: cannot read %s\n", path.c_str());
    return 2;
  }
  mav_base::JSONReader::ValueWithError result =
      mav_base::JSONReader::ReadAndReturnValueWithError(text);
  if (!result.value) {
    // A number beyond the range of a double fails without a code or text.
    const std::string message =
        mav_base::JSONReader::ErrorCodeToString(result.error_code);
    printf("error %d %d:%d%s%s\n", result.error_code, result.error_line,
           result.error_column, message.empty() ? "" : " ", message.c_str());
    return 1;
  }
  *value = std::move(result.value);
  return 0;
}

// Prints the written text; a tree the writer could not write in full (a
// scalar at the deepest level the reader allows) is reported and fails.
int JsonProbePrint(const mav_base::Value& value,
                   int options,
                   const char* prefix) {
  std::string json;
  const bool complete =
      mav_base::JSONWriter::WriteWithOptions(value, options, &json);
  fputs(prefix, stdout);
  fwrite(json.data(), 1, json.size(), stdout);
  if (!(options & mav_base::JSONWriter::OPTIONS_PRETTY_PRINT))
    fputc('\n', stdout);
  if (!complete) {
    fprintf(stderr, "kora-probe: the value could not be written in full\n");
    return 1;
  }
  return 0;
}

int RunJsonRead(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("json-read");
  mav_base::Optional<mav_base::Value> value;
  const int rc = JsonProbeReadFile(args[0], &value);
  if (rc != 0)
    return rc;
  return JsonProbePrint(*value, 0, "ok\n");
}

}  // namespace kora_probe
