#include "tools/kora-probe/codec/h264enc_probe_util.h"

#include <stdio.h>

#include "codec/h264_encoder/param_debug_string.h"

namespace kora_probe {

namespace {

template <typename Record>
bool Apply(const std::vector<std::string>& args, size_t first, Record* record) {
  for (size_t i = first; i < args.size(); ++i) {
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0 ||
        !Qv264Enc::SetFieldFromString(record, args[i].substr(0, eq),
                                      args[i].substr(eq + 1))) {
      fprintf(stderr, "kora-probe: bad field '%s'\n", args[i].c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool ApplyEncParamArgs(const std::vector<std::string>& args,
                       size_t first,
                       Qv264Enc::TagEncParamExt* ext) {
  return Apply(args, first, ext);
}

bool ApplyEncParamArgs(const std::vector<std::string>& args,
                       size_t first,
                       Qv264Enc::TagEncParamBase* base) {
  return Apply(args, first, base);
}

void PrintLogLine(void* context, int level, const char* text) {
  std::string escaped;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      escaped += "\\n";
    else
      escaped += *p;
  }
  printf("log level=%d text=%s\n", level, escaped.c_str());
  fflush(stdout);
}

}  // namespace kora_probe
