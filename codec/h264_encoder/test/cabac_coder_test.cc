#include "codec/h264_encoder/cabac_coder.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "codec/h264_encoder/test/cabac_reference_decoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace cabac_coder_test {
namespace {

enum Kind { kDecision, kBypass, kTerminate };
struct Bin {
  Kind kind;
  int32_t ctx;
  uint32_t value;
};

class CabacCoderTest : public testing::Test {
 protected:
  CabacCoderTest() : buffer_(1 << 20, 0xEE) {
    states_ = std::make_unique<TagCabacInitStates>();
    QvsCabacInit(states_.get());
  }

  // Codes `bins` and the flush, decodes them again; the slice data length.
  size_t RoundTrip(const std::vector<Bin>& bins, int32_t model, int32_t qp) {
    TagCabacCtx coder;
    QvsCabacContextInit(states_.get(), &coder, model, qp);
    QvsCabacEncodeInit(&coder, buffer_.data(), buffer_.data() + buffer_.size());
    for (const Bin& b : bins) {
      if (b.kind == kDecision)
        QvsCabacEncodeDecision(&coder, b.ctx, b.value);
      else if (b.kind == kBypass)
        QvsCabacEncodeBypassOne(&coder, b.value);
      else
        QvsCabacEncodeTerminate(&coder, b.value);
    }
    QvsCabacEncodeFlush(&coder);
    const size_t size = QvsCabacEncodeGetPtr(&coder) - buffer_.data();
    CabacReferenceDecoder d(buffer_.data(), size, states_->uiState[model][qp]);
    for (size_t i = 0; i < bins.size(); ++i) {
      const Bin& b = bins[i];
      const uint32_t got = b.kind == kDecision ? d.Decision(b.ctx)
                           : b.kind == kBypass ? d.Bypass()
                                               : d.Terminate();
      if (got != b.value) {
        ADD_FAILURE() << "bin " << i << " of " << bins.size();
        return size;
      }
    }
    EXPECT_EQ(d.Terminate(), 1u);
    // The decoder has read up to the stop bit's byte; what follows the
    // stop bit in it is zero and nothing follows that byte.
    const size_t stop = d.position() - 1;
    EXPECT_TRUE(d.Bit(stop));
    EXPECT_EQ((stop / 8) + 1, size);
    for (size_t at = stop + 1; at < size * 8; ++at)
      EXPECT_FALSE(d.Bit(at)) << at;
    return size;
  }

  std::vector<uint8_t> buffer_;
  std::unique_ptr<TagCabacInitStates> states_;
};

TEST_F(CabacCoderTest, InitialStatesFollowTheLinearModel) {
  // Context 0 of every model is (20, -15): QP 26 gives preCtxState 17.
  EXPECT_EQ(states_->uiState[0][26][0], (63 - 17) << 1);
  // Context 60 is (0, 41) whatever the QP.
  for (int qp : {0, 51})
    EXPECT_EQ(states_->uiState[1][qp][60], (63 - 41) << 1);
  // Context 6 is (-28, 127): clipped at 126 for QP 0, an MPS of 1.
  EXPECT_EQ(states_->uiState[3][0][6], ((126 - 64) << 1) | 1);
}

TEST_F(CabacCoderTest, RandomBinsDecodeBackForEveryModelAndQp) {
  std::mt19937 rng(90);
  for (int model = 0; model < 4; ++model) {
    for (int qp : {0, 12, 26, 40, 51}) {
      std::vector<Bin> bins;
      const int count = 5000;
      for (int i = 0; i < count; ++i) {
        const int r = static_cast<int>(rng() % 100);
        if (r < 70) {
          // Skewed bins so that states reach both ends of the table.
          const int32_t ctx = static_cast<int32_t>(rng() % kCabacContextCount);
          const uint32_t bias = (ctx & 1) ? 97 : 60;
          bins.push_back({kDecision, ctx, rng() % 100 < bias ? 1u : 0u});
        } else if (r < 98) {
          bins.push_back({kBypass, 0, static_cast<uint32_t>(rng() & 1)});
        } else {
          bins.push_back({kTerminate, 0, 0});
        }
      }
      RoundTrip(bins, model, qp);
    }
  }
}

TEST_F(CabacCoderTest, LongRunsOfLikelyBinsPassThroughTheRegister) {
  // Long MPS runs shift rarely; long bypass runs shift every bin, and
  // all-one bypass bins make carries likely.
  std::vector<Bin> bins;
  for (int i = 0; i < 20000; ++i)
    bins.push_back({kDecision, 276 == i % 460 ? 0 : i % 460, 0});
  for (int i = 0; i < 3000; ++i)
    bins.push_back({kBypass, 0, 1});
  for (int i = 0; i < 3000; ++i)
    bins.push_back({kBypass, 0, 0});
  RoundTrip(bins, 1, 30);
}

TEST_F(CabacCoderTest, EmptySliceIsTheFlushAlone) {
  EXPECT_EQ(RoundTrip({}, 0, 26), 2u);
}

TEST_F(CabacCoderTest, ExpGolombBypassSuffix) {
  struct Case {
    int32_t k;
    uint32_t value;
    std::vector<uint32_t> bins;
  };
  const Case cases[] = {
      {3, 0, {0, 0, 0, 0}}, {3, 7, {0, 1, 1, 1}}, {3, 8, {1, 0, 0, 0, 0, 0}},
      {0, 0, {0}},          {0, 1, {1, 0, 0}},    {0, 5, {1, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    TagCabacCtx coder;
    QvsCabacContextInit(states_.get(), &coder, 0, 26);
    QvsCabacEncodeInit(&coder, buffer_.data(), buffer_.data() + buffer_.size());
    QvsCabacEncodeUeBypass(&coder, c.k, c.value);
    QvsCabacEncodeFlush(&coder);
    const size_t size = QvsCabacEncodeGetPtr(&coder) - buffer_.data();
    CabacReferenceDecoder d(buffer_.data(), size, states_->uiState[0][26]);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.bins.size(); ++i)
      got.push_back(d.Bypass());
    EXPECT_EQ(got, c.bins) << c.k << " " << c.value;
    EXPECT_EQ(d.Terminate(), 1u);
  }
}

TEST_F(CabacCoderTest, CarryThroughFFBytesStopsAtTheBufferStart) {
  // A coder whose written bytes are all 0xFF takes a carry: they turn to
  // zero and nothing before the buffer is touched.
  std::vector<uint8_t> memory(64, 0x5A);
  uint8_t* start = memory.data() + 8;
  TagCabacCtx coder;
  QvsCabacContextInit(states_.get(), &coder, 0, 26);
  QvsCabacEncodeInit(&coder, start, memory.data() + memory.size());
  memset(start, 0xFF, 6);
  coder.pBufCur = start + 6;
  // Pending bits all ones with the range added: the sum carries out.
  coder.iLowBitCnt = 56;
  coder.uiLow = (uint64_t{1} << 56) - 1;
  QvsCabacEncodeBypassOne(&coder, 1);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(memory[i], 0x5A) << i;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(start[i], 0x00) << i;
}

}  // namespace
}  // namespace cabac_coder_test
}  // namespace Qv264Enc
