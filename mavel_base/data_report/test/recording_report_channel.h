// Test helper: a ReliableReportChannel that records what it is given, and a
// scope that makes an Event4XReportChannelImpl over it the process's event
// channel.
#ifndef MAVEL_BASE_DATA_REPORT_TEST_RECORDING_REPORT_CHANNEL_H_
#define MAVEL_BASE_DATA_REPORT_TEST_RECORDING_REPORT_CHANNEL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/https/reliable_report_channel.h"

namespace mavel {
namespace test {

struct RecordedPacket {
  std::string data;
  bool persist;
  bool send_now;
  // 0 for SendPacket.
  int64_t delay_ms = 0;
};

class RecordingReportChannel : public ReliableReportChannel {
 public:
  void Initialize() override {}
  void Terminate() override {}
  void SendPacket(const char* data,
                  size_t length,
                  bool persist,
                  bool send_now) override {
    mav_base::AutoLock hold(lock_);
    packets.push_back({std::string(data, length), persist, send_now});
  }
  void SendPacketWithDelay(const char* data,
                           size_t length,
                           bool persist,
                           mav_base::TimeDelta delay) override {
    mav_base::AutoLock hold(lock_);
    packets.push_back(
        {std::string(data, length), persist, false, delay.InMilliseconds()});
  }
  void FlushPacket() override { ++flushes; }
  void SetResendInterval(uint32_t ms) override {
    calls.push_back("interval=" + std::to_string(ms));
  }
  void SetMaxResendCount(uint32_t count) override {
    calls.push_back("count=" + std::to_string(count));
  }
  void SetServerDomain(const std::string& url) override {
    calls.push_back("domain=" + url);
  }

  std::vector<RecordedPacket> Packets() {
    mav_base::AutoLock hold(lock_);
    return packets;
  }

  mav_base::Lock lock_;
  std::vector<RecordedPacket> packets;
  std::vector<std::string> calls;
  int flushes = 0;
};

class ScopedRecordingEventChannel {
 public:
  ScopedRecordingEventChannel()
      : impl_(mav_base::BindOnce(
            [](RecordingReportChannel** out, ReliableReportChannel::Delegate*)
                -> std::unique_ptr<ReliableReportChannel> {
              auto channel = std::make_unique<RecordingReportChannel>();
              *out = channel.get();
              return channel;
            },
            &channel_)) {
    Event4XReportChannel::SetImplForTesting(&impl_);
  }
  ~ScopedRecordingEventChannel() {
    Event4XReportChannel::SetImplForTesting(nullptr);
  }
  ScopedRecordingEventChannel(const ScopedRecordingEventChannel&) = delete;
  ScopedRecordingEventChannel& operator=(const ScopedRecordingEventChannel&) =
      delete;

  RecordingReportChannel* channel() const { return channel_; }
  Event4XReportChannelImpl* impl() { return &impl_; }

 private:
  RecordingReportChannel* channel_ = nullptr;
  Event4XReportChannelImpl impl_;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_TEST_RECORDING_REPORT_CHANNEL_H_
