// Helpers the recording tests share: a temporary folder removed at the end,
// whole-file reads, PCM and H.264 frames.
#ifndef SDK_COMMON_LOCAL_RECORDING_TEST_RECORDING_TEST_UTIL_H_
#define SDK_COMMON_LOCAL_RECORDING_TEST_RECORDING_TEST_UTIL_H_

#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "mavel_base/core/audio_frame.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace recording {
namespace test {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/local_recording_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempFolder() {
    if (!path_.empty())
      mav_base::DeleteFileRecursively(mav_base::FilePath(path_));
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string ReadAll(const std::string& path) {
  std::string contents;
  mav_base::ReadFileToString(mav_base::FilePath(path), &contents);
  return contents;
}

inline void WriteAll(const std::string& path, const std::string& contents) {
  mav_base::WriteFile(mav_base::FilePath(path), contents.data(),
                      static_cast<int>(contents.size()));
}

// `ms` of 16-bit PCM at `rate` with `channels`, every sample `value`.
inline std::unique_ptr<audio::AudioFrame> PcmFrame(int rate,
                                                   int channels,
                                                   int ms,
                                                   uint32_t timestamp,
                                                   int16_t value = 1000) {
  auto frame = std::make_unique<audio::AudioFrame>();
  const size_t samples = static_cast<size_t>(rate / 1000 * ms * channels);
  std::vector<int16_t> pcm(samples, value);
  frame->SetData(reinterpret_cast<const uint8_t*>(pcm.data()), samples * 2);
  frame->SetSampleRate(rate);
  frame->SetChannels(channels);
  frame->SetTimestampInMs(timestamp);
  return frame;
}

// A 320x240 baseline SPS and its PPS, and a key frame carrying both in
// band before a slice of filler bytes (the muxers never decode it).
inline const std::vector<uint8_t>& TestSps() {
  static const std::vector<uint8_t> sps = {
      0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
      0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0xa4, 0x80};
  return sps;
}
inline const std::vector<uint8_t>& TestPps() {
  static const std::vector<uint8_t> pps = {0x68, 0xcb, 0x83, 0xcb, 0x20};
  return pps;
}

inline std::unique_ptr<video::VideoFrame> H264Frame(int64_t pts,
                                                    bool key,
                                                    uint32_t width = 320,
                                                    uint32_t height = 240) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const std::vector<uint8_t>& nal) {
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    bytes.insert(bytes.end(), nal.begin(), nal.end());
  };
  if (key) {
    put(TestSps());
    put(TestPps());
  }
  std::vector<uint8_t> slice(200, 0x5a);
  slice[0] = key ? 0x65 : 0x41;
  put(slice);
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = CopyOnWriteBuffer(bytes.data(), bytes.size());
  frame->pts = pts;
  frame->dts = pts;
  frame->frame_type = key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  frame->width = width;
  frame->height = height;
  return frame;
}

}  // namespace test
}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_TEST_RECORDING_TEST_UTIL_H_
