// The frame graph: single stages, both groups and the result handler.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_parallel_group.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"
#include "video/mac/Utils/Bindable/zyc_video_result_handler.h"

namespace mavel {
namespace zyc_video_bindable_test {
namespace {

// Records its work into a shared log and passes the frame on, optionally
// running a hook first; or keeps the completion to call later.
class RecordingStage : public ZyCVideoBindableObject {
 public:
  RecordingStage(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override {
    log_->push_back(name_);
    if (hook)
      hook();
    if (keep_completion) {
      kept = std::move(onComplete);
      return;
    }
    onComplete(frame, nullptr);
  }
  std::function<void()> hook;
  bool keep_completion = false;
  Completion kept;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class RecordingDelegate : public ZyCVideoResultHandlerDelegate {
 public:
  void resultHandlerOnError(ZyCVideoResultHandler* handler,
                            const ZyCErrorRef& error) override {
    errors.push_back(error);
  }
  void resultHandlerDidProcessVideoFrame(
      ZyCVideoResultHandler* handler,
      const std::shared_ptr<ZyCVideoFrame>& frame) override {
    frames.push_back(frame);
  }
  std::vector<ZyCErrorRef> errors;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
};

std::shared_ptr<ZyCVideoFrameResult> FrameResult() {
  return std::make_shared<ZyCVideoFrameResult>(
      ZyCVideoFrame::initWithTexture(1, 2, 2), nullptr);
}

class ZyCVideoBindableTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingStage> Stage(const std::string& name) {
    return std::make_shared<RecordingStage>(name, &log_);
  }
  std::shared_ptr<ZyCVideoResultHandler> Handler() {
    return std::make_shared<ZyCVideoResultHandler>(delegate_);
  }

  std::vector<std::string> log_;
  std::shared_ptr<RecordingDelegate> delegate_ =
      std::make_shared<RecordingDelegate>();
};

TEST_F(ZyCVideoBindableTest, BindToBuildsAChainAndEmptyReturnsTheReceiver) {
  auto a = Stage("a");
  auto b = Stage("b");
  auto c = Stage("c");
  auto d = Stage("d");
  EXPECT_EQ(a->bindTo(b)->bindTo(c)->bindTo(d), d);
  EXPECT_EQ(d->bindTo(nullptr), d);
  EXPECT_EQ(a->nextBindable(), b);
  EXPECT_EQ(c->nextBindable(), d);
  d->bindTo(Handler());
  a->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(delegate_->frames.size(), 1u);

  // Rebinding redirects the next result; an unbound stage discards.
  b->bindTo(d);
  a->processVideoFrameResult(FrameResult());
  d->bindTo(nullptr);
  a->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "d", "a", "b", "d",
                                            "a", "b", "d"}));
  EXPECT_EQ(delegate_->frames.size(), 2u);
}

TEST_F(ZyCVideoBindableTest, ErrorSkipsEveryStageAndReachesTheHandler) {
  auto first = Stage("first");
  auto group = std::make_shared<ZyCVideoBindableSerialGroup>();
  auto inner = Stage("inner");
  group->head()->bindTo(inner);
  group->setTail(inner);
  auto parallel = std::make_shared<ZyCVideoBindableParallelGroup>(
      ZyCVideoBindableParallelGroup::Filters{Stage("p1")});
  first->bindTo(group)->bindTo(parallel)->bindTo(Handler());
  auto error = std::make_shared<const zy_shim::NSError>();
  auto failed = std::make_shared<ZyCVideoFrameResult>(
      ZyCVideoFrame::initWithTexture(1, 2, 2), error);
  first->processVideoFrameResult(failed);
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0], error);  // The same object.
  EXPECT_TRUE(delegate_->frames.empty());
}

TEST_F(ZyCVideoBindableTest, SerialGroupPassesThroughItsInnerChain) {
  auto group = std::make_shared<ZyCVideoBindableSerialGroup>();
  EXPECT_EQ(group->head(), group->tail());
  EXPECT_EQ(group->bindTo(nullptr), group);
  // A new group passes results straight on, through its dummy head.
  group->bindTo(Handler());
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(delegate_->frames.size(), 1u);

  // An inner chain: head -> x -> y, y the tail, bound to the group's next.
  auto x = Stage("x");
  auto y = Stage("y");
  group->head()->bindTo(x)->bindTo(y);
  group->setTail(y);
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(delegate_->frames.size(), 2u);

  // Rebuilt without stages: setTail with none makes the head the tail and
  // binds it on.
  group->head()->bindTo(nullptr);
  group->setTail(nullptr);
  EXPECT_EQ(group->tail(), group->head());
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_EQ(delegate_->frames.size(), 3u);

  // setHead binds nothing.
  auto z = Stage("z");
  group->setHead(z);
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_.back(), "z");
  EXPECT_EQ(delegate_->frames.size(), 3u);
}

TEST_F(ZyCVideoBindableTest, ParallelGroupFansOutInFilterOrder) {
  struct Case {
    const char* name;
    int filters;
    size_t results;
  };
  const Case kCases[] = {{"no filters", 0, 1}, {"three filters", 3, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    delegate_->frames.clear();
    ZyCVideoBindableParallelGroup::Filters filters;
    for (int i = 0; i < c.filters; ++i)
      filters.push_back(Stage("f" + std::to_string(i)));
    auto group = std::make_shared<ZyCVideoBindableParallelGroup>(filters);
    EXPECT_EQ(group->bindTo(nullptr), group);
    group->bindTo(Handler());
    group->processVideoFrameResult(FrameResult());
    EXPECT_EQ(delegate_->frames.size(), c.results);
    std::vector<std::string> expected;
    for (int i = 0; i < c.filters; ++i)
      expected.push_back("f" + std::to_string(i));
    EXPECT_EQ(log_, expected);
  }
}

TEST_F(ZyCVideoBindableTest, ParallelGroupAddsOnceAndUnbindsRemoved) {
  auto group = std::make_shared<ZyCVideoBindableParallelGroup>();
  group->bindTo(Handler());
  auto f = Stage("f");
  group->addFilter(f);
  group->addFilter(f);
  EXPECT_EQ(group->filters().size(), 1u);
  EXPECT_TRUE(f->nextBindable());  // Bound on adding.
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(delegate_->frames.size(), 1u);

  group->removeFilter(f);
  EXPECT_TRUE(group->filters().empty());
  EXPECT_EQ(f->nextBindable(), nullptr);
  f->processVideoFrameResult(FrameResult());  // Its output goes nowhere.
  EXPECT_EQ(delegate_->frames.size(), 1u);
  group->removeFilter(f);  // Absent: nothing.
}

// A filter that removes another during a delivery: the delivery goes on as
// it began; the next one sees the change.
TEST_F(ZyCVideoBindableTest,
       ParallelGroupChangeDuringADeliveryWaitsForTheNext) {
  auto group = std::make_shared<ZyCVideoBindableParallelGroup>();
  group->bindTo(Handler());
  auto first = Stage("first");
  auto second = Stage("second");
  auto added = Stage("added");
  group->addFilter(first);
  group->addFilter(second);
  first->hook = [&] {
    group->removeFilter(second);
    group->addFilter(added);
    first->hook = nullptr;
  };
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"}));
  group->processVideoFrameResult(FrameResult());
  EXPECT_EQ(log_,
            (std::vector<std::string>{"first", "second", "first", "added"}));
}

TEST_F(ZyCVideoBindableTest, CompletionOfAReleasedStageSendsNothing) {
  auto stage = Stage("gone");
  stage->keep_completion = true;
  stage->bindTo(Handler());
  stage->processVideoFrameResult(FrameResult());
  ZyIVideoBindable::Completion kept = std::move(stage->kept);
  ASSERT_TRUE(kept);
  stage.reset();
  kept(ZyCVideoFrame::initWithTexture(1, 2, 2), nullptr);
  EXPECT_TRUE(delegate_->frames.empty());
}

TEST_F(ZyCVideoBindableTest, ResultHandlerEndsTheChain) {
  auto handler = Handler();
  EXPECT_EQ(handler->bindTo(Stage("x")), nullptr);
  EXPECT_EQ(handler->bindTo(nullptr), nullptr);
  handler->processVideoFrameResult(FrameResult());
  EXPECT_EQ(delegate_->frames.size(), 1u);

  // The delegate is weak: once gone, results are dropped.
  std::weak_ptr<RecordingDelegate> weak = delegate_;
  delegate_.reset();
  EXPECT_TRUE(weak.expired());
  handler->processVideoFrameResult(FrameResult());

  // A delegate that answers neither call.
  auto silent = std::make_shared<ZyCVideoResultHandlerDelegate>();
  ZyCVideoResultHandler quiet(silent);
  quiet.processVideoFrameResult(FrameResult());
  EXPECT_TRUE(log_.empty());
}

class CountingDelegate : public ZyCVideoResultHandlerDelegate {
 public:
  void resultHandlerDidProcessVideoFrame(
      ZyCVideoResultHandler* handler,
      const std::shared_ptr<ZyCVideoFrame>& frame) override {
    frames++;
  }
  std::atomic<int> frames{0};
};

// The owner rebinds a stage and changes a parallel group's filters on its
// queue while results pass on another thread.
TEST(ZyCVideoBindableThreadTest, RebindingWhileResultsPass) {
  auto counting = std::make_shared<CountingDelegate>();
  auto handler = std::make_shared<ZyCVideoResultHandler>(counting);
  auto stage = std::make_shared<ZyCDummyFilter>();
  auto group = std::make_shared<ZyCVideoBindableParallelGroup>();
  stage->bindTo(group)->bindTo(handler);
  auto filter = std::make_shared<ZyCDummyFilter>();
  constexpr int kResults = 2000;
  std::thread deliverer([&] {
    for (int i = 0; i < kResults; ++i)
      stage->processVideoFrameResult(FrameResult());
  });
  for (int i = 0; i < 500; ++i) {
    group->addFilter(filter);
    stage->bindTo(i % 2 ? group : nullptr);
    group->removeFilter(filter);
  }
  stage->bindTo(group);
  deliverer.join();
  EXPECT_LE(counting->frames.load(), kResults);
}

}  // namespace
}  // namespace zyc_video_bindable_test
}  // namespace mavel
