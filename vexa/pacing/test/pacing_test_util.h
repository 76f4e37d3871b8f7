// Test helpers of the pacers: packets with a chosen TLV block and a channel
// that records what the pacer asks of it.
#ifndef VEXA_PACING_TEST_PACING_TEST_UTIL_H_
#define VEXA_PACING_TEST_PACING_TEST_UTIL_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vexa/pacing/paced_sender.h"
#include "vexa/udt/big_endian.h"

namespace vexa {
namespace test {

// Takes 6 bytes in a packet: 2 each for the type, the length and the value.
struct Tlv {
  uint16_t type;
  uint16_t value;
};

// A packet of `size` bytes whose TLV block (at byte 31) holds `tlvs`, each
// with a 2-byte value; `ext_length` overrides the block length written at
// bytes 29-30.
inline std::unique_ptr<udt::UdtPacket> MakePacket(
    size_t size,
    const std::vector<Tlv>& tlvs = {},
    std::optional<uint16_t> ext_length = std::nullopt,
    int64_t create_time_ms = 0) {
  auto packet = std::make_unique<udt::UdtPacket>();
  packet->create_time_ms = create_time_ms;
  packet->buffer = mavel::CopyOnWriteBuffer(size);
  uint8_t* data = packet->buffer.data();
  for (size_t i = 0; i < size; ++i)
    data[i] = 0;
  // Two TLVs give 12. An override lets a test declare a block that disagrees with the bytes
  // written.
  const uint16_t length =
      ext_length.value_or(static_cast<uint16_t>(tlvs.size() * 6));
  // Bytes 29 and 30 exist only from a size of 31 on; a smaller packet gets no length field, which
  // gives tests a truncated header.
  if (size >= 31)
    udt::StoreBE16(data + 29, length);
  size_t pos = 31;
  for (const Tlv& tlv : tlvs) {
    // A TLV that does not fit whole is left out, though the length above still counts it: 40 bytes
    // with two TLVs hold one, ending at 37, and declare 12.
    if (pos + 6 > size)
      break;
    udt::StoreBE16(data + pos, tlv.type);
    udt::StoreBE16(data + pos + 2, 2);
    udt::StoreBE16(data + pos + 4, tlv.value);
    pos += 6;
  }
  return packet;
}

// Plays the channel's side. Packets given to AddWaiting reach the pacer one per EnqueuePacket
// call, and what the pacer sends or reports is recorded for the test to read. set_pacer has to
// come before EnqueuePacket finds a waiting packet, as the pointer starts null. There is no lock,
// so the pacer and the test share one thread.
class FakePacerChannel : public PacedSender::Delegate {
 public:
  struct Drop {
    int64_t room_bytes;
    int room_ms;
  };
  struct Padding {
    int64_t bytes;
    bool boosting;
    bool can_limit_rate;
  };

  void set_pacer(PacedSender* pacer) { pacer_ = pacer; }
  void AddWaiting(std::unique_ptr<udt::UdtPacket> packet) {
    waiting_.push_back(std::move(packet));
  }
  void AddWaiting(size_t count, size_t size) {
    for (size_t i = 0; i < count; ++i)
      waiting_.push_back(MakePacket(size));
  }

  int SendPacket(std::unique_ptr<udt::UdtPacket> packet,
                 bool boosting) override {
    // Read before the move below, which leaves `packet` null.
    const int size = static_cast<int>(packet->buffer.size());
    // Both vectors grow together, so entry i of one belongs to entry i of the other.
    sent_boosting_.push_back(boosting);
    sent_.push_back(std::move(packet));
    return size;
  }
  void DropFrameIfNeeded(int64_t room_bytes, int room_ms) override {
    drops_.push_back({room_bytes, room_ms});
  }
  // Reports the whole request as sent, so a caller sees no shortfall.
  int SendPadding(int64_t bytes, bool boosting, bool can_limit_rate) override {
    paddings_.push_back({bytes, boosting, can_limit_rate});
    return static_cast<int>(bytes);
  }
  bool EnqueuePacket() override {
    // Counted before the check, so calls that find nothing waiting count as well.
    ++enqueue_calls_;
    if (waiting_.empty())
      return false;
    std::unique_ptr<udt::UdtPacket> packet = std::move(waiting_.front());
    waiting_.pop_front();
    // Calls back into the pacer during the pacer's own call; the packet is handed over by the time
    // this returns true.
    pacer_->AddPacket(std::move(packet));
    return true;
  }
  std::optional<uint64_t> GetTransportSendCacheByte() override {
    return cache_;
  }
  int GetRtt() override { return 0; }

  void set_cache(std::optional<uint64_t> cache) { cache_ = cache; }
  const std::vector<std::unique_ptr<udt::UdtPacket>>& sent() const {
    return sent_;
  }
  const std::vector<bool>& sent_boosting() const { return sent_boosting_; }
  const std::vector<Drop>& drops() const { return drops_; }
  const std::vector<Padding>& paddings() const { return paddings_; }
  int enqueue_calls() const { return enqueue_calls_; }
  size_t waiting() const { return waiting_.size(); }
  // Sums the released packets only; padding is recorded apart.
  int64_t sent_bytes() const {
    int64_t total = 0;
    for (const auto& p : sent_)
      total += static_cast<int64_t>(p->buffer.size());
    return total;
  }
  // Forgets the records but keeps the waiting packets, the pacer and the cache figure, so a test
  // can check its next step alone.
  void Clear() {
    sent_.clear();
    sent_boosting_.clear();
    drops_.clear();
    paddings_.clear();
    enqueue_calls_ = 0;
  }

 private:
  PacedSender* pacer_ = nullptr;
  std::deque<std::unique_ptr<udt::UdtPacket>> waiting_;
  std::vector<std::unique_ptr<udt::UdtPacket>> sent_;
  std::vector<bool> sent_boosting_;
  std::vector<Drop> drops_;
  std::vector<Padding> paddings_;
  int enqueue_calls_ = 0;
  // Empty until set_cache, which TcpPacedSender takes as 0 bytes.
  std::optional<uint64_t> cache_;
};

}  // namespace test
}  // namespace vexa

#endif  // VEXA_PACING_TEST_PACING_TEST_UTIL_H_
