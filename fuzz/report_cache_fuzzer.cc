// Reads arbitrary bytes as the cache file of a reliable report channel,
// which another process or an earlier run left behind. Every record read
// must hold 1 to 4096 bytes, and writing the records back must give the
// input's first bytes exactly.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/logging.h"
#include "mavel_base/data_report/https/reliable_report_channel_https.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Channel = mavel::ReliableReportChannelHttps;
  const std::vector<mavel::CopyOnWriteBuffer> records =
      Channel::ReadCacheRecords(data, size);
  size_t offset = 0;
  for (const mavel::CopyOnWriteBuffer& record : records) {
    CHECK_GE(record.size(), 1u);
    CHECK_LE(record.size(), Channel::kMaxRecordSize);
    CHECK_LE(offset + 4 + record.size(), size);
    const uint32_t n = static_cast<uint32_t>(record.size());
    const uint8_t header[4] = {
        static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
        static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    CHECK_EQ(0, memcmp(data + offset, header, 4));
    CHECK_EQ(0, memcmp(data + offset + 4, record.cdata<uint8_t>(), n));
    offset += 4 + n;
  }
  return 0;
}
