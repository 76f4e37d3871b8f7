// Test helpers of the signal messages: split a frame, print a message the
// way protobuf's raw decoder does, and make body bytes from the oracle's
// generated classes.
#ifndef VEXA_SIGNAL_TEST_SIG_TEST_UTIL_H_
#define VEXA_SIGNAL_TEST_SIG_TEST_UTIL_H_

#include <stdint.h>

#include <string>

#include "google/protobuf/text_format.h"
#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace vexa {
namespace testing_util {

struct Frame {
  std::string head;
  std::string body;
};

// Checks the frame's start and end bytes and lengths.
inline Frame SplitFrame(const mavel::Buffer& frame) {
  Frame out;
  const uint8_t* p = frame.data();
  const size_t size = frame.size();
  EXPECT_GE(size, 10u);
  if (size < 10)
    return out;
  EXPECT_EQ(p[0], 0x7B);
  EXPECT_EQ(p[size - 1], 0x7D);
  const uint32_t head = (uint32_t{p[1]} << 24) | (uint32_t{p[2]} << 16) |
                        (uint32_t{p[3]} << 8) | p[4];
  const uint32_t body = (uint32_t{p[5]} << 24) | (uint32_t{p[6]} << 16) |
                        (uint32_t{p[7]} << 8) | p[8];
  EXPECT_EQ(size_t{head} + body + 10, size);
  if (size_t{head} + body + 10 != size)
    return out;
  out.head.assign(reinterpret_cast<const char*>(p + 9), head);
  out.body.assign(reinterpret_cast<const char*>(p + 9 + head), body);
  return out;
}

// One line in the manner of `protoc --decode_raw`: every value in wire
// order, nested messages where the bytes parse as one.
inline std::string DecodeRaw(const std::string& bytes) {
  google::protobuf::UnknownFieldSet fields;
  if (!fields.ParseFromString(bytes))
    return "<undecodable>";
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  std::string text;
  printer.PrintUnknownFieldsToString(fields, &text);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// Request times (13-digit ms since 1970) as T.
inline std::string WithoutRequestTimes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      ++end;
    if (end == i) {
      out += text[i++];
      continue;
    }
    const bool word = (i == 0 || text[i - 1] == ' ') &&
                      (end == text.size() || text[end] == ' ');
    out += word && end - i == 13 ? "T" : text.substr(i, end - i);
    i = end;
  }
  return out;
}

template <typename Message>
mavel::CopyOnWriteBuffer Encode(const Message& message) {
  return mavel::CopyOnWriteBuffer(message.SerializeAsString());
}

}  // namespace testing_util
}  // namespace vexa

#endif  // VEXA_SIGNAL_TEST_SIG_TEST_UTIL_H_
