// The speed test's reader of server datagrams. The input is one datagram,
// read from a heap copy of its exact size so that any read past the end is
// caught; an accepted datagram starts with 0x02, carries its own size and
// one of the three server commands, in both modes alike. The probe writer
// gets lengths and keys from the same bytes and must stay inside its
// buffer and frame what it writes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "vexa/speed_test/speed_test_udt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size)
    memcpy(copy.get(), data, size);
  using Reader = vexa::SpeedTestUdtReader;
  for (bool bandwidth : {false, true}) {
    Reader::SpeedTestResponse r;
    if (!Reader::Read(copy.get(), size, bandwidth, &r))
      continue;
    if (size < 44 || copy[0] != 0x02 || r.packet_size != size)
      abort();
    if (r.command != Reader::kAckCommand &&
        r.command != Reader::kDownloadCommand &&
        r.command != Reader::kUploadReportCommand)
      abort();
    if (r.has_bandwidth && !bandwidth)
      abort();
  }

  if (size >= 2) {
    const size_t length = (size_t{data[0]} << 8 | data[1]) % 400;
    vexa::SpeedTestUdtPacketizer::Probe probe;
    probe.key.assign(reinterpret_cast<const char*>(data + 2),
                     (size - 2) % 300);
    probe.sequence = static_cast<uint32_t>(size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[length ? length : 1]);
    if (vexa::SpeedTestUdtPacketizer::Packetize(probe, out.get(), length)) {
      if (length < probe.key.size() + 57 || out[0] != 0x02 ||
          out[length - 1] != 0x03 ||
          (size_t{out[1]} << 8 | out[2]) != length)
        abort();
    }
  }
  return 0;
}
