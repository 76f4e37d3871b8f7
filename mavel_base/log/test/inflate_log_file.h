// Test helper: the text of an engine log file as the log service reads it.
// A "C" file is inflated as raw DEFLATE from its start; at the end of a
// stream a fresh inflater starts at the next byte; input that ends without a
// final block gives what was inflated so far.
#ifndef MAVEL_BASE_LOG_TEST_INFLATE_LOG_FILE_H_
#define MAVEL_BASE_LOG_TEST_INFLATE_LOG_FILE_H_

#include <zlib.h>

#include <string>

namespace mavel {
namespace test {

struct InflatedLog {
  std::string text;
  // Streams that ended with a final block.
  int finished_streams = 0;
  // False when the inflater refused the bytes.
  bool ok = true;
};

inline InflatedLog InflateLogBytes(const std::string& bytes) {
  InflatedLog result;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) {
    result.ok = false;
    return result;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  unsigned char out[16384];
  while (stream.avail_in > 0) {
    stream.next_out = out;
    stream.avail_out = sizeof(out);
    const int ret = inflate(&stream, Z_NO_FLUSH);
    result.text.append(reinterpret_cast<char*>(out),
                       sizeof(out) - stream.avail_out);
    if (ret == Z_STREAM_END) {
      ++result.finished_streams;
      inflateReset(&stream);
      continue;
    }
    if (ret == Z_BUF_ERROR && stream.avail_out != 0)
      break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      result.ok = false;
      break;
    }
  }
  inflateEnd(&stream);
  return result;
}

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_LOG_TEST_INFLATE_LOG_FILE_H_
