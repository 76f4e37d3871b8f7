// vid-decode --codec h264|av1 [--framecrc] [--out FILE.yuv] < STREAM: the
// software decoder on a raw stream split into frames (H.264: a frame
// starts at a slice whose first_mb_in_slice is 0, with the units before
// it; AV1: at each temporal delimiter), one frame per call with pts = the
// frame's number. --framecrc prints a line per picture as ffmpeg's framecrc
// muxer does (Adler-32 of the I420 planes packed without stride); --out
// writes the pictures packed. Last line: "frames_in=N pictures=M errors=E".
#include <inttypes.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/kora-probe/video/video_commands.h"
#include "video/common/video_avc_parser.h"
#include "video/decoder/ffmpeg_video_decoder.h"

namespace kora_probe {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

bool IsSlice(const mavel::CopyOnWriteBuffer& unit) {
  const int type = unit.cdata()[0] & 31;
  return type == 1 || type == 5;
}

// first_mb_in_slice is the first ue(v) after the header: 0 is one bit 1.
bool StartsPicture(const mavel::CopyOnWriteBuffer& unit) {
  return unit.size() > 1 && (unit.cdata()[1] & 0x80);
}

std::vector<Bytes> SplitH264(const std::string& stream) {
  mavel::video::VideoAVCParser parser;
  // Encoders write three-byte start codes between the slices of a frame.
  parser.set_accepts_three_byte_start_code(true);
  const mavel::video::VideoParser::NalUnitList units = parser.DoParse(
      reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  std::vector<Bytes> frames;
  Bytes current;
  bool current_has_slice = false;
  Bytes pending;
  for (const auto& unit : units) {
    Bytes annexb(kStartCode, kStartCode + 4);
    annexb.insert(annexb.end(), unit->data.cdata(),
                  unit->data.cdata() + unit->data.size());
    if (!IsSlice(unit->data)) {
      pending.insert(pending.end(), annexb.begin(), annexb.end());
      continue;
    }
    if (StartsPicture(unit->data) && current_has_slice) {
      frames.push_back(std::move(current));
      current.clear();
    }
    current.insert(current.end(), pending.begin(), pending.end());
    pending.clear();
    current.insert(current.end(), annexb.begin(), annexb.end());
    current_has_slice = true;
  }
  current.insert(current.end(), pending.begin(), pending.end());
  if (!current.empty())
    frames.push_back(std::move(current));
  return frames;
}

// Temporal units of a low-overhead AV1 stream: each begins at a temporal
// delimiter OBU. An OBU without a size field, or with one past the end,
// runs to the end.
std::vector<Bytes> SplitAv1(const std::string& stream) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(stream.data());
  const size_t size = stream.size();
  std::vector<Bytes> frames;
  Bytes current;
  size_t at = 0;
  while (at < size) {
    const uint8_t header = data[at];
    const int type = (header >> 3) & 15;
    size_t end = size;
    size_t field = at + 1 + ((header & 4) ? 1 : 0);
    if ((header & 2) && field <= size) {
      uint64_t length = 0;
      int shift = 0;
      bool done = false;
      while (field < size && shift < 56) {
        const uint8_t b = data[field++];
        length |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80)) {
          done = true;
          break;
        }
      }
      if (done && length <= size - field)
        end = field + static_cast<size_t>(length);
    }
    if (type == 2 && !current.empty()) {
      frames.push_back(std::move(current));
      current.clear();
    }
    current.insert(current.end(), data + at, data + end);
    at = end;
  }
  if (!current.empty())
    frames.push_back(std::move(current));
  return frames;
}

// Adler-32 as ffmpeg's framecrc muxer computes it (starting from 0).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

Bytes PackI420(const mavel::video::YUVFrame& picture) {
  Bytes out;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (picture.width + 1) / 2 : picture.width;
    const int h = p ? (picture.height + 1) / 2 : picture.height;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row =
          picture.planes[p] + static_cast<ptrdiff_t>(y) * picture.strides[p];
      out.insert(out.end(), row, row + w);
    }
  }
  return out;
}

}  // namespace

int RunVidDecode(const std::vector<std::string>& args) {
  std::string codec;
  bool framecrc = false;
  std::string out_path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--codec" && i + 1 < args.size())
      codec = args[++i];
    else if (args[i] == "--framecrc")
      framecrc = true;
    else if (args[i] == "--out" && i + 1 < args.size())
      out_path = args[++i];
    else
      return UsageError("vid-decode");
  }
  if (codec != "h264" && codec != "av1")
    return UsageError("vid-decode");
  FILE* out = nullptr;
  if (!out_path.empty()) {
    out = fopen(out_path.c_str(), "wb");
    if (!out) {
      perror(out_path.c_str());
      return 1;
    }
  }
  const std::string stream = ReadStdin();
  const std::vector<Bytes> frames =
      codec == "h264" ? SplitH264(stream) : SplitAv1(stream);

  mavel::video::FFMpegVideoDecoder decoder;
  if (decoder.Initialize(codec == "h264" ? mavel::video::kVideoCodecH264
                                         : mavel::video::kVideoCodecAV1) != 0) {
    fprintf(stderr, "vid-decode: the decoder did not start\n");
    if (out)
      fclose(out);
    return 1;
  }
  int pictures = 0;
  int errors = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    mavel::video::VideoFrame frame;
    frame.data = mavel::CopyOnWriteBuffer(frames[i].data(), frames[i].size());
    frame.pts = static_cast<int64_t>(i);
    frame.dts = frame.pts;
    frame.codec = codec == "h264" ? mavel::video::kVideoCodecH264
                                  : mavel::video::kVideoCodecAV1;
    std::pair<std::unique_ptr<mavel::video::YUVFrame>, int> result =
        decoder.DecodeFrame(&frame);
    if (result.second < 0) {
      ++errors;
      continue;
    }
    if (!result.first)
      continue;
    ++pictures;
    const Bytes packed = PackI420(*result.first);
    if (framecrc) {
      const int64_t pts = result.first->timestamp_ms;
      printf("0, %10" PRId64 ", %10" PRId64 ", %8d, %8zu, 0x%08x\n", pts, pts,
             1, packed.size(), Adler32(0, packed.data(), packed.size()));
    }
    if (out)
      fwrite(packed.data(), 1, packed.size(), out);
  }
  if (out)
    fclose(out);
  printf("frames_in=%zu pictures=%d errors=%d\n", frames.size(), pictures,
         errors);
  return 0;
}

}  // namespace kora_probe
