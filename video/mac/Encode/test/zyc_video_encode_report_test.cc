#include "video/mac/Encode/zyc_video_encode_report.h"

#include <memory>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace zyc_video_encode_report_test {
namespace {

class Producer : public ZyCVideoEncodeReportDelegate {
 public:
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     int32_t streamType,
                     bool isFirst) override {
    const video::VideoFrame* e = frame->encodedData();
    numbers.emplace_back(e->frame_index, e->gop_index,
                         e->reference_frame_index);
    streams.push_back(streamType);
    firsts.push_back(isFirst);
  }
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> numbers;
  std::vector<int32_t> streams;
  std::vector<bool> firsts;
};

std::shared_ptr<ZyCVideoFrame> Encoded(int32_t type, uint64_t gop = 0) {
  auto e = std::make_unique<video::VideoFrame>();
  e->frame_type = type;
  e->gop_index = gop;
  return ZyCVideoFrame::initWithEncodedData(std::move(e));
}

void Feed(ZyCVideoEncodeReport* report, std::shared_ptr<ZyCVideoFrame> frame) {
  report->processVideoFrame(frame, nullptr);
}

using Numbers = std::vector<std::tuple<uint64_t, uint64_t, uint64_t>>;
constexpr int32_t kKey = video::kVideoFrameTypeIDR;
constexpr int32_t kP = video::kVideoFrameTypeP;

TEST(ZyCVideoEncodeReportTest, NumbersFramesInsideTheirGop) {
  auto producer = std::make_shared<Producer>();
  auto config = std::make_shared<ZyCVideoEncodeConfig>();
  auto report = std::make_shared<ZyCVideoEncodeReport>(producer, 2, config);
  for (int32_t type : {kKey, kP, kP, kKey, kP})
    Feed(report.get(), Encoded(type));
  EXPECT_EQ((Numbers{{0, 1, 0}, {1, 1, 0}, {2, 1, 1}, {0, 2, 0}, {1, 2, 0}}),
            producer->numbers);
  EXPECT_EQ((std::vector<int32_t>{2, 2, 2, 2, 2}), producer->streams);
  EXPECT_EQ((std::vector<bool>{true, false, false, false, false}),
            producer->firsts);
  EXPECT_EQ(1, config->baseFrameIndex());
  EXPECT_EQ(2, config->baseGopIndex());

  // A frame numbered already keeps its numbers and leaves the count.
  Feed(report.get(), Encoded(kP, 9));
  EXPECT_EQ(std::make_tuple(0u, 9u, 0u), producer->numbers.back());
  EXPECT_EQ(1, config->baseFrameIndex());

  report->reset();
  Feed(report.get(), Encoded(kP));
  EXPECT_TRUE(producer->firsts.back());
  EXPECT_EQ(std::make_tuple(2u, 2u, 1u), producer->numbers.back());
}

TEST(ZyCVideoEncodeReportTest, PresetIndicesCarryAcrossReports) {
  auto producer = std::make_shared<Producer>();
  auto config = std::make_shared<ZyCVideoEncodeConfig>();
  config->setBaseFrameIndex(4);
  config->setBaseGopIndex(7);
  {
    // The encoder that numbered these is replaced; the indices stay.
    auto first = std::make_shared<ZyCVideoEncodeReport>(producer, 0, config);
    Feed(first.get(), Encoded(kP));
  }
  auto second = std::make_shared<ZyCVideoEncodeReport>(producer, 0, config);
  Feed(second.get(), Encoded(kP));
  Feed(second.get(), Encoded(kKey));
  EXPECT_EQ((Numbers{{5, 7, 4}, {6, 7, 5}, {0, 8, 0}}), producer->numbers);
}

}  // namespace
}  // namespace zyc_video_encode_report_test
}  // namespace mavel
