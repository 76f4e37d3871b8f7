#include "shims/replaykit/rp_screen_recorder.h"

#include <string.h>

#include <utility>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace zy_shim {

const char RPRecordingErrorDomain[] = "RPRecordingErrorDomain";

namespace {

constexpr size_t kScreenWidth = 64;
constexpr size_t kScreenHeight = 48;

// A BGRA screen whose colour moves with `counter`.
CMSampleBufferRef MakeScreen(int counter) {
  CVPixelBufferRef pixels = nullptr;
  if (CVPixelBufferCreate(nullptr, kScreenWidth, kScreenHeight,
                          kCVPixelFormatType_32BGRA, nullptr, &pixels) != 0) {
    return nullptr;
  }
  CVPixelBufferLockBaseAddress(pixels, 0);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
  const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
  for (size_t row = 0; row < kScreenHeight; ++row) {
    for (size_t col = 0; col < kScreenWidth; ++col) {
      uint8_t* p = base + row * stride + col * 4;
      p[0] = static_cast<uint8_t>(col * 4 + counter);
      p[1] = static_cast<uint8_t>(row * 5);
      p[2] = static_cast<uint8_t>(counter * 8);
      p[3] = 255;
    }
  }
  CVPixelBufferUnlockBaseAddress(pixels, 0);
  CMFormatDescriptionRef format = nullptr;
  CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixels, &format);
  CMSampleTimingInfo timing;
  timing.duration = CMTimeMake(1, 30);
  timing.presentationTimeStamp = CMTimeMake(counter, 30);
  timing.decodeTimeStamp = timing.presentationTimeStamp;
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreateReadyWithImageBuffer(nullptr, pixels, format, &timing,
                                           &sample);
  if (format)
    CFRelease(format);
  CVPixelBufferRelease(pixels);
  return sample;
}

}  // namespace

// static
RPScreenRecorder* RPScreenRecorder::sharedRecorder() {
  static RPScreenRecorder* const recorder = new RPScreenRecorder();
  return recorder;
}

RPScreenRecorder::RPScreenRecorder()
    : queue_(dispatch_queue_create("RPScreenRecorder", DISPATCH_QUEUE_SERIAL)) {
}

// static
RPErrorRef RPScreenRecorder::MakeError(long code) {
  auto error = std::make_shared<NSError>();
  error->domain = RPRecordingErrorDomain;
  error->code = code;
  error->localizedDescription = code == RPRecordingErrorUserDeclined
                                    ? "The user declined"
                                    : "Recording failed";
  return error;
}

bool RPScreenRecorder::isAvailable() {
  std::lock_guard<std::mutex> hold(lock_);
  return available_;
}

bool RPScreenRecorder::isRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  return recording_;
}

bool RPScreenRecorder::isMicrophoneEnabled() {
  std::lock_guard<std::mutex> hold(lock_);
  return microphone_;
}

void RPScreenRecorder::setMicrophoneEnabled(bool enabled) {
  std::lock_guard<std::mutex> hold(lock_);
  microphone_ = enabled;
}

void RPScreenRecorder::setDelegate(
    std::weak_ptr<RPScreenRecorderDelegate> delegate) {
  std::lock_guard<std::mutex> hold(lock_);
  delegate_ = std::move(delegate);
}

void RPScreenRecorder::startCaptureWithHandler(SampleHandler handler,
                                               CompletionHandler completion) {
  RPErrorRef error;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++starts_;
    if (!available_) {
      error = MakeError(RPRecordingErrorFailedToStart);
    } else if (!start_failures_.empty()) {
      error = MakeError(start_failures_.front());
      start_failures_.pop_front();
    } else {
      recording_ = true;
      handler_ = std::move(handler);
    }
  }
  dispatch_async(queue_, [completion, error] {
    if (completion)
      completion(error);
  });
}

void RPScreenRecorder::stopCaptureWithHandler(CompletionHandler completion) {
  RPErrorRef error;
  {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    handler_ = nullptr;
    if (stop_failure_) {
      error = MakeError(stop_failure_);
      stop_failure_ = 0;
    }
  }
  dispatch_async(queue_, [completion, error] {
    if (completion)
      completion(error);
  });
}

void RPScreenRecorder::SetAvailableForTesting(bool available) {
  std::shared_ptr<RPScreenRecorderDelegate> delegate;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (available_ == available)
      return;
    available_ = available;
    delegate = delegate_.lock();
  }
  if (!delegate)
    return;
  dispatch_async(queue_, [this, delegate] {
    delegate->screenRecorderDidChangeAvailability(this);
  });
}

void RPScreenRecorder::InjectStartFailuresForTesting(std::deque<long> codes) {
  std::lock_guard<std::mutex> hold(lock_);
  start_failures_ = std::move(codes);
}

void RPScreenRecorder::InjectStopFailureForTesting(long code) {
  std::lock_guard<std::mutex> hold(lock_);
  stop_failure_ = code;
}

bool RPScreenRecorder::DeliverSampleForTesting() {
  SampleHandler handler;
  int counter;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!recording_ || !handler_)
      return false;
    handler = handler_;
    counter = ++frame_counter_;
  }
  dispatch_sync(queue_, [handler, counter] {
    CMSampleBufferRef sample = MakeScreen(counter);
    handler(sample, RPSampleBufferTypeVideo, nullptr);
    if (sample)
      CFRelease(sample);
  });
  return true;
}

bool RPScreenRecorder::DeliverSampleErrorForTesting(long code) {
  SampleHandler handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!recording_ || !handler_)
      return false;
    handler = handler_;
  }
  RPErrorRef error = MakeError(code);
  dispatch_sync(queue_, [handler, error] {
    handler(nullptr, RPSampleBufferTypeVideo, error);
  });
  return true;
}

void RPScreenRecorder::StopByItselfForTesting(long code) {
  std::shared_ptr<RPScreenRecorderDelegate> delegate;
  {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    handler_ = nullptr;
    delegate = delegate_.lock();
  }
  if (!delegate)
    return;
  RPErrorRef error = code ? MakeError(code) : nullptr;
  dispatch_async(queue_, [this, delegate, error] {
    delegate->screenRecorderDidStopRecording(this, error);
  });
}

int RPScreenRecorder::startCountForTesting() {
  std::lock_guard<std::mutex> hold(lock_);
  return starts_;
}

void RPScreenRecorder::FlushForTesting() {
  dispatch_sync(queue_, [] {});
}

void RPScreenRecorder::ResetForTesting() {
  FlushForTesting();
  std::lock_guard<std::mutex> hold(lock_);
  available_ = true;
  recording_ = false;
  microphone_ = false;
  delegate_.reset();
  handler_ = nullptr;
  start_failures_.clear();
  stop_failure_ = 0;
  starts_ = 0;
}

}  // namespace zy_shim
