// ArqReceiver: the receive side of retransmission for one remote stream. It
// watches the sequence numbers of arriving packets, keeps the numbers that
// are missing, and on ProcessArq hands the ones due for a (re)request to its
// delegate, which sends them to the server. An entry leaves the list when
// its packet arrives late or is rebuilt by FEC, when it is no longer needed
// (drop-until, audio past its play time), after ten requests or after two
// seconds. Stream type 1 (audio) switches to audio rules.
//
// Sequence numbers are compared with wrap-around. A gap of more than 2,000
// numbers records nothing and starts both lists over, and the loss list
// never holds more than 10,000. The key-frame list keeps only numbers less
// than kMaxKeyFramePackets behind the newest, and losses are recorded near
// the newest and leave within two seconds: each list stays far within half
// the number space, where wrap-around comparison is an order.
//
// Owned by its remote channel and used on that channel's thread, except
// OnRttUpdated and OnLossRatioUpdated, which any thread may call (atomics).
// Every time it reads comes from the clock given at construction.
#ifndef VEXA_ARQ_ARQ_RECEIVER_H_
#define VEXA_ARQ_ARQ_RECEIVER_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "vexa/common/loggable.h"
#include "vexa/common/rtt_observer.h"
#include "vexa/internal/stream_type.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

// True when `a` is newer than `b`: (a - b) mod 2^32 in 1 to 2^31 - 1, or
// 2^31 with a > b.
bool IsNewerSequenceNumber(uint32_t a, uint32_t b);

class ArqReceiver : public RttObserver, public Loggable {
 public:
  static constexpr uint32_t kMaxJump = 2000;
  static constexpr size_t kMaxLossPackets = 10000;
  static constexpr size_t kMaxKeyFramePackets = 10000;

  class Delegate {
   public:
    // Numbers due for a request, oldest first.
    virtual void SendArq(const std::vector<uint32_t>& sequence_numbers) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // Orders the lists oldest first in wrap-around order.
  struct DescendingSeqCompare {
    bool operator()(uint32_t a, uint32_t b) const {
      return IsNewerSequenceNumber(b, a);
    }
  };

  struct PacketInfo {
    uint32_t sequence_number = 0;
    mav_base::TimeTicks detection_time;
    // Set so that the first request falls 10 ms after detection.
    mav_base::TimeTicks last_request_time;
    uint32_t request_count = 0;
    // Audio only.
    uint32_t time_to_play = 0;
    uint32_t expected_timestamp = 0;
  };

  struct ReceiveInfo {
    uint32_t sequence_number = 0;
    // Rebuilt by FEC: fills its gap but triggers no processing.
    bool recovered = false;
    // Newest number that no longer needs recovering.
    std::optional<uint32_t> drop_until;
    bool key_frame = false;
    // Audio only.
    uint32_t timestamp = 0;
    uint32_t timestamp_step = 20;
    std::optional<uint32_t> playout_position;
    // Index in its frame group; read for the first packet only.
    uint8_t packet_index = 0;
  };

  // `delegate` and `loggable` are not owned and must outlive the receiver;
  // `clock` too, or null for the default tick clock.
  ArqReceiver(Delegate* delegate,
              const Loggable* loggable,
              StreamType stream_type,
              const mav_base::TickClock* clock = nullptr);
  ArqReceiver(const ArqReceiver&) = delete;
  ArqReceiver& operator=(const ArqReceiver&) = delete;
  ~ArqReceiver() override;

  void AddPacket(const ReceiveInfo& info);
  void ProcessArq(std::optional<uint32_t> drop_until,
                  std::optional<uint32_t> playout_position);
  void RemovePacket(uint32_t sequence_number);
  void Reset();
  void OnRttUpdated(int rtt_ms) override;
  void OnLossRatioUpdated(uint32_t loss_percent);
  bool NeedProcessArq() const { return !list_empty_; }
  std::string ToString() const override;

  size_t loss_count() const { return loss_list_.size(); }
  size_t key_frame_count() const { return key_frame_list_.size(); }
  // The entry of a missing number, if listed.
  const PacketInfo* FindLoss(uint32_t sequence_number) const;

 private:
  bool audio_mode() const { return stream_type_ == kStreamTypeAudio; }
  void AddLoss(uint32_t first, uint32_t end, uint32_t playout_position);
  bool DropLossesUpToOldestKeyFrame();
  std::vector<uint32_t> CollectDue(mav_base::TimeTicks now);

  Delegate* const delegate_;
  std::atomic<int> rtt_ms_{20};
  std::atomic<uint32_t> loss_ratio_{0};
  std::map<uint32_t, PacketInfo, DescendingSeqCompare> loss_list_;
  std::set<uint32_t, DescendingSeqCompare> key_frame_list_;
  const Loggable* const loggable_;
  const StreamType stream_type_;
  const mav_base::TickClock* const clock_;
  uint32_t last_number_ = 0;
  uint32_t last_timestamp_ = 0;
  uint32_t first_timestamp_ = 0;
  uint32_t timestamp_step_ = 20;
  bool started_ = false;
  bool list_empty_ = true;
};

}  // namespace vexa

#endif  // VEXA_ARQ_ARQ_RECEIVER_H_
