/*
 * Simulates a capture session: while it runs, frames stamped with a counter and a capture time are
 * painted and handed to the first video output, and separate functions read the stamps back from a
 * picture. MakeFrame paints for both the paced thread and the manual test call, and Deliver passes
 * the sample to the delegate's dispatch queue. Metadata outputs are fed separately by injected
 * faces, and interruptions and errors are only posted as notifications. Session state sits under
 * the session's mutex, each output has its own, and the refusal settings are shared by the whole
 * process. Writer and readers must agree on the stamp constants and cell order.
 */
#include "shims/avfoundation/av_capture_session.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "shims/foundation/ns_notification_center.h"

namespace zy_shim {

const char AVCaptureSessionPreset640x480[] = "AVCaptureSessionPreset640x480";
const char AVCaptureSessionPresetiFrame960x540[] =
    "AVCaptureSessionPresetiFrame960x540";
const char AVCaptureSessionPreset1280x720[] = "AVCaptureSessionPreset1280x720";
const char AVCaptureSessionPreset1920x1080[] =
    "AVCaptureSessionPreset1920x1080";
const char AVCaptureSessionPresetHigh[] = "AVCaptureSessionPresetHigh";

namespace {

// The edge stamp is 32 blocks across the top 8 rows, one bit each. Black is 16 and white 235, the
// ends of video-range luma, so both stay clear of the readers' limits of 70 and 180 after moderate
// scaling or recompression.
constexpr int kCounterBits = 32;
constexpr int kCounterRows = 8;
constexpr uint8_t kOne = 235;
constexpr uint8_t kZero = 16;

// Allocated once and never destroyed, so a call made during process exit still finds a live mutex.
std::mutex& RefusalMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
bool g_inputs_refused = false;            // Under RefusalMutex().
std::string* g_refused_preset = nullptr;  // Under RefusalMutex().

// Pixels per counter bit: 640 wide gives 20, 1920 gives 60. The minimum of 1 keeps the block from
// vanishing in pictures narrower than 32 pixels, where the painting loop cuts off the last bits.
int CounterBlockWidth(int width) {
  return std::max(1, width / kCounterBits);
}

// A second stamp, a grid of kGrid x kGrid cells at the picture's centre,
// which survives what a chain may do to the edges (cropping to another
// aspect). Cells in rows, top left first: the marker cells fix the turn and
// the mirror; then the low kGridBits bits of the counter, most significant
// first, then the same bits inverted (which tells a true reading from a
// guess), then as much of the capture time (FrameStampClockMs) and its
// inverse.
constexpr int kGrid = 8;
// The sizes must fill the grid exactly: 64 cells less 6 markers leave 58, which is 2 * (15 + 14).
// Larger values need a larger grid, and smaller ones would make GridCells read past the end of the
// bits. The counter part wraps at 32768 and the time part at 16384 ms.
constexpr int kGridBits = 15;
constexpr int kTimeBits = 14;
// (row, column, white) of the markers; no turn or mirror maps them onto
// themselves.
constexpr int kMarkers[6][3] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0},
                                {0, 7, 0}, {7, 0, 0}, {7, 7, 0}};

bool IsMarker(int row, int col) {
  for (const auto& m : kMarkers) {
    if (m[0] == row && m[1] == col)
      return true;
  }
  return false;
}

// The data cells' bits in order: the counter, its inverse, the time, its
// inverse.
std::vector<int> GridBits(uint32_t counter, uint32_t time) {
  std::vector<int> bits;
  // The second pass flips each bit through the XOR with 1, so every data bit appears once as it is
  // and once inverted, a fixed distance later.
  for (int inverse = 0; inverse < 2; ++inverse) {
    for (int b = kGridBits - 1; b >= 0; --b)
      bits.push_back(static_cast<int>((counter >> b) & 1) ^ inverse);
  }
  for (int inverse = 0; inverse < 2; ++inverse) {
    for (int b = kTimeBits - 1; b >= 0; --b)
      bits.push_back(static_cast<int>((time >> b) & 1) ^ inverse);
  }
  return bits;
}

// The cell values of a grid in row order (markers included).
std::vector<int> GridCells(uint32_t counter, uint32_t time) {
  std::vector<int> cells(kGrid * kGrid, 0);
  for (const auto& m : kMarkers)
    cells[m[0] * kGrid + m[1]] = m[2];
  const std::vector<int> bits = GridBits(counter, time);
  size_t next = 0;
  // Data bits go into the non-marker cells in row order. GridCounterOfPicture gathers them with
  // the same walk, so the two loops must change together.
  for (int i = 0; i < kGrid * kGrid; ++i) {
    if (!IsMarker(i / kGrid, i % kGrid))
      cells[i] = bits[next++];
  }
  return cells;
}

// The whole grid spans about a quarter of the shorter side: 640x480 gives cells of 15 pixels and a
// grid of 120, 1920x1080 gives 33 and 264.
int GridCellSize(int width, int height) {
  return std::max(2, std::min(width, height) / (4 * kGrid));
}

}  // namespace

// A null device and a refusal set for tests end alike: null is returned and the error is filled in
// if the caller passed one. On success the error is left untouched.
std::shared_ptr<AVCaptureDeviceInput>
AVCaptureDeviceInput::deviceInputWithDevice(
    std::shared_ptr<AVCaptureDevice> device,
    NSError* error) {
  bool refused;
  {
    std::lock_guard<std::mutex> lock(RefusalMutex());
    refused = g_inputs_refused;
  }
  if (refused || !device) {
    if (error) {
      error->domain = "AVFoundationErrorDomain";
      error->code = -11814;
      error->localizedDescription = "Cannot Open";
    }
    return nullptr;
  }
  return std::make_shared<AVCaptureDeviceInput>(std::move(device));
}

void SetAVCaptureDeviceInputRefusedForTesting(bool refused) {
  std::lock_guard<std::mutex> lock(RefusalMutex());
  g_inputs_refused = refused;
}

// Delegate and queue change under one lock, so Deliver never pairs an old delegate with a new
// queue. Blocks already queued hold their own copy of the old delegate and may still call it after
// this returns.
void AVCaptureVideoDataOutput::setSampleBufferDelegate(Delegate delegate,
                                                       dispatch_queue_t queue) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
  queue_ = queue;
}

void AVCaptureVideoDataOutput::setVideoPixelFormatType(OSType format) {
  std::lock_guard<std::mutex> lock(mutex_);
  format_ = format;
}

OSType AVCaptureVideoDataOutput::videoPixelFormatType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

void AVCaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discards) {
  std::lock_guard<std::mutex> lock(mutex_);
  discards_ = discards;
}

// Hands one frame to the delegate. True means it ran (wait) or was queued (no wait); false means
// there is no delegate or queue, or that the frame was dropped as late.
bool AVCaptureVideoDataOutput::Deliver(CMSampleBufferRef buffer, bool wait) {
  Delegate delegate;
  dispatch_queue_t queue;
  bool discards;
  {
    // The settings are copied out so that the lock is free while the delegate runs; a delegate
    // that calls a setter of this output would otherwise deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_;
    queue = queue_;
    discards = discards_;
  }
  if (!delegate || !queue)
    return false;
  // The waiting path ignores the late-frame rule. It must not be used from the delegate's own
  // serial queue, where dispatch_sync would wait for itself.
  if (wait) {
    dispatch_sync(queue, [&] { delegate(buffer); });
    return true;
  }
  // The exchange returns the former value: the first frame finds false and goes on, while one that
  // arrives before the delegate has finished finds true and is dropped. The block clears the flag
  // when done.
  if (discards && busy_->exchange(true))
    return false;
  // The block outlives this call and FrameLoop releases its own reference right afterwards, so the
  // queued frame needs one of its own. The block captures copies rather than this output, and
  // releases the frame after the delegate returns.
  CFRetain(buffer);
  dispatch_async(queue, [delegate, buffer, busy = busy_] {
    delegate(buffer);
    CFRelease(buffer);
    busy->store(false);
  });
  return true;
}

AVCaptureSession::AVCaptureSession() = default;

// The frame thread uses this object, and destroying a thread that is still joinable ends the
// process, so it is stopped and joined before the members go.
AVCaptureSession::~AVCaptureSession() {
  stopRunning();
}

// Changes are not batched: each add, remove or preset call takes effect at once, even between
// these two calls.
void AVCaptureSession::beginConfiguration() {}
void AVCaptureSession::commitConfiguration() {}

bool AVCaptureSession::canAddInput(
    const std::shared_ptr<AVCaptureDeviceInput>& input) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return input && inputs_.empty();
}

// A session holds one input at most. A second one is ignored without an error, so switching
// cameras means removing the old input first.
void AVCaptureSession::addInput(std::shared_ptr<AVCaptureDeviceInput> input) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (input && inputs_.empty())
    inputs_.push_back(std::move(input));
}

void AVCaptureSession::removeInput(
    const std::shared_ptr<AVCaptureDeviceInput>& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input),
                inputs_.end());
}

std::vector<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureSession::inputs()
    const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inputs_;
}

bool AVCaptureSession::canAddOutput(
    const std::shared_ptr<AVCaptureVideoDataOutput>& output) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output &&
         std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

// Null and duplicates are ignored. Several outputs can be held, but MakeFrame serves only the one
// added first.
void AVCaptureSession::addOutput(
    std::shared_ptr<AVCaptureVideoDataOutput> output) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (output &&
      std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end())
    outputs_.push_back(std::move(output));
}

void AVCaptureSession::removeOutput(
    const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output),
                 outputs_.end());
}

const char AVMetadataObjectTypeFace[] = "face";

void AVCaptureMetadataOutput::setMetadataObjectsDelegate(
    Delegate delegate,
    dispatch_queue_t queue) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
  // Tests the member, not the parameter, which has just been moved from. Clearing the delegate
  // thus drops the queue too.
  queue_ = delegate_ ? queue : nullptr;
}

std::vector<std::string> AVCaptureMetadataOutput::availableMetadataObjectTypes()
    const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!attached_)
    return {};
  return {AVMetadataObjectTypeFace};
}

void AVCaptureMetadataOutput::setMetadataObjectTypes(
    std::vector<std::string> types) {
  std::lock_guard<std::mutex> lock(mutex_);
  types_ = std::move(types);
}

std::vector<std::string> AVCaptureMetadataOutput::metadataObjectTypes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}

// Passes on only the objects whose type was asked for; with no types set, nothing is delivered.
// True means that a block was queued, not that the delegate has run.
bool AVCaptureMetadataOutput::Deliver(
    const std::vector<AVMetadataObject>& objects) {
  Delegate delegate;
  dispatch_queue_t queue;
  std::vector<AVMetadataObject> chosen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!delegate_ || !queue_)
      return false;
    for (const auto& object : objects) {
      if (std::find(types_.begin(), types_.end(), object.type) != types_.end())
        chosen.push_back(object);
    }
    delegate = delegate_;
    queue = queue_;
  }
  if (chosen.empty())
    return false;
  dispatch_async(queue, [delegate, chosen] { delegate(chosen); });
  return true;
}

bool AVCaptureSession::canAddOutput(
    const std::shared_ptr<AVCaptureMetadataOutput>& output) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output && std::find(metadata_outputs_.begin(), metadata_outputs_.end(),
                             output) == metadata_outputs_.end();
}

// Takes the session's mutex first and the output's second. Keep that order wherever both are held,
// as removeOutput does, or two threads could block each other.
void AVCaptureSession::addOutput(
    std::shared_ptr<AVCaptureMetadataOutput> output) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!output || std::find(metadata_outputs_.begin(), metadata_outputs_.end(),
                           output) != metadata_outputs_.end()) {
    return;
  }
  {
    std::lock_guard<std::mutex> hold(output->mutex_);
    // Worked out once, from the inputs present at this moment, so the input has to be added before
    // this output for the face type to be listed as available.
    output->attached_ = !inputs_.empty();
  }
  metadata_outputs_.push_back(std::move(output));
}

void AVCaptureSession::removeOutput(
    const std::shared_ptr<AVCaptureMetadataOutput>& output) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it =
      std::find(metadata_outputs_.begin(), metadata_outputs_.end(), output);
  if (it == metadata_outputs_.end())
    return;
  {
    std::lock_guard<std::mutex> hold(output->mutex_);
    output->attached_ = false;
  }
  metadata_outputs_.erase(it);
}

std::vector<std::shared_ptr<AVCaptureMetadataOutput>>
AVCaptureSession::metadataOutputs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return metadata_outputs_;
}

bool AVCaptureSessionInjectFaces(AVCaptureSession* session,
                                 double x,
                                 double y,
                                 double width,
                                 double height) {
  AVMetadataObject face;
  face.type = AVMetadataObjectTypeFace;
  face.x = x;
  face.y = y;
  face.width = width;
  face.height = height;
  bool taken = false;
  // metadataOutputs returns a copy, so the session's lock is not held during delivery. Deliver
  // stands left of the || so that every output gets the face even after one has taken it.
  for (const auto& output : session->metadataOutputs())
    taken = output->Deliver({face}) || taken;
  return taken;
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
  static const std::set<std::string> kKnown = {
      AVCaptureSessionPreset640x480, AVCaptureSessionPresetiFrame960x540,
      AVCaptureSessionPreset1280x720, AVCaptureSessionPreset1920x1080,
      AVCaptureSessionPresetHigh};
  // The refusal is checked before the known names, so a test can make a normally supported preset
  // fail. It applies to every session.
  std::lock_guard<std::mutex> lock(RefusalMutex());
  if (g_refused_preset && *g_refused_preset == preset)
    return false;
  return kKnown.count(preset) != 0;
}

std::string AVCaptureSession::sessionPreset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preset_;
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
  // Checked before the session's mutex is taken, so the two mutexes are never held together. An
  // unsupported preset leaves the current one in place.
  if (!canSetSessionPreset(preset))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  preset_ = preset;
}

// Manual mode is read only here: changing it while the session runs neither starts nor stops the
// frame thread. The new thread waits in MakeFrame until this lock is released.
void AVCaptureSession::startRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_)
    return;
  running_ = true;
  if (!manual_)
    thread_ = std::thread([this] { FrameLoop(); });
}

// Can be called repeatedly, since the second call finds no thread to join. Frames already on the
// delegate's queue may still arrive after it returns.
void AVCaptureSession::stopRunning() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    // The thread is taken out under the lock but joined without it: FrameLoop needs this mutex to
    // see that running_ is false, so joining under the lock would never end.
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable())
    thread.join();
}

bool AVCaptureSession::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void AVCaptureSession::SetRefusedPresetForTesting(const std::string& preset) {
  std::lock_guard<std::mutex> lock(RefusalMutex());
  delete g_refused_preset;
  // An empty name lifts the refusal.
  g_refused_preset = preset.empty() ? nullptr : new std::string(preset);
}

// While stalled, the frame thread keeps its pace but MakeFrame yields nothing and the counter
// stands still, so numbering resumes without a gap.
void AVCaptureSession::SetStalledForTesting(bool stalled) {
  std::lock_guard<std::mutex> lock(mutex_);
  stalled_ = stalled;
}

void AVCaptureSession::SetManualFramesForTesting(bool manual) {
  std::lock_guard<std::mutex> lock(mutex_);
  manual_ = manual;
}

// Overrides the preset's size only when both values are positive; passing zeros returns to the
// preset.
void AVCaptureSession::SetFrameSizeForTesting(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  test_width_ = width;
  test_height_ = height;
}

void AVCaptureSession::PresetSize(const std::string& preset,
                                  int* width,
                                  int* height) {
  *width = 1920;
  *height = 1080;
  // The high preset and any name not matched here keep the 1920x1080 set above.
  if (preset == AVCaptureSessionPreset640x480) {
    *width = 640;
    *height = 480;
  } else if (preset == AVCaptureSessionPresetiFrame960x540) {
    *width = 960;
    *height = 540;
  } else if (preset == AVCaptureSessionPreset1280x720) {
    *width = 1280;
    *height = 720;
  }
}

// Returns a sample the caller must release, or null if the session is stopped, stalled or lacks an
// input or an output. In those cases out and fps stay as the caller set them, which is why callers
// start fps at 30.
CMSampleBufferRef AVCaptureSession::MakeFrame(
    std::shared_ptr<AVCaptureVideoDataOutput>* out,
    double* fps) {
  int width;
  int height;
  uint32_t counter;
  {
    // The lock covers only the state; painting happens after it is released, so setters do not
    // wait for a whole picture.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stalled_ || inputs_.empty() || outputs_.empty())
      return nullptr;
    *out = outputs_.front();
    *fps = inputs_.front()->device()->activeVideoMaxFrameDurationFps();
    PresetSize(preset_, &width, &height);
    if (test_width_ > 0 && test_height_ > 0) {
      width = test_width_;
      height = test_height_;
    }
    counter = ++counter_;
  }
  CVPixelBufferRef pixels = nullptr;
  if (CVPixelBufferCreate(nullptr, width, height,
                          kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                          nullptr, &pixels) != 0)
    return nullptr;
  CVPixelBufferLockBaseAddress(pixels, 0);
  auto* y =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
  const size_t y_stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, 0);
  // A diagonal gradient that shifts by 4 levels per frame, so successive pictures differ. Values
  // run from 16 to 215: column 10, row 5 in frame 3 gives 16 + 27 = 43. The stamps are painted
  // over it and so must come later.
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col)
      y[row * y_stride + col] =
          static_cast<uint8_t>(16 + ((col + row + counter * 4) % 200));
  }
  const int block = CounterBlockWidth(width);
  // The most significant bit is leftmost. With 640 columns, counter 5 turns bits 29 and 31 white,
  // which are columns 580 to 599 and 620 to 639.
  for (int row = 0; row < std::min(kCounterRows, height); ++row) {
    for (int bit = 0; bit < kCounterBits; ++bit) {
      const uint8_t value =
          (counter >> (kCounterBits - 1 - bit)) & 1 ? kOne : kZero;
      for (int col = bit * block; col < (bit + 1) * block && col < width; ++col)
        y[row * y_stride + col] = value;
    }
  }
  const int cell = GridCellSize(width, height);
  // Only the low 14 bits of the clock fit, so an age must be taken modulo 16384: a stamp of 16380
  // read when the clock's low bits are 6 is 10 ms old.
  const std::vector<int> cells = GridCells(
      counter, static_cast<uint32_t>(FrameStampClockMs()) &
                   ((1u << kTimeBits) - 1));
  // Centres the grid: 640x480 has cells of 15, so it starts at column 260, row 180. In very small
  // pictures the start can be negative, hence the bounds check in the loop.
  const int left = width / 2 - kGrid * cell / 2;
  const int top = height / 2 - kGrid * cell / 2;
  for (int row = 0; row < kGrid * cell; ++row) {
    for (int col = 0; col < kGrid * cell; ++col) {
      const int x = left + col;
      const int yy = top + row;
      if (x < 0 || yy < 0 || x >= width || yy >= height)
        continue;
      y[yy * y_stride + x] =
          cells[(row / cell) * kGrid + col / cell] ? kOne : kZero;
    }
  }
  auto* uv =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
  const size_t uv_stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, 1);
  // A chroma value of 128 is neutral, which makes the picture grey.
  for (size_t row = 0; row < CVPixelBufferGetHeightOfPlane(pixels, 1); ++row)
    memset(uv + row * uv_stride, 128, uv_stride);
  CVPixelBufferUnlockBaseAddress(pixels, 0);

  CMFormatDescriptionRef format = nullptr;
  CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixels, &format);
  CMSampleTimingInfo timing;
  // The factor of 1000 keeps fractional rates in the integer timescale: 7.5 frames per second
  // becomes 1000/7500 of a second.
  timing.duration = CMTimeMake(1000, static_cast<int32_t>(*fps * 1000));
  timing.presentationTimeStamp = CMTimeMake(counter, 30);
  timing.decodeTimeStamp = timing.presentationTimeStamp;
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreateReadyWithImageBuffer(nullptr, pixels, format, &timing,
                                           &sample);
  // The sample keeps its own references to the format and the pixels, so the local ones are
  // dropped here.
  if (format)
    CFRelease(format);
  CVPixelBufferRelease(pixels);
  return sample;
}

// The session must have been started, in manual mode too, as MakeFrame yields nothing otherwise.
// The delegate has returned by the time this does.
bool AVCaptureSession::DeliverFrameForTesting() {
  std::shared_ptr<AVCaptureVideoDataOutput> output;
  double fps = 30;
  CMSampleBufferRef sample = MakeFrame(&output, &fps);
  if (!sample)
    return false;
  const bool delivered = output->Deliver(sample, /*wait=*/true);
  CFRelease(sample);
  return delivered;
}

void AVCaptureSession::FrameLoop() {
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    std::shared_ptr<AVCaptureVideoDataOutput> output;
    double fps = 30;
    CMSampleBufferRef sample = MakeFrame(&output, &fps);
    if (sample) {
      output->Deliver(sample, /*wait=*/false);
      CFRelease(sample);
    }
    // Written as a negation so that NaN is caught as well as zero and negative rates, none of
    // which can serve as the divisor below.
    if (!(fps > 0))
      fps = 30;
    // The deadline advances from the previous deadline, not from now, so time spent painting does
    // not add up to drift. At 30 frames per second the step is 33333 microseconds.
    next += std::chrono::microseconds(static_cast<int64_t>(1e6 / fps));
    std::unique_lock<std::mutex> lock(mutex_);
    // Doubles as the frame timer and the stop signal: it returns true only once running_ is false,
    // so stopRunning need not wait out the frame interval.
    if (wake_.wait_until(lock, next, [this] { return !running_; }))
      return;
  }
}

const char AVCaptureSessionWasInterruptedNotification[] =
    "AVCaptureSessionWasInterruptedNotification";
const char AVCaptureSessionInterruptionEndedNotification[] =
    "AVCaptureSessionInterruptionEndedNotification";
const char AVCaptureSessionRuntimeErrorNotification[] =
    "AVCaptureSessionRuntimeErrorNotification";
const char AVCaptureDeviceWasConnectedNotification[] =
    "AVCaptureDeviceWasConnectedNotification";
const char AVCaptureDeviceWasDisconnectedNotification[] =
    "AVCaptureDeviceWasDisconnectedNotification";
const char AVCaptureSessionInterruptionReasonKey[] =
    "AVCaptureSessionInterruptionReasonKey";
const char AVCaptureSessionErrorKey[] = "AVCaptureSessionErrorKey";
const char AVCaptureDeviceKey[] = "AVCaptureDeviceKey";

// Only posts the notification with the session as sender; the session's running state and frames
// are unaffected.
void AVCaptureSessionInjectInterruptionBegan(AVCaptureSession* session,
                                             uint64_t reason) {
  NSNotificationCenter::DefaultCenter()->PostNotificationName(
      AVCaptureSessionWasInterruptedNotification, session,
      {{AVCaptureSessionInterruptionReasonKey, reason}});
}

void AVCaptureSessionInjectInterruptionEnded(AVCaptureSession* session) {
  NSNotificationCenter::DefaultCenter()->PostNotificationName(
      AVCaptureSessionInterruptionEndedNotification, session);
}

void AVCaptureSessionInjectRuntimeError(AVCaptureSession* session, long code) {
  NSError error;
  error.domain = "AVFoundationErrorDomain";
  error.code = code;
  error.localizedDescription = "Capture failed";
  NSNotificationCenter::DefaultCenter()->PostNotificationName(
      AVCaptureSessionRuntimeErrorNotification, session,
      {{AVCaptureSessionErrorKey, error}});
}

void AVCaptureDeviceInjectConnected(std::shared_ptr<AVCaptureDevice> device,
                                    bool connected) {
  // Read before the call because the device is moved inside the argument list, where the order of
  // evaluation is not fixed.
  const void* sender = device.get();
  NSNotificationCenter::DefaultCenter()->PostNotificationName(
      connected ? AVCaptureDeviceWasConnectedNotification
                : AVCaptureDeviceWasDisconnectedNotification,
      sender, {{AVCaptureDeviceKey, std::move(device)}});
}

// Reads the edge stamp straight from the top row, at the middle of each block. It does not look
// for turns, scaling or unclear blocks, so it suits frames in the form MakeFrame painted them;
// null or another pixel format gives 0.
uint32_t FrameCounterOfPixelBuffer(CVPixelBufferRef buffer) {
  if (!buffer || CVPixelBufferGetPixelFormatType(buffer) !=
                     kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
    return 0;
  CVPixelBufferLockBaseAddress(buffer, 0);
  const auto* y = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  const int width = static_cast<int>(CVPixelBufferGetWidth(buffer));
  const int block = CounterBlockWidth(width);
  uint32_t counter = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const int col = std::min(width - 1, bit * block + block / 2);
    counter = (counter << 1) | (y[col] > 128 ? 1u : 0u);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return counter;
}

namespace {

// Declared ahead because FrameStampOfPicture calls it before its definition further down.
uint32_t EdgeCounterOfPicture(const uint8_t* luma,
                              size_t stride,
                              int width,
                              int height);

// The counter of the centre grid (and the capture time it carries), or 0: every cell size a chain's scaling
// may have left and every turn and mirror are tried; a reading counts when
// every cell is clearly black or white, the markers are right and the bits
// match their inverted copy.
uint32_t GridCounterOfPicture(const uint8_t* luma,
                              size_t stride,
                              int width,
                              int height,
                              uint32_t* time) {
  const double cx = width / 2.0;
  const double cy = height / 2.0;
  auto sample = [&](double x, double y) {
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    if (ix < 0 || iy < 0 || ix >= width || iy >= height)
      return -1;
    const uint8_t v = luma[static_cast<size_t>(iy) * stride +
                           static_cast<size_t>(ix)];
    // Values from 70 to 180 count as neither black nor white, and like points outside the picture
    // they give -1, which rejects the attempt.
    return v > 180 ? 1 : v < 70 ? 0 : -1;
  };
  // Whole sizes suffice for scaled grids. With true cells of 7.5 pixels, size 8 works: the
  // outermost cell spans 22.5 to 30 pixels from the centre and is sampled at 28 and 29.6.
  for (int size = std::min(width, height) / kGrid; size >= 3; --size) {
    for (int t = 0; t < 8; ++t) {
      std::vector<int> cells(kGrid * kGrid, -1);
      bool clear = true;
      for (int i = 0; i < kGrid * kGrid && clear; ++i) {
        // The cell's centre, and a point a fifth of a cell off it, as
        // offsets from the grid's centre in cells of the source picture.
        int values[2];
        for (int k = 0; k < 2; ++k) {
          const double u = (i % kGrid) - kGrid / 2.0 + 0.5 + 0.2 * k;
          const double v = (i / kGrid) - kGrid / 2.0 + 0.5 + 0.2 * k;
          // Turned a quarter t % 4 times, then mirrored when t >= 4.
          double x = u, y = v;
          // Each turn maps (x, y) to (-y, x). With t = 1 the top left cell at (-3.5, -3.5) is
          // looked for at (3.5, -3.5), the top right.
          for (int q = 0; q < t % 4; ++q) {
            const double nx = -y;
            y = x;
            x = nx;
          }
          if (t >= 4)
            x = -x;
          values[k] = sample(cx + x * size, cy + y * size);
        }
        // The two points must agree, which weeds out sizes whose sample points fall across cell
        // borders.
        if (values[0] < 0 || values[0] != values[1])
          clear = false;
        cells[i] = values[0];
      }
      if (!clear)
        continue;
      bool markers = true;
      for (const auto& m : kMarkers)
        markers = markers && cells[m[0] * kGrid + m[1]] == m[2];
      if (!markers)
        continue;
      std::vector<int> bits;
      for (int i = 0; i < kGrid * kGrid; ++i) {
        if (!IsMarker(i / kGrid, i % kGrid))
          bits.push_back(cells[i]);
      }
      uint32_t counter = 0;
      uint32_t capture = 0;
      bool checked = true;
      for (int bit = 0; bit < kGridBits; ++bit) {
        counter = (counter << 1) | static_cast<uint32_t>(bits[bit]);
        checked = checked && bits[bit] != bits[bit + kGridBits];
      }
      // The bits lie as GridBits wrote them: counter at 0, its inverse at 15, time at 30 and its
      // inverse at 44.
      const int t0 = 2 * kGridBits;
      for (int bit = 0; bit < kTimeBits; ++bit) {
        capture = (capture << 1) | static_cast<uint32_t>(bits[t0 + bit]);
        checked = checked && bits[t0 + bit] != bits[t0 + bit + kTimeBits];
      }
      // Zero stands for no reading, so a frame whose low 15 bits are all zero, such as 32768, is
      // not reported from the grid.
      if (checked && counter != 0) {
        *time = capture;
        return counter;
      }
    }
  }
  return 0;
}

}  // namespace

// The monotonic clock does not jump when the wall clock is set, so differences between capture and
// reading stay meaningful.
int64_t FrameStampClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool FrameStampOfPicture(const uint8_t* luma,
                         size_t stride,
                         int width,
                         int height,
                         uint32_t* counter,
                         uint32_t* capture_ms) {
  *counter = 0;
  // Below 32 pixels a side the edge stamp cannot have one pixel per bit. The check also keeps
  // EdgeCounterOfPicture's unchecked reads inside the picture.
  if (!luma || width < kCounterBits || height < kCounterBits)
    return false;
  // The grid survives cropping but keeps only the low bits; the edge stamp
  // keeps them all when it is whole.
  uint32_t time = 0;
  const uint32_t grid =
      GridCounterOfPicture(luma, stride, width, height, &time);
  // The edge value wins only if its low 15 bits equal the grid's. For frame 40000 the grid reads
  // 7232, and 40000 & 32767 is 7232 too, so 40000 is reported; with a damaged edge the result is
  // 7232.
  const uint32_t edge = EdgeCounterOfPicture(luma, stride, width, height);
  // Without a grid there is no capture time: the result is false and capture_ms is untouched, yet
  // the counter may still hold a valid edge reading.
  if (grid == 0) {
    *counter = edge;
    return false;
  }
  *counter = (edge & ((1u << kGridBits) - 1)) == grid ? edge : grid;
  if (capture_ms)
    *capture_ms = time;
  return true;
}

uint32_t FrameCounterOfPicture(const uint8_t* luma,
                               size_t stride,
                               int width,
                               int height) {
  uint32_t counter = 0;
  FrameStampOfPicture(luma, stride, width, height, &counter, nullptr);
  return counter;
}

namespace {

uint32_t EdgeCounterOfPicture(const uint8_t* luma,
                              size_t stride,
                              int width,
                              int height) {
  // The stamp runs along one edge of the picture, in one of two directions,
  // whatever turn or mirror was applied and whatever it was scaled to;
  // only the right reading has every block clearly black or white at two
  // depths, and of the two directions along the stamp's edge the true one
  // gives the smaller number (counters are small).
  struct Edge {
    bool vertical;  // the stamp runs down a column
    bool far;       // at the bottom row or the right column
    bool reverse;   // bits run right to left or bottom to top
  };
  auto at = [&](int x, int y) { return luma[static_cast<size_t>(y) * stride +
                                            static_cast<size_t>(x)]; };
  uint32_t best = 0;
  for (int e = 0; e < 8; ++e) {
    // The three bits of e cover all eight cases: e = 5 is the left column read from bottom to top.
    const Edge edge{(e & 4) != 0, (e & 2) != 0, (e & 1) != 0};
    const int length = edge.vertical ? height : width;
    const int depth_limit = edge.vertical ? width : height;
    uint32_t counter = 0;
    bool clear = true;
    for (int bit = 0; bit < kCounterBits && clear; ++bit) {
      const int i = edge.reverse ? kCounterBits - 1 - bit : bit;
      // The middle of block i at any scale, without needing a length divisible by 32: for length
      // 640, block 31 is read at 63 * 640 / 64 = 630.
      const int along = std::min(
          length - 1, static_cast<int>((static_cast<int64_t>(2 * i + 1) *
                                        length) / (2 * kCounterBits)));
      int value = -1;
      // Skips the outermost line and reads the next two. The stamp is 8 rows deep when painted, so
      // both still fall inside it at half size.
      for (int depth : {1, 2}) {
        const int across = edge.far ? depth_limit - 1 - depth : depth;
        const uint8_t y = edge.vertical ? at(across, along) : at(along, across);
        const int v = y > 180 ? 1 : y < 70 ? 0 : -1;
        if (v < 0 || (value >= 0 && v != value))
          clear = false;
        value = v;
      }
      counter = (counter << 1) | static_cast<uint32_t>(value & 1);
    }
    // Read backwards, counter 5 would come out as 2684354560, so the smaller value is kept. A best
    // of 0 means that nothing has been found yet.
    if (clear && counter != 0 && (best == 0 || counter < best))
      best = counter;
  }
  return best;
}

}  // namespace

}  // namespace zy_shim
