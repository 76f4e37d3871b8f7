#include "video/mac/Decode/zyc_video_decoder_supervisor.h"

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decode_error.h"

namespace mavel {
namespace zyc_video_decoder_supervisor_test {
namespace {

using video::kVideoCodecAV1;
using video::kVideoCodecH264;
using video::kVideoCodecH265;

constexpr long kNone = 0;

std::shared_ptr<ZyCVideoFrame> Frame(int32_t codec, bool key) {
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->codec = codec;
  encoded->frame_type =
      key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  return ZyCVideoFrame::initWithEncodedData(std::move(encoded));
}

// Remembers the choices it is asked to make a decoder for.
class RecordingDelegate : public ZyIVideoDecodeSupervisorDelegate {
 public:
  struct Made {
    bool hardware;
    int codec;
  };
  void decodeSupervisorOnNotifyRecreate(
      ZyCVideoDecoderSupervisor* supervisor) override {
    made.push_back({supervisor->usesHardware(), supervisor->videoCodec()});
  }
  std::vector<Made> made;
};

void FlushQueue(ZyCDispatchQueue* queue) {
  queue->runSync([] {});
}

void FlushMainQueue() {
  std::promise<void> done;
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([&done] { done.set_value(); }));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
}

// Counts the decoder notifications of one tag on the main queue.
class NotificationRecorder
    : public std::enable_shared_from_this<NotificationRecorder> {
 public:
  explicit NotificationRecorder(std::string tag) : tag_(std::move(tag)) {}
  void Subscribe() {
    std::weak_ptr<void> owner = shared_from_this();
    NotificationRecorder* self = this;
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([self, owner, &done] {
          core::SubscribeEvent(core::NotificationId::kVideoDecoderError,
                               std::string(),
                               core::Location(__FILE__, __LINE__), owner,
                               std::function<void(const std::string&, int)>(
                                   [self](const std::string& tag, int code) {
                                     if (tag == self->tag_)
                                       self->warnings.push_back(code);
                                   }));
          core::SubscribeEvent(core::NotificationId::kVideoDecoderEvent,
                               std::string(),
                               core::Location(__FILE__, __LINE__), owner,
                               std::function<void(const std::string&)>(
                                   [self](const std::string& tag) {
                                     if (tag == self->tag_)
                                       ++self->stuck;
                                   }));
          done.set_value();
        }));
    done.get_future().wait();
  }
  // Read after FlushMainQueue.
  std::vector<int> warnings;
  int stuck = 0;

 private:
  const std::string tag_;
};

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest()
      : queue_(ZyCDispatchQueue::createDecodeQueue()),
        delegate_(std::make_shared<RecordingDelegate>()) {}
  ~SupervisorTest() override {
    ZyCVideoDecoderSupervisor::resetSupportsHevcForTesting();
  }

  std::shared_ptr<ZyCVideoDecoderSupervisor> Make(const std::string& tag) {
    return std::make_shared<ZyCVideoDecoderSupervisor>(delegate_, tag, queue_);
  }

  // The error the frame completed with on the delivering thread (kNone
  // when it went on to the decode queue).
  long Deliver(ZyCVideoDecoderSupervisor* supervisor,
               const std::shared_ptr<ZyCVideoFrame>& frame) {
    long code = kNone;
    supervisor->processVideoFrame(
        frame, [&code](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef error) {
          if (error)
            code = error->code;
        });
    FlushQueue(queue_.get());
    return code;
  }

  std::shared_ptr<ZyCDispatchQueue> queue_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(SupervisorTest, DeltaFirstNeedsKeyFrameAndMakesNoDecoder) {
  auto supervisor = Make("delta");
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)),
            ZyEVideoDecodeErrorNeedsIFrame);
  EXPECT_TRUE(delegate_->made.empty());
  EXPECT_FALSE(supervisor->hasChoice());
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  ASSERT_EQ(delegate_->made.size(), 1u);
  // Deltas after a choice go on without a new decoder.
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)), kNone);
  EXPECT_EQ(delegate_->made.size(), 1u);
}

// The first key frame's choice by strategy, codec and device.
TEST_F(SupervisorTest, ChoiceTable) {
  struct Case {
    int strategy;
    int codec;
    bool hevcHardware;  // The device decodes HEVC in hardware.
    bool custom;        // The app gave a decoder factory.
    bool hardwareFailed;
    bool hardwareHevcFailed;
    bool softwareHevcFailed;
    long error;
    bool hardware;
  };
  const Case kCases[] = {
      // H.264.
      {0, kVideoCodecH264, false, false, false, false, false, kNone, true},
      {0, kVideoCodecH264, false, false, true, false, false, kNone, false},
      {1, kVideoCodecH264, false, false, false, false, false, kNone, false},
      {2, kVideoCodecH264, false, false, false, false, false, kNone, true},
      {2, kVideoCodecH264, false, false, true, false, false, kNone, false},
      {3, kVideoCodecH264, false, false, false, false, false, kNone, false},
      // AV1 is software whatever the strategy.
      {0, kVideoCodecAV1, true, true, false, false, false, kNone, false},
      {2, kVideoCodecAV1, true, true, false, false, false, kNone, false},
      // HEVC, hardware preferred.
      {0, kVideoCodecH265, true, true, false, false, false, kNone, true},
      {0, kVideoCodecH265, false, true, false, false, false, kNone, false},
      {0, kVideoCodecH265, true, true, false, true, false, kNone, false},
      {0, kVideoCodecH265, false, false, false, false, false, 5001, false},
      {0, kVideoCodecH265, false, true, false, false, true, 5001, false},
      // Software preferred.
      {1, kVideoCodecH265, true, true, false, false, false, kNone, false},
      {1, kVideoCodecH265, true, false, false, false, false, kNone, true},
      {1, kVideoCodecH265, true, true, false, false, true, kNone, true},
      {1, kVideoCodecH265, false, false, false, false, false, 5001, false},
      // Hardware only.
      {2, kVideoCodecH265, true, true, false, false, false, kNone, true},
      {2, kVideoCodecH265, false, true, false, false, false, 5001, false},
      {2, kVideoCodecH265, true, true, false, true, false, 5001, false},
      // Software only.
      {3, kVideoCodecH265, true, true, false, false, false, kNone, false},
      {3, kVideoCodecH265, true, false, false, false, false, 5001, false},
      {3, kVideoCodecH265, true, true, false, false, true, 5001, false},
  };
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(index++);
    delegate_->made.clear();
    ZyCVideoDecoderSupervisor::setSupportsHevcForTesting(c.hevcHardware);
    auto supervisor = Make("table");
    supervisor->setStrategy(c.strategy);
    supervisor->setHasCustomDecoder(c.custom);
    // The failure marks come from failing decoders of each kind.
    if (c.hardwareFailed) {
      ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
      supervisor->notifyError(ZyCVideoDecodeError::decodeFailed(),
                              Frame(kVideoCodecH264, true));
      ASSERT_TRUE(supervisor->isHardwareFailed());
    }
    if (c.hardwareHevcFailed || c.softwareHevcFailed) {
      const int saved = supervisor->strategy();
      if (c.hardwareHevcFailed) {
        supervisor->setStrategy(2);
        ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH265, true)),
                  kNone);
        EXPECT_EQ(supervisor
                      ->notifyError(ZyCVideoDecodeError::decoderCreateFailed(),
                                    nullptr)
                      ->code,
                  ZyEVideoDecodeErrorNeedsIFrame);
      }
      if (c.softwareHevcFailed) {
        supervisor->setStrategy(3);
        ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH265, true)),
                  kNone);
        supervisor->notifyError(ZyCVideoDecodeError::decoderCreateFailed(),
                                nullptr);
      }
      supervisor->setStrategy(saved);
      supervisor->reset();
    }
    EXPECT_EQ(supervisor->isHardwareHevcFailed(), c.hardwareHevcFailed);
    EXPECT_EQ(supervisor->isSoftwareHevcFailed(), c.softwareHevcFailed);
    delegate_->made.clear();
    if (c.hardwareFailed)
      supervisor->reset();
    EXPECT_EQ(Deliver(supervisor.get(), Frame(c.codec, true)), c.error);
    if (c.error != kNone) {
      EXPECT_TRUE(delegate_->made.empty());
      continue;
    }
    ASSERT_EQ(delegate_->made.size(), 1u);
    EXPECT_EQ(delegate_->made[0].hardware, c.hardware);
    EXPECT_EQ(delegate_->made[0].codec, c.codec);
  }
}

TEST_F(SupervisorTest, HevcWithoutAnyDecoderFailsEveryFrame) {
  auto supervisor = Make("hevc");
  supervisor->setStrategy(3);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH265, i % 2 == 0)),
              i % 2 == 0 ? ZyEVideoDecodeErrorHevcUnsupported
                         : ZyEVideoDecodeErrorNeedsIFrame);
  }
  EXPECT_TRUE(delegate_->made.empty());
}

TEST_F(SupervisorTest, ChangesTakeEffectAtTheNextKeyFrameOnly) {
  auto supervisor = Make("change");
  supervisor->setHasCustomDecoder(true);
  ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  ASSERT_EQ(delegate_->made.size(), 1u);
  EXPECT_TRUE(delegate_->made[0].hardware);
  supervisor->setStrategy(3);
  // A delta frame never changes the choice, neither by strategy nor codec.
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)), kNone);
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH265, false)), kNone);
  EXPECT_EQ(delegate_->made.size(), 1u);
  EXPECT_TRUE(supervisor->usesHardware());
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  ASSERT_EQ(delegate_->made.size(), 2u);
  EXPECT_FALSE(delegate_->made[1].hardware);
  // The same choice again makes no new decoder.
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  EXPECT_EQ(delegate_->made.size(), 2u);
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH265, true)), kNone);
  ASSERT_EQ(delegate_->made.size(), 3u);
  EXPECT_EQ(delegate_->made[2].codec, kVideoCodecH265);
}

TEST_F(SupervisorTest, ErrorTranslationTable) {
  struct Case {
    int codec;
    bool hardware;
    long error;
    long answer;      // kNone for no error
    bool toSoftware;  // a new software decoder was asked for
    bool warned;      // notification 53 with 2106
  };
  const Case kCases[] = {
      {kVideoCodecH265, true, 5002, 5006, false, false},
      {kVideoCodecH265, false, 5002, 5006, false, false},
      {kVideoCodecH264, true, 5002, 5006, true, true},
      {kVideoCodecH264, false, 5002, 5004, false, false},
      {kVideoCodecH264, true, 5005, 5006, true, false},
      {kVideoCodecH264, false, 5005, 5005, false, false},
      {kVideoCodecH264, true, 5007, 5006, false, false},
      {kVideoCodecH264, false, 5007, 5006, false, false},
      {kVideoCodecH264, true, 5009, 5009, false, false},
      {kVideoCodecH264, false, -12909, -12909, false, false},
  };
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(index);
    const std::string tag = "translate" + std::to_string(index++);
    auto recorder = std::make_shared<NotificationRecorder>(tag);
    recorder->Subscribe();
    ZyCVideoDecoderSupervisor::setSupportsHevcForTesting(true);
    auto supervisor = Make(tag);
    supervisor->setHasCustomDecoder(true);
    supervisor->setStrategy(c.hardware ? 2 : 3);
    ASSERT_EQ(Deliver(supervisor.get(), Frame(c.codec, true)), kNone);
    ASSERT_EQ(supervisor->usesHardware(), c.hardware);
    delegate_->made.clear();
    ZyCErrorRef answer = supervisor->notifyError(
        ZyCVideoDecodeError::errorWithCode(c.error), Frame(c.codec, true));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, c.answer);
    EXPECT_EQ(answer->domain, ZyCVideoDecodeErrorDomain);
    EXPECT_EQ(delegate_->made.size(), c.toSoftware ? 1u : 0u);
    if (c.toSoftware) {
      EXPECT_FALSE(delegate_->made[0].hardware);
      EXPECT_TRUE(supervisor->isHardwareFailed());
    }
    FlushMainQueue();
    EXPECT_EQ(recorder->warnings,
              c.warned ? std::vector<int>{2106} : std::vector<int>{});
  }
}

// Hardware only on a device whose hardware decoder cannot be made: one
// warning, then software from the next key frame on, with no further
// key-frame requests.
TEST_F(SupervisorTest, HardwareOnlyStaysOnSoftwareAfterAHardwareFailure) {
  auto recorder = std::make_shared<NotificationRecorder>("hwonly");
  recorder->Subscribe();
  auto supervisor = Make("hwonly");
  supervisor->setStrategy(2);
  ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  EXPECT_TRUE(supervisor->usesHardware());
  EXPECT_EQ(supervisor
                ->notifyError(ZyCVideoDecodeError::decoderCreateFailed(),
                              Frame(kVideoCodecH264, true))
                ->code,
            ZyEVideoDecodeErrorNeedsIFrame);
  EXPECT_FALSE(supervisor->usesHardware());
  delegate_->made.clear();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
    EXPECT_FALSE(supervisor->usesHardware());
  }
  EXPECT_TRUE(delegate_->made.empty());
  FlushMainQueue();
  EXPECT_EQ(recorder->warnings, std::vector<int>{2106});
}

TEST_F(SupervisorTest, HundredFramesWithoutAPictureMoveToSoftware) {
  auto recorder = std::make_shared<NotificationRecorder>("stuck");
  recorder->Subscribe();
  auto supervisor = Make("stuck");
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, i == 0)), kNone);
  EXPECT_TRUE(supervisor->usesHardware());
  FlushMainQueue();
  EXPECT_EQ(recorder->stuck, 0);
  // A picture resets the watch.
  supervisor->notifyDecodedFrame(nullptr);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)), kNone);
  EXPECT_TRUE(supervisor->usesHardware());
  ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)), kNone);
  EXPECT_FALSE(supervisor->usesHardware());
  EXPECT_TRUE(supervisor->isHardwareFailed());
  ASSERT_EQ(delegate_->made.size(), 2u);
  EXPECT_FALSE(delegate_->made[1].hardware);
  FlushMainQueue();
  EXPECT_EQ(recorder->stuck, 1);
  EXPECT_TRUE(recorder->warnings.empty());
}

TEST_F(SupervisorTest, ResetChoosesAgainAndKeepsTheMarks) {
  auto supervisor = Make("reset");
  ASSERT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  supervisor->notifyError(ZyCVideoDecodeError::decodeFailed(),
                          Frame(kVideoCodecH264, true));
  supervisor->reset();
  EXPECT_FALSE(supervisor->hasChoice());
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, false)),
            ZyEVideoDecodeErrorNeedsIFrame);
  delegate_->made.clear();
  EXPECT_EQ(Deliver(supervisor.get(), Frame(kVideoCodecH264, true)), kNone);
  ASSERT_EQ(delegate_->made.size(), 1u);
  EXPECT_FALSE(delegate_->made[0].hardware);
}

// Frames reach the decode queue in order and are counted while waiting.
TEST_F(SupervisorTest, FramesGoToTheDecodeQueueInOrder) {
  auto supervisor = Make("order");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  queue_->forceAsync([opened] { opened.wait(); });
  std::vector<uint32_t> order;
  std::atomic<bool> onQueue{true};
  for (uint32_t i = 0; i < 5; ++i) {
    auto frame = Frame(kVideoCodecH264, i == 0);
    frame->setPts(i);
    supervisor->processVideoFrame(
        frame, [&, this](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef) {
          if (!queue_->isInQueue())
            onQueue = false;
          order.push_back(f->pts());
        });
  }
  EXPECT_EQ(supervisor->cachedFrameCount(), 5u);
  gate.set_value();
  FlushQueue(queue_.get());
  EXPECT_EQ(supervisor->cachedFrameCount(), 0u);
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(onQueue);
}

// A decoder that stops (blocked here) while the network keeps delivering
// at 15 fps (virtual time): the backlog stays within a second of frames,
// the deltas after a drop go nowhere, a key frame is asked for, and the
// next key frame decodes.
TEST_F(SupervisorTest, BacklogStaysWithinASecondAndAsksForAKeyFrame) {
  int64_t now = 5000;
  auto supervisor = std::make_shared<ZyCVideoDecoderSupervisor>(
      delegate_, "backlog", queue_, [&now] { return now; });
  std::promise<void> latch;
  std::shared_future<void> opened = latch.get_future().share();
  queue_->forceAsync([opened] { opened.wait(); });
  constexpr uint32_t kFrameMs = 66;  // 15 fps
  int keyRequests = 0;
  std::atomic<int> decoded{0};
  std::vector<uint32_t> decodedPts;  // On the decode queue.
  size_t maxBacklog = 0;
  auto deliver = [&](uint32_t index, bool key) {
    now = 5000 + index * kFrameMs;
    auto frame = Frame(kVideoCodecH264, key);
    frame->setPts(1000 + index * kFrameMs);
    supervisor->processVideoFrame(
        frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef error) {
          if (error) {
            if (error->code == ZyEVideoDecodeErrorNeedsIFrame)
              ++keyRequests;
            return;
          }
          decodedPts.push_back(f->pts());
          ++decoded;
        });
    maxBacklog = std::max(maxBacklog, supervisor->cachedFrameCount());
  };
  for (uint32_t i = 0; i < 500; ++i)
    deliver(i, i == 0);
  // A second of frames at 15 fps, and the one that found them too old.
  EXPECT_LE(maxBacklog, 1000 / kFrameMs + 2);
  // The first request, then one each further second.
  EXPECT_GE(keyRequests, 1);
  EXPECT_LE(keyRequests, 500 * static_cast<int>(kFrameMs) / 1000 + 1);
  EXPECT_GE(supervisor->droppedFrameCount(), 500u - 1000 / kFrameMs - 2);

  latch.set_value();
  FlushQueue(queue_.get());
  const int before = decoded.load();
  EXPECT_LE(before, static_cast<int>(1000 / kFrameMs + 2));
  // Deltas still go nowhere until the key frame; from it on all decode.
  deliver(500, false);
  deliver(501, true);
  deliver(502, false);
  FlushQueue(queue_.get());
  ASSERT_EQ(decoded.load(), before + 2);
  EXPECT_EQ(decodedPts[decodedPts.size() - 2], 1000 + 501 * kFrameMs);
  EXPECT_EQ(decodedPts.back(), 1000 + 502 * kFrameMs);
}

// Frames handed in faster than real time (a file replayed) do not count
// as a backlog while the decoder keeps up within a second.
TEST_F(SupervisorTest, AFastReplayThatKeepsUpDropsNothing) {
  int64_t now = 0;
  auto supervisor = std::make_shared<ZyCVideoDecoderSupervisor>(
      delegate_, "replay", queue_, [&now] { return now; });
  std::promise<void> latch;
  std::shared_future<void> opened = latch.get_future().share();
  queue_->forceAsync([opened] { opened.wait(); });
  int errors = 0;
  for (int i = 0; i < 100; ++i) {
    supervisor->processVideoFrame(
        Frame(kVideoCodecH264, i == 0),
        [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef error) {
          errors += error ? 1 : 0;
        });
    now += 1;  // 1000 fps, 3 s of a 30 fps stream in 0.1 s
  }
  EXPECT_EQ(supervisor->cachedFrameCount(), 100u);
  latch.set_value();
  FlushQueue(queue_.get());
  EXPECT_EQ(supervisor->droppedFrameCount(), 0u);
  EXPECT_EQ(errors, 0);
}

// The delivering thread decides while the decode queue translates errors
// and the consumer queue sets the strategy.
TEST_F(SupervisorTest, MarksAndStrategyAcrossThreads) {
  auto supervisor = std::make_shared<ZyCVideoDecoderSupervisor>(
      std::weak_ptr<ZyIVideoDecodeSupervisorDelegate>(), "threads", queue_);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    int s = 0;
    while (!stop)
      supervisor->setStrategy(s++ % 4);
  });
  for (int i = 0; i < 200; ++i) {
    supervisor->processVideoFrame(
        Frame(kVideoCodecH264, i % 10 == 0),
        [](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {});
    if (i % 7 == 0) {
      queue_->forceAsync([supervisor] {
        supervisor->notifyError(ZyCVideoDecodeError::decodeFailed(), nullptr);
      });
    }
  }
  stop = true;
  setter.join();
  FlushQueue(queue_.get());
  // Which kind was chosen depends on the timing; that one was is not.
  EXPECT_TRUE(supervisor->hasChoice());
}

}  // namespace
}  // namespace zyc_video_decoder_supervisor_test
}  // namespace mavel

namespace mavel {
namespace zyc_video_decoder_supervisor_test {
namespace {

TEST(SupervisorHevcDeviceTest, VersionThenModelThenTheSession) {
  struct Case {
    const char* version;
    const char* model;
    bool session;
    bool supports;
  };
  const Case kCases[] = {
      {"10.3", "iPhone12,1", true, false},  // below 11: never
      {"11.0", "iPhone8,1", false, true},   {"17.0", "iPhone10,3", false, true},
      {"17.0", "iPhone7,2", false, false},  {"17.0", "iPad6,3", false, true},
      {"17.0", "iPad6,2", false, false},    {"17.0", "iPod9,1", false, true},
      {"17.0", "iPhone", false, false},     {"17.0", "x86_64", true, true},
      {"17.0", "x86_64", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.version << " " << c.model);
    EXPECT_EQ(c.supports, ZyCVideoDecoderSupervisor::deviceSupportsHevc(
                              c.version, c.model, [&] { return c.session; }));
  }
}

}  // namespace
}  // namespace zyc_video_decoder_supervisor_test
}  // namespace mavel
