// PacketBuffer: received encoded audio packets in playout order, waiting
// for the decision logic and the decoder. Bounded by the audio duration it
// holds; when full it drops packets by one of four strategies and logs the
// drops at most once every 2 s. Also counts the sequence numbers that
// reached it, for the share of packets never recovered. Not locked: its
// jitter buffer serialises all calls (only the inserted-packet count is
// atomic).
#ifndef COMMON_AUDIO_NETEQ_PACKET_BUFFER_H_
#define COMMON_AUDIO_NETEQ_PACKET_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "common_audio/neteq/packet.h"
#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {

class PacketBuffer {
 public:
  enum BufferReturnCodes {
    kOK = 0,
    kNotFound = 2,
    kBufferEmpty = 3,
    kInvalidPointer = 5
  };
  enum BufferDropStrategy : int {
    kFlushAll = 0,
    kDropOldest = 1,
    kDropLowEnergy = 2,
    kDropOldestAbove150Ms = 3
  };

  PacketBuffer(size_t max_cache_ms,
               const TickTimer* tick_timer,
               const std::string& log_prefix);
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;
  virtual ~PacketBuffer();

  virtual void Flush();
  virtual bool Empty() const;
  // The number of packets dropped to make room (0 also for a refused or
  // discarded packet).
  virtual int InsertPacket(Packet&& packet);
  virtual int NextTimestamp(uint32_t* next_timestamp) const;
  // The audio packet's own (millisecond) timestamp of the newest packet.
  virtual int NewestTimestampMs(uint32_t* newest_timestamp_ms) const;
  virtual int NextHigherTimestamp(uint32_t timestamp,
                                  uint32_t* next_timestamp) const;
  virtual const Packet* PeekNextPacket() const;
  // The first packet, moved out; a default packet when empty.
  virtual Packet GetNextPacket();
  virtual int DiscardNextPacket();
  virtual void DiscardOldPackets(uint32_t timestamp_limit, uint32_t horizon);
  virtual void DiscardAllOldPackets(uint32_t timestamp_limit);
  virtual void DiscardPacketsWithPayloadType(uint8_t payload_type);
  virtual size_t NumPackets() const;
  virtual size_t NumSamples() const;
  virtual void DropLowEnergyPackets(size_t target_count,
                                    int16_t energy_threshold);
  virtual size_t DurationMs() const;
  virtual void SetSampleRate(int packet_sample_rate,
                             int output_sample_rate,
                             int frame_length_samples);
  virtual void SetMaxDurationMsInBuffer(size_t max_cache_ms);
  virtual int DropPacketsIfFull();
  virtual void CombineDropLog(size_t dropped);
  // Permille of the numbers in the span since the last call that never
  // arrived; then starts a new span.
  virtual int GetUnrecoveredPacketLossRatio();
  virtual void SetBufferDropStrategy(int strategy);
  virtual void ResetStatistics();

  void RecordRecoveredPacket(uint32_t sequence_number);
  // The buffered packets among first_seq .. first_seq + count - 1.
  std::vector<const Packet*> CheckNotLost(uint16_t first_seq,
                                          uint16_t count) const;

  // True when `limit` is newer than `timestamp` and, with a horizon, the
  // timestamp is within it.
  static bool IsObsoleteTimestamp(uint32_t timestamp,
                                  uint32_t timestamp_limit,
                                  uint32_t horizon_samples);

  size_t max_cache_ms() const { return max_cache_; }
  size_t pending_dropped_for_log() const { return drop_log_pending_; }

 private:
  size_t max_cache_;
  std::list<Packet> buffer_;
  [[maybe_unused]] const TickTimer* const tick_timer_;
  const std::string log_prefix_;
  int packet_sample_rate_ = 48000;
  int frame_length_samples_ = 960;
  int output_sample_rate_ = 48000;
  mav_base::TimeTicks drop_log_start_;
  size_t drop_log_pending_ = 0;
  int drop_strategy_ = kDropOldest;
  uint32_t first_sequence_number_ = 0;
  uint32_t highest_sequence_number_ = 0;
  std::atomic<uint32_t> inserted_count_{0};
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_PACKET_BUFFER_H_
