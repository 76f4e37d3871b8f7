// LocalAudioTcpQueue: the local audio channel's send queue on a TCP
// connection. There the channel does not hand its packets to the transport
// at once: they wait here and leave every 20 ms while the transport's send
// cache is small, and new input frames are dropped while the queue has run
// long, so that a slow connection does not build up delay without end.
//
// Owned by the local audio channel; every operation runs on the channel's
// thread ("Vexa_LocalAudioChannel"), which also runs the 20-ms timer.
#ifndef VEXA_CHANNEL_LOCAL_AUDIO_TCP_QUEUE_H_
#define VEXA_CHANNEL_LOCAL_AUDIO_TCP_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <memory>
#include <optional>

#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/tick_clock.h"
#include "base/timer/timer.h"
#include "vexa/common/loggable.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {

class LocalAudioTcpQueue {
 public:
  // The channel's side; called on the channel's thread.
  class Delegate : public Loggable {
   public:
    // The local channel manager's answer: bytes waiting in the transport's
    // send cache, absent without a network channel.
    virtual std::optional<uint64_t> GetTransportSendCacheSize() = 0;
    // The channel's own send step for a released packet.
    virtual void SendPacket(std::unique_ptr<udt::UdtPacket> packet) = 0;

   protected:
    ~Delegate() override = default;
  };

  // `delegate` and `clock` (null: the process clock) are not owned and
  // outlive the queue.
  explicit LocalAudioTcpQueue(Delegate* delegate,
                              const mav_base::TickClock* clock = nullptr);
  LocalAudioTcpQueue(const LocalAudioTcpQueue&) = delete;
  LocalAudioTcpQueue& operator=(const LocalAudioTcpQueue&) = delete;
  ~LocalAudioTcpQueue();

  // Start, resume or protocol change: the queue, its byte count and the
  // cache-full flag are cleared and the timer deleted; on TCP a new timer
  // runs ProcessWhenTcp every 20 ms on `task_runner`.
  void Restart(bool tcp, scoped_refptr<mav_base::SequencedTaskRunner> runner);
  // Pause and stop: the timer is deleted; the queue stays until the next
  // Restart or Clear.
  void StopTimer();
  void Clear();

  void Push(std::unique_ptr<udt::UdtPacket> packet);
  // Releases packets from the front while the transport's send cache holds
  // at most 499 bytes; marks the queue full when more than 16000 bytes stay.
  void ProcessWhenTcp();
  // The gate at the start of each input frame: false (the frame is dropped)
  // while the queue is marked full and holds more than 8249 bytes; at 8249
  // bytes or less the mark is cleared.
  bool AdmitInputFrame();

  uint64_t bytes() const { return bytes_; }
  size_t size() const { return queue_.size(); }
  bool cache_full() const { return cache_full_; }
  bool timer_running() const { return timer_ && timer_->IsRunning(); }

 private:
  Delegate* const delegate_;
  const mav_base::TickClock* const clock_;
  std::list<std::unique_ptr<udt::UdtPacket>> queue_;
  uint64_t bytes_ = 0;
  bool cache_full_ = false;
  // Present only on TCP between a start and the next pause or stop.
  std::unique_ptr<mav_base::RepeatingTimer> timer_;
  mavel::Throtter drop_warning_throttle_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_AUDIO_TCP_QUEUE_H_
