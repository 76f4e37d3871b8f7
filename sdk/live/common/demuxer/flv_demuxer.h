// FLVDemuxer: turns an FLV byte stream, handed over in pieces of any size,
// into audio packets, Annex-B video frames and metadata maps. The pieces
// collect in a ring (up to 10 MiB) until a whole unit (the file header, a
// tag header, a tag body with its PreviousTagSize) is there; a video body
// is parsed where it lies, its units copied once, into the frame; other
// units are copied out once and parsed. A refused unit (wrong signature, unknown tag
// type, PreviousTagSize other than DataSize + 11, a tag larger than the
// ring can hold) stops parsing there until Reset; DeliverBuffer then
// returns false and refusal() says why, so the owner can start over.
//
// Owned by the HTTP-FLV or local-file connection and used on its sequence
// only; client callbacks run inside DeliverBuffer, and a client may call
// Reset from one, which ends that delivery.
#ifndef SDK_LIVE_COMMON_DEMUXER_FLV_DEMUXER_H_
#define SDK_LIVE_COMMON_DEMUXER_FLV_DEMUXER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "sdk/live/common/demuxer/flv_audio_parser.h"
#include "sdk/live/common/demuxer/flv_video_parser.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/ring_buffer.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class FLVDemuxer : public Loggable {
 public:
  class Client {
   public:
    virtual void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
    virtual void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) = 0;
    virtual void OnMetaData(
        std::unique_ptr<std::map<std::string, std::string>> metadata) = 0;
    virtual ~Client() = default;
  };

  struct Stats {
    uint32_t gop = 0;  // Seconds.
    uint32_t video_bytes = 0;
    uint32_t video_bitrate = 0;  // Bits per second; 0 when unknown.
    uint32_t audio_bytes = 0;
    uint32_t audio_bitrate = 0;
  };

  // Parse states.
  enum ParseState : int {
    kExpectFileHeader = 0,
    kExpectTagHeader = 1,
    kExpectTagBody = 2,
  };

  static constexpr size_t kRingCapacity = 256000;
  static constexpr size_t kRingMaxCapacity = 10485760;

  explicit FLVDemuxer(Client* client);
  ~FLVDemuxer() override;

  // False once a unit has been refused: nothing more comes out of this
  // stream until Reset.
  bool DeliverBuffer(std::unique_ptr<CopyOnWriteBuffer> buffer);
  // Back to expecting a file header; the metadata switch, the SEI set and
  // the decryption parameters stay.
  void Reset();
  // Why the stream was refused; empty while it parses.
  const std::string& refusal() const { return refusal_; }
  void EnableSEIMessage(bool enable, int payload_type);
  void SetAESCodecParams(const AESCodecParams& params);
  void EnableMetaData(bool enable);
  // Zeroes the byte counters.
  Stats GetStats();

  int parse_state() const { return state_; }
  uint64_t audio_tag_count() const { return audio_tag_count_; }
  uint64_t video_tag_count() const { return video_tag_count_; }
  uint32_t gop() const { return gop_; }
  size_t buffered() const { return ring_.Size(); }
  size_t ring_capacity() const { return ring_.Capacity(); }
  const FLVAudioParser& audio_parser() const { return audio_parser_; }

 private:
  // The unit of `len` bytes at the front of the ring.
  bool DoParseUnit(size_t len);
  bool DoParseVideoTag();
  bool CheckPreviousTagSize(uint32_t previous);
  bool DoParse(uint8_t* data, size_t len);
  bool DoParseFLVHeader(const uint8_t* data, size_t len);
  bool DoParseTagHeader(const uint8_t* data, size_t len);
  bool DoParseTagData(uint8_t* data, size_t len);
  void DoParseAudioData(const uint8_t* data, size_t len);
  void DeliverVideoFrames(LiveVideoParser::FrameList frames);
  void DoParseScriptData(const uint8_t* data, size_t len);
  void ResetCounters();

  Client* const client_;
  bool receiving_ = false;
  uint64_t audio_tag_count_ = 0;
  uint64_t video_tag_count_ = 0;
  int state_ = kExpectFileHeader;
  uint8_t tag_type_ = 0;
  uint32_t tag_data_size_ = 0;
  uint32_t tag_timestamp_ = 0;
  uint32_t tag_stream_id_ = 0;
  RingBuffer ring_;
  // Each unit but a video body is copied out of the ring into this one
  // array, kept across units: a fresh array per unit made every large tag
  // fault its pages in anew (the allocator maps and unmaps blocks that
  // size).
  std::vector<uint8_t> unit_;
  FLVAudioParser audio_parser_;
  FLVVideoParser video_parser_;
  uint64_t last_key_frame_pts_ = 0;
  uint32_t gop_ = 0;
  uint32_t video_bytes_ = 0;
  uint32_t audio_bytes_ = 0;
  RateStatistics video_rate_;
  RateStatistics audio_rate_;
  bool metadata_enabled_ = false;
  std::string refusal_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_FLV_DEMUXER_H_
