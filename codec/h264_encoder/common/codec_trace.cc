#include "codec/h264_encoder/common/codec_trace.h"

#include <stdio.h>
#include <string.h>

#include "codec/h264_encoder/common/qv264_utils.h"

namespace Qv264Common {

void qv264StderrTrace(void* context, int level, const char* text) {
  fprintf(stderr, "%s\n", text);
}

qv264CodecTrace::qv264CodecTrace() {
  log_context_.pfLog = &qv264CodecTrace::StaticCodecTrace;
  log_context_.pLogCtx = this;
}

qv264CodecTrace::~qv264CodecTrace() = default;

void qv264CodecTrace::StaticCodecTrace(void* context,
                                       int level,
                                       const char* format,
                                       va_list args) {
  if (context)
    static_cast<qv264CodecTrace*>(context)->CodecTrace(level, format, args);
}

void qv264CodecTrace::CodecTrace(int level, const char* format, va_list args) {
  if (level > trace_level_)
    return;
  char text[kQv264LogBufferSize];
  memset(text, 0, sizeof(text));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  Qv264Vsnprintf(text, sizeof(text), format, args);
#pragma GCC diagnostic pop
  if (trace_callback_)
    trace_callback_(trace_callback_context_, level, text);
}

void qv264CodecTrace::SetCodecInstance(const void* codec_instance) {
  log_context_.pCodecInstance = codec_instance;
}

void qv264CodecTrace::SetTraceLevel(int level) {
  if (level >= 0)
    trace_level_ = level;
}

void qv264CodecTrace::SetTraceCallback(Qv264TraceCallback callback) {
  trace_callback_ = callback;
}

void qv264CodecTrace::SetTraceCallbackContext(void* context) {
  trace_callback_context_ = context;
}

}  // namespace Qv264Common
