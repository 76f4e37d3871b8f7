// VideoPacketizer: cuts one encoded video frame of a local stream into UDT
// media packets and FEC packets (XOR parity for one FEC packet a slice,
// Reed-Solomon over a Cauchy matrix for more), and hands each finished
// packet to its client. Owned by the local video channel and used only on
// that channel's thread; the client is called synchronously on it.
#ifndef VEXA_VIDEO_VIDEO_PACKETIZER_H_
#define VEXA_VIDEO_VIDEO_PACKETIZER_H_

#include <stdint.h>

#include <memory>

#include "mavel_base/core/encode_params.h"
#include "vexa/fec/rs_fec.h"
#include "vexa/internal/media_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/udt/packet_priority.h"
#include "vexa/udt/udt_packetizer.h"
#include "vexa/video/video_source_interface.h"
#include "video/common/video_frame.h"

namespace vexa {

class VideoPacketizer {
 public:
  // A slice holds at most this many bytes.
  static constexpr unsigned kMaxSliceSize = 128000;

  class Client {
   public:
    virtual void OnPacket(std::unique_ptr<UdtPacketizer> packet,
                          udt::PacketPriority priority) = 0;
    virtual uint32_t NextRawSequence(StreamType stream_type) = 0;
    virtual uint32_t NextFecSequence(StreamType stream_type) = 0;
    virtual uint32_t NextMixedSequence(StreamType stream_type) = 0;
    virtual ~Client() = default;
  };

  VideoPacketizer(StreamType stream_type, Client* client);
  VideoPacketizer(const VideoPacketizer&) = delete;
  VideoPacketizer& operator=(const VideoPacketizer&) = delete;
  ~VideoPacketizer();

  void SetInfo(const internal::SelfSettings* self,
               const internal::CryptoState* crypto);
  // Each ratio in percent, stored as at most 100.
  void SetFecRatio(unsigned key_frame_ratio, unsigned other_ratio);
  void SetCustomEncryption(bool enabled);
  void SetChorusParam(const ChorusParam& param);

  // Every packet of the frame reaches Client::OnPacket before this returns.
  void PacketizeFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  void PacketizeSlice(unsigned slice_count,
                      unsigned slice_index,
                      std::unique_ptr<mavel::video::VideoFrame> slice,
                      udt::PacketPriority priority);

  unsigned CalcRawPacketCount(bool multi_slice,
                              bool key_frame,
                              unsigned size) const;
  unsigned CalcFecPacketCount(bool key_frame, unsigned raw_count) const;
  unsigned CalcPacketSize(bool multi_slice,
                          unsigned size,
                          unsigned raw_count) const;
  unsigned CalcZeroPaddingSize(bool multi_slice,
                               unsigned size,
                               unsigned packet_size,
                               unsigned raw_count) const;

  unsigned key_frame_fec_ratio() const { return key_frame_ratio_; }
  unsigned other_fec_ratio() const { return other_ratio_; }

 private:
  // Headers, records and end byte of a packet without frame header.
  unsigned Overhead(bool multi_slice) const;

  const StreamType stream_type_;
  Client* const client_;
  uint64_t tinyid_ = 0;
  uint32_t room_id_ = 0;
  uint32_t location_id_ = 0;
  internal::CryptoState crypto_;
  unsigned key_frame_ratio_ = 0;
  unsigned other_ratio_ = 0;
  RsFec fec_;
  bool custom_encryption_ = false;
  uint32_t ext_length_ = 0;
  ChorusParam chorus_;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_PACKETIZER_H_
