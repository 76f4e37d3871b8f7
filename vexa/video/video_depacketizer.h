// VideoDepacketizer: rebuilds the encoded frames of one remote video stream
// from its UDT video packets. Keeps one packet group per slice being
// received, ignores late packets of frames already output, joins the
// slices of multi-slice frames and reports the sequences FEC rebuilt and
// unreadable frame headers to its client.
//
// Owned by the remote video channel. AssembleFrame, Reset and
// CleanupObsoleteCache run on the channel's worker thread; GetStats may be
// called from any thread (the frame rate and the FEC share sit under
// `stats_lock_`).
#ifndef VEXA_VIDEO_VIDEO_DEPACKETIZER_H_
#define VEXA_VIDEO_VIDEO_DEPACKETIZER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/fec/rs_fec.h"
#include "vexa/internal/internal_types.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/packet_group.h"
#include "video/common/video_frame.h"

namespace vexa {

class VideoDepacketizer {
 public:
  // Open groups and output records older than this are dropped.
  static constexpr int64_t kObsoleteMs = 5000;

  class Client {
   public:
    virtual void OnSeqRecoveredByFec(const std::vector<unsigned int>& seqs) = 0;
    virtual void OnPacketParsedErrorNotify() = 0;
    virtual ~Client() = default;
  };

  struct FrameInfo {
    int slice_index = 0;
    int slice_count = 1;
    int frame_index = 0;
    int gop_index = 0;
    uint32_t timestamp = 0;
    mav_base::TimeTicks time;

    bool operator==(const FrameInfo& other) const {
      return slice_index == other.slice_index &&
             slice_count == other.slice_count &&
             frame_index == other.frame_index && gop_index == other.gop_index &&
             timestamp == other.timestamp;
    }
  };
  struct FrameInfoHash {
    size_t operator()(const FrameInfo& info) const {
      return static_cast<size_t>(static_cast<uint32_t>(info.slice_index) ^
                                 static_cast<uint32_t>(info.slice_count) ^
                                 static_cast<uint32_t>(info.frame_index) ^
                                 static_cast<uint32_t>(info.gop_index) ^
                                 info.timestamp);
    }
  };

  struct Stats {
    uint32_t frame_rate = 0;
    uint16_t fec_percent = 0;
  };

  // `clock` (not owned) defaults to the process tick clock.
  VideoDepacketizer(Client* client,
                    const internal::InnerChannelId& channel_id,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);
  VideoDepacketizer(const VideoDepacketizer&) = delete;
  VideoDepacketizer& operator=(const VideoDepacketizer&) = delete;
  ~VideoDepacketizer();

  // `payload`: the packet from its RTP header to just before its end byte.
  // The two outputs get the packet's GOP and frame indexes once the packet
  // reaches its group.
  mav_base::Optional<mavel::video::VideoFrame> AssembleFrame(
      mavel::CopyOnWriteBuffer payload,
      mav_base::TimeTicks receive_time,
      const PacketInfo& info,
      short* gop_index,
      short* frame_index);
  void Reset();
  void CleanupObsoleteCache();
  Stats GetStats() const;
  void NotifyParsePacketError();
  void UpdateId(const internal::InnerChannelId& channel_id);
  std::string ToString() const;

  size_t open_groups() const { return groups_.size(); }

 private:
  Client* const client_;
  internal::InnerChannelId channel_id_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  std::unordered_map<FrameInfo, std::unique_ptr<PacketGroup>, FrameInfoHash>
      groups_;
  std::unordered_set<FrameInfo, FrameInfoHash> output_;
  RsFec fec_;
  mutable mav_base::Lock stats_lock_;
  mavel::RateStatistics frame_rate_;
  uint16_t fec_percent_ = 0;
  bool first_packet_logged_ = false;
  bool first_frame_logged_ = false;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_DEPACKETIZER_H_
