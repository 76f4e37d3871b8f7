/*
 * Tests the packet writer for version 3 and the reader for versions 0 to 3, mostly against bytes
 * spelled out by hand. Writing takes three calls in order, begin, payload and end, which share an
 * fmt_enc_s; the last one reports the status and the size. Reading starts with fmt_decode, which
 * fills a frame_s; fmt_payload then hands out one payload per call until it returns 1, and
 * fmt_dec_end closes. Negative statuses are errors, and the tests fix which one each kind of bad
 * input gets.
 */
#include "vexa/audio/sonq/sonq_format.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace zymavel {
namespace sonq_format_test {
namespace {

using Bytes = std::vector<uint8_t>;

fmt_enc_info_s AudioInfo(uint16_t seq, uint32_t ts) {
  fmt_enc_info_s info;
  // Selects the header parts: 0x80 extension area, 0x20 frame size, 0x10 rate and codec, 0x08
  // two-byte payload length, 0x06 sequence and timestamp, 0x01 extra word. The one bit left out,
  // 0x40, selects one-byte payload lengths.
  info.flags = 0xBF;
  info.packet_type = kFmtTypeAudio;
  info.timestamp = ts;
  info.channels = 1;
  info.rate_index = 7;
  info.codec = 14;
  info.frame_size = 1;
  info.sequence = seq;
  info.energy_present = true;
  info.energy = 0x1234;
  return info;
}

// Runs the three writer calls on a buffer of `capacity` bytes and trims it to the size reported.
// Status is read only from the end call, so a failed payload still yields whatever packet the
// writer could close.
Bytes Write(const fmt_enc_info_s& info, const Bytes& payload,
            size_t capacity = 2080, int* status = nullptr) {
  Bytes out(capacity);
  fmt_enc_s state;
  fmt_enc_begin_v3(&info, out.data(), out.size(), &state);
  fmt_enc_payload_v3(&state, payload.data(), payload.size());
  size_t size = 0;
  const int s = fmt_enc_end_v3(&state, &size);
  if (status)
    *status = s;
  out.resize(size);
  return out;
}

TEST(SonqFormatTest, AudioPacketLayoutAndRoundTrip) {
  const Bytes payload = {0xAA, 0xBB, 0xCC};
  const Bytes packet = Write(AudioInfo(0x0102, 0x0A0B0C0D), payload);
  // In order: type and version, flags, extension length code (0x01 means 4), frame size, rate and
  // codec (0x7E), sequence, timestamp, extra word, the energy element 10 01 12 34, payload length
  // 3, payload, and a zero length as end marker. That is 20 + 2 + 3 + 2 = 27 bytes.
  const Bytes want = {0x00, 0x03, 0xBF, 0x01, 0x01, 0x7E, 0x01, 0x02, 0x0A,
                      0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01,
                      0x12, 0x34, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00, 0x00};
  EXPECT_EQ(packet, want);

  frame_s r;
  ASSERT_EQ(fmt_decode(packet.data(), packet.size(), &r), 0);
  EXPECT_EQ(r.version, 3);
  EXPECT_EQ(r.sequence, 0x0102);
  EXPECT_EQ(r.timestamp, 0x0A0B0C0Du);
  EXPECT_EQ(r.rate_index, 7);
  EXPECT_EQ(r.codec, 14);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.frame_size, 1);
  EXPECT_TRUE(r.energy_present);
  EXPECT_EQ(r.energy, 0x1234);
  // Zero here was read from the packet. When flag 0x01 is clear the field reads 0xFFFFFFFF
  // instead, as the FEC packet below shows.
  EXPECT_EQ(r.extra_word, 0u);
  EXPECT_TRUE(fmt_is_audio(&r));
  EXPECT_FALSE(fmt_is_eos(&r) || fmt_is_fec(&r) || fmt_is_merge(&r));
  const uint8_t* p = nullptr;
  size_t n = 0;
  ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
  EXPECT_EQ(Bytes(p, p + n), payload);
  // The reader has reached the zero length. 1 means no more payloads and is not an error.
  EXPECT_EQ(fmt_payload(&r, &p, &n), 1);
  EXPECT_EQ(fmt_dec_end(&r), 0);
}

TEST(SonqFormatTest, EndOfStreamAndFecPackets) {
  fmt_enc_info_s info = AudioInfo(7, 960);
  info.energy = 0;
  Bytes eos(2080);
  size_t size = 0;
  ASSERT_EQ(fmt_enc_eos_v3(&info, eos.data(), eos.size(), &size), 0);
  // The 20 header bytes, a 2-byte length, a 4-byte subtype and the 2-byte end marker.
  ASSERT_EQ(size, 28u);
  EXPECT_EQ(eos[0], 0x10);
  frame_s r;
  ASSERT_EQ(fmt_decode(eos.data(), size, &r), 0);
  EXPECT_TRUE(fmt_is_eos(&r));
  EXPECT_FALSE(fmt_is_audio(&r));

  fmt_enc_info_s fec;
  // Drops the extension, frame size, rate byte and extra word. What remains is 3 + 2 + 4 bytes of
  // header, a 2-byte length and the 2-byte end marker: the 13 checked below.
  fec.flags = 0x0E;
  fec.packet_type = kFmtTypeFec;
  fec.timestamp = 12345;
  fec.sequence = 9;
  const Bytes frame(40, 0x5A);
  const Bytes packet = Write(fec, frame);
  ASSERT_EQ(packet.size(), frame.size() + 13);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 3),
            (Bytes{0x20, 0x03, 0x0E}));
  ASSERT_EQ(fmt_decode(packet.data(), packet.size(), &r), 0);
  EXPECT_TRUE(fmt_is_fec(&r));
  EXPECT_EQ(r.timestamp, 12345u);
  EXPECT_EQ(r.sequence, 9);
  // No channel count is on the wire here; the reader falls back to mono.
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.extra_word, 0xFFFFFFFFu);
}

TEST(SonqFormatTest, ExtensionLengthCodes) {
  struct Case {
    uint8_t entries;
    uint16_t value0;
    bool energy;
    size_t size;
    Bytes code;
  };
  // 4 + (3 + 8) = 15; 3 + 8 + 3 + 2 = 16; 4 + 3 + 16 + 3 + 4 = 30.
  const Case kCases[] = {
      {0, 0, true, 4, {0x01}},
      {1, 0, true, 15, {0x7F}},
      {1, 5, false, 16, {0xFF, 0x10}},
      {2, 5, true, 30, {0xFF, 0x7F}},
      {0, 0, false, 0, {}},
  };
  // Each code byte holds up to 15 and its top bit says that another follows. 16 is therefore 0xFF,
  // 0x10 (15 + 1) and 30 is 0xFF, 0x7F (15 + 15), while 15 fits in 0x7F alone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    fmt_enc_info_s info = AudioInfo(1, 2);
    info.energy_present = c.energy;
    info.entry_count = c.entries;
    for (int i = 0; i < c.entries; ++i) {
      memset(info.entries[i], 0x30 + i, 8);
      info.values[i] = static_cast<uint16_t>(c.value0 + i);
    }
    EXPECT_EQ(fmt_enc_extended_fields_size(&info), c.size);
    const Bytes packet = Write(info, {1, 2, 3, 4});
    ASSERT_GE(packet.size(), 3 + c.code.size());
    // With nothing to put in the area the writer clears 0x80 itself, turning 0xBF into 0x3F, and
    // writes no code byte.
    EXPECT_EQ(packet[2], c.size ? 0xBF : 0x3F);
    EXPECT_EQ(Bytes(packet.begin() + 3, packet.begin() + 3 + c.code.size()),
              c.code);
    frame_s r;
    ASSERT_EQ(fmt_decode(packet.data(), packet.size(), &r), 0);
    EXPECT_EQ(r.energy_present, c.energy);
    EXPECT_EQ(r.entry_count, c.entries);
    if (c.entries) {
      EXPECT_EQ(r.entries[c.entries - 1][7], 0x30 + c.entries - 1);
      // In the case with value 0 the values element is left out, so the reader counts none even
      // though there is an entry.
      EXPECT_EQ(r.value_count, c.value0 ? c.entries : 0);
    }
    const uint8_t* p;
    size_t n;
    ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
    EXPECT_EQ(n, 4u);
  }
  // Every remainder codes to a byte of its own weight.
  for (int r = 1; r <= 15; ++r) {
    int w = 0;
    const int weights[7] = {4, 4, 2, 2, 1, 1, 1};
    for (int bit = 0; bit < 7; ++bit)
      w += (padding_option[r - 1] >> bit & 1) * weights[bit];
    EXPECT_EQ(w, r);
  }
}

// A version-3 header with the given flags, extension bytes and rest.
Bytes V3(uint8_t type, uint8_t flags, const Bytes& rest) {
  Bytes b(3 + rest.size());
  // The type sits in the high four bits; type 1 gives 0x10.
  b[0] = static_cast<uint8_t>(type << 4);
  b[1] = 3;
  b[2] = flags;
  std::copy(rest.begin(), rest.end(), b.begin() + 3);
  return b;
}

TEST(SonqFormatTest, ReaderStatuses) {
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
  };
  // Most rows sit at a limit: frame sizes 1 to 5 pass, rate index 5 fails between 4 and 6, and
  // codec 15 fails. Control packets get -4 when the length is missing, under 4, or beyond the
  // data, and element errors get -6. In "element runs past" the length bytes 05 00 ask for 1,280
  // bytes in a 4-byte area.
  const Case kCases[] = {
      {"empty", {}, 0},
      {"two bytes", {0x00, 0x03}, -2},
      {"version 4", {0x00, 0x04, 0x00}, -3},
      {"fixed fields cut", V3(0, 0x06, {0, 1, 0, 0}), -2},
      {"extension run cut", V3(0, 0x80, {0xFF}), -2},
      {"extension beyond the end", V3(0, 0x80, {0x01, 0x10}), -2},
      {"frame size 0", V3(0, 0x20, {0x00}), -3},
      {"frame size 6", V3(0, 0x20, {0x06}), -3},
      {"frame size 5", V3(0, 0x20, {0x05}), 0},
      {"rate index 5", V3(0, 0x10, {0x5E}), -2},
      {"rate index 4", V3(0, 0x10, {0x4E}), 0},
      {"rate index 6", V3(0, 0x10, {0x6E}), 0},
      {"codec 15", V3(0, 0x10, {0x7F}), -2},
      {"type 6", V3(6, 0x00, {1, 2}), -2},
      {"type 3", V3(3, 0x00, {1, 2}), 0},
      {"type 4", V3(4, 0x00, {}), 0},
      {"control short", V3(1, 0x08, {0x00, 0x03, 0, 0, 1}), -4},
      {"control no prefix", V3(1, 0x08, {0x00}), -4},
      {"control beyond", V3(1, 0x08, {0x00, 0x08, 0, 0, 0, 1}), -4},
      {"control ok", V3(1, 0x08, {0x00, 0x04, 0, 0, 0, 2, 0, 0}), 0},
      {"element runs past", V3(0, 0x80, {0x01, 0x90, 0x00, 0x05, 0x00}), -6},
      {"area under 3", V3(0, 0x80, {0x04, 0x10, 0x01}), -6},
      {"v0 short", {0x00, 0x00, 0, 0, 0, 0, 0}, -2},
      {"v0 audio", {0x00, 0x00, 0, 1, 0, 0, 0, 9, 0xAB}, 0},
      {"v0 fec", {0x20, 0x00, 0, 1, 0, 0, 0, 9, 0xAB}, -2},
      {"v0 control", {0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1},
       0},
      {"v0 control long",
       {0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1}, -4},
      {"v1 audio", {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {"v1 short", {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0}, -2},
      {"v2 audio", {0x0A, 0x52, 0x14, 0x00, 0x10, 0x7E, 0xEE}, 0},
      {"v2 fields cut", {0x0A, 0x52, 0x94, 0x00, 0x10}, -2},
      {"v2 control short", {0x10, 0x02, 0x40, 0x03, 0, 0, 1}, -4},
      {"v2 fec", {0x20, 0x02, 0x00, 1}, -2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    frame_s r;
    // The empty case passes a null pointer with size 0 and expects status 0.
    EXPECT_EQ(fmt_decode(c.bytes.empty() ? nullptr : c.bytes.data(),
                         c.bytes.size(), &r),
              c.status);
    // Status and marker are filled in on failure too, so a frame_s can be examined after any
    // decode.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.marker, kFmtMarker);
  }
}

TEST(SonqFormatTest, ElementWalk) {
  // Two unknown elements (a 1-byte value by its type, a 1-byte length)
  // before the energy; an out-of-range 0x8002 is skipped.
  const Bytes area = {0x20, 0x07, 0xAA, 0xBB, 0xCC,  // 3-byte value
                      0x80, 0x09, 0x02, 0x11, 0x22,  // length 2
                      0x80, 0x02, 0x04, 1, 2, 3, 4,  // entries: bad length
                      0x90, 0x01, 0x00, 0x01, 0x33,  // 2-byte length
                      0x10, 0x01, 0x0F, 0xA0};
  ASSERT_EQ(area.size(), 26u);
  // 0x17 sets the bits that weigh 4, 4, 2 and 1, which makes 11.
  Bytes rest = {0xFF, 0x17};  // 15 + 11 = 26
  rest.insert(rest.end(), area.begin(), area.end());
  // One payload in the one-byte length form that flag 0x40 selects: length 1, the byte 0x99, then
  // a zero length as end marker.
  rest.insert(rest.end(), {0x01, 0x99, 0x00});
  const Bytes packet = V3(0, 0xC0, rest);
  frame_s r;
  ASSERT_EQ(fmt_decode(packet.data(), packet.size(), &r), 0);
  EXPECT_TRUE(r.energy_present);
  EXPECT_EQ(r.energy, 0x0FA0);
  // Entries are 8 bytes each, so a length of 4 is not taken, yet the walk goes on and still finds
  // the energy behind it.
  EXPECT_EQ(r.entry_count, 0);
  const uint8_t* p;
  size_t n;
  ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(p[0], 0x99);
  EXPECT_EQ(fmt_dec_end(&r), 0);
}

TEST(SonqFormatTest, ControlSubtypesAndPayloadModes) {
  struct Case {
    uint32_t subtype;
    bool audio, eos;
  };
  for (const Case& c : {Case{1, false, true}, Case{2, true, false},
                        Case{3, false, false}}) {
    // A one-byte length of 4, the subtype in four bytes with the high byte first, then the end
    // marker.
    const Bytes packet =
        V3(1, 0x40, {0x04, 0, 0, 0, static_cast<uint8_t>(c.subtype), 0});
    frame_s r;
    ASSERT_EQ(fmt_decode(packet.data(), packet.size(), &r), 0);
    EXPECT_EQ(r.subtype, c.subtype);
    // Being a control packet does not settle the question: subtype 2 counts as audio, 1 as end of
    // stream and 3 as neither.
    EXPECT_EQ(fmt_is_audio(&r), c.audio);
    EXPECT_EQ(fmt_is_eos(&r), c.eos);
    const uint8_t* p;
    size_t n;
    ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
    // Decoding reads the subtype without consuming it, so the first payload is still those four
    // bytes.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(fmt_payload(&r, &p, &n), 1);
  }
  // Neither length flag: one payload, the rest.
  const Bytes plain = V3(0, 0x00, {1, 2, 3});
  frame_s r;
  ASSERT_EQ(fmt_decode(plain.data(), plain.size(), &r), 0);
  const uint8_t* p;
  size_t n;
  ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(fmt_payload(&r, &p, &n), 1);
  // A length prefix beyond the rest.
  const Bytes cut = V3(0, 0x08, {0x00, 0x09, 1, 2});
  // For an audio packet fmt_decode does not check the length prefix. Only fmt_payload finds that 9
  // bytes are announced and 2 are left, so callers must check its result too.
  ASSERT_EQ(fmt_decode(cut.data(), cut.size(), &r), 0);
  EXPECT_EQ(fmt_payload(&r, &p, &n), -2);
  // Version 1 control payloads: 32-bit lengths.
  const Bytes v1 = {0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14,
                    0, 0, 0, 2, 0, 0, 0, 2, 0xAB, 0xCD, 0, 0, 0, 0};
  // Bytes 10 to 13 hold 14, the number of bytes after them: subtype 4, payload length 4, payload 2
  // and a 4-byte end marker.
  ASSERT_EQ(fmt_decode(v1.data(), v1.size(), &r), 0);
  EXPECT_TRUE(fmt_is_audio(&r));
  ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
  EXPECT_EQ(Bytes(p, p + n), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(fmt_payload(&r, &p, &n), 1);
  // Version 0 control: no payload for the reader.
  const Bytes v0 = {0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1};
  ASSERT_EQ(fmt_decode(v0.data(), v0.size(), &r), 0);
  EXPECT_TRUE(fmt_is_eos(&r));
  // -1 and not 1: asking is an error here, not the end of a list.
  EXPECT_EQ(fmt_payload(&r, &p, &n), -1);
}

TEST(SonqFormatTest, WriterRefusesWhatDoesNotFit) {
  int status = 0;
  const Bytes big(100, 1);
  // The header fits, the payload does not: the packet has no payload.
  Bytes packet = Write(AudioInfo(1, 1), big, 60, &status);
  EXPECT_EQ(status, -1);
  // 20 header bytes and the 2-byte end marker. The refused payload leaves no partial bytes, and
  // the packet can still be closed.
  EXPECT_EQ(packet.size(), 22u);
  // Not even the end marker fits.
  packet = Write(AudioInfo(1, 1), {}, 21, &status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(packet.empty());
  // An element that does not fit.
  fmt_enc_info_s info = AudioInfo(1, 1);
  // The fields ahead of the extension area take 16 bytes, so the 4-byte energy element would need
  // 20. The begin call records -5 in the state.
  Bytes out(18);
  fmt_enc_s state;
  fmt_enc_begin_v3(&info, out.data(), out.size(), &state);
  EXPECT_EQ(state.status, -5);
  uint8_t b[2] = {0x55, 0x55};
  fmt_set_packettype(5, b);
  // The whole byte is replaced: the low four bits, 5 before, are now 0. A null pointer is accepted
  // and ignored.
  EXPECT_EQ(b[0], 0x50);
  fmt_set_packettype(5, nullptr);
}

TEST(SonqFormatTest, FrameSizeDefaults) {
  // No frame-size byte: the default table (row 9 is 40 ms).
  const Bytes opus = V3(0, 0x10, {0x7E});
  // 0x29 is rate index 2 with codec 9. Without a frame-size byte the codec chooses the default,
  // code 2, while codec 14 above gets code 1.
  const Bytes row9 = V3(0, 0x10, {0x29});
  frame_s r;
  ASSERT_EQ(fmt_decode(opus.data(), opus.size(), &r), 0);
  EXPECT_EQ(r.frame_size, 1);
  ASSERT_EQ(fmt_decode(row9.data(), row9.size(), &r), 0);
  EXPECT_EQ(r.frame_size, 2);
  EXPECT_EQ(r.channels, 1);
  // A frame-size byte overrides the default: codec 14 now reads 2 and not 1. The top bit of 0xFE
  // marks stereo.
  const Bytes stereo = V3(0, 0x30, {0x02, 0xFE});
  ASSERT_EQ(fmt_decode(stereo.data(), stereo.size(), &r), 0);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.frame_size, 2);
}

TEST(SonqFormatTest, WritingAndReadingAllocateNothing) {
  const fmt_enc_info_s info = AudioInfo(3, 4);
  // Plain arrays replace the Bytes helpers used elsewhere, whose vectors would allocate while the
  // counter runs.
  uint8_t out[2080];
  const uint8_t payload[100] = {};
  mav_testing::ScopedAllocationCounter counter;
  fmt_enc_s state;
  fmt_enc_begin_v3(&info, out, sizeof(out), &state);
  fmt_enc_payload_v3(&state, payload, sizeof(payload));
  size_t size = 0;
  fmt_enc_end_v3(&state, &size);
  size_t eos_size = 0;
  // Written right behind the first packet in the same buffer. The decode below is given only the
  // first `size` bytes, so it does not see this one.
  fmt_enc_eos_v3(&info, out + size, sizeof(out) - size, &eos_size);
  frame_s r;
  ASSERT_EQ(fmt_decode(out, size, &r), 0);
  const uint8_t* p;
  size_t n;
  ASSERT_EQ(fmt_payload(&r, &p, &n), 0);
  EXPECT_EQ(fmt_dec_end(&r), 0);
  EXPECT_EQ(counter.total(), 0);
}

}  // namespace
}  // namespace sonq_format_test
}  // namespace zymavel
