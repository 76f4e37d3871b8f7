// Stand-in for the platform's in-app screen recorder (RPScreenRecorder) on
// Linux: one shared recorder with an availability flag, capture start with
// a sample handler and a completion handler, stop, and a delegate told when
// recording stops by itself or availability changes. The samples are small
// synthetic BGRA screens.
//
// Completions and samples come on the recorder's own queue, never on the
// caller's stack. Linux only: the calls marked for tests inject failures
// (with their codes) and deliver samples by hand. All calls thread-safe.
#ifndef SHIMS_REPLAYKIT_RP_SCREEN_RECORDER_H_
#define SHIMS_REPLAYKIT_RP_SCREEN_RECORDER_H_

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_error.h"

namespace zy_shim {

extern const char RPRecordingErrorDomain[];
// The user declined to record.
inline constexpr long RPRecordingErrorUserDeclined = -5801;
inline constexpr long RPRecordingErrorFailedToStart = -5803;

enum RPSampleBufferType {
  RPSampleBufferTypeVideo = 1,
  RPSampleBufferTypeAudioApp = 2,
  RPSampleBufferTypeAudioMic = 3,
};

using RPErrorRef = std::shared_ptr<const NSError>;

class RPScreenRecorder;

class RPScreenRecorderDelegate {
 public:
  virtual ~RPScreenRecorderDelegate() = default;
  virtual void screenRecorderDidStopRecording(RPScreenRecorder* recorder,
                                              const RPErrorRef& error) {}
  virtual void screenRecorderDidChangeAvailability(RPScreenRecorder* recorder) {
  }
};

class RPScreenRecorder {
 public:
  // The sample is valid during the call.
  using SampleHandler = std::function<
      void(CMSampleBufferRef sample, RPSampleBufferType type, RPErrorRef)>;
  using CompletionHandler = std::function<void(RPErrorRef error)>;

  static RPScreenRecorder* sharedRecorder();

  bool isAvailable();
  bool isRecording();
  bool isMicrophoneEnabled();
  void setMicrophoneEnabled(bool enabled);
  void setDelegate(std::weak_ptr<RPScreenRecorderDelegate> delegate);

  void startCaptureWithHandler(SampleHandler handler,
                               CompletionHandler completion);
  void stopCaptureWithHandler(CompletionHandler completion);

  // Linux only, for tests.
  // Tells the delegate when the flag changes.
  void SetAvailableForTesting(bool available);
  // The next starts fail with these codes, one each, in order.
  void InjectStartFailuresForTesting(std::deque<long> codes);
  // The next stop reports an error with this code.
  void InjectStopFailureForTesting(long code);
  // While capturing: one BGRA screen (or an error) to the sample handler,
  // waited for. False when not capturing.
  bool DeliverSampleForTesting();
  bool DeliverSampleErrorForTesting(long code);
  // The recorder stops by itself and tells its delegate (with an error
  // when the code is non-zero).
  void StopByItselfForTesting(long code);
  int startCountForTesting();
  // Waits for the completions and samples already queued.
  void FlushForTesting();
  // Available, idle, no injected failures, 64 x 48 screens.
  void ResetForTesting();

 private:
  RPScreenRecorder();
  static RPErrorRef MakeError(long code);

  const dispatch_queue_t queue_;
  std::mutex lock_;
  // Under lock_.
  bool available_ = true;
  bool recording_ = false;
  bool microphone_ = false;
  std::weak_ptr<RPScreenRecorderDelegate> delegate_;
  SampleHandler handler_;
  std::deque<long> start_failures_;
  long stop_failure_ = 0;
  int starts_ = 0;
  int frame_counter_ = 0;
};

}  // namespace zy_shim

#endif  // SHIMS_REPLAYKIT_RP_SCREEN_RECORDER_H_
