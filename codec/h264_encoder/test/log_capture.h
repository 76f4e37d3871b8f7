// A trace that keeps every line it passes, for the encoder's tests.
#ifndef CODEC_H264_ENCODER_TEST_LOG_CAPTURE_H_
#define CODEC_H264_ENCODER_TEST_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "codec/h264_encoder/common/codec_trace.h"

namespace Qv264Enc {

struct CapturedLine {
  int level;
  std::string text;
};

// The part of a line after its level prefix ("...this = 0x..., Info:").
inline std::string MessageOf(const std::string& text) {
  const size_t comma = text.find(", ");
  const size_t colon =
      comma == std::string::npos ? std::string::npos : text.find(':', comma);
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

class LogCapture {
 public:
  explicit LogCapture(int trace_level = Qv264Common::kQv264LogDetail) {
    trace_.SetTraceLevel(trace_level);
    trace_.SetTraceCallback(&LogCapture::OnLine);
    trace_.SetTraceCallbackContext(this);
  }

  Qv264Common::TagLogContext* log() { return trace_.log_context(); }
  Qv264Common::qv264CodecTrace* trace() { return &trace_; }
  const std::vector<CapturedLine>& lines() const { return lines_; }
  void Clear() { lines_.clear(); }

  // Whether a line of `level` carries exactly `message`.
  bool Has(int level, const std::string& message) const {
    for (const CapturedLine& line : lines_) {
      if (line.level == level && MessageOf(line.text) == message)
        return true;
    }
    return false;
  }
  // Whether any line's message contains `part`.
  bool HasPart(const std::string& part) const {
    for (const CapturedLine& line : lines_) {
      if (line.text.find(part) != std::string::npos)
        return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string all;
    for (const CapturedLine& line : lines_)
      all += std::to_string(line.level) + " " + line.text + "\n";
    return all;
  }

  // A trace callback over a LogCapture passed as the context.
  static void OnLine(void* context, int level, const char* text) {
    static_cast<LogCapture*>(context)->lines_.push_back({level, text});
  }

 private:
  Qv264Common::qv264CodecTrace trace_;
  std::vector<CapturedLine> lines_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_TEST_LOG_CAPTURE_H_
