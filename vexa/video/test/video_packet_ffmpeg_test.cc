// ffmpeg's H.264 streams through the packetizer, a lossy reordering
// network within the FEC budget and the depacketizer: the decoded
// pictures must equal the source's.
#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "testing/peer_process.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/video/test/video_packet_test_util.h"
#include "vexa/video/video_depacketizer.h"
#include "vexa/video/video_packetizer.h"

namespace vexa {
namespace {

// Totals are kept over a whole stream, so the test can compare them once all frames have gone
// through. A single FEC call can report several sequence numbers, which is why the vector's size
// is added and not 1.
class NullClient : public VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>& seqs) override {
    recovered += seqs.size();
  }
  void OnPacketParsedErrorNotify() override { ++errors; }
  size_t recovered = 0;
  int errors = 0;
};

// Access units of an Annex B stream whose units open with a delimiter.
std::vector<std::string> SplitAccessUnits(const std::string& stream) {
  // The length is given explicitly because the delimiter starts with zero bytes, and a string
  // built from the bare literal would end at the first of them.
  static const std::string kAud("\x00\x00\x00\x01\x09", 5);
  std::vector<std::string> units;
  size_t at = stream.find(kAud);
  while (at != std::string::npos) {
    // The search resumes behind the current delimiter, or it would find the same one again and
    // never advance. Bytes before the first delimiter belong to no unit, and a stream without
    // delimiters yields an empty list.
    const size_t next = stream.find(kAud, at + kAud.size());
    units.push_back(stream.substr(
        at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return units;
}

// Looks for a start code followed by NAL unit type 5, held in the low five bits of the header
// byte. The three-byte pattern also matches the tail of a four-byte start code, so both forms are
// found.
bool HasIdr(const std::string& unit) {
  for (size_t i = 0; i + 4 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 &&
        (unit[i + 3] & 0x1f) == 5) {
      return true;
    }
  }
  return false;
}

// "FILTER -opts": the filter graph quoted, the options as they are.
std::string QuoteFilter(const std::string& source) {
  // For example "testsrc=size=640x360:rate=25 -qp 20" becomes "'testsrc=size=640x360:rate=25' -qp
  // 20". Without a space the whole string is quoted.
  const size_t space = source.find(' ');
  return "'" + source.substr(0, space) + "'" +
         (space == std::string::npos ? "" : source.substr(space));
}

// An empty result means that ffmpeg failed. The caller must rule this out for the source, since
// two failed runs would otherwise compare as equal.
std::string FrameMd5(const std::string& path, const std::string& out) {
  if (!mav_testing::RunQuiet("ffmpeg -nostdin -y -v error -f h264 -i '" + path +
                             "' -f framemd5 '" + out + "'")) {
    return std::string();
  }
  // Only the hash column: timestamps differ for raw streams read twice.
  std::string text = mav_testing::ReadFile(out), hashes;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line[0] != '#')
      hashes += line.substr(line.rfind(',') + 1) + "\n";
    pos = end + 1;
  }
  return hashes;
}

TEST(VideoPacketFfmpegTest, StreamsSurviveLossWithinTheBudget) {
  if (!mav_testing::ProgramExists("ffmpeg"))
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* name;
    const char* source;
    int frames;
    bool expect_slices;
  } const kCases[] = {
      {"360p", "testsrc=size=640x360:rate=25 -qp 20", 25, false},
      {"1080p, several slices a frame",
       "testsrc=size=1920x1080:rate=25,noise=alls=2:allf=t -qp 1", 2, true},
  };
  mav_base::test::TempTree dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir.root().value();
    const std::string src = root + "/s.h264";
    ASSERT_TRUE(mav_testing::RunQuiet(
        std::string("ffmpeg -nostdin -y -f lavfi -i ") + QuoteFilter(c.source) +
        " -frames:v " + std::to_string(c.frames) +
        " -c:v libx264 -bf 0 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert"
        " -f h264 '" +
        src + "'"));
    // The encoder inserts a delimiter before each picture, so units and frames correspond one to
    // one. With B-frames switched off, stream order is also display order, and the pts set below
    // can simply rise by 40 ms, the frame period at 25 fps.
    const std::vector<std::string> units =
        SplitAccessUnits(mav_testing::ReadFile(src));
    ASSERT_EQ(static_cast<int>(units.size()), c.frames);

    test::PacketSink sink;
    VideoPacketizer packetizer(kStreamTypeBigVideo, &sink);
    packetizer.SetFecRatio(30, 30);
    NullClient client;
    mav_base::SimpleTestTickClock clock;
    VideoDepacketizer depacketizer(&client, internal::InnerChannelId(1, 2),
                                   nullptr, &clock);
    std::string rebuilt;
    bool saw_slices = false;
    size_t lost = 0;
    for (size_t f = 0; f < units.size(); ++f) {
      // Only the packets are dropped between frames; the sink's sequence counters run on, as they
      // would in one continuous stream.
      sink.packets.clear();
      auto frame = std::make_unique<mavel::video::VideoFrame>();
      frame->data = mavel::CopyOnWriteBuffer(units[f]);
      frame->frame_type = HasIdr(units[f]) ? 0 : 1;
      frame->frame_index = f;
      frame->gop_index = 1;
      frame->pts = 1000 + 40 * static_cast<int64_t>(f);
      packetizer.PacketizeFrame(std::move(frame));
      // Per slice, lose as many raw packets as it has parity, then deliver
      // the rest in reverse order.
      std::vector<mavel::CopyOnWriteBuffer> kept;
      for (const auto& packet : sink.packets) {
        PacketInfo info;
        mavel::CopyOnWriteBuffer payload;
        ASSERT_TRUE(test::SplitPacket(packet, &info, &payload));
        // The payload starts with the packet's index in its slice, then the raw count n, the
        // parity count m and the extension flag, which is 12 when the frame was cut into several
        // slices.
        const uint8_t* p = payload.cdata();
        if (p[3] == 12)
          saw_slices = true;
        // With n = 3 and m = 1 this drops packet 0, the one that also carries the frame header, so
        // the header has to come back through parity too. As long as m does not exceed n, exactly
        // n packets per slice are left, the fewest that can rebuild it.
        if (p[0] < p[1] && p[0] < p[2]) {
          ++lost;
          continue;
        }
        kept.push_back(packet);
      }
      std::reverse(kept.begin(), kept.end());
      int out = 0;
      for (const auto& packet : kept) {
        PacketInfo info;
        mavel::CopyOnWriteBuffer payload;
        ASSERT_TRUE(test::SplitPacket(packet, &info, &payload));
        short gop = -1, index = -1;
        auto assembled = depacketizer.AssembleFrame(payload, clock.NowTicks(),
                                                    info, &gop, &index);
        if (assembled) {
          ++out;
          rebuilt.append(assembled->data.cdata<char>(), assembled->data.size());
        }
      }
      // A second frame from the same packets would be as wrong as none, hence the count instead of
      // a flag.
      EXPECT_EQ(out, 1) << "frame " << f;
    }
    // Guards the test itself: if the encoder's 1080p frames came out too small to be sliced, the
    // multi-slice path would go untested unnoticed.
    EXPECT_EQ(saw_slices, c.expect_slices);
    EXPECT_EQ(client.recovered, lost);
    EXPECT_EQ(client.errors, 0);
    const std::string copy = root + "/r.h264";
    FILE* file = fopen(copy.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(rebuilt.data(), 1, rebuilt.size(), file);
    fclose(file);
    const std::string want = FrameMd5(src, root + "/s.md5");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(FrameMd5(copy, root + "/r.md5"), want);
    // Stricter than the picture hashes: slicing, padding and recovery must be undone to the last
    // byte.
    EXPECT_EQ(rebuilt, mav_testing::ReadFile(src));
  }
}

}  // namespace
}  // namespace vexa
