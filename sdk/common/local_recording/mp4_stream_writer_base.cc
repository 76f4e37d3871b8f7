#include "sdk/common/local_recording/mp4_stream_writer_base.h"

#include <utility>
#include <vector>

#include "sdk/common/local_recording/mp4_stream_writer.h"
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
  if (!data || size < 3)
    return false;
  if (data[0] == 0 && data[1] == 0 && data[2] == 1)
    return true;
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 &&
         data[3] == 1;
}

void Mp4StreamWriterBase::AVCCFrameFromAnnexBFrame(video::VideoFrame* frame) {
  if (!frame)
    return;
  const uint8_t* data = frame->data.cdata();
  const size_t size = frame->data.size();
  if (!HasStartCodePrefix(data, size))
    return;
  const std::vector<uint8_t> prefixed = ZyCCodecUtils::lengthPrefixedFromNalus(
      ZyCCodecUtils::annexBNalusFrom(data, size));
  frame->data = CopyOnWriteBuffer(prefixed.data(), prefixed.size());
}

}  // namespace recording
}  // namespace mavel
