// The records a speed test is started with and reports: its parameters and
// the result of one test server (or of a whole bandwidth-mode test). Plain
// copyable values.
#ifndef VEXA_SPEED_TEST_SPEED_INFO_H_
#define VEXA_SPEED_TEST_SPEED_INFO_H_

#include <stdint.h>

#include <string>

namespace vexa {

struct SpeedTestParams {
  uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  bool bandwidth_mode = false;
  int expected_up_bandwidth = 0;    // kbit/s
  int expected_down_bandwidth = 0;  // kbit/s
};

struct SpeedInfo {
  bool success = false;
  std::string message;
  std::string ip;
  int rtt = -1;  // ms
  float up_lost_rate = 0;
  float down_lost_rate = 0;
  int up_bandwidth = -1;    // kbit/s
  int down_bandwidth = -1;  // kbit/s
  int quality = 0;
};

}  // namespace vexa

#endif  // VEXA_SPEED_TEST_SPEED_INFO_H_
