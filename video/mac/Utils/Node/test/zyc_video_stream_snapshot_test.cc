/*
 * Asks a snapshot node for images and passes frames through it to see who is answered, and with
 * what. Requests are stored by way of the node's queue, so a test waits on that queue before
 * sending a frame. Answers arrive on the main queue, which the tests drain themselves. The
 * completion of a frame is counted separately, because a frame passes on whether or not it answers
 * a request.
 */
#include "video/mac/Utils/Node/zyc_video_stream_snapshot.h"

#include <atomic>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {
namespace zyc_video_stream_snapshot_test {
namespace {

using zy_shim::CVPixelBufferRef;

// What the requests received, in the order the main queue ran them.
struct Answers {
  std::vector<std::string> order;
  // Kept for comparison with null and with each other only; the image may be gone once the request
  // returns, so these must not be dereferenced.
  std::vector<zy_shim::UIImage*> images;
};

// The request keeps a plain pointer, so the Answers must outlive any call to it.
ZyCVideoStreamSnapshot::Request Record(Answers* answers, std::string name) {
  return [answers, name](std::shared_ptr<zy_shim::UIImage> image) {
    EXPECT_TRUE(zy_shim::DispatchIsMainQueueThread());
    answers->order.push_back(name);
    answers->images.push_back(image.get());
  };
}

std::shared_ptr<ZyCVideoFrame> PixelFrame() {
  CVPixelBufferRef buffer = nullptr;
  zy_shim::CVPixelBufferAttributes attributes;
  zy_shim::CVPixelBufferCreate(
      nullptr, 8, 8, zy_shim::kCVPixelFormatType_32BGRA, &attributes, &buffer);
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithPixelBuffer(buffer, 1);
  // Gives up the reference from the create call; the frame is what carries the buffer from here
  // on.
  zy_shim::CVPixelBufferRelease(buffer);
  return frame;
}

class ZyCVideoStreamSnapshotTest : public ::testing::Test {
 protected:
  // Sends one frame and waits for its effects. The snapshot's queue is flushed first and the main
  // queue after it, since the work on the first is what posts answers to the second.
  void Pass(const std::shared_ptr<ZyCVideoFrame>& frame) {
    completions_ = 0;
    snapshot_->processVideoFrame(
        frame, [this](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {
          ++completions_;
        });
    queue_->runSync([] {});
    zy_shim::DispatchMainQueueDrain();
  }
  // Lets the queue and the main queue run what is due.
  void Settle() {
    queue_->runSync([] {});
    zy_shim::DispatchMainQueueDrain();
  }

  // Declared before snapshot_, which is constructed from it.
  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("test.snapshot");
  std::shared_ptr<ZyCVideoStreamSnapshot> snapshot_ =
      std::make_shared<ZyCVideoStreamSnapshot>(queue_);
  // Atomic because a completion can run on the snapshot's queue while the test thread reads the
  // count.
  std::atomic<int> completions_{0};
};

TEST_F(ZyCVideoStreamSnapshotTest, TwoRequestsShareTheNextFramesImageInOrder) {
  Answers answers;
  snapshot_->addSnapshotBlocks(Record(&answers, "first"));
  snapshot_->addSnapshotBlocks(Record(&answers, "second"));
  // Without this wait the count below could be read before the queue has stored both requests.
  Settle();
  EXPECT_EQ(snapshot_->snapshotBlocksCount(), 2u);
  Pass(PixelFrame());
  EXPECT_EQ(completions_.load(), 1);
  ASSERT_EQ(answers.order, (std::vector<std::string>{"first", "second"}));
  ASSERT_NE(answers.images[0], nullptr);
  // The same pointer twice: one image is made and shared, not one per request.
  EXPECT_EQ(answers.images[0], answers.images[1]);
  EXPECT_EQ(snapshot_->snapshotBlocksCount(), 0u);
  // A later request waits for the next frame.
  snapshot_->addSnapshotBlocks(Record(&answers, "third"));
  Settle();
  EXPECT_EQ(answers.order.size(), 2u);
  Pass(PixelFrame());
  EXPECT_EQ(answers.order.size(), 3u);
}

TEST_F(ZyCVideoStreamSnapshotTest, TimesOutOnceWithNoImage) {
  snapshot_->setTimeoutMsForTesting(50);
  Answers answers;
  snapshot_->addSnapshotBlocks(Record(&answers, "late"));
  // Bounded, so a timeout that never fires fails the test instead of hanging it.
  for (int i = 0; i < 100 && answers.order.empty(); ++i)
    zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000);
  ASSERT_EQ(answers.order, (std::vector<std::string>{"late"}));
  EXPECT_EQ(answers.images[0], nullptr);
  EXPECT_EQ(snapshot_->snapshotBlocksCount(), 0u);
  // The request was removed when it timed out, so a frame arriving later must not answer it a
  // second time.
  Pass(PixelFrame());
  EXPECT_EQ(answers.order.size(), 1u);
  EXPECT_EQ(completions_.load(), 1);
}

TEST_F(ZyCVideoStreamSnapshotTest, FramesWithoutAnImageAnswerNone) {
  struct Case {
    const char* name;
    uint64_t type;
    size_t answers;
  } const kCases[] = {
      // A texture frame without a frame buffer: the requests get no image.
      {"texture", ZyEVideoFrameTypeTexture, 1},
      // Other kinds pass without answering.
      {"data", ZyEVideoFrameTypeData, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    snapshot_->addSnapshotBlocks(Record(&answers, c.name));
    Settle();
    auto frame = std::make_shared<ZyCVideoFrame>();
    frame->setType(c.type);
    Pass(frame);
    // The frame completes once in both cases, answered or not.
    EXPECT_EQ(completions_.load(), 1);
    ASSERT_EQ(answers.order.size(), c.answers);
    if (c.answers) {
      EXPECT_EQ(answers.images[0], nullptr);
    }
    // The data frame leaves its request waiting; a new snapshot for each case keeps such a request
    // from being answered by another case's frame.
    snapshot_ = std::make_shared<ZyCVideoStreamSnapshot>(queue_);
  }
}

TEST_F(ZyCVideoStreamSnapshotTest, WithoutRequestsFramesPassAtOnce) {
  snapshot_->processVideoFrame(
      PixelFrame(),
      [this](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) { ++completions_; });
  // Checked without waiting on any queue: with no request stored, the completion runs inside
  // processVideoFrame itself.
  EXPECT_EQ(completions_.load(), 1);
}

// Texture frames: the render buffer's image, or, without one, the frame
// buffer asked on the GL queue (it gives none).
class ZyCVideoStreamSnapshotGlTest : public testing_gl::GlTest {};

TEST_F(ZyCVideoStreamSnapshotGlTest, TextureFramesAnswerFromTheirRenderBuffer) {
  struct Case {
    const char* name;
    bool share;  // the frame buffer renders into a pixel buffer
    bool image;
  } const kCases[] = {
      {"render buffer", true, true},
      {"plain texture", false, false},
  };
  auto queue = std::make_shared<ZyCDispatchQueue>("test.snapshot");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto snapshot = std::make_shared<ZyCVideoStreamSnapshot>(queue);
    snapshot->setGlContext(context_);
    std::shared_ptr<ZyCGlFrameBuffer> fb;
    // GL objects are created, and further down released, through RunGl, where the context is
    // usable.
    RunGl([&] {
      fb = std::make_shared<ZyCGlFrameBuffer>(context_);
      // Set before activate, so that the buffer is set up with the chosen backing.
      fb->setEnableShareTexToPixelBuffer(c.share);
      fb->setSize({16, 8});
      fb->activate();
    });
    Answers answers;
    snapshot->addSnapshotBlocks(Record(&answers, c.name));
    // Makes sure the request is stored before the frame arrives; otherwise the frame could pass
    // without answering it.
    queue->runSync([] {});
    std::atomic<int> completions{0};
    snapshot->processVideoFrame(
        ZyCVideoFrame::initWithFrameBuffer(fb, 1),
        [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) { ++completions; });
    // The answer comes on the main queue and the completion on the
    // snapshot's queue, in either order.
    for (int i = 0;
         i < 100 && (answers.order.empty() || completions.load() == 0); ++i) {
      // Goes round until both the answer and the completion are in, since waiting for one says
      // nothing about the other.
      zy_shim::DispatchMainQueueDrainWait(10 * 1000 * 1000);
    }
    ASSERT_EQ(answers.order.size(), 1u);
    // The plain texture still gets its one answer, but with a null image.
    EXPECT_EQ(answers.images[0] != nullptr, c.image);
    EXPECT_EQ(completions.load(), 1);
    // Drops the test's own reference through RunGl as well, not at the end of the loop body on the
    // test thread.
    RunGl([&] { fb.reset(); });
  }
}

}  // namespace
}  // namespace zyc_video_stream_snapshot_test
}  // namespace mavel
