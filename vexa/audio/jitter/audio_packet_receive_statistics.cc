/*
 * Unwraps 16-bit sequence numbers and tracks the range they span, so that the packets expected in
 * a window can be compared with those counted by origin. Each Add call widens the range and bumps
 * one counter. A read returns the last closed window's counts, the same ones again until the next
 * window closes.
 */
#include "vexa/audio/jitter/audio_packet_receive_statistics.h"

#include <algorithm>
#include <limits>

#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {
constexpr int64_t kWindowMs = 900;
}  // namespace

AudioPacketReceiveStatistics::AudioPacketReceiveStatistics(
    const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      window_start_ms_(clock_->NowMs()),
      lowest_(std::numeric_limits<int64_t>::max()) {}

void AudioPacketReceiveStatistics::UpdateSeq(uint16_t seq) {
  const int64_t u = unwrapper_.Unwrap(seq);
  lowest_ = std::min(lowest_, u);
  // Packets lost between windows widen this one: if the last ended at 100 and this one starts at
  // 104, the range begins at 101 and 4 are expected. Zero means no earlier window.
  if (previous_highest_ != 0 && previous_highest_ + 1 < lowest_)
    lowest_ = previous_highest_ + 1;
  highest_ = std::max(highest_, u);
}

void AudioPacketReceiveStatistics::AddRawReceivedPacket(uint16_t seq) {
  UpdateSeq(seq);
  ++raw_;
}

void AudioPacketReceiveStatistics::AddFecRecoveredPacket(uint16_t seq) {
  UpdateSeq(seq);
  ++fec_;
}

void AudioPacketReceiveStatistics::AddArqRecoveredPacket(uint16_t seq) {
  UpdateSeq(seq);
  ++arq_;
}

AudioPacketReceiveStatistics::Counts
AudioPacketReceiveStatistics::GetAndResetStats() {
  const int64_t now = clock_->NowMs();
  if (valid_ && now - window_start_ms_ >= kWindowMs) {
    last_.expected =
        highest_ >= lowest_ ? static_cast<int32_t>(highest_ - lowest_ + 1) : 0;
    // A window without packets keeps the older end, so the gap still counts later.
    if (highest_ != 0)
      previous_highest_ = highest_;
    last_.raw = raw_;
    last_.fec = fec_;
    last_.arq = arq_;
    lowest_ = std::numeric_limits<int64_t>::max();
    highest_ = 0;
    raw_ = fec_ = arq_ = 0;
    window_start_ms_ = now;
  }
  return last_;
}

void AudioPacketReceiveStatistics::Clear() {
  lowest_ = std::numeric_limits<int64_t>::max();
  highest_ = 0;
  raw_ = fec_ = arq_ = 0;
  window_start_ms_ = clock_->NowMs();
  // Forgetting the old end keeps packets missed while counting was off from being expected.
  previous_highest_ = 0;
  last_ = Counts();
}

void AudioPacketReceiveStatistics::SetValid(bool valid) {
  if (valid == valid_)
    return;
  Clear();
  valid_ = valid;
}

void AudioPacketReceiveStatistics::Reset() {
  Clear();
  valid_ = true;
}

}  // namespace vexa
