// LiveVideoParser: what the live video tag parsers share. Keeps the
// stream's parameter sets, assembles Annex-B frames from NAL units
// (parameter sets first on key frames), extracts the SEI payloads the
// player asked for and decrypts the parts the stream's mode encrypts.
//
// Owned by its tag parser's owner; used on that owner's sequence.
#ifndef SDK_LIVE_COMMON_DEMUXER_LIVE_VIDEO_PARSER_H_
#define SDK_LIVE_COMMON_DEMUXER_LIVE_VIDEO_PARSER_H_

#include <stdint.h>

#include <list>
#include <memory>
#include <set>
#include <vector>

#include "base/optional.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/live/common/demuxer/flv_aes_codec.h"
#include "sdk/live/common/live_defines.h"
#include "video/common/video_frame.h"
#include "video/common/video_parser.h"

namespace mavel {
namespace live {

class LiveVideoParser : public Loggable {
 public:
  enum Type : int32_t {
    kAVC = 0,
    kHEVC = 1,
  };
  // CodecID values of the FLV video tag header.
  static constexpr uint8_t kCodecIdAVC = 7;
  static constexpr uint8_t kCodecIdHEVC = 12;

  using FrameList = std::list<std::unique_ptr<video::VideoFrame>>;

  LiveVideoParser();
  ~LiveVideoParser() override;

  void EnableSEIMessage(bool enable, int payload_type);
  void SetAESCodecParams(const AESCodecParams& params);
  // Forgets the codec, the NAL parser and the parameter sets; the SEI set
  // and the decryptor stay.
  virtual void Reset();

  // The picture frame, then the SEI frames.
  FrameList GetFrameList(video::VideoParser::NalUnitList& units,
                         bool key_frame,
                         uint32_t pts,
                         uint32_t dts);

  mav_base::Optional<CopyOnWriteBuffer> ParseSEI(const CopyOnWriteBuffer& nal,
                                                 Type codec,
                                                 int* payload_type) const;

  const std::vector<CopyOnWriteBuffer>& vps() const { return vps_; }
  const std::vector<CopyOnWriteBuffer>& sps() const { return sps_; }
  const std::vector<CopyOnWriteBuffer>& pps() const { return pps_; }
  uint8_t nalu_length_size() const { return nalu_length_size_; }
  uint8_t codec_id() const { return codec_id_; }

 protected:
  static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
  // Room after a frame's bytes that a decoder may read into.
  static constexpr size_t kPadding = 32;

  Type codec() const { return codec_id_ == kCodecIdAVC ? kAVC : kHEVC; }
  size_t NalHeaderSize() const { return codec_id_ == kCodecIdAVC ? 1 : 2; }

  void UpdateSPSPPSVPS(video::VideoParser::NalUnitList& units);
  void DecodeAndPackSEIFrame(video::VideoParser::NalUnitList& units,
                             uint32_t pts,
                             uint32_t dts,
                             FrameList* frames);
  // Adds an SEI frame for `nal` when it carries a payload asked for.
  void PackSEIFrame(const CopyOnWriteBuffer& nal,
                    uint32_t pts,
                    uint32_t dts,
                    FrameList* frames) const;
  // A frame of `bytes` (Annex-B) with the stream's codec.
  std::unique_ptr<video::VideoFrame> MakeFrame(CopyOnWriteBuffer bytes,
                                               bool key_frame,
                                               uint32_t pts,
                                               uint32_t dts) const;
  std::unique_ptr<video::VideoFrame> PackVideoFrame(
      video::VideoParser::NalUnitList& units,
      bool key_frame,
      uint32_t pts,
      uint32_t dts);
  // Decrypts `unit` after its NAL header in place.
  void DecryptAfterHeader(CopyOnWriteBuffer* unit);

  std::unique_ptr<FLVAESCodec> decryptor_;
  uint8_t nalu_length_size_ = 0;
  std::set<int> sei_payload_types_;
  uint8_t codec_id_ = kCodecIdAVC;
  std::unique_ptr<video::VideoParser> nal_parser_;
  std::vector<CopyOnWriteBuffer> vps_;
  std::vector<CopyOnWriteBuffer> sps_;
  std::vector<CopyOnWriteBuffer> pps_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_LIVE_VIDEO_PARSER_H_
