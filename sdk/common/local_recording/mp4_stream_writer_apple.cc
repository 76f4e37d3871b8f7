/*
 * Turns encoded frames into timed samples and appends them to an asset writer. Frames cross from
 * the caller to a serial queue, wait in one FIFO per track and are drained by a pass that posts
 * itself again after a short pause. The metadata setters have to come before startWriting, which
 * creates tracks only for the descriptions it finds. stopWriting raises did_call_stop_ on the
 * queue; the loop then empties the FIFOs, finishes the file and wakes the blocked caller.
 * Releasing the asset writer on the queue afterwards also ends a loop that is still running.
 */
#include "sdk/common/local_recording/mp4_stream_writer_apple.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "shims/avfoundation/av_capture_device.h"

namespace mavel {
namespace recording {

namespace {

using namespace zy_shim;

// The position in this table is the MPEG-4 sampling frequency index that goes into the
// AudioSpecificConfig, so entries must not be reordered or removed.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
constexpr int64_t kLoopDelayMs = 10;
constexpr int64_t kFinishDelayMs = 20;
// Used for a video frame with no successor in the FIFO when no earlier duration is known.
constexpr int64_t kDefaultVideoDurationMs = 50;

// Writes only the low 16 bits, high byte first. PutBe32 relies on the higher bits being dropped
// when it passes its whole value for the lower half.
void PutBe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v);
}

// Copies the four characters without the terminating null.
void PutTag(std::vector<uint8_t>* out, const char tag[5]) {
  out->insert(out->end(), tag, tag + 4);
}

// A memory block holding a copy of `size` bytes; null on failure (logged).
CMBlockBufferRef CopyIntoBlock(const uint8_t* data, size_t size) {
  // The copy lets the frame be freed as soon as its sample is built. The caller owns the returned
  // reference and has to CFRelease it.
  CMBlockBufferRef block = nullptr;
  // The block allocates its own memory at once (the assure-memory-now flag).
  OSStatus status = CMBlockBufferCreateWithMemoryBlock(
      nullptr, nullptr, size, nullptr, nullptr, 0, size, 1, &block);
  if (status == noErr)
    status = CMBlockBufferReplaceDataBytes(data, block, 0, size);
  if (status != noErr) {
    LOG(ERROR) << "Create CMBlockBufferRef failed, code:" << status;
    if (block)
      CFRelease(block);
    return nullptr;
  }
  return block;
}

}  // namespace

// Uses new because the constructor is private and out of reach of make_shared. The object must be
// owned by a shared_ptr, since startWriting, the enqueue methods and the loop call
// shared_from_this.
std::shared_ptr<Mp4StreamWriterApple> Mp4StreamWriterApple::Create() {
  return std::shared_ptr<Mp4StreamWriterApple>(new Mp4StreamWriterApple());
}

Mp4StreamWriterApple::Mp4StreamWriterApple()
    : operation_queue_(
          dispatch_queue_create("Mp4StreamWriter", DISPATCH_QUEUE_SERIAL)) {}

// Operations that touch this object hold a shared reference to it, so none of them can still be
// pending when this runs.
Mp4StreamWriterApple::~Mp4StreamWriterApple() {
  if (video_format_description_)
    CFRelease(video_format_description_);
  if (audio_format_description_)
    CFRelease(audio_format_description_);
  dispatch_release(operation_queue_);
}

// Operations run one at a time in posting order. The FIFOs, the did_call_stop_ flag and the
// session state are changed only inside them, so new code that changes these must go through here
// too.
void Mp4StreamWriterApple::AddOperation(std::function<void()> operation) {
  dispatch_async(operation_queue_, std::move(operation));
}

// AVAssetWriter does not overwrite an existing file, so the old one has to go before writing
// starts.
void Mp4StreamWriterApple::setOuputFilePath(const std::string& path) {
  output_file_path_ = path;
  const mav_base::FilePath file = mav_base::FilePath::FromUTF8Unsafe(path);
  if (mav_base::PathExists(file)) {
    LOG(INFO) << "File already exists, will be deleted: " << path;
    mav_base::DeleteFile(file, false);
  }
}

// An unknown rate gives 0, the same answer as 96000, so a caller cannot tell the two apart.
int Mp4StreamWriterApple::getSampleRateIndex(int sample_rate) {
  for (size_t i = 0; i < sizeof(kSampleRates) / sizeof(kSampleRates[0]); ++i) {
    if (kSampleRates[i] == sample_rate)
      return static_cast<int>(i);
  }
  return 0;
}

std::vector<uint8_t> Mp4StreamWriterApple::audioExtraDataWithChannels(
    int channels,
    int sample_rate) {
  const int index = getSampleRateIndex(sample_rate);
  // Packs 5 bits of object type (2, AAC LC), 4 bits of rate index and 4 bits of channel count,
  // with three zero bits at the end. The index straddles the two bytes: 48000 Hz has index 3, so
  // stereo gives 0x11 0x90; 44100 Hz has index 4 and gives 0x12 0x10.
  return {static_cast<uint8_t>(0x10 | (index >> 1)),
          static_cast<uint8_t>((index << 7) | (channels << 3))};
}

// The top bit of the first three size bytes says that another follows. A size of 34 becomes 80 80
// 80 22 in hex; the padded form keeps the header at 5 bytes whatever the size, which the sums in
// esdsDataWithAudioMetadata depend on.
void Mp4StreamWriterApple::putDescWithTag(std::vector<uint8_t>* out,
                                          uint8_t tag,
                                          uint32_t size) {
  out->push_back(tag);
  out->push_back(static_cast<uint8_t>((size >> 21) | 0x80));
  out->push_back(static_cast<uint8_t>((size >> 14) | 0x80));
  out->push_back(static_cast<uint8_t>((size >> 7) | 0x80));
  out->push_back(static_cast<uint8_t>(size & 0x7F));
}

std::vector<uint8_t> Mp4StreamWriterApple::esdsDataWithAudioMetadata(
    const audio::AudioMetadata& metadata) {
  const std::vector<uint8_t> config =
      audioExtraDataWithChannels(metadata.channels, metadata.sample_rate);
  const uint32_t a = static_cast<uint32_t>(config.size());
  std::vector<uint8_t> out;
  out.reserve(49 + a);
  PutBe32(&out, 0);  // the size, written last
  PutTag(&out, "esds");
  PutBe32(&out, 0);  // version and flags
  // Descriptors nest, so each size counts the headers of those inside it. Here that is 3 bytes of
  // its own, 5 + (a + 18) for the decoder config and 5 + 1 for the last descriptor, which makes a
  // + 32. With the 2-byte config it is 34.
  putDescWithTag(&out, 0x03, a + 32);
  PutBe16(&out, 0);  // ES_ID
  out.push_back(0);  // flags
  // 13 bytes of fixed fields, a 5-byte header and the config itself: 13 + 5 + a, or 20 for a
  // 2-byte config. A field added below must be counted here and in the enclosing descriptor.
  putDescWithTag(&out, 0x04, a + 18);
  out.push_back(0x40);               // ISO/IEC 14496-3 audio
  out.push_back(0x15);               // audio stream
  out.insert(out.end(), {0, 0, 0});  // bufferSizeDB
  PutBe32(&out, 0);                  // maxBitrate
  PutBe32(&out, 0);                  // avgBitrate
  putDescWithTag(&out, 0x05, a);
  out.insert(out.end(), config.begin(), config.end());
  putDescWithTag(&out, 0x06, 1);
  out.push_back(0x02);  // predefined: MP4 files
  // The box size includes its own four bytes. With a 2-byte config it is 12 + 5 + 34 = 51, the
  // same as the 49 + a reserved above.
  const uint32_t size = static_cast<uint32_t>(out.size());
  out[0] = static_cast<uint8_t>(size >> 24);
  out[1] = static_cast<uint8_t>(size >> 16);
  out[2] = static_cast<uint8_t>(size >> 8);
  out[3] = static_cast<uint8_t>(size);
  return out;
}

std::vector<uint8_t> Mp4StreamWriterApple::soundDescriptionWithAudioMetadata(
    const audio::AudioMetadata& metadata) {
  const std::vector<uint8_t> esds = esdsDataWithAudioMetadata(metadata);
  std::vector<uint8_t> out;
  out.reserve(36 + esds.size());
  // The fixed fields below add up to 36 bytes, these four included. With a 51-byte esds box the
  // description is 87 bytes long.
  PutBe32(&out, static_cast<uint32_t>(36 + esds.size()));
  PutTag(&out, "mp4a");
  out.insert(out.end(), 6, 0);  // reserved
  PutBe16(&out, 1);             // data reference index
  PutBe16(&out, 0);             // version
  PutBe16(&out, 0);             // revision
  PutBe32(&out, 0);             // vendor
  PutBe16(&out, static_cast<uint32_t>(metadata.channels) & 0xFFFF);
  PutBe16(&out, 16);  // sample size
  PutBe16(&out, 0);   // compression id
  PutBe16(&out, 0);   // packet size
  // The rate is a 16.16 fixed-point number: this is the whole part and the next two bytes are a
  // zero fraction. 48000 is stored as BB 80 00 00 in hex.
  PutBe16(&out, static_cast<uint32_t>(metadata.sample_rate) & 0xFFFF);
  PutBe16(&out, 0);
  out.insert(out.end(), esds.begin(), esds.end());
  return out;
}

// Integer division drops the fraction: 44100 Hz gives 49. A rate of zero or below gives no trim
// instead of a division by zero.
int64_t Mp4StreamWriterApple::PrimingTrimMs(int sample_rate) {
  return sample_rate > 0 ? 2162688 / sample_rate : 0;
}

void Mp4StreamWriterApple::setAudioMetadata(
    const audio::AudioMetadata& metadata) {
  if (audio_format_description_)
    return;
  const std::vector<uint8_t> description =
      soundDescriptionWithAudioMetadata(metadata);
  const OSStatus status =
      CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
          nullptr, description.data(), description.size(),
          kCMSoundDescriptionFlavor_ISOFamily, &audio_format_description_);
  if (status != noErr) {
    LOG(ERROR) << "Create CMAudioFormatDescriptionRef failed, status:"
               << status;
    // Back to null so that hasAudio stays false and a later call may try again.
    audio_format_description_ = nullptr;
    return;
  }
  // Kept only when the description was made. It is the time scale of each audio sample's duration
  // and sets the priming trim.
  audio_sample_rate_ = metadata.sample_rate;
}

void Mp4StreamWriterApple::setVideoMetadata(const VideoMetadata& metadata) {
  if (video_format_description_)
    return;
  // Kept for its rotation, which setUpWriter applies to the video track.
  video_metadata_ = metadata;
  LOG(INFO) << "Video metadata: w:" << metadata.width
            << ", h:" << metadata.height << ", codec: " << metadata.codec
            << ", sps size: " << metadata.sps.size()
            << "pps size: " << metadata.pps.size();
  OSStatus status = noErr;
  if (metadata.codec == video::kVideoCodecH264) {
    const uint8_t* sets[2] = {metadata.sps.cdata(), metadata.pps.cdata()};
    const size_t sizes[2] = {metadata.sps.size(), metadata.pps.size()};
    // The 4 is the length of the NAL size prefix, so frames must arrive with 4-byte lengths in
    // place of start codes.
    status = CMVideoFormatDescriptionCreateFromH264ParameterSets(
        nullptr, 2, sets, sizes, 4, &video_format_description_);
  } else if (metadata.codec == video::kVideoCodecH265) {
    // Every system this runs on takes HEVC descriptions.
    const uint8_t* sets[3] = {metadata.vps.cdata(), metadata.sps.cdata(),
                              metadata.pps.cdata()};
    const size_t sizes[3] = {metadata.vps.size(), metadata.sps.size(),
                             metadata.pps.size()};
    status = CMVideoFormatDescriptionCreateFromHEVCParameterSets(
        nullptr, 3, sets, sizes, 4, nullptr, &video_format_description_);
  } else {
    // Any other codec leaves no description: hasVideo stays false, the file gets no video track
    // and queued video frames are dropped.
    return;
  }
  if (status != noErr) {
    LOG(ERROR) << "Create CMVideoFormatDescriptionRef failed:" << status;
    video_format_description_ = nullptr;
  }
}

bool Mp4StreamWriterApple::setUpWriter() {
  std::string extension =
      mav_base::FilePath::FromUTF8Unsafe(output_file_path_).Extension();
  // Upper-casing makes .m4a and .M4A choose the same type; any other extension, or none, gives
  // MPEG-4.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  const AVFileType type =
      extension == ".M4A" ? AVFileTypeAppleM4A : AVFileTypeMPEG4;
  NSError error;
  writer_ = AVAssetWriter::initWithURL(output_file_path_, type, &error);
  if (!writer_) {
    LOG(ERROR) << "Create AVAssetWriter failed, error: " << error.description();
    return false;
  }
  writer_->setShouldOptimizeForNetworkUse(true);
  if (audio_format_description_) {
    // Null output settings mean pass-through: the samples are stored as they come, so the input
    // needs the format description to know what they hold.
    audio_writer_input_ = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeAudio, nullptr, audio_format_description_);
    if (!audio_writer_input_ || !writer_->canAddInput(audio_writer_input_)) {
      LOG(ERROR) << "Add audio input failed";
      return false;
    }
    audio_writer_input_->setExpectsMediaDataInRealTime(true);
    writer_->addInput(audio_writer_input_);
  }
  if (video_format_description_) {
    video_writer_input_ = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, nullptr, video_format_description_);
    if (!video_writer_input_) {
      LOG(ERROR) << "Add video input failed";
      return false;
    }
    video_writer_input_->setExpectsMediaDataInRealTime(true);
    // One tick per millisecond, matching the time scale of the video timestamps, so they are
    // stored without rounding.
    video_writer_input_->setMediaTimeScale(1000);
    // Only the track's transform turns the picture; the frames are untouched. The angle goes from
    // degrees to radians, so 90 becomes about 1.571.
    video_writer_input_->setTransform(
        CGAffineTransformMakeRotation(video_metadata_.rotation / 180.0 * M_PI));
    if (!writer_->canAddInput(video_writer_input_)) {
      LOG(ERROR) << "Add video input failed";
      return false;
    }
    writer_->addInput(video_writer_input_);
  }
  return true;
}

int32_t Mp4StreamWriterApple::startWriting() {
  LOG(INFO) << "Start Writing to file " << output_file_path_;
  if (!hasAudio() && !hasVideo()) {
    LOG(ERROR) << "Audio and video metadatas are all missing";
    return -1;
  }
  if (!setUpWriter())
    return -2;
  if (!writer_->startWriting()) {
    const NSError error = writer_->error();
    LOG(ERROR) << "Start writing error, " << error.description()
               << ", code: " << error.code;
    return -3;
  }
  std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
  // Posted only after the asset writer has started, because a pass that finds any status but
  // writing discards the queued frames.
  AddOperation([self] { self->writeFrameLoop(); });
  return 0;
}

bool Mp4StreamWriterApple::enqueueAudioFrame(
    std::unique_ptr<audio::AudioFrame> frame) {
  std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
  // std::function needs a copyable callable, and a lambda holding a unique_ptr is not one. The raw
  // pointer crosses instead and the operation takes ownership back first, so a dropped frame is
  // freed too. The frame must not be null, as the loop dereferences it.
  auto* raw = frame.release();
  AddOperation([self, raw] {
    std::unique_ptr<audio::AudioFrame> owned(raw);
    // A file without an audio track would never drain them.
    if (!self->did_call_stop_ && self->audio_writer_input_)
      self->audio_frame_queue_.push_back(std::move(owned));
  });
  // Means the frame was posted; whether it is kept is decided later, on the queue.
  return true;
}

bool Mp4StreamWriterApple::enqueueVideoFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
  auto* raw = frame.release();
  AddOperation([self, raw] {
    std::unique_ptr<video::VideoFrame> owned(raw);
    // Tested on the queue, where did_call_stop_ is set, so frames posted before the stop operation
    // are kept and later ones dropped.
    if (!self->did_call_stop_ && self->video_writer_input_)
      self->video_frame_queue_.push_back(std::move(owned));
  });
  return true;
}

void Mp4StreamWriterApple::writeFrameLoop() {
  // The writer is gone once stopWriting has released it, for instance after a timeout. Returning
  // without posting again ends the loop.
  if (!writer_)
    return;
  // A writer that failed takes nothing more; what is queued can only go.
  if (writer_->status() != AVAssetWriterStatusWriting) {
    // Frames left here could keep the loop from reaching its finish after a stop, and the caller
    // would then wait out the whole timeout.
    audio_frame_queue_.clear();
    video_frame_queue_.clear();
  }
  if (audio_writer_input_) {
    while (audio_writer_input_->isReadyForMoreMediaData() &&
           !audio_frame_queue_.empty()) {
      std::unique_ptr<audio::AudioFrame> frame =
          std::move(audio_frame_queue_.front());
      audio_frame_queue_.pop_front();
      writeAudioFrame(*frame);
    }
    // Once marked finished, an input takes no more samples, so this waits for the stop and an
    // empty FIFO. Doing it here, while video may still be draining, keeps the asset writer from
    // holding video back for audio that will not come. The video input is marked in
    // finishWritingWithBlock.
    if (did_call_stop_ && audio_frame_queue_.empty() && !is_audio_finished_) {
      is_audio_finished_ = true;
      audio_writer_input_->markAsFinished();
    }
  }
  if (video_writer_input_) {
    while (video_writer_input_->isReadyForMoreMediaData() &&
           !video_frame_queue_.empty()) {
      std::unique_ptr<video::VideoFrame> frame =
          std::move(video_frame_queue_.front());
      video_frame_queue_.pop_front();
      int64_t duration = 0;
      if (!video_frame_queue_.empty()) {
        // A frame lasts until the next one in the FIFO: pts 100 followed by 140 gives 40 ms. If
        // 140 is then alone, it reuses those 40 ms, or the default when no duration has been
        // stored.
        duration = video_frame_queue_.front()->pts - frame->pts;
        last_video_duration_ms_ = duration;
      } else {
        duration = last_video_duration_ms_ ? last_video_duration_ms_
                                           : kDefaultVideoDurationMs;
      }
      writeVideoFrame(*frame, duration);
    }
  }
  std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
  dispatch_queue_t global =
      dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  // The loop goes on until the stop flag is set and both FIFOs are empty. The timer fires on a
  // global queue and only posts the next pass, so enqueues and the stop operation get their turn
  // on the serial queue between passes.
  if (!did_call_stop_ || !audio_frame_queue_.empty() ||
      !video_frame_queue_.empty()) {
    dispatch_after(
        dispatch_time(DISPATCH_TIME_NOW, kLoopDelayMs * NSEC_PER_MSEC), global,
        [self] { self->AddOperation([self] { self->writeFrameLoop(); }); });
    return;
  }
  // Reached once did_call_stop_ is set, after which the FIFOs take no more frames. No further pass
  // is posted from here, so the finish is scheduled once.
  dispatch_after(
      dispatch_time(DISPATCH_TIME_NOW, kFinishDelayMs * NSEC_PER_MSEC), global,
      [self] {
        self->AddOperation([self] {
          self->finishWritingWithBlock([self](bool success) {
            if (self->wait_for_finishing_writing_callback_)
              self->wait_for_finishing_writing_callback_(success);
          });
        });
      });
}

void Mp4StreamWriterApple::finishWritingWithBlock(
    std::function<void(bool)> block) {
  LOG(INFO) << "Flushing left frames takes: "
            << (mav_base::TimeTicks::Now() - stop_time_).InSecondsF()
            << " seconds";
  // Read here, on the queue, and captured by value for the completion handler, which runs later
  // outside it.
  const double last_pts = CMTimeGetSeconds(last_frame_pts_);
  if (writer_ && writer_->status() == AVAssetWriterStatusWriting) {
    if (did_call_stop_ && video_frame_queue_.empty() && !is_video_finished_ &&
        video_writer_input_) {
      is_video_finished_ = true;
      video_writer_input_->markAsFinished();
    }
    // The session ends at the latest presentation time appended on either track. This has to come
    // before the finish call.
    writer_->endSessionAtSourceTime(last_frame_pts_);
    const mav_base::TimeTicks begin = mav_base::TimeTicks::Now();
    // The handler holds its own reference because stopWriting may reset writer_ before it runs.
    std::shared_ptr<AVAssetWriter> writer = writer_;
    std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
    writer->finishWritingWithCompletionHandler(
        [self, writer, begin, last_pts, block] {
          LOG(INFO) << "finishWritingWithCompletionHandler takes:"
                    << (mav_base::TimeTicks::Now() - begin).InSecondsF()
                    << " s, last frame pts: " << last_pts;
          self->logWriterStatus(writer.get());
          block(writer->status() == AVAssetWriterStatusCompleted);
        });
    return;
  }
  LOG(WARNING) << "Writer status is not writting. last frame pts: " << last_pts;
  logWriterStatus(writer_.get());
  // A failed or released writer gets no completion handler, so failure is reported from here;
  // otherwise the stopping caller would learn of it only by timing out.
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                 [block] { block(false); });
}

// Blocks, so it must not be called on the operation queue, where the work it waits for could not
// run. It also needs a startWriting that returned 0: without a running loop nothing signals the
// group and the wait lasts to its limit.
int64_t Mp4StreamWriterApple::stopWriting() {
  LOG(INFO) << "stopWriting get called";
  stop_time_ = mav_base::TimeTicks::Now();
  // Shared with the callback rather than kept on the stack, because the finish may come after the
  // wait has timed out and this call has returned.
  struct Wait {
    std::atomic<bool> success{false};
    std::atomic<bool> signalled{false};
    dispatch_group_t group = dispatch_group_create();
    ~Wait() { dispatch_release(group); }
  };
  auto wait = std::make_shared<Wait>();
  dispatch_group_enter(wait->group);
  // Stored before the stop operation is posted. The finish runs only after that operation, so it
  // always finds the callback in place.
  wait_for_finishing_writing_callback_ = [wait](bool success) {
    // Leaving a dispatch group more often than it was entered crashes, so only the first call gets
    // through.
    if (wait->signalled.exchange(true))
      return;
    // Must precede the leave, which wakes the caller that reads it.
    wait->success = success;
    dispatch_group_leave(wait->group);
  };
  std::shared_ptr<Mp4StreamWriterApple> self = shared_from_this();
  AddOperation([self] {
    self->did_call_stop_ = true;
    LOG(INFO) << "Left audio frames:" << self->audio_frame_queue_.size()
              << ", video frames:" << self->video_frame_queue_.size();
  });
  const double mb = total_written_bytes_.load() / 1000.0 / 1000.0;
  LOG(INFO) << "Written bytes: " << mb << " MB";
  // Allows 0.05 s per megabyte and at least 10 s: files up to 200 MB get 10 s, 500 MB gets 25 s.
  // The count is taken before the flush, so frames still queued are not in it.
  double seconds = std::max(mb * 0.05, 10.0);
  if (stop_timeout_for_test_)
    seconds = stop_timeout_for_test_->InSecondsF();
  const long timed_out = dispatch_group_wait(
      wait->group, dispatch_time(DISPATCH_TIME_NOW,
                                 static_cast<int64_t>(seconds * NSEC_PER_SEC)));
  LOG(INFO) << "Waiting for stopping writing(total): "
            << (mav_base::TimeTicks::Now() - stop_time_).InSecondsF()
            << " seconds";
  // Released on the queue, behind whatever of the loop is still queued.
  AddOperation([self] {
    self->writer_.reset();
    self->audio_writer_input_.reset();
    self->video_writer_input_.reset();
    self->audio_frame_queue_.clear();
    self->video_frame_queue_.clear();
  });
  if (timed_out != 0 || !wait->success)
    return -1;
  // Read again after the wait, so it includes what the flush appended. It sums sample payloads and
  // is not the file's size.
  return static_cast<int64_t>(total_written_bytes_.load());
}

// The loop has already taken the frame off the FIFO, so a return of 0 means it is lost; there is
// no second attempt.
size_t Mp4StreamWriterApple::writeAudioFrame(const audio::AudioFrame& frame) {
  if (!writer_ || writer_->status() != AVAssetWriterStatusWriting ||
      !audio_format_description_)
    return 0;
  const size_t size = frame.GetSize();
  CMBlockBufferRef block = CopyIntoBlock(frame.GetData(), size);
  if (!block)
    return 0;
  CMSampleTimingInfo timing;
  timing.presentationTimeStamp = CMTimeMake(frame.GetTimestampInMs(), 1000);
  timing.decodeTimeStamp = timing.presentationTimeStamp;
  // An AAC packet holds 1024 samples per channel, so counting in units of the sample rate keeps
  // the duration exact: 1024/48000 is about 21.33 ms, which whole milliseconds could not express.
  timing.duration = CMTimeMake(1024, audio_sample_rate_);
  CMSampleBufferRef sample = nullptr;
  const OSStatus status = CMSampleBufferCreate(
      nullptr, block, true, nullptr, nullptr, audio_format_description_, 1, 1,
      &timing, 1, &size, &sample);
  // The sample buffer keeps its own reference to the block, so ours is dropped whether or not
  // creation succeeded.
  CFRelease(block);
  if (status != noErr || !sample) {
    LOG(ERROR) << "Create CMSampleBuffer failed, code:" << status;
    return 0;
  }
  if (!have_written_first_audio_frame_) {
    have_written_first_audio_frame_ = true;
    CMSetAttachment(sample, kCMSampleBufferAttachmentKey_TrimDurationAtStart,
                    CMTimeMake(PrimingTrimMs(audio_sample_rate_), 1000),
                    kCMAttachmentMode_ShouldNotPropagate);
  }
  size_t written = 0;
  if (writeAudioSampleBuffer(sample)) {
    total_written_bytes_ += size;
    written = size;
  }
  CFRelease(sample);
  return written;
}

size_t Mp4StreamWriterApple::writeVideoFrame(const video::VideoFrame& frame,
                                             int64_t duration_ms) {
  if (!writer_ || writer_->status() != AVAssetWriterStatusWriting ||
      !video_format_description_)
    return 0;
  const size_t size = frame.data.size();
  CMBlockBufferRef block = CopyIntoBlock(frame.data.cdata(), size);
  if (!block)
    return 0;
  // A dts of 0 counts as not set and the pts stands in: pts 80 with dts 0 decodes at 80, with dts
  // 40 at 40.
  const int64_t dts = frame.dts == 0 ? frame.pts : frame.dts;
  CMSampleTimingInfo timing;
  timing.presentationTimeStamp = CMTimeMake(frame.pts, 1000);
  timing.decodeTimeStamp = CMTimeMake(dts, 1000);
  timing.duration = CMTimeMake(duration_ms, 1000);
  CMSampleBufferRef sample = nullptr;
  const OSStatus status = CMSampleBufferCreate(
      nullptr, block, true, nullptr, nullptr, video_format_description_, 1, 1,
      &timing, 1, &size, &sample);
  CFRelease(block);
  if (status != noErr || !sample) {
    LOG(ERROR) << "Create CMSampleBuffer failed, code:" << status;
    return 0;
  }
  // The true asks for the array to be created if absent. Non-key frames are marked as not sync, so
  // that players seek only to frames that decode on their own.
  CMSampleAttachmentsArray* attachments =
      CMSampleBufferGetSampleAttachmentsArray(sample, true);
  if (attachments && !attachments->empty()) {
    (*attachments)[0][kCMSampleAttachmentKey_NotSync] =
        !video::IsKeyFrameType(frame.frame_type);
  }
  size_t written = 0;
  if (writeVideoSampleBuffer(sample)) {
    total_written_bytes_ += size;
    written = size;
  }
  CFRelease(sample);
  return written;
}

// The first sample to be appended, audio or video, sets the start of the file's timeline: if its
// pts is 5000 ms, that moment plays at 0. The asset writer needs an open session before it takes a
// sample, so both append paths call this first.
void Mp4StreamWriterApple::StartSessionIfNeeded(CMSampleBufferRef buffer) {
  if (started_session_)
    return;
  started_session_ = true;
  writer_->startSessionAtSourceTime(
      CMSampleBufferGetPresentationTimeStamp(buffer));
}

bool Mp4StreamWriterApple::writeAudioSampleBuffer(CMSampleBufferRef buffer) {
  if (!buffer || !audio_writer_input_ ||
      !audio_writer_input_->isReadyForMoreMediaData() ||
      writer_->status() != AVAssetWriterStatusWriting)
    return false;
  StartSessionIfNeeded(buffer);
  if (!audio_writer_input_->appendSampleBuffer(buffer)) {
    logWriterStatus(writer_.get());
    return false;
  }
  const CMTime pts = CMSampleBufferGetPresentationTimeStamp(buffer);
  // Keeps the maximum over both tracks instead of the last value, since tracks interleave and
  // video arrives in decode order: 0, 120, 40, 80 leaves 120. finishWritingWithBlock ends the
  // session there.
  if (CMTIME_IS_VALID(pts) &&
      CMTimeGetSeconds(pts) > CMTimeGetSeconds(last_frame_pts_))
    last_frame_pts_ = pts;
  return true;
}

bool Mp4StreamWriterApple::writeVideoSampleBuffer(CMSampleBufferRef buffer) {
  if (!buffer || !video_writer_input_ ||
      !video_writer_input_->isReadyForMoreMediaData() ||
      writer_->status() != AVAssetWriterStatusWriting)
    return false;
  StartSessionIfNeeded(buffer);
  if (!video_writer_input_->appendSampleBuffer(buffer)) {
    logWriterStatus(writer_.get());
    return false;
  }
  const CMTime pts = CMSampleBufferGetPresentationTimeStamp(buffer);
  if (CMTIME_IS_VALID(pts) &&
      CMTimeGetSeconds(pts) > CMTimeGetSeconds(last_frame_pts_))
    last_frame_pts_ = pts;
  return true;
}

// Takes the writer as an argument because the completion handler calls it outside the queue, when
// writer_ may already be reset. Null is accepted for a finish that comes after the release.
void Mp4StreamWriterApple::logWriterStatus(zy_shim::AVAssetWriter* writer) {
  if (!writer)
    return;
  const AVAssetWriterStatus status = writer->status();
  switch (status) {
    case AVAssetWriterStatusUnknown:
      LOG(INFO) << "AVAssetWriter status: unknown";
      break;
    case AVAssetWriterStatusWriting:
      LOG(INFO) << "AVAssetWriter status: writing";
      break;
    case AVAssetWriterStatusCompleted:
      LOG(INFO) << "AVAssetWriter status: completed";
      break;
    case AVAssetWriterStatusFailed:
      LOG(ERROR) << "AVAssetWriter status: Failed, status:"
                 << "err:" << writer->error().description()
                 << ", status=" << status;
      break;
    case AVAssetWriterStatusCancelled:
      LOG(INFO) << "AVAssetWriter status: cancelled";
      break;
  }
}

}  // namespace recording
}  // namespace mavel
