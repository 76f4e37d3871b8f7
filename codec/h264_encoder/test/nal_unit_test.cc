#include "codec/h264_encoder/nal_unit.h"

#include <stdint.h>

#include <algorithm>

#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

std::vector<uint8_t> Pack(std::vector<uint8_t> payload,
                          EQvsNalUnitType type,
                          uint8_t ref_idc,
                          const TagNalUnitHeaderExt* ext = nullptr) {
  TagQvsNalRaw nal = {};
  nal.pRawData = payload.data();
  nal.iPayloadSize = static_cast<int32_t>(payload.size());
  nal.sNalExt.eNalUnitType = type;
  nal.sNalExt.uiNalRefIdc = ref_idc;
  std::vector<uint8_t> out(64 + payload.size() * 2, 0xcc);
  int32_t len = -1;
  EXPECT_EQ(QvsEncodeNal(&nal, ext, static_cast<int32_t>(out.size()),
                         out.data(), &len),
            kNalEncodeOk);
  out.resize(len);
  return out;
}

TEST(NalUnitTest, EmulationPrevention) {
  struct Case {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> body;  // after start code and header
  };
  const Case kCases[] = {
      {{0, 0, 0, 1}, {0, 0, 3, 0, 1}},
      {{0, 0, 1}, {0, 0, 3, 1}},
      {{0, 0, 2, 0, 0, 3}, {0, 0, 3, 2, 0, 0, 3, 3}},
      {{0, 0, 4}, {0, 0, 4}},
      {{5, 0, 0}, {5, 0, 0}},  // no trailing 03
      {{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
      {{0, 1, 0, 0, 0}, {0, 1, 0, 0, 3, 0}},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> want = {0, 0, 0, 1, 0x67};
    want.insert(want.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(Pack(c.payload, NAL_UNIT_SPS, 3), want);
  }
}

// The escaping of each payload byte as the rule states it.
std::vector<uint8_t> EscapedByTheRule(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body;
  int zeros = 0;
  for (uint8_t b : payload) {
    if (zeros == 2 && b <= 3) {
      body.push_back(3);
      zeros = 0;
    }
    body.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return body;
}

// Payloads of every length to 40 with zero runs at every offset, so that
// runs start, end and straddle each group of eight bytes the packer copies
// at once, between runs of bytes without any zero.
TEST(NalUnitTest, EmulationPreventionOfZeroRunsAtEveryOffset) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> payload(next() % 41);
    for (auto& b : payload) {
      const uint32_t r = next() % 8;
      b = r < 3 ? static_cast<uint8_t>(r)  // 0, 1, 2: the escaped values
                : static_cast<uint8_t>(4 + next() % 252);
    }
    if (!payload.empty() && round % 3 == 0) {
      // A run of zeros somewhere, up to the end.
      const size_t at = next() % payload.size();
      const size_t run = std::min<size_t>(1 + next() % 5, payload.size() - at);
      std::fill_n(payload.begin() + at, run, 0);
    }
    std::vector<uint8_t> want = {0, 0, 0, 1, 0x61};
    const std::vector<uint8_t> body = EscapedByTheRule(payload);
    want.insert(want.end(), body.begin(), body.end());
    ASSERT_EQ(Pack(payload, NAL_UNIT_CODED_SLICE, 3), want) << "round " << round;
  }
}

TEST(NalUnitTest, HeaderAndExtensionBytes) {
  EXPECT_EQ(Pack({0x80}, NAL_UNIT_CODED_SLICE_IDR, 3),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x80}));
  EXPECT_EQ(Pack({0x80}, NAL_UNIT_SEI, 0),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x06, 0x80}));
  TagNalUnitHeaderExt ext = {};
  ext.bIdrFlag = true;
  ext.uiDependencyId = 1;
  ext.uiTemporalId = 2;
  ext.bDiscardableFlag = true;
  EXPECT_EQ(Pack({}, NAL_UNIT_PREFIX, 2, &ext),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x4e, 0xc0, 0x90, 0x4f}));
  ext = {};
  EXPECT_EQ(Pack({0x80}, NAL_UNIT_CODED_SLICE_EXT, 1, &ext),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x34, 0x80, 0x80, 0x07, 0x80}));
}

TEST(NalUnitTest, RefusesShortRoomWritingNothing) {
  std::vector<uint8_t> payload(10, 0);
  TagQvsNalRaw nal = {};
  nal.pRawData = payload.data();
  nal.iPayloadSize = 10;
  nal.sNalExt.eNalUnitType = NAL_UNIT_CODED_SLICE;
  // s = 14 needs 15 + 7 = 22 bytes.
  std::vector<uint8_t> out(22, 0xcc);
  int32_t len = -1;
  EXPECT_EQ(QvsEncodeNal(&nal, nullptr, 21, out.data(), &len),
            kNalEncodeNoRoom);
  EXPECT_EQ(len, -1);
  EXPECT_EQ(out, std::vector<uint8_t>(22, 0xcc));
  EXPECT_EQ(QvsEncodeNal(&nal, nullptr, 22, out.data(), &len), kNalEncodeOk);
  // Every zero pair gets its 03: 4 + 1 + 10 + 4.
  EXPECT_EQ(len, 19);
  nal.iPayloadSize = -5;
  EXPECT_EQ(QvsEncodeNal(&nal, nullptr, 22, out.data(), &len),
            kNalEncodeBadSize);
}

TEST(NalUnitTest, SeiSizesAsFfRuns) {
  std::vector<uint8_t> payload(300, 0x41);
  std::vector<uint8_t> buf(400, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  TagQvsNalRaw nal;
  QvsLoadNal(&nal, &bs, NAL_UNIT_SEI, 0);
  QvsWriteUserDataNal(&bs, payload.data(), 300);
  QvsUnloadNal(&nal, &bs);
  ASSERT_EQ(nal.iPayloadSize, 1 + 2 + 300 + 1);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[1], 0xff);
  EXPECT_EQ(buf[2], 0x2d);
  EXPECT_EQ(buf[3], 0x41);
  EXPECT_EQ(buf[302], 0x41);
  EXPECT_EQ(buf[303], 0x80);
}

TEST(NalUnitTest, LoadOpensAtBytePosition) {
  std::vector<uint8_t> buf(32, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), 32);
  BsWriteBits(&bs, 16, 0x1234);
  BsFlush(&bs);
  TagQvsNalRaw nal;
  QvsLoadNal(&nal, &bs, NAL_UNIT_PREFIX, 1);
  EXPECT_EQ(nal.iStartPos, 2);
  EXPECT_EQ(nal.pRawData, buf.data() + 2);
  QvsWriteSVCPrefixNal(&bs, 1);
  QvsUnloadNal(&nal, &bs);
  EXPECT_EQ(nal.iPayloadSize, 1);
  EXPECT_EQ(buf[2], 0x20);  // two zero flags, stop bit
  QvsLoadNal(&nal, &bs, NAL_UNIT_PREFIX, 0);
  QvsWriteSVCPrefixNal(&bs, 0);
  QvsUnloadNal(&nal, &bs);
  EXPECT_EQ(nal.iPayloadSize, 0);
}

}  // namespace
}  // namespace Qv264Enc
