/*
 * Gives MPEG-4 writers a base whose stream calls do nothing and return 0, and a factory that hands
 * out an Mp4StreamWriter as a MediaStreamWriter. The static helpers rewrite a frame's start codes
 * as length prefixes and keep no state between calls.
 */
#include "sdk/common/local_recording/mp4_stream_writer_base.h"

#include <utility>
#include <vector>

#include "sdk/common/local_recording/mp4_stream_writer.h"
#include "video/common/annex_b.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"

namespace mavel {
namespace recording {

scoped_refptr<MediaStreamWriter> Mp4StreamWriterBase::Create() {
  return mav_base::MakeRefCounted<Mp4StreamWriter>();
}

Mp4StreamWriterBase::Mp4StreamWriterBase() = default;

Mp4StreamWriterBase::~Mp4StreamWriterBase() = default;

int32_t Mp4StreamWriterBase::Start(const std::string& path) {
  return 0;
}

int64_t Mp4StreamWriterBase::Stop() {
  return 0;
}

int32_t Mp4StreamWriterBase::WriteVideoPacket(
    std::unique_ptr<video::VideoFrame> frame) {
  return 0;
}

int32_t Mp4StreamWriterBase::WriteAudioPacket(
    std::unique_ptr<audio::AudioFrame> frame) {
  return 0;
}

bool Mp4StreamWriterBase::HasStartCodePrefix(const uint8_t* data, size_t size) {
  size_t payload = 0;
  return video::BeginsWithAnnexBStartCode(data, size, true, &payload);
}

void Mp4StreamWriterBase::AVCCFrameFromAnnexBFrame(video::VideoFrame* frame) {
  if (!frame)
    return;
  const uint8_t* data = frame->data.cdata();
  const size_t size = frame->data.size();
  if (!HasStartCodePrefix(data, size))
    return;
  // `data` points into the frame's own buffer, so the converted copy is built in full before
  // frame->data is replaced. For example, 00 00 01 65 88 becomes 00 00 00 02 65 88, one byte
  // longer.
  const std::vector<uint8_t> prefixed = ZyCCodecUtils::lengthPrefixedFromNalus(
      ZyCCodecUtils::annexBNalusFrom(data, size));
  frame->data = CopyOnWriteBuffer(prefixed.data(), prefixed.size());
}

}  // namespace recording
}  // namespace mavel
