/*
 * Passes the player's reader calls to a platform reader it owns, and passes that reader's delegate
 * calls back to the player's callback through an adapter. The constructor joins reader and adapter
 * for the object's whole life. SetDecodeDataCallback changes only the adapter's target, so it can
 * be called before or after Open, and results that arrive while no target is set are dropped.
 */
#include "audio/bgm/audio_file_reader_apple.h"

#include "base/logging.h"
#include "base/strings/string_util.h"

namespace mavel {
namespace audio {

ZyCAudioFileReaderAppleDelegateAdapter::
    ZyCAudioFileReaderAppleDelegateAdapter() = default;

ZyCAudioFileReaderAppleDelegateAdapter::
    ~ZyCAudioFileReaderAppleDelegateAdapter() {
  LOG(INFO) << "Release - AudioFileReaderAppleDelegateBridge";
}

void ZyCAudioFileReaderAppleDelegateAdapter::AudioFileReaderDidGetAudioData(
    ZyCAudioFileReaderApple* /*reader*/,
    const AudioFrame* frame) {
  if (callback_)
    callback_->OnDecodeData(frame);
}

void ZyCAudioFileReaderAppleDelegateAdapter::AudioFileReaderOnError(
    ZyCAudioFileReaderApple* /*reader*/,
    int code,
    const std::string& description) {
  if (callback_)
    callback_->OnDecodeError(code, description);
}

void ZyCAudioFileReaderAppleDelegateAdapter::AudioFileReaderDidComplete(
    ZyCAudioFileReaderApple* /*reader*/) {
  if (callback_)
    callback_->OnDecodeEndOfFile();
}

AudioFileReaderApple::AudioFileReaderApple()
    : reader_(std::make_unique<ZyCAudioFileReaderApple>()),
      adapter_(std::make_unique<ZyCAudioFileReaderAppleDelegateAdapter>()) {
  reader_->set_delegate(adapter_.get());
}

AudioFileReaderApple::~AudioFileReaderApple() {
  // Members are destroyed in reverse order of declaration, so `adapter_` goes before `reader_`.
  // Detaching first leaves the reader no pointer to a destroyed adapter during its own teardown.
  reader_->set_delegate(nullptr);
}

bool AudioFileReaderApple::Open(const std::string& path) {
  static constexpr char kFileScheme[] = "file://";
  std::string local = path;
  if (mav_base::StartsWith(path, kFileScheme,
                           mav_base::CompareCase::INSENSITIVE_ASCII)) {
    local = path.substr(sizeof(kFileScheme) - 1);
  }
  return reader_->OpenFile(local);
}

void AudioFileReaderApple::Close() {
  reader_->Close();
}

bool AudioFileReaderApple::SeekTo(int64_t ms) {
  reader_->SeekToTimestamp(ms);
  return true;
}

void AudioFileReaderApple::SetOutputAudioParameters(int sample_rate,
                                                    int channels) {
  reader_->SetSampleRate(sample_rate, channels);
}

void AudioFileReaderApple::SetDecodeDataCallback(
    AudioDecodeCallback* callback) {
  adapter_->set_callback(callback);
}

void AudioFileReaderApple::SetRawDataCallback(RawDataCallback* /*callback*/) {}

void AudioFileReaderApple::Decode() {
  reader_->Decode();
}

int64_t AudioFileReaderApple::GetDuration() {
  return reader_->GetDuration();
}

int64_t AudioFileReaderApple::GetBitrate() {
  // A fixed 0 whatever file is open; the platform reader is not asked.
  return 0;
}

// static
std::unique_ptr<AudioFileReaderInterface> AudioFileReaderFactory::CreateAndOpen(
    const std::string& path) {
  auto reader = std::make_unique<AudioFileReaderApple>();
  if (!reader->Open(path)) {
    LOG(WARNING) << "AudioFileReaderApple can't open url " << path;
    // The unopened reader is destroyed on this return, so callers need only test for null.
    return nullptr;
  }
  return reader;
}

}  // namespace audio
}  // namespace mavel
