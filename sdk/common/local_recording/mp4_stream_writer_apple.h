// Mp4StreamWriterApple: the platform half of the MP4/M4A writer, over the
// asset writer in pass-through mode. It builds the AAC sound description
// (with its esds box and AudioSpecificConfig) and the H.264/HEVC format
// description, times every sample in milliseconds, marks the AAC priming
// trim on the first audio sample and drains one FIFO per track while the
// asset writer's inputs take more data.
//
// Threads: the setters, startWriting and stopWriting come from the
// recorder's thread; every FIFO change, the frame loop and the finish run
// as operations on one serial queue, so the FIFOs need no lock. Queued
// operations hold the writer (made by Create, shared), as blocks hold their
// object. stopWriting blocks its caller until the file is finished or the
// wait times out.
#ifndef SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_APPLE_H_
#define SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_APPLE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "common_audio/base/audio_metadata.h"
#include "ffmpeg_log/ffmpeg_log.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/common/local_recording/media_stream_writer.h"
#include "shims/avfoundation/av_asset_writer.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace recording {

class Mp4StreamWriterApple
    : public std::enable_shared_from_this<Mp4StreamWriterApple> {
 public:
  static std::shared_ptr<Mp4StreamWriterApple> Create();
  ~Mp4StreamWriterApple();
  Mp4StreamWriterApple(const Mp4StreamWriterApple&) = delete;
  Mp4StreamWriterApple& operator=(const Mp4StreamWriterApple&) = delete;

  // Removes a file already at `path`.
  void setOuputFilePath(const std::string& path);
  // Each makes its description once; later calls are ignored while it
  // exists.
  void setAudioMetadata(const audio::AudioMetadata& metadata);
  void setVideoMetadata(const VideoMetadata& metadata);
  bool hasAudio() const { return audio_format_description_ != nullptr; }
  bool hasVideo() const { return video_format_description_ != nullptr; }

  // 0, -1 (no description at all), -2 (writer set-up failed) or -3 (the
  // asset writer did not start). Starts the frame loop.
  int32_t startWriting();
  // The bytes appended, or -1 when the file did not finish: the asset
  // writer failed (it refuses a sample out of order, and then every
  // other) or ran out of time.
  int64_t stopWriting();

  // Queue a frame on the operation queue; dropped once Stop was asked for,
  // or when the file has no track for it.
  bool enqueueAudioFrame(std::unique_ptr<audio::AudioFrame> frame);
  bool enqueueVideoFrame(std::unique_ptr<video::VideoFrame> frame);

  // The 36-byte ISO sound description of an AAC track followed by its
  // esds box.
  static std::vector<uint8_t> soundDescriptionWithAudioMetadata(
      const audio::AudioMetadata& metadata);
  static std::vector<uint8_t> esdsDataWithAudioMetadata(
      const audio::AudioMetadata& metadata);
  // AAC LC, frame length 1024: 2 bytes.
  static std::vector<uint8_t> audioExtraDataWithChannels(int channels,
                                                         int sample_rate);
  // A 5-byte descriptor header: the tag and the size in four 7-bit groups.
  static void putDescWithTag(std::vector<uint8_t>* out,
                             uint8_t tag,
                             uint32_t size);
  // The position of `sample_rate` in the AAC rate table; 0 when absent.
  static int getSampleRateIndex(int sample_rate);
  // The trim of the first audio sample, in ms (45 at 48 kHz).
  static int64_t PrimingTrimMs(int sample_rate);

  // For tests: the asset writer, while there is one.
  std::shared_ptr<zy_shim::AVAssetWriter> writer_for_test() const {
    return writer_;
  }
  void set_stop_timeout_for_test(mav_base::TimeDelta timeout) {
    stop_timeout_for_test_ = timeout;
  }

 private:
  // The stand-in's FFmpeg logs into the engine's log while this lives.
  mavel::ScopedFfmpegLog ffmpeg_log_;

  Mp4StreamWriterApple();

  bool setUpWriter();
  void writeFrameLoop();
  void finishWritingWithBlock(std::function<void(bool)> block);
  size_t writeAudioFrame(const audio::AudioFrame& frame);
  bool writeAudioSampleBuffer(zy_shim::CMSampleBufferRef buffer);
  size_t writeVideoFrame(const video::VideoFrame& frame, int64_t duration_ms);
  bool writeVideoSampleBuffer(zy_shim::CMSampleBufferRef buffer);
  void logWriterStatus(zy_shim::AVAssetWriter* writer);
  void StartSessionIfNeeded(zy_shim::CMSampleBufferRef buffer);
  void AddOperation(std::function<void()> operation);

  std::string output_file_path_;
  std::shared_ptr<zy_shim::AVAssetWriter> writer_;
  std::shared_ptr<zy_shim::AVAssetWriterInput> video_writer_input_;
  std::shared_ptr<zy_shim::AVAssetWriterInput> audio_writer_input_;
  bool started_session_ = false;
  zy_shim::CMFormatDescriptionRef video_format_description_ = nullptr;
  zy_shim::CMFormatDescriptionRef audio_format_description_ = nullptr;
  int audio_sample_rate_ = 0;
  VideoMetadata video_metadata_;
  bool have_written_first_audio_frame_ = false;
  std::atomic<uint64_t> total_written_bytes_{0};
  zy_shim::CMTime last_frame_pts_ = zy_shim::CMTimeMake(0, 1000);
  std::deque<std::unique_ptr<audio::AudioFrame>> audio_frame_queue_;
  std::deque<std::unique_ptr<video::VideoFrame>> video_frame_queue_;
  mav_base::TimeTicks stop_time_;
  std::function<void(bool)> wait_for_finishing_writing_callback_;
  bool did_call_stop_ = false;
  bool is_audio_finished_ = false;
  bool is_video_finished_ = false;
  int64_t last_video_duration_ms_ = 0;
  zy_shim::dispatch_queue_t operation_queue_ = nullptr;
  std::optional<mav_base::TimeDelta> stop_timeout_for_test_;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MP4_STREAM_WRITER_APPLE_H_
