// The encoder's leveled log: every part of the encoder reports through
// Qv264Log with the log context of its encoder, which prefixes the line with
// the level and the encoder's address and hands it to the context's
// callback (normally the encoder's trace object, codec_trace.h). Plain data,
// copied into each encoder context; used on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_COMMON_QV264_LOG_H_
#define CODEC_H264_ENCODER_COMMON_QV264_LOG_H_

#include <stdarg.h>

namespace Qv264Common {

// Levels of a log line; a line passes a trace level when its level is
// less than or equal to it.
enum Qv264LogLevel {
  kQv264LogError = 1,
  kQv264LogWarning = 2,
  kQv264LogInfo = 4,
  kQv264LogDebug = 8,
  kQv264LogDetail = 16,
};

// Room for one formatted line with its terminating zero.
constexpr int kQv264LogBufferSize = 1024;

using Qv264LogCallback = void (*)(void* context,
                                  int level,
                                  const char* format,
                                  va_list args);

struct TagLogContext {
  Qv264LogCallback pfLog = nullptr;
  void* pLogCtx = nullptr;
  // Printed in every line as "this = 0x%p".
  const void* pCodecInstance = nullptr;
};

void Qv264Log(TagLogContext* log_context, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QV264_LOG_H_
