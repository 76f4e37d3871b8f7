/*
 * Writes and reads Ogg Opus streams in memory. The writer puts each packet on a page of its own
 * and holds back the newest, so that Finish() can mark the last page. The reader walks the pages,
 * checks them with the same OggCrc() and joins their segments into packets, of which the first two
 * are headers.
 */
#include "tools/kora-probe/audio/probe_ogg_opus.h"

#include <string.h>

namespace kora_probe {

namespace {

constexpr uint32_t kSerial = 0x4b4f5241;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirst = 0x02;
constexpr uint8_t kLast = 0x04;

// Low byte first, as Ogg and Opus headers need: 312 (0x0138) is stored as 38 01.
void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xffff);
  Put16(v, x >> 16);
}

uint32_t Get32(const uint8_t* p) {
  // The top byte is widened first, because shifting it as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Ogg's CRC works from the top bit down, starts at 0 and has no final inversion, so the common
// zlib crc32 gives other values. The table is built on the first call.
uint32_t OggCrc(const uint8_t* data, size_t length) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      table[i] = r;
    }
    made = true;
  }
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i)
    crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

OggOpusWriter::OggOpusWriter(int channels, int input_rate, int pre_skip)
    : granule_(0) {
  // Comes to 19 bytes, the least that ReadOggOpus() accepts. Both header pages are written here,
  // before any audio, with granule 0.
  std::vector<uint8_t> head = {
      'O', 'p', 'u', 's', 'H',
      'e', 'a', 'd', 1,   static_cast<uint8_t>(channels)};
  Put16(&head, static_cast<uint32_t>(pre_skip));
  Put32(&head, static_cast<uint32_t>(input_rate));
  Put16(&head, 0);    // output gain
  head.push_back(0);  // mapping family: mono or stereo
  AddPage(head, 0, kFirst);
  const char kVendor[] = "kora-probe";
  std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  // The length leaves out the terminating zero: 10 bytes. The zero after the vendor text is the
  // number of user comments.
  Put32(&tags, sizeof(kVendor) - 1);
  tags.insert(tags.end(), kVendor, kVendor + sizeof(kVendor) - 1);
  Put32(&tags, 0);
  AddPage(tags, 0, 0);
}

void OggOpusWriter::AddPacket(const uint8_t* data,
                              size_t length,
                              int samples48k) {
  // Each page is written once the next packet shows it is not the last.
  if (holding_) {
    // A page's granule is the 48 kHz sample count at the end of its packet: two 20 ms packets give
    // 960 and then 1920.
    granule_ += held_samples_;
    AddPage(held_, granule_, 0);
  }
  held_.assign(data, data + length);
  held_samples_ = samples48k;
  holding_ = true;
}

std::string OggOpusWriter::Finish(int64_t end_granule) {
  if (holding_) {
    granule_ += held_samples_;
    // A negative end_granule means the running total. A smaller one than that tells a player to
    // trim padding from the end. If no packet was added, no page carries the last flag.
    AddPage(held_, end_granule >= 0 ? end_granule : granule_, kLast);
    holding_ = false;
  }
  return out_;
}

void OggOpusWriter::AddPage(const std::vector<uint8_t>& packet,
                            int64_t granule,
                            uint8_t flags) {
  std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
  Put32(&page, static_cast<uint32_t>(granule));
  Put32(&page, static_cast<uint32_t>(static_cast<uint64_t>(granule) >> 32));
  Put32(&page, kSerial);
  Put32(&page, sequence_++);
  Put32(&page, 0);  // checksum, filled below
  // Lacing: 255s and a last value under 255 (0 after an exact multiple).
  std::vector<uint8_t> lacing(packet.size() / 255, 255);
  // 600 bytes give 255, 255, 90, and 255 bytes give 255, 0. The segment count has to fit one byte,
  // so a packet may have at most 65024 bytes.
  lacing.push_back(static_cast<uint8_t>(packet.size() % 255));
  page.push_back(static_cast<uint8_t>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), packet.begin(), packet.end());
  // Computed while the checksum field is still zero, then stored at offset 22, low byte first.
  const uint32_t crc = OggCrc(page.data(), page.size());
  for (int i = 0; i < 4; ++i)
    page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  out_.append(reinterpret_cast<const char*>(page.data()), page.size());
}

bool ReadOggOpus(const std::string& bytes,
                 OggOpusStream* out,
                 std::string* error) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t at = 0;
  bool have_serial = false;
  uint32_t serial = 0;
  std::vector<uint8_t> packet;
  int headers = 0;
  while (at + 27 <= n) {
    if (memcmp(p + at, "OggS", 4) != 0 || p[at + 4] != 0) {
      *error = "damaged page";
      break;
    }
    const int segments = p[at + 26];
    // A page cut off by the end of the input stops the reading; the packets found so far are kept.
    if (at + 27 + segments > n)
      break;
    size_t body = 0;
    for (int i = 0; i < segments; ++i)
      body += p[at + 27 + i];
    const size_t size = 27 + segments + body;
    if (at + size > n)
      break;
    std::vector<uint8_t> page(p + at, p + at + size);
    const uint32_t stored = Get32(page.data() + 22);
    // The sum was made with this field zero, so it is cleared in the copy before checking.
    memset(page.data() + 22, 0, 4);
    const uint32_t page_serial = Get32(p + at + 14);
    // Pages with a wrong checksum or from another stream are passed over whole. The first good
    // page decides the serial number.
    if (OggCrc(page.data(), page.size()) != stored ||
        (have_serial && page_serial != serial)) {
      at += size;
      continue;
    }
    if (!have_serial) {
      have_serial = true;
      serial = page_serial;
    }
    // A page that does not continue a packet makes any unfinished one left from before useless, so
    // it is dropped.
    if (!(p[at + 5] & kContinued))
      packet.clear();
    const int64_t granule = static_cast<int64_t>(Get32(p + at + 6)) |
                            (static_cast<int64_t>(Get32(p + at + 10)) << 32);
    // -1 means that no packet ends on this page, so it says nothing about the position.
    if (granule != -1)
      out->end_granule = granule;
    const uint8_t* data = p + at + 27 + segments;
    for (int i = 0; i < segments; ++i) {
      const int lace = p[at + 27 + i];
      packet.insert(packet.end(), data, data + lace);
      data += lace;
      // A full 255 means the packet goes on, possibly on the next page; that is why `packet` lives
      // outside the page loop.
      if (lace == 255)
        continue;
      if (headers == 0) {
        if (packet.size() < 19 || memcmp(packet.data(), "OpusHead", 8) != 0) {
          *error = "no OpusHead";
          return false;
        }
        out->channels = packet[9];
        out->pre_skip = packet[10] | (packet[11] << 8);
        out->input_rate = static_cast<int>(Get32(packet.data() + 12));
      } else if (headers > 1) {
        out->packets.push_back(packet);
      }
      ++headers;
      packet.clear();
    }
    at += size;
  }
  // Only a missing first header makes the result false. Damage after it ends the reading with
  // *error set, yet returns true with the packets read. An earlier "damaged page" reason is not
  // overwritten, so *error should be empty on entry.
  if (headers == 0) {
    if (error->empty())
      *error = "not an Ogg stream";
    return false;
  }
  return true;
}

}  // namespace kora_probe
