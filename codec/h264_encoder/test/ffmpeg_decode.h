// The encoder tests' one oracle: ffmpeg's strict decode of a stream,
// compared with the encoder's reconstruction dump.
#ifndef CODEC_H264_ENCODER_TEST_FFMPEG_DECODE_H_
#define CODEC_H264_ENCODER_TEST_FFMPEG_DECODE_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace testing_decode {

inline bool HaveFfmpeg() {
  return access("/usr/bin/ffmpeg", X_OK) == 0;
}

// The whole file, empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(in);
  }
  return bytes;
}

// Whether ffmpeg decodes `stream` with -xerror, saying nothing (a
// reference overrun is only reported), to exactly `dumped` (I420). The
// decode and ffmpeg's messages are written beside the stream and removed.
inline ::testing::AssertionResult DecodesToDump(
    const std::string& stream,
    const std::vector<uint8_t>& dumped) {
  const std::string decoded = stream + ".dec.yuv";
  const std::string said = stream + ".ffmpeg.txt";
  const std::string cmd = "/usr/bin/ffmpeg -nostdin -v error -xerror -y -i '" +
                          stream + "' -f rawvideo -pix_fmt yuv420p '" +
                          decoded + "' 2>'" + said + "'";
  const int status = system(cmd.c_str());
  const std::vector<uint8_t> text = ReadFileBytes(said);
  const std::vector<uint8_t> ffmpeg = ReadFileBytes(decoded);
  unlink(decoded.c_str());
  unlink(said.c_str());
  const std::string message(text.begin(), text.end());
  if (status != 0)
    return ::testing::AssertionFailure() << "ffmpeg failed: " << message;
  if (!message.empty())
    return ::testing::AssertionFailure() << "ffmpeg said: " << message;
  if (dumped.empty())
    return ::testing::AssertionFailure() << "no dump to compare";
  if (ffmpeg.size() != dumped.size()) {
    return ::testing::AssertionFailure()
           << "decoded " << ffmpeg.size() << " bytes, dumped " << dumped.size();
  }
  for (size_t i = 0; i < ffmpeg.size(); ++i) {
    if (ffmpeg[i] != dumped[i]) {
      return ::testing::AssertionFailure()
             << "decode differs from the dump at byte " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_decode
}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_TEST_FFMPEG_DECODE_H_
