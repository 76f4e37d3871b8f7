// qv264CodecTrace: the trace of one encoder. The encoder's log context
// points here; a line passes when its level is at most the trace level and
// then goes, formatted, to the trace callback that the embedding
// application may replace (standard error by default). Owned by the
// encoder object; used on the encoder's calling thread only.
#ifndef CODEC_H264_ENCODER_COMMON_CODEC_TRACE_H_
#define CODEC_H264_ENCODER_COMMON_CODEC_TRACE_H_

#include <stdarg.h>

#include "codec/h264_encoder/common/qv264_log.h"

namespace Qv264Common {

// Receives one finished line (no newline) with its level.
using Qv264TraceCallback = void (*)(void* context, int level, const char* text);

// Writes the line and a newline to standard error.
void qv264StderrTrace(void* context, int level, const char* text);

class qv264CodecTrace {
 public:
  qv264CodecTrace();
  qv264CodecTrace(const qv264CodecTrace&) = delete;
  qv264CodecTrace& operator=(const qv264CodecTrace&) = delete;
  ~qv264CodecTrace();

  // The log callback of log_context(): `context` is the trace object.
  static void StaticCodecTrace(void* context,
                               int level,
                               const char* format,
                               va_list args);
  void CodecTrace(int level, const char* format, va_list args);

  void SetCodecInstance(const void* codec_instance);
  // A negative level leaves the previous one in force.
  void SetTraceLevel(int level);
  // Stored as given; null silences the trace.
  void SetTraceCallback(Qv264TraceCallback callback);
  void SetTraceCallbackContext(void* context);

  int trace_level() const { return trace_level_; }
  TagLogContext* log_context() { return &log_context_; }

 private:
  int trace_level_ = kQv264LogWarning;
  Qv264TraceCallback trace_callback_ = qv264StderrTrace;
  void* trace_callback_context_ = nullptr;
  TagLogContext log_context_;
};

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_CODEC_TRACE_H_
