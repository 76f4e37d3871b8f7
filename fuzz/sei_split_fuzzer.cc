// SEI splitting of received frames and the SEI codec on arbitrary bytes.
// The first byte picks the codec (bit 0: H.265) and one more accepted
// payload type (the byte itself, beside 243); the rest is the frame's
// payload. Every SEI frame split out carries a message no longer than the
// payload, and the frame itself comes last, unchanged. The codec's reader
// takes the same bytes as one unit, and a message written and read back is
// the message.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "base/logging.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/channel/remote_video_channel.h"
#include "video/common/sei_codec.h"
#include "video/common/video_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  static const bool quiet = [] {
    mav_logging::SetMinLogLevel(mav_logging::LOG_FATAL);
    return true;
  }();
  (void)quiet;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const bool hevc = mode & 1;

  mavel::video::VideoFrame frame;
  // An exact copy: a read past it is a heap overflow under ASan.
  frame.data = mavel::CopyOnWriteBuffer(data, size);
  frame.codec = hevc ? mavel::video::kVideoCodecH265
                     : mavel::video::kVideoCodecH264;
  const std::set<uint8_t> accepted = {243, mode};
  std::vector<uint8_t> unsupported;
  std::vector<std::unique_ptr<mavel::video::VideoFrame>> frames =
      vexa::RemoteVideoChannel::SplitSeiUnits(frame, accepted, &unsupported);
  CHECK(!frames.empty());
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    CHECK_EQ(frames[i]->frame_type, mavel::video::kVideoFrameTypeSEI);
    CHECK_LE(frames[i]->data.size(), size);
    CHECK(accepted.count(static_cast<uint8_t>(frames[i]->sei_payload_type)));
  }
  for (uint8_t type : unsupported)
    CHECK(!accepted.count(type));
  const mavel::video::VideoFrame& last = *frames.back();
  CHECK_EQ(last.data.size(), size);
  CHECK(size == 0 || std::memcmp(last.data.cdata(), data, size) == 0);

  const mavel::CopyOnWriteBuffer message =
      mavel::video::SeiCodec::Decode(data, size, hevc);
  CHECK_LE(message.size(), size);

  const mavel::CopyOnWriteBuffer payload(data, size);
  const mavel::CopyOnWriteBuffer unit = mavel::video::SeiCodec::Encode(
      payload, mode, frame.codec, false);
  const mavel::CopyOnWriteBuffer back =
      mavel::video::SeiCodec::Decode(unit, hevc);
  CHECK_EQ(back.size(), size);
  CHECK(size == 0 || std::memcmp(back.cdata(), data, size) == 0);
  return 0;
}
