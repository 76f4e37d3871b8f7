// Stand-in for AVFoundation's asset writer in pass-through mode: inputs
// without output settings, described by a source format hint (an AAC
// audio description or an H.264/HEVC video description), take compressed
// sample buffers and the writer muxes them into an MPEG-4 or M4A file.
// On Linux the muxer is libavformat's ("mp4", "ipod" for M4A), with the
// streams made from the descriptions only: no encoder runs.
//
// What the platform does and this does too: the file must not exist at
// startWriting; the session starts where the caller says and timestamps
// are taken relative to it; a first audio buffer's trim-at-start becomes
// the track's edit list (the samples stay, their start is skipped on
// play); a buffer marked NotSync is not a sync sample; a network-optimised
// file has its index in front. finishWriting's handler runs on a global
// dispatch queue, never on the calling thread.
//
// Every call is thread-safe (one lock per writer).
#ifndef SHIMS_AVFOUNDATION_AV_ASSET_WRITER_H_
#define SHIMS_AVFOUNDATION_AV_ASSET_WRITER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/foundation/ns_error.h"
#include "shims/uikit/cg_geometry.h"

namespace zy_shim {

extern const char AVMediaTypeVideo[];
// AVMediaTypeAudio: av_capture_device.h.

using AVFileType = const char*;
extern const char AVFileTypeMPEG4[];
extern const char AVFileTypeAppleM4A[];

enum AVAssetWriterStatus : long {
  AVAssetWriterStatusUnknown = 0,
  AVAssetWriterStatusWriting = 1,
  AVAssetWriterStatusCompleted = 2,
  AVAssetWriterStatusFailed = 3,
  AVAssetWriterStatusCancelled = 4,
};

class AVAssetWriter;
class AVAssetWriterInput;
void SetAVAssetWriterInputNotReady(AVAssetWriterInput* input, bool not_ready);

class AVAssetWriterInput {
 public:
  // Only pass-through inputs: `output_settings` must be null and the hint
  // an audio or video description of `media_type`; null otherwise.
  static std::shared_ptr<AVAssetWriterInput> assetWriterInputWithMediaType(
      const std::string& media_type,
      const void* output_settings,
      CMFormatDescriptionRef source_format_hint);

  ~AVAssetWriterInput();
  AVAssetWriterInput(const AVAssetWriterInput&) = delete;
  AVAssetWriterInput& operator=(const AVAssetWriterInput&) = delete;

  const std::string& mediaType() const { return media_type_; }
  void setExpectsMediaDataInRealTime(bool expects);
  void setMediaTimeScale(int32_t timescale);
  void setTransform(CGAffineTransform transform);

  // True while its writer is writing and the input is not finished
  // (SetAVAssetWriterInputNotReady can say otherwise).
  bool isReadyForMoreMediaData() const;
  // False when not ready, for a null buffer, or when the muxer refuses the
  // sample (the writer then fails).
  bool appendSampleBuffer(CMSampleBufferRef buffer);
  void markAsFinished();

 private:
  friend class AVAssetWriter;
  friend void SetAVAssetWriterInputNotReady(AVAssetWriterInput*, bool);
  AVAssetWriterInput(const std::string& media_type,
                     CMFormatDescriptionRef hint);

  const std::string media_type_;
  CMFormatDescriptionRef hint_ = nullptr;
  std::weak_ptr<AVAssetWriter> writer_;
  // Set by the writer, under its lock.
  int stream_index_ = -1;
  bool finished_ = false;
  bool expects_real_time_ = false;
  int32_t media_time_scale_ = 0;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  // Audio: the skipped start and the next decode time (stream units).
  int64_t trim_ = 0;
  int64_t next_dts_ = INT64_MIN;
  bool not_ready_for_test_ = false;
};

class AVAssetWriter : public std::enable_shared_from_this<AVAssetWriter> {
 public:
  // -[AVAssetWriter initWithURL:fileType:error:] on a file path: null with
  // `*error` set for a file type other than the two above or an empty path.
  static std::shared_ptr<AVAssetWriter> initWithURL(const std::string& path,
                                                    AVFileType file_type,
                                                    NSError* error);
  ~AVAssetWriter();
  AVAssetWriter(const AVAssetWriter&) = delete;
  AVAssetWriter& operator=(const AVAssetWriter&) = delete;

  void setShouldOptimizeForNetworkUse(bool optimize);
  // Before startWriting only, once per input; an M4A file takes no video.
  bool canAddInput(const std::shared_ptr<AVAssetWriterInput>& input) const;
  void addInput(const std::shared_ptr<AVAssetWriterInput>& input);

  // Opens the file and the muxer; false with status failed and error() set
  // (also when a file exists at the path).
  bool startWriting();
  void startSessionAtSourceTime(CMTime time);
  void endSessionAtSourceTime(CMTime time);
  // Writes the index and closes the file, then calls `handler` on a global
  // dispatch queue; the status is completed or failed by then.
  void finishWritingWithCompletionHandler(std::function<void()> handler);
  void cancelWriting();

  AVAssetWriterStatus status() const;
  NSError error() const;
  const std::string& outputPath() const { return path_; }

 private:
  friend class AVAssetWriterInput;
  friend void SetAVAssetWriterInputNotReady(AVAssetWriterInput*, bool);
  struct Muxer;
  AVAssetWriter(const std::string& path, bool m4a);

  bool IsReady(const AVAssetWriterInput* input) const;
  bool Append(AVAssetWriterInput* input, CMSampleBufferRef buffer);
  void Fail(long code, const std::string& text);  // under lock_
  bool OpenMuxer();                               // under lock_
  void CloseMuxer(bool write_trailer);            // under lock_

  const std::string path_;
  const bool m4a_;
  mutable std::mutex lock_;
  bool optimize_for_network_ = false;
  std::vector<std::shared_ptr<AVAssetWriterInput>> inputs_;
  AVAssetWriterStatus status_ = AVAssetWriterStatusUnknown;
  NSError error_;
  bool session_started_ = false;
  CMTime session_start_ = kCMTimeInvalid;
  std::unique_ptr<Muxer> muxer_;
};

// Linux only, for tests: an input that answers not ready (or ready again).
void SetAVAssetWriterInputNotReady(AVAssetWriterInput* input, bool not_ready);

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_ASSET_WRITER_H_
