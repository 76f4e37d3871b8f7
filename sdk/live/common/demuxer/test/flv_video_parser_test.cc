/*
 * Feeds hand-built video tag bodies to an FLVVideoParser and checks the frames and parameter sets
 * that come out. The helpers wrap NAL units either with length prefixes, the usual form of the
 * input, or with Annex-B start codes, the form expected in a frame. Several tests parse a sequence
 * header first, since the parser keeps its parameter sets and length size for later packets.
 * Others cover codec changes, malformed bodies, SEI frames and the AES modes.
 */
#include "sdk/live/common/demuxer/flv_video_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"
#include "video/common/sei_codec.h"

namespace mavel {
namespace live {
namespace flv_video_parser_test {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSps = {0x67, 0x64, 0x00, 0x1f, 0xac, 0xd9};
const Bytes kPps = {0x68, 0xee, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x04};

void Append(Bytes* out, const Bytes& more) {
  out->insert(out->end(), more.begin(), more.end());
}

void U16(Bytes* out, size_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// Builds an AVC configuration record. The low two bits of the fifth byte are 3, which means
// four-byte lengths, and the sixth byte holds the SPS count in its low five bits, so at most 31
// can be given. Units are written as passed, which lets a test swap SPS and PPS.
Bytes AvcRecord(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps) {
  Bytes r = {0x01, 0x64, 0x00,
             0x1f, 0xff, static_cast<uint8_t>(0xe0 | sps.size())};
  for (const Bytes& s : sps) {
    U16(&r, s.size());
    Append(&r, s);
  }
  r.push_back(static_cast<uint8_t>(pps.size()));
  for (const Bytes& p : pps) {
    U16(&r, p.size());
    Append(&r, p);
  }
  return r;
}

// A video tag body: frame type and codec, packet type, composition time.
Bytes Tag(bool key, uint8_t codec, uint8_t type, int32_t ct, const Bytes& d) {
  Bytes b = {static_cast<uint8_t>((key ? 0x10 : 0x20) | codec), type,
             static_cast<uint8_t>(ct >> 16), static_cast<uint8_t>(ct >> 8),
             static_cast<uint8_t>(ct)};
  Append(&b, d);
  return b;
}

// The four-byte length is written as a zero upper half and the unit size, so units must stay below
// 65536 bytes.
Bytes LengthPrefixed(const std::vector<Bytes>& units) {
  Bytes b;
  for (const Bytes& u : units) {
    U16(&b, 0);
    U16(&b, u.size());
    Append(&b, u);
  }
  return b;
}

Bytes AnnexB(const std::vector<Bytes>& units) {
  Bytes b;
  for (const Bytes& u : units) {
    Append(&b, {0, 0, 0, 1});
    Append(&b, u);
  }
  return b;
}

Bytes Data(const video::VideoFrame& f) {
  return Bytes(f.data.cdata(), f.data.cdata() + f.data.size());
}

LiveVideoParser::FrameList Parse(FLVVideoParser* parser,
                                 const Bytes& body,
                                 uint32_t ts = 1000) {
  return parser->DoParse(body.data(), body.size(), ts);
}

TEST(FLVVideoParserTest, AssemblesFramesWithTheStoredParameterSets) {
  // The tag time of 1000 becomes dts, and the composition time is added to it for pts. That field
  // is signed and 24 bits wide: 0xFFFFD8 is -40, giving 960. Key frames get the stored SPS and PPS
  // in front, but not twice when the packet carries them itself. A non-key packet of nothing but
  // parameter sets still gives one frame, with no data.
  const Bytes header = Tag(true, 7, 0, 0, AvcRecord({kSps}, {kPps}));
  struct Case {
    const char* name;
    Bytes body;
    int64_t pts;
    int32_t type;
    Bytes data;
  } const kCases[] = {
      {"key frame", Tag(true, 7, 1, 0, LengthPrefixed({kIdr})), 1000, 0,
       AnnexB({kSps, kPps, kIdr})},
      {"other frame", Tag(false, 7, 1, 0, LengthPrefixed({kSlice})), 1000, 1,
       AnnexB({kSlice})},
      {"composition time -40",
       Tag(false, 7, 1, 0xFFFFD8, LengthPrefixed({kSlice})), 960, 1,
       AnnexB({kSlice})},
      {"Annex-B packet", Tag(false, 7, 1, 40, AnnexB({kSlice})), 1040, 1,
       AnnexB({kSlice})},
      {"only parameter sets, key",
       Tag(true, 7, 1, 0, LengthPrefixed({kSps, kPps})), 1000, 0,
       AnnexB({kSps, kPps})},
      {"only parameter sets, other",
       Tag(false, 7, 1, 0, LengthPrefixed({kSps, kPps})),
       1000,
       1,
       {}},
  };
  for (const Case& c : kCases) {
    FLVVideoParser parser;
    EXPECT_TRUE(Parse(&parser, header).empty());
    ASSERT_EQ(1u, parser.sps().size());
    ASSERT_EQ(1u, parser.pps().size());
    EXPECT_EQ(4, parser.nalu_length_size());
    LiveVideoParser::FrameList frames = Parse(&parser, c.body);
    ASSERT_EQ(1u, frames.size()) << c.name;
    const video::VideoFrame& f = *frames.front();
    EXPECT_EQ(c.pts, f.pts) << c.name;
    EXPECT_EQ(1000, f.dts) << c.name;
    EXPECT_EQ(c.type, f.frame_type) << c.name;
    EXPECT_EQ(video::kVideoCodecH264, f.codec) << c.name;
    EXPECT_EQ(c.data, Data(f)) << c.name;
  }
}

TEST(FLVVideoParserTest, ReadsDecoderConfigurationRecordsWithinTheirLength) {
  // The announced SPS length of 300 runs past the 32 bytes left, so nothing is stored. The length
  // size sits earlier in the record and is still taken, hence the 4 in that case, whereas the
  // 10-byte record leaves it at 0.
  Bytes overrun = {0x01, 0x64, 0x00, 0x1f, 0xff, 0xe1};
  U16(&overrun, 300);
  Append(&overrun, Bytes(32, 0x67));  // A 40-byte record.
  // An HEVC record has 21 bytes ahead of the one holding lengthSizeMinusOne, then the number of
  // arrays. Each array here has its unit type, a count of 1 and one three-byte unit whose header
  // carries the type shifted left by one: 32 VPS, 33 SPS, 34 PPS.
  Bytes hevc(21, 0);
  hevc.push_back(0x01);  // lengthSizeMinusOne 1: forced to 4.
  hevc.push_back(3);
  for (uint8_t type : {32, 33, 34}) {
    hevc.push_back(type);
    U16(&hevc, 1);
    U16(&hevc, 3);
    Append(&hevc, {static_cast<uint8_t>(type << 1), 0x01, type});
  }
  struct Case {
    const char* name;
    Bytes body;
    size_t vps, sps, pps;
    uint8_t length_size;
    const char* log;
  } const kCases[] = {
      {"SPS past the record", Tag(true, 7, 0, 0, overrun), 0, 0, 0, 4, nullptr},
      {"record of 10 bytes", Tag(true, 7, 0, 0, Bytes(10, 0xff)), 0, 0, 0, 0,
       nullptr},
      {"wrong NAL types skipped", Tag(true, 7, 0, 0, AvcRecord({kPps}, {kSps})),
       0, 0, 0, 4, nullptr},
      {"HEVC length size fix", Tag(true, 12, 0, 0, hevc), 1, 1, 1, 4,
       "Force fix nalu_length_size_minus_one_ from:2 to:4"},
  };
  for (const Case& c : kCases) {
    mav_testing::ScopedLogRecorder log;
    FLVVideoParser parser;
    EXPECT_TRUE(Parse(&parser, c.body).empty());
    EXPECT_EQ(c.vps, parser.vps().size()) << c.name;
    EXPECT_EQ(c.sps, parser.sps().size()) << c.name;
    EXPECT_EQ(c.pps, parser.pps().size()) << c.name;
    EXPECT_EQ(c.length_size, parser.nalu_length_size()) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.Has(c.log)) << c.name;
    }
  }
}

TEST(FLVVideoParserTest, HevcFramesUseTheFixedLengthSize) {
  // The record has no arrays and announces two-byte lengths, but the packet below uses four. Read
  // with two, its first length would be 0 and the unit would not come out whole.
  Bytes hevc(21, 0);
  hevc.push_back(0x01);
  hevc.push_back(0);
  FLVVideoParser parser;
  Parse(&parser, Tag(true, 12, 0, 0, hevc));
  const Bytes unit = {0x26, 0x01, 0xaf, 0x11};
  Bytes packet = {0, 0, 0, 4};
  Append(&packet, unit);
  LiveVideoParser::FrameList frames =
      Parse(&parser, Tag(true, 12, 1, 0, packet));
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(video::kVideoCodecH265, frames.front()->codec);
  EXPECT_EQ(AnnexB({unit}), Data(*frames.front()));
}

TEST(FLVVideoParserTest, SwitchesCodecAndRefusesBadBodies) {
  mav_testing::ScopedLogRecorder log;
  FLVVideoParser parser;
  // Packet type 2 is an end of sequence, so these calls need no configuration record or picture to
  // select the codec: 7 for AVC, 12 for HEVC.
  Parse(&parser, Tag(true, 7, 2, 0, {0}));
  EXPECT_TRUE(log.Has("Create avc parser."));
  EXPECT_EQ(7, parser.codec_id());
  Parse(&parser, Tag(true, 12, 2, 0, {0}));
  EXPECT_TRUE(log.Has("Create hevc parser."));
  EXPECT_EQ(12, parser.codec_id());
  EXPECT_TRUE(Parse(&parser, Tag(true, 2, 1, 0, {0, 0, 0, 1, 0x41})).empty());
  EXPECT_TRUE(log.Has("Invalid codec id. value:2"));
  EXPECT_TRUE(Parse(&parser, {0x17}).empty());
  EXPECT_TRUE(log.Has("Invalid params."));
  // This body is one byte short of the five-byte header in front of the video data.
  EXPECT_TRUE(Parse(&parser, {0x17, 1, 0, 0}).empty());
}

TEST(FLVVideoParserTest, SeiFramesFollowThePictureWhenAsked) {
  const CopyOnWriteBuffer payload(std::string(20, 'p'));
  const CopyOnWriteBuffer sei =
      video::SeiCodec::Encode(payload, 5, video::SeiCodec::kH264, false);
  const Bytes sei_unit(sei.cdata(), sei.cdata() + sei.size());
  ASSERT_EQ(0x80, sei_unit.back());
  struct Case {
    bool enable;
    size_t frames;
  } const kCases[] = {{true, 2}, {false, 1}};
  for (const Case& c : kCases) {
    FLVVideoParser parser;
    if (c.enable)
      parser.EnableSEIMessage(true, 5);
    Parse(&parser, Tag(true, 7, 0, 0, AvcRecord({kSps}, {kPps})));
    // The SEI unit stays in the picture's data in both cases. Enabling messages of type 5 adds a
    // second frame behind the picture that holds just the 20 payload bytes.
    LiveVideoParser::FrameList frames =
        Parse(&parser, Tag(false, 7, 1, 0, LengthPrefixed({sei_unit, kSlice})));
    ASSERT_EQ(c.frames, frames.size());
    EXPECT_EQ(video::kVideoFrameTypeP, frames.front()->frame_type);
    EXPECT_EQ(AnnexB({sei_unit, kSlice}), Data(*frames.front()));
    if (c.frames == 2) {
      const video::VideoFrame& f = *frames.back();
      EXPECT_EQ(video::kVideoFrameTypeSEI, f.frame_type);
      EXPECT_EQ(5u, f.sei_payload_type);
      EXPECT_EQ(Bytes(20, 'p'), Data(f));
    }
  }
}

TEST(FLVVideoParserTest, DecryptsWhatTheModeEncrypts) {
  const std::string key = "2b7e151628aed2a6abf7158809cf4f3c";
  const std::string iv = "000102030405060708090a0b0c0d0e0f";
  const Bytes record = AvcRecord({kSps}, {kPps});
  // One NAL header byte and 33 more, which is two 16-byte AES blocks plus one byte, so an
  // incomplete last block is covered too.
  Bytes idr = {0x65};
  for (int i = 0; i < 33; ++i)
    idr.push_back(static_cast<uint8_t>(i * 7));
  // Modes 1 and 5 cover both sequence headers and key frames, 2 and 6 headers alone, 3 and 7 key
  // frames alone. Mode 4 is absent; AESCodecParams::IsValid refuses it.
  struct Case {
    int32_t mode;
    bool header;
    bool iframe;
  } const kCases[] = {{1, true, true}, {2, true, false}, {3, false, true},
                      {5, true, true}, {6, true, false}, {7, false, true}};
  for (const Case& c : kCases) {
    AESCodecParams params;
    params.mode = c.mode;
    params.key = key;
    params.iv = iv;
    // Decode works in place. This one codec serves several buffers in a row while the parsers see
    // a different sequence, so the comparisons hold only if no cipher state carries over from one
    // call to the next.
    FLVAESCodec codec(params);
    // Encrypted record: what decrypts back to `record` is not needed;
    // the parser decrypts the bytes it is given, so feed the record and
    // compare with the codec's own decryption of the same bytes.
    Bytes header_bytes = record;
    if (c.header)
      codec.Decode(header_bytes.data(), header_bytes.size());
    FLVVideoParser parser;
    parser.SetAESCodecParams(params);
    Parse(&parser, Tag(true, 7, 0, 0, record));
    FLVVideoParser reference;
    Parse(&reference, Tag(true, 7, 0, 0, header_bytes));
    EXPECT_EQ(reference.sps().size(), parser.sps().size()) << c.mode;
    Bytes expected_idr = idr;
    // The NAL header byte is left as it is, so decryption starts at the second byte.
    if (c.iframe)
      codec.Decode(expected_idr.data() + 1, expected_idr.size() - 1);
    // Parameter sets from a plain record so that the frame is comparable.
    FLVVideoParser frames_parser;
    frames_parser.SetAESCodecParams(params);
    LiveVideoParser::FrameList frames =
        Parse(&frames_parser, Tag(true, 7, 1, 0, LengthPrefixed({idr})));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(AnnexB({expected_idr}), Data(*frames.front())) << c.mode;
    // Other frames are never decrypted.
    frames = Parse(&frames_parser, Tag(false, 7, 1, 0, LengthPrefixed({idr})));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(AnnexB({idr}), Data(*frames.front())) << c.mode;
    // In-band parameter sets are decrypted after their header in the
    // modes that encrypt sequence headers.
    Bytes sps = kSps;
    // Lengthened to leave 19 bytes behind the NAL header, more than one AES block; the 5 bytes of
    // kSps would not fill one.
    sps.resize(20, 0x11);
    Bytes expected_sps = sps;
    if (c.header)
      codec.Decode(expected_sps.data() + 1, expected_sps.size() - 1);
    Parse(&frames_parser, Tag(false, 7, 1, 0, LengthPrefixed({sps})));
    ASSERT_EQ(1u, frames_parser.sps().size());
    const CopyOnWriteBuffer& stored = frames_parser.sps()[0];
    EXPECT_EQ(expected_sps,
              Bytes(stored.cdata(), stored.cdata() + stored.size()))
        << c.mode;
  }
}

}  // namespace
}  // namespace flv_video_parser_test
}  // namespace live
}  // namespace mavel
