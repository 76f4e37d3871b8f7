#include "codec/h264_encoder/common/qv264_log.h"

#include <string.h>

#include "codec/h264_encoder/common/qv264_utils.h"

namespace Qv264Common {

namespace {

const char* PrefixFor(int level) {
  switch (level) {
    case kQv264LogError:
      return "[QV264] this = 0x%p, Error:";
    case kQv264LogWarning:
      return "[QV264] this = 0x%p, Warning:";
    case kQv264LogInfo:
      return "[QV264] this = 0x%p, Info:";
    case kQv264LogDebug:
      return "[QV264] this = 0x%p, Debug:";
    default:
      return "[QV264] this = 0x%p, Detail:";
  }
}

}  // namespace

void Qv264Log(TagLogContext* log_context, int level, const char* format, ...) {
  if (!log_context || !log_context->pfLog || !format)
    return;
  char buffer[kQv264LogBufferSize];
  memset(buffer, 0, sizeof(buffer));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  Qv264Snprintf(buffer, sizeof(buffer), PrefixFor(level),
                log_context->pCodecInstance);
#pragma GCC diagnostic pop
  Qv264Strcat(buffer, sizeof(buffer), format);
  va_list args;
  va_start(args, format);
  log_context->pfLog(log_context->pLogCtx, level, buffer, args);
  va_end(args);
}

}  // namespace Qv264Common
