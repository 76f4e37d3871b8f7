// The datagrams of the speed test: SpeedTestUdtPacketizer writes the probe
// (command 725) sent to a test server, SpeedTestUdtReader reads the
// server's acknowledgements (726), download packets (728) and upload
// reports (730). Both frame with the start byte 0x02 and the end byte 0x03;
// numbers are big-endian. Stateless; any thread.
#ifndef VEXA_SPEED_TEST_SPEED_TEST_UDT_H_
#define VEXA_SPEED_TEST_SPEED_TEST_UDT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vexa {

class SpeedTestUdtPacketizer {
 public:
  static constexpr uint16_t kProbeCommand = 725;
  // Everything of a probe but its key and padding, end byte included.
  static constexpr size_t kFixedSize = 57;
  // One UDP datagram over IPv4.
  static constexpr size_t kMaxPacketSize = 65507;

  struct Probe {
    uint32_t sequence = 0;
    uint64_t tinyid = 0;
    std::string key;
    uint32_t server_index = 0;
    uint16_t packet_count = 0;
  };

  // Writes `probe` as a datagram of `length` bytes into `buffer`. False,
  // nothing written, when `length` cannot hold the fixed fields and the key
  // or exceeds kMaxPacketSize.
  static bool Packetize(const Probe& probe, uint8_t* buffer, size_t length);
};

class SpeedTestUdtReader {
 public:
  static constexpr uint16_t kAckCommand = 726;
  static constexpr uint16_t kDownloadCommand = 728;
  static constexpr uint16_t kUploadReportCommand = 730;

  struct SpeedTestResponse {
    uint16_t command = 0;
    uint16_t packet_size = 0;
    uint32_t server_index = 0;
    uint32_t sequence = 0;
    // 726: the received count; 730: the server count; 728: the download
    // total.
    uint16_t value_1 = 0;
    // 728 with bandwidth: the server count.
    uint16_t value_2 = 0;
    // 728: the remaining sending time, ms.
    uint32_t value_3 = 0;
    bool has_bandwidth = false;
    uint16_t bandwidth = 0;  // kbit/s
  };

  // Reads one datagram; the bandwidth fields count only in bandwidth mode.
  // False when any field read lies outside the datagram, the command is
  // another or the end byte is not 0x03.
  static bool Read(const uint8_t* data,
                   size_t size,
                   bool bandwidth_mode,
                   SpeedTestResponse* response);
};

}  // namespace vexa

#endif  // VEXA_SPEED_TEST_SPEED_TEST_UDT_H_
