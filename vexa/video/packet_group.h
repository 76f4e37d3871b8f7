// PacketGroup: the received packets of one slice of one video frame. Stores
// raw and FEC packets, rebuilds missing raw packets from the parity (XOR
// for one FEC packet, Reed-Solomon for more), reads the frame header and
// assembles the slice's bytes. Owned by the video depacketizer and used on
// its thread only.
#ifndef VEXA_VIDEO_PACKET_GROUP_H_
#define VEXA_VIDEO_PACKET_GROUP_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/fec/rs_fec.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/udt/udt_packet_type.h"
#include "video/common/video_frame.h"

namespace vexa {

class VideoDepacketizer;

class PacketGroup {
 public:
  // Recovery is not tried past these counts.
  static constexpr int kMaxRawPackets = 200;
  static constexpr int kMaxFecPackets = 128;

  struct PacketBundle {
    enum State : int { kEmpty = 0, kReceived = 1, kRecovered = 2 };
    int state = kEmpty;
    int index = 0;
    uint32_t sequence = 0;
    mavel::CopyOnWriteBuffer bytes;
  };

  PacketGroup(int slice_index,
              int slice_count,
              int frame_index,
              int gop_index,
              unsigned timestamp,
              mav_base::TimeTicks receive_time,
              bool fec_mode,
              int raw_count,
              int fec_count,
              int packet_length,
              mavel::video::VideoFrameType frame_type,
              PacketType kind,
              RsFec* fec,
              VideoDepacketizer* depacketizer,
              scoped_refptr<mavel::OnlineLogger> logger);
  PacketGroup(const PacketGroup&) = delete;
  PacketGroup& operator=(const PacketGroup&) = delete;
  ~PacketGroup();

  // `index` of an FEC packet is already reduced by the raw count.
  void AddPacket(udt::UdtPacketType type,
                 int index,
                 unsigned sequence,
                 mavel::CopyOnWriteBuffer bytes);
  mav_base::Optional<mavel::video::VideoFrame> GetFrame();
  std::vector<uint32_t> GetSeqRecoveredByFec() const;

  bool CheckRawCompleted();
  void DoFecRecovery();
  // False when the header's TLV list runs past the packet.
  bool ParseFrameHead(mavel::video::VideoFrame* frame,
                      int* head_length,
                      int64_t* padding);
  std::string ToString() const;

  bool completed() const { return completed_; }
  uint32_t first_packet_seq() const { return first_packet_seq_; }
  mav_base::TimeTicks receive_time() const { return receive_time_; }

 private:
  void RecoverByXor();
  void RecoverByReedSolomon();

  const int slice_index_;
  const int slice_count_;
  const int frame_index_;
  const int gop_index_;
  const unsigned timestamp_;
  const mav_base::TimeTicks receive_time_;
  const bool fec_mode_;
  const int raw_count_;
  const int fec_count_;
  const int packet_length_;
  const mavel::video::VideoFrameType frame_type_;
  const PacketType kind_;
  RsFec* const fec_;
  VideoDepacketizer* const depacketizer_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  int received_raw_ = 0;
  int received_fec_ = 0;
  uint32_t first_packet_seq_ = 0;
  bool completed_ = false;
  std::vector<PacketBundle> raw_;
  std::vector<PacketBundle> fec_packets_;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_PACKET_GROUP_H_
