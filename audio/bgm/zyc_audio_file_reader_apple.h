// ZyCAudioFileReaderApple: the platform music reader. Opens a local file, a
// network address or another URL by its name's type, decodes the last audio
// stream from a start position to 16-bit interleaved PCM at the source's
// rate and channels, and converts that to the asked rate and channels with
// the SILK resampler. Local names without an extension are read through the
// extension repairer's link, network addresses without a suffix through the
// suffixless loader. A stream that stops within its first 300 ms, more than
// 1.5 s before its end, is reopened up to three times per OpenFile.
//
// Owned by AudioFileReaderApple; no thread of its own: every call comes
// from the player's sequence and the delegate is called inside Decode.
#ifndef AUDIO_BGM_ZYC_AUDIO_FILE_READER_APPLE_H_
#define AUDIO_BGM_ZYC_AUDIO_FILE_READER_APPLE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "audio/bgm/zyc_audio_file_extension_repairer.h"
#include "audio/bgm/zyc_fix_no_suffix_url_loader.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "ffmpeg_log/ffmpeg_log.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class ZyCAudioFileReaderApple;

// Every method is optional: the defaults do nothing.
class ZyCAudioFileReaderAppleDelegate {
 public:
  virtual void AudioFileReaderDidGetAudioData(ZyCAudioFileReaderApple* reader,
                                              const AudioFrame* frame) {}
  // `code`: -1 for the reader's own errors, else the demuxer's or decoder's.
  virtual void AudioFileReaderOnError(ZyCAudioFileReaderApple* reader,
                                      int code,
                                      const std::string& description) {}
  virtual void AudioFileReaderDidComplete(ZyCAudioFileReaderApple* reader) {}

 protected:
  virtual ~ZyCAudioFileReaderAppleDelegate() = default;
};

class ZyCAudioFileReaderApple {
 public:
  // The name a suffixless network address is opened under.
  static constexpr char kPlaceholderUrl[] = "mavel://bgm/no_suffix_stream.mp3";

  ZyCAudioFileReaderApple();
  ZyCAudioFileReaderApple(const ZyCAudioFileReaderApple&) = delete;
  ZyCAudioFileReaderApple& operator=(const ZyCAudioFileReaderApple&) = delete;
  ~ZyCAudioFileReaderApple();

  // Not owned; null for none.
  void set_delegate(ZyCAudioFileReaderAppleDelegate* delegate) {
    delegate_ = delegate;
  }

  // Opens from the start; resets the retry count.
  bool OpenFile(const std::string& url);
  bool StartReading(const std::string& url, int64_t start_ms);
  void Close();
  // Reads on from `ms`; false when the reader could not be set up there.
  bool SeekToTimestamp(int64_t ms);
  void SetSampleRate(int sample_rate, int channels);
  // One step: one converted buffer, an error, or the end.
  void Decode();
  // The opened source's duration in ms, rounded half away from zero; 0
  // without one.
  int64_t GetDuration() const;

  static bool IsNetStream(const std::string& url);
  static bool IsFileUrl(const std::string& url);

  int64_t retry_count() const { return retry_count_; }
  // Whether the open source went through the repairer's link or the loader.
  bool is_repaired() const;
  bool uses_loader() const { return loader_ != nullptr; }
  const ZyCAudioFileExtensionRepairer* file_repairer() const {
    return file_repairer_.get();
  }

 private:
  struct Asset;
  struct Reader;

  std::unique_ptr<Asset> BuildAssetFromUrl(const std::string& url);
  bool SetupAudioReaderWithAsset(int64_t start_ms);
  bool StartAssetReader();
  bool IsEndAtBeginning() const;
  bool Retry();
  // Converts the decoder's frame; false when nothing of it is left to hand
  // out (all before the start position).
  bool ConvertDecodedFrame();
  void ReportError(const std::string& reason);
  void ReportErrorCode(int code, const std::string& description);

  // First: FFmpeg's messages (the demuxer's and the decoder's) reach the
  // engine's log, not the app's standard error, until both are gone.
  mavel::ScopedFfmpegLog ffmpeg_log_;
  std::unique_ptr<AudioResampleInterface> resampler_;
  AudioFrame input_frame_;
  AudioFrame out_frame_;
  bool is_resample_inited_ = false;
  bool is_reading_completed_ = false;
  bool is_local_asset_ = false;
  int sample_rate_ = 48000;
  int channels_ = 2;
  ZyCAudioFileReaderAppleDelegate* delegate_ = nullptr;
  std::string url_;
  std::unique_ptr<Asset> asset_;
  std::unique_ptr<Reader> reader_;
  std::unique_ptr<ZyCAudioFileExtensionRepairer> file_repairer_;
  std::unique_ptr<ZyCFixNoSuffixUrlLoader> loader_;
  int64_t total_bytes_read_ = 0;
  int64_t total_duration_ms_ = 0;
  int64_t start_time_ms_ = 0;
  int64_t retry_count_ = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_ZYC_AUDIO_FILE_READER_APPLE_H_
