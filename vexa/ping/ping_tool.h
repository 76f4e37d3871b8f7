// PingTool: measures the network near and far from the device with ICMP
// echoes: the default gateway every 2 s, and in runs a list of access
// addresses, a few echoes per target, as the server's ping policy says.
// Keeps the latest gateway round trip and the worst round trip of the
// last run for whoever asks.
//
// One per process (GetInstance, never destroyed). Every operation but
// Initialize, Terminate and the two getters posts to the tool's thread
// ("Vexa_PingThread"); the getters read under a lock on any thread.
#ifndef VEXA_PING_PING_TOOL_H_
#define VEXA_PING_PING_TOOL_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "vexa/internal/server_records.h"

namespace vexa {

class PingTool {
 public:
  static PingTool* GetInstance();

  virtual void Initialize() = 0;
  virtual void Terminate() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void SetPingPolicy(const PingPolicy& policy) = 0;
  virtual void SetDefaultPingIpList(const std::vector<std::string>& list) = 0;
  virtual void SignalTimeOut() = 0;
  virtual void UpdateNetworkQuality(uint32_t quality) = 0;
  virtual void RequestPingFromServer() = 0;
  virtual void ReportPingResult() = 0;
  // Milliseconds; 0 once the last result is 3000 ms old.
  virtual uint32_t GetGatewayRtt() = 0;
  virtual uint32_t GetIpListRtt() = 0;
  virtual ~PingTool() = default;
};

}  // namespace vexa

#endif  // VEXA_PING_PING_TOOL_H_
