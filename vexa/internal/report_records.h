// Records of the periodic statistics exchange with the access server: the
// device part the client reports and one remote anchor's network values the
// server answers with. Plain copyable values.
#ifndef VEXA_INTERNAL_REPORT_RECORDS_H_
#define VEXA_INTERNAL_REPORT_RECORDS_H_

#include <stdint.h>

#include <string>

namespace vexa {
namespace internal {

// The device part of the stats report, in the order it is written.
struct DeviceInfoReport {
  uint32_t platform_type = 12;
  std::string device_name = "Mac";
  std::string system_version = "0";
  uint32_t network_type = 1;
  uint32_t app_cpu = 0;     // percent
  uint32_t system_cpu = 0;  // percent
  uint32_t app_memory = 0;  // bytes
  uint32_t background_state = 0;
  uint32_t task_cost_ms = 0;
  uint32_t audio_value = 0;
  uint32_t remote_value = 0;
  uint32_t task_delay_us = 0;
};

// One remote anchor's network report.
struct AnchorNetInfo {
  uint64_t tinyid = 0;
  int32_t jitter = 0;  // ms
  // Loss × 100.
  int32_t loss = 0;
};

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_REPORT_RECORDS_H_
