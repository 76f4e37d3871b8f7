// Stand-in for AVFoundation's capture session on Linux, over the synthetic
// cameras of av_capture_device.h: device inputs, the video-data output and
// a session with presets, configuration blocks and a running state.
//
// While running with a camera input and a video output, the session makes
// '420v' (NV12 video range) frames at the preset's size and the camera's
// frame duration on a thread of its own, a moving pattern with the frame
// counter burnt into the top rows (FrameCounterOfPixelBuffer reads it) and,
// in a grid of cells, into the centre (FrameCounterOfPicture reads both), and
// hands each to the output's delegate on the delegate's queue; a frame that
// comes while the previous one is still with the delegate is discarded, as
// late frames are. Tests can drive frames by hand instead (no thread).
//
// Every call is thread-safe.
#ifndef SHIMS_AVFOUNDATION_AV_CAPTURE_SESSION_H_
#define SHIMS_AVFOUNDATION_AV_CAPTURE_SESSION_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shims/avfoundation/av_capture_device.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_error.h"

namespace zy_shim {

extern const char AVCaptureSessionPreset640x480[];
extern const char AVCaptureSessionPresetiFrame960x540[];
extern const char AVCaptureSessionPreset1280x720[];
extern const char AVCaptureSessionPreset1920x1080[];
extern const char AVCaptureSessionPresetHigh[];

class AVCaptureDeviceInput {
 public:
  // None, with the reason in `*error`, while inputs are refused.
  static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(
      std::shared_ptr<AVCaptureDevice> device,
      NSError* error);

  explicit AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device)
      : device_(std::move(device)) {}
  const std::shared_ptr<AVCaptureDevice>& device() const { return device_; }

 private:
  const std::shared_ptr<AVCaptureDevice> device_;
};

// Linux only: new device inputs fail while refused.
void SetAVCaptureDeviceInputRefusedForTesting(bool refused);

class AVCaptureVideoDataOutput {
 public:
  using Delegate = std::function<void(CMSampleBufferRef)>;

  // An empty delegate stops delivering.
  void setSampleBufferDelegate(Delegate delegate, dispatch_queue_t queue);
  void setVideoPixelFormatType(OSType format);
  OSType videoPixelFormatType() const;
  void setAlwaysDiscardsLateVideoFrames(bool discards);

  // Hands the buffer to the delegate on its queue: at once and waited for
  // when `wait`, else queued unless a frame is still with the delegate.
  // False when there was no delegate or the frame was discarded.
  bool Deliver(CMSampleBufferRef buffer, bool wait);

 private:
  mutable std::mutex mutex_;
  Delegate delegate_;
  dispatch_queue_t queue_ = nullptr;
  OSType format_ = 0;
  bool discards_ = true;
  std::shared_ptr<std::atomic<bool>> busy_ =
      std::make_shared<std::atomic<bool>>(false);
};

extern const char AVMetadataObjectTypeFace[];

// A detected object; the bounds are in the picture's unit square.
struct AVMetadataObject {
  std::string type;
  double x = 0, y = 0, width = 0, height = 0;
};

// Hands detected objects (faces only, on the synthetic camera) to its
// delegate on the delegate's queue.
class AVCaptureMetadataOutput {
 public:
  using Delegate = std::function<void(const std::vector<AVMetadataObject>&)>;

  // An empty delegate stops delivering.
  void setMetadataObjectsDelegate(Delegate delegate, dispatch_queue_t queue);
  // Faces, once the output belongs to a session with a camera input.
  std::vector<std::string> availableMetadataObjectTypes() const;
  void setMetadataObjectTypes(std::vector<std::string> types);
  std::vector<std::string> metadataObjectTypes() const;

  // The objects of the chosen types, queued to the delegate; false when
  // none is left or there is no delegate.
  bool Deliver(const std::vector<AVMetadataObject>& objects);

 private:
  friend class AVCaptureSession;
  mutable std::mutex mutex_;
  Delegate delegate_;
  dispatch_queue_t queue_ = nullptr;
  std::vector<std::string> types_;
  bool attached_ = false;
};

class AVCaptureSession {
 public:
  AVCaptureSession();
  ~AVCaptureSession();
  AVCaptureSession(const AVCaptureSession&) = delete;
  AVCaptureSession& operator=(const AVCaptureSession&) = delete;

  void beginConfiguration();
  void commitConfiguration();

  bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
  void addInput(std::shared_ptr<AVCaptureDeviceInput> input);
  void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;

  bool canAddOutput(
      const std::shared_ptr<AVCaptureVideoDataOutput>& output) const;
  void addOutput(std::shared_ptr<AVCaptureVideoDataOutput> output);
  void removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);
  bool canAddOutput(
      const std::shared_ptr<AVCaptureMetadataOutput>& output) const;
  void addOutput(std::shared_ptr<AVCaptureMetadataOutput> output);
  void removeOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output);
  std::vector<std::shared_ptr<AVCaptureMetadataOutput>> metadataOutputs() const;

  bool canSetSessionPreset(const std::string& preset) const;
  std::string sessionPreset() const;
  void setSessionPreset(const std::string& preset);

  // Returns once running; frames follow on the session's thread.
  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // Linux only.
  // A preset that canSetSessionPreset refuses (empty: none).
  static void SetRefusedPresetForTesting(const std::string& preset);
  // Running, but no frames come.
  void SetStalledForTesting(bool stalled);
  // No frame thread; frames only through DeliverFrameForTesting.
  void SetManualFramesForTesting(bool manual);
  // Frames of this size in place of the preset's (0 × 0: the preset's).
  void SetFrameSizeForTesting(int width, int height);
  // One frame now to the output's delegate, waited for; false when the
  // session cannot make one (not running, no camera input or no output).
  bool DeliverFrameForTesting();
  // The size a preset captures at (landscape).
  static void PresetSize(const std::string& preset, int* width, int* height);

 private:
  void FrameLoop();
  // A new frame, or null. Called with `mutex_` not held.
  CMSampleBufferRef MakeFrame(std::shared_ptr<AVCaptureVideoDataOutput>* out,
                              double* fps);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> outputs_;
  std::vector<std::shared_ptr<AVCaptureMetadataOutput>> metadata_outputs_;
  std::string preset_;
  bool running_ = false;
  bool stalled_ = false;
  bool manual_ = false;
  int test_width_ = 0;
  int test_height_ = 0;
  uint32_t counter_ = 0;
  std::thread thread_;
};

// The capture notifications, posted on the default centre on the calling
// thread: the interruption reason is a number under
// AVCaptureSessionInterruptionReasonKey, the runtime error an NSError under
// AVCaptureSessionErrorKey, the device a std::shared_ptr<AVCaptureDevice>
// under AVCaptureDeviceKey (with the device as sender).
extern const char AVCaptureSessionWasInterruptedNotification[];
extern const char AVCaptureSessionInterruptionEndedNotification[];
extern const char AVCaptureSessionRuntimeErrorNotification[];
extern const char AVCaptureDeviceWasConnectedNotification[];
extern const char AVCaptureDeviceWasDisconnectedNotification[];
extern const char AVCaptureSessionInterruptionReasonKey[];
extern const char AVCaptureSessionErrorKey[];
extern const char AVCaptureDeviceKey[];

// Linux only: the system's capture events.
void AVCaptureSessionInjectInterruptionBegan(AVCaptureSession* session,
                                             uint64_t reason);
void AVCaptureSessionInjectInterruptionEnded(AVCaptureSession* session);
void AVCaptureSessionInjectRuntimeError(AVCaptureSession* session, long code);
// A face at these bounds (unit square) to the session's metadata outputs;
// false when none took it.
bool AVCaptureSessionInjectFaces(AVCaptureSession* session,
                                 double x,
                                 double y,
                                 double width,
                                 double height);
void AVCaptureDeviceInjectConnected(std::shared_ptr<AVCaptureDevice> device,
                                    bool connected);

// The counter burnt into a frame of the session; 0 for a buffer without
// one (counters start at 1).
uint32_t FrameCounterOfPixelBuffer(CVPixelBufferRef buffer);
// The same counter read back from a luma plane after the frame went through
// a chain that may have turned, mirrored, scaled, centre-cropped, coded and
// decoded it; 0 when no stamp reads clearly. A second stamp at the
// picture's centre survives cropping but carries only the counter's low 15
// bits: a cropped picture gives the counter modulo 32768.
uint32_t FrameCounterOfPicture(const uint8_t* luma,
                               size_t stride,
                               int width,
                               int height);
// The clock of the capture time the centre stamp carries: the host's
// monotonic clock in milliseconds, the same in every process.
int64_t FrameStampClockMs();
// The counter as above and, when the centre stamp reads (true), the low 14
// bits of FrameStampClockMs() when the camera made the frame: a receiver on
// the same host gets the frame's age as (now - capture) mod 16384.
bool FrameStampOfPicture(const uint8_t* luma,
                         size_t stride,
                         int width,
                         int height,
                         uint32_t* counter,
                         uint32_t* capture_ms);

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_CAPTURE_SESSION_H_
