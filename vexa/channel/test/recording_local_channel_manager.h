// A local channel manager for channel tests: it keeps the packets the
// channels hand over instead of sending them, and reports an empty
// transport send cache. SendPacket and Take may run on any thread.
#ifndef VEXA_CHANNEL_TEST_RECORDING_LOCAL_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_TEST_RECORDING_LOCAL_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/synchronization/lock.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {

class RecordingLocalChannelManager : public LocalChannelManager {
 public:
  using LocalChannelManager::LocalChannelManager;

  void SendPacket(std::unique_ptr<udt::UdtPacket> packet) override {
    mav_base::AutoLock lock(lock_);
    packets_.push_back(*packet);
  }
  std::optional<uint64_t> GetTransportSendCacheSize() override { return 0; }

  // What was handed over since the last call, in order.
  std::vector<udt::UdtPacket> Take() {
    mav_base::AutoLock lock(lock_);
    std::vector<udt::UdtPacket> out;
    out.swap(packets_);
    return out;
  }

 private:
  mav_base::Lock lock_;
  std::vector<udt::UdtPacket> packets_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_TEST_RECORDING_LOCAL_CHANNEL_MANAGER_H_
