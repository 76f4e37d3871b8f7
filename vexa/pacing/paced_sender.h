// PacedSender: the queue between a local video channel and the transport.
// The channel adds its finished packets; the pacer releases them at its
// target rate from its own timer, asks the channel for more when it has
// room, fills unused bandwidth with padding, and tells the channel how much
// more the queue can take so that the channel drops frames in time. The
// UDP pacer (UdpPacedSender) works from byte budgets, the TCP pacer
// (TcpPacedSender) from the connection's TCP send cache;
// PacedSenderFactory makes the one for the connection.
//
// Owned by its video channel and used on the channel's thread, where its
// timer runs too; no lock. The delegate (the channel) outlives the pacer.
#ifndef VEXA_PACING_PACED_SENDER_H_
#define VEXA_PACING_PACED_SENDER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/common/loggable.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {

class PacedSender : public Loggable {
 public:
  enum PacingType : int {
    kPacingTypeDefault = 0,
    kPacingTypeSubStream = 1,
  };

  class Delegate {
   public:
    // Sends a packet the pacer releases; the bytes sent.
    virtual int SendPacket(std::unique_ptr<udt::UdtPacket> packet,
                           bool boosting) = 0;
    // How many more bytes the queue can take, and over how many ms.
    virtual void DropFrameIfNeeded(int64_t room_bytes, int room_ms) = 0;
    // Sends up to `bytes` of padding; the bytes sent.
    virtual int SendPadding(int64_t bytes,
                            bool boosting,
                            bool can_limit_rate) = 0;
    // Puts the channel's next packet into the pacer; false when it has none.
    virtual bool EnqueuePacket() = 0;
    // Bytes waiting in the connection's TCP send cache; empty for UDP.
    virtual std::optional<uint64_t> GetTransportSendCacheByte() = 0;
    virtual int GetRtt() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // What the QoS tells a pacer (bitrates in bits per second).
  struct PacingConfig {
    int target_bitrate = 0;
    int max_queue_delay_ms = 0;
    int padding_percent = 0;
    uint64_t tcp_send_cache_threshold = 0;
    int headroom_percent = 0;
    int boost_bitrate = 0;
    int boost_duration_ms = 0;
    bool weak_network = false;
    bool can_limit_rate = true;
  };

  ~PacedSender() override = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void AddPacket(std::unique_ptr<udt::UdtPacket> packet) = 0;
  virtual void SetConfig(const PacingConfig& config) = 0;
  virtual void DrainIfNeeded() = 0;
  virtual void SyncInputAndOutputBitrate(int input_kbps, int output_kbps) = 0;
  virtual void NotifyBytesUsed(int64_t bytes) = 0;

  // Just before a packet goes out: the first send-time TLV of type 10003 in
  // the packet's TLV block gets the low 16 bits of `network_time_ms`. The
  // walk stops there, or at a TLV that would run past the block or the
  // buffer. TLVs of type 10001 stay as they are. True when a TLV was
  // rewritten.
  static bool UpdateSendTimestamp(mavel::CopyOnWriteBuffer* packet,
                                  uint64_t network_time_ms);

 protected:
  // False for a packet too short for its own header (size below its
  // extension length + 32), which would be read past its end.
  static bool HasValidSize(const mavel::CopyOnWriteBuffer& packet);
};

}  // namespace vexa

#endif  // VEXA_PACING_PACED_SENDER_H_
