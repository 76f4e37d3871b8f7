/*
 * Builds small FLV streams byte by byte, or reads sample files, and checks what an FLVDemuxer
 * makes of them. Helpers compose a file header, tags and tag bodies, and Deliver pushes the result
 * into the demuxer in pieces of a chosen size. A RecordingClient turns the callbacks into lines of
 * text, so a run can be compared as a list of strings. The tests look at those lines together with
 * the parse state, buffered byte count, refusal text and counters.
 */
#include "sdk/live/common/demuxer/flv_demuxer.h"

#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace flv_demuxer_test {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* out, const Bytes& more) {
  out->insert(out->end(), more.begin(), more.end());
}

// Writes the low `bytes` bytes of v, most significant first, as FLV stores integers: BE(&b, 10, 2)
// appends 0x00 0x0A. Higher bits are dropped silently, and bytes must not exceed 4, since shifting
// a uint32_t by 32 or more is undefined.
void BE(Bytes* out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Gives 13 bytes: the 9-byte header and the zero PreviousTagSize that precedes the first tag.
// data_offset changes only the value of the field; no padding is added to match it.
Bytes FileHeader(uint32_t data_offset = 9) {
  Bytes b = {'F', 'L', 'V', 1, 5};
  BE(&b, data_offset, 4);
  BE(&b, 0, 4);
  return b;
}

// The timestamp is split as FLV wants it: the low 24 bits first, then the top 8 bits in a byte of
// their own. The trailing PreviousTagSize covers the body plus the 11 header bytes, so a 5-byte
// body gives 16; a non-zero prev_delta makes it disagree with the tag.
Bytes Tag(uint8_t type, uint32_t ts, const Bytes& body, int prev_delta = 0) {
  Bytes b = {type};
  BE(&b, static_cast<uint32_t>(body.size()), 3);
  BE(&b, ts & 0xFFFFFF, 3);
  b.push_back(static_cast<uint8_t>(ts >> 24));
  BE(&b, 0, 3);
  Append(&b, body);
  BE(&b, static_cast<uint32_t>(body.size() + 11 + prev_delta), 4);
  return b;
}

const Bytes kAacHeader = {0xAF, 0x00, 0x12, 0x10};
const Bytes kAacFrame = {0xAF, 0x01, 0x21, 0x10, 0x04};

Bytes AvcHeader() {
  return {0x17, 0x00, 0,    0,    0,    0x01, 0x64, 0x00,
          0x1f, 0xff, 0xe1, 0x00, 0x04, 0x67, 0x64, 0x00,
          0x1f, 0x01, 0x00, 0x03, 0x68, 0xee, 0x3c};
}

// Twelve bytes for either kind: five of video tag header, a four-byte length of 3 and a three-byte
// unit. The equal size lets the statistics test count both frames as twice the key frame.
Bytes AvcFrame(bool key) {
  return {static_cast<uint8_t>(key ? 0x17 : 0x27), 0x01, 0,   0, 0, 0, 0, 0, 3,
          static_cast<uint8_t>(key ? 0x65 : 0x41), 0x88, 0x80};
}

// onMetaData with an ECMA array of width, framerate, encoder and a key of
// 21 characters.
Bytes MetaData() {
  Bytes b = {2};
  BE(&b, 10, 2);
  for (char c : std::string("onMetaData"))
    b.push_back(c);
  b.push_back(8);
  BE(&b, 4, 4);
  auto name = [&b](const std::string& n) {
    BE(&b, static_cast<uint32_t>(n.size()), 2);
    for (char c : n)
      b.push_back(c);
  };
  auto number = [&b](double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    b.push_back(0);
    for (int i = 7; i >= 0; --i)
      b.push_back(static_cast<uint8_t>(bits >> (i * 8)));
  };
  name("width");
  number(1280);
  name("framerate");
  number(29.97);
  name("encoder");
  b.push_back(2);
  BE(&b, 1, 2);
  b.push_back('x');
  name("a_key_of_21_letters__");
  b.push_back(1);  // Boolean: not in the map.
  b.push_back(1);
  // An empty name and the object-end marker 9 close the array. The truncation test counts back
  // from these three bytes to reach the boolean, so the boolean has to stay the last property.
  Append(&b, {0, 0, 9});
  return b;
}

// Everything the demuxer reports, as text lines, for comparisons.
class RecordingClient : public FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override {
    std::ostringstream line;
    line << "video pts=" << frame->pts << " dts=" << frame->dts
         << " type=" << frame->frame_type << " bytes=" << frame->data.size();
    lines.push_back(line.str());
    if (reset_on_video && demuxer)
      demuxer->Reset();
  }
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override {
    std::ostringstream line;
    line << "audio ts=" << packet->timestamp << " kind=" << packet->payload_kind
         << " bytes=" << packet->payload.size();
    lines.push_back(line.str());
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> map) override {
    // std::map iterates in key order, so the lines come out sorted by name whatever their order in
    // the stream.
    for (const auto& [key, value] : *map)
      lines.push_back("meta " + key + "=" + value);
  }

  std::vector<std::string> lines;
  FLVDemuxer* demuxer = nullptr;
  bool reset_on_video = false;
};

// What the last delivery returned.
bool Deliver(FLVDemuxer* demuxer, const Bytes& bytes, size_t piece) {
  bool ok = true;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    ok = demuxer->DeliverBuffer(
        std::make_unique<CopyOnWriteBuffer>(bytes.data() + at, n));
  }
  return ok;
}

// A tag header announcing `size` body bytes, without the body.
Bytes TagHeader(uint8_t type, uint32_t size) {
  Bytes b = {type};
  BE(&b, size, 3);
  BE(&b, 0, 4);
  BE(&b, 0, 3);
  return b;
}

Bytes ReadFixture(const std::string& name) {
  // A file that cannot be opened yields an empty vector and no error, so the caller has to check
  // for that.
  std::ifstream file(std::string(MAV_LIVE_TEST_DATA_DIR) + "/" + name,
                     std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file),
               std::istreambuf_iterator<char>());
}

// Totals 274 bytes in a file header and seven tags. With metadata on they give nine lines, four of
// them from the metadata; with it off, five. The video sequence header adds a tag and body bytes
// but no line, while the audio one is reported as a packet.
Bytes SyntheticStream() {
  Bytes s = FileHeader();
  Append(&s, Tag(18, 0, MetaData()));
  Append(&s, Tag(9, 0, AvcHeader()));
  Append(&s, Tag(8, 0, kAacHeader));
  Append(&s, Tag(9, 0, AvcFrame(true)));
  Append(&s, Tag(8, 23, kAacFrame));
  Append(&s, Tag(9, 40, AvcFrame(false)));
  Append(&s, Tag(8, 46, kAacFrame));
  return s;
}

TEST(FLVDemuxerTest, PieceSizeDoesNotChangeTheOutput) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t min_lines;
  } const kCases[] = {
      {"synthetic", SyntheticStream(), 9},
      {"h264_aac.flv", ReadFixture("h264_aac.flv"), 150},
      {"h264_mp3.flv", ReadFixture("h264_mp3.flv"), 100},
      {"hevc.flv", ReadFixture("hevc.flv"), 50},
  };
  for (const Case& c : kCases) {
    ASSERT_FALSE(c.stream.empty()) << c.name;
    std::vector<std::string> whole;
    // The first run delivers everything at once and becomes the reference. Pieces of 1 byte split
    // every multi-byte field, and pieces of 7 are shorter than the 11-byte tag header, so parsing
    // has to resume in the middle of units.
    for (size_t piece : {c.stream.size(), size_t{1}, size_t{7}, size_t{4096}}) {
      RecordingClient client;
      FLVDemuxer demuxer(&client);
      demuxer.EnableMetaData(true);
      Deliver(&demuxer, c.stream, piece);
      EXPECT_EQ(0u, demuxer.buffered()) << c.name << " " << piece;
      EXPECT_EQ(FLVDemuxer::kExpectTagHeader, demuxer.parse_state());
      if (whole.empty()) {
        whole = client.lines;
        EXPECT_GE(whole.size(), c.min_lines) << c.name;
      } else {
        EXPECT_EQ(whole, client.lines) << c.name << " " << piece;
      }
    }
  }
}

TEST(FLVDemuxerTest, ReportsMetadataOnlyWhenEnabled) {
  // The string onMetaData has no property name of its own and is expected under the key
  // `no-name.`.
  struct Case {
    bool enabled;
    std::vector<std::string> lines;
  } const kCases[] = {
      {false, {}},
      {true,
       {"meta encoder=x", "meta framerate=29.97", "meta no-name.=onMetaData",
        "meta width=1280"}},
  };
  for (const Case& c : kCases) {
    RecordingClient client;
    FLVDemuxer demuxer(&client);
    demuxer.EnableMetaData(c.enabled);
    Bytes s = FileHeader();
    Append(&s, Tag(18, 0, MetaData()));
    Deliver(&demuxer, s, s.size());
    EXPECT_EQ(c.lines, client.lines);
    EXPECT_EQ(0u, demuxer.buffered());
  }
  // A key of 21 characters is stored cut to 18.
  Bytes meta = MetaData();
  meta[meta.size() - 5] = 0;          // The boolean becomes a number marker...
  meta.insert(meta.end() - 3, 7, 0);  // ...with eight bytes of value.
  RecordingClient client;
  FLVDemuxer demuxer(&client);
  demuxer.EnableMetaData(true);
  Bytes s = FileHeader();
  Append(&s, Tag(18, 0, meta));
  Deliver(&demuxer, s, s.size());
  ASSERT_EQ(5u, client.lines.size());
  EXPECT_EQ(0u, client.lines[0].find("meta a_key_of_21_letter="));
}

TEST(FLVDemuxerTest, RefusedUnitsStopTheDemuxerUntilReset) {
  struct Case {
    const char* name;
    Bytes bad;
    bool consumed;  // Whether the bad unit is passed over.
    int state;
    const char* refusal;
  } const kCases[] = {
      {"tag type 0x28", Tag(0x28, 0, {1, 2, 3}), false, 1, "tag type 40"},
      {"PreviousTagSize DataSize + 10", Tag(8, 0, kAacFrame, -1), false, 2,
       "PreviousTagSize 15 after a tag of 5 bytes"},
      {"DataSize 0", Tag(8, 0, {}), true, 1, ""},
      // DataSize may announce 16 MiB, more than the ring ever holds: refused
      // at its header instead of waiting for a body that cannot fit.
      {"DataSize past the ring", TagHeader(9, 0xFFFFFF), false, 1,
       "tag of 16777215 bytes is larger than the ring (10485760 bytes)"},
  };
  // The tag with the wrong PreviousTagSize holds an ordinary AAC frame, yet only the earlier AAC
  // header is reported: the trailing size is checked before the body goes to the client. A refused
  // unit also holds back the good tag behind it, whereas a tag with an empty body is skipped and
  // the next one gets through.
  for (const Case& c : kCases) {
    RecordingClient client;
    FLVDemuxer demuxer(&client);
    Bytes s = FileHeader();
    Append(&s, Tag(8, 0, kAacHeader));
    Append(&s, c.bad);
    Append(&s, Tag(8, 23, kAacFrame));
    // With one-byte pieces the last delivery comes well after the bad unit, so a false here shows
    // that the refusal persists.
    EXPECT_EQ(c.consumed, Deliver(&demuxer, s, 1)) << c.name;
    EXPECT_EQ(c.refusal, demuxer.refusal()) << c.name;
    EXPECT_EQ(c.consumed ? 2u : 1u, client.lines.size()) << c.name;
    EXPECT_EQ(c.state, demuxer.parse_state()) << c.name;
    if (c.consumed) {
      EXPECT_EQ(0u, demuxer.buffered()) << c.name;
      continue;
    }
    // Later pieces collect behind the refused unit.
    EXPECT_FALSE(Deliver(&demuxer, Tag(8, 46, kAacFrame), 3)) << c.name;
    EXPECT_EQ(1u, client.lines.size()) << c.name;
    demuxer.Reset();
    EXPECT_EQ(0u, demuxer.buffered());
    EXPECT_TRUE(demuxer.refusal().empty());
    EXPECT_TRUE(Deliver(&demuxer, SyntheticStream(), 5)) << c.name;
    // Five more: metadata is off and a sequence header gives no frame.
    EXPECT_EQ(6u, client.lines.size()) << c.name;
  }
}

TEST(FLVDemuxerTest, FileHeaderSignatureAndDataOffset) {
  Bytes wrong = FileHeader();
  wrong[1] = 'X';
  Append(&wrong, Tag(8, 0, kAacHeader));
  RecordingClient client;
  FLVDemuxer demuxer(&client);
  EXPECT_FALSE(Deliver(&demuxer, wrong, wrong.size()));
  EXPECT_EQ("no FLV signature", demuxer.refusal());
  EXPECT_TRUE(client.lines.empty());
  EXPECT_EQ(FLVDemuxer::kExpectFileHeader, demuxer.parse_state());
  // Nothing is consumed on a bad signature; the tag behind the header is still held as well.
  EXPECT_EQ(wrong.size(), demuxer.buffered());

  // A DataOffset past 9 is not honoured: the first tag follows byte 13.
  Bytes offset = FileHeader(20);
  Append(&offset, Tag(8, 0, kAacHeader));
  RecordingClient client2;
  FLVDemuxer demuxer2(&client2);
  Deliver(&demuxer2, offset, offset.size());
  EXPECT_EQ(1u, client2.lines.size());
}

TEST(FLVDemuxerTest, GopFollowsKeyFrameDistance) {
  // The distance between key frames is expected in whole seconds: 1500 ms rounds up to 2, while
  // 400 ms, which would round to 0, still gives 1.
  struct Case {
    std::vector<uint32_t> key_times;
    uint32_t gop;
  } const kCases[] = {
      {{0}, 0},  // The first key frame has nothing to measure.
      {{100}, 0},
      {{100, 2700}, 3},  // 2600 ms.
      {{100, 500}, 1},   // 400 ms.
      {{100, 1400}, 1},  // 1.3 s rounds to 1.
      {{100, 1600, 3100}, 2},
  };
  for (const Case& c : kCases) {
    RecordingClient client;
    FLVDemuxer demuxer(&client);
    Bytes s = FileHeader();
    Append(&s, Tag(9, 0, AvcHeader()));
    for (uint32_t t : c.key_times)
      Append(&s, Tag(9, t, AvcFrame(true)));
    Deliver(&demuxer, s, s.size());
    EXPECT_EQ(c.gop, demuxer.gop()) << c.key_times.size();
    EXPECT_EQ(c.gop, demuxer.GetStats().gop);
  }
}

TEST(FLVDemuxerTest, StatsCountBodyBytesUntilRead) {
  RecordingClient client;
  FLVDemuxer demuxer(&client);
  Deliver(&demuxer, SyntheticStream(), 1000);
  EXPECT_EQ(3u, demuxer.video_tag_count());
  EXPECT_EQ(3u, demuxer.audio_tag_count());
  FLVDemuxer::Stats first = demuxer.GetStats();
  // Only bodies count, not the 11-byte tag headers: 23 + 2 * 12 = 47 video bytes and 4 + 2 * 5 =
  // 14 audio bytes.
  EXPECT_EQ(AvcHeader().size() + 2 * AvcFrame(true).size(), first.video_bytes);
  EXPECT_EQ(kAacHeader.size() + 2 * kAacFrame.size(), first.audio_bytes);
  FLVDemuxer::Stats second = demuxer.GetStats();
  // Reading the statistics clears the byte counts, so a second call with no delivery in between
  // finds none.
  EXPECT_EQ(0u, second.video_bytes);
  EXPECT_EQ(0u, second.audio_bytes);
}

TEST(FLVDemuxerTest, ResetFromACallbackEndsTheDelivery) {
  RecordingClient client;
  FLVDemuxer demuxer(&client);
  client.demuxer = &demuxer;
  client.reset_on_video = true;
  Deliver(&demuxer, SyntheticStream(), SyntheticStream().size());
  // The three tags behind the key frame arrived in the same delivery and are dropped by the reset,
  // which leaves the demuxer waiting for a new file header.
  ASSERT_EQ(2u, client.lines.size());  // AAC header, then the key frame.
  EXPECT_EQ(0u, demuxer.buffered());
  EXPECT_EQ(FLVDemuxer::kExpectFileHeader, demuxer.parse_state());
}

TEST(FLVDemuxerTest, TheRingNeverPassesTenMebibytes) {
  RecordingClient client;
  FLVDemuxer demuxer(&client);
  Bytes s = FileHeader();
  Append(&s, Tag(0x28, 0, {1}));
  Deliver(&demuxer, s, s.size());
  mav_testing::ScopedLogRecorder log;
  const Bytes chunk(1 << 16, 0);
  // The refused tag blocks parsing, so these chunks can only pile up. The cap of 10485760 bytes
  // equals 160 chunks of 65536; with the 16 bytes of the tag in front only 159 fit whole, 10420240
  // bytes in all, so 170 deliveries are sure to reach the failing expansion.
  for (int i = 0; i < 170; ++i)
    Deliver(&demuxer, chunk, chunk.size());
  EXPECT_LE(demuxer.ring_capacity(), FLVDemuxer::kRingMaxCapacity);
  EXPECT_LE(demuxer.buffered(), FLVDemuxer::kRingMaxCapacity);
  EXPECT_GT(demuxer.buffered(), FLVDemuxer::kRingMaxCapacity - chunk.size());
  EXPECT_TRUE(log.Has("expand buffer failed."));
}

}  // namespace
}  // namespace flv_demuxer_test
}  // namespace live
}  // namespace mavel
