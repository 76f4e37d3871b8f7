/*
 * Muxes already compressed AAC, H.264 or HEVC samples into an MPEG-4 or M4A file through
 * libavformat, with no encoding. startWriting turns the format description of each added input
 * into a stream and writes the header, startSessionAtSourceTime fixes the zero of the timeline,
 * and appended buffers become packets until finishing writes the trailer. The writer owns its
 * inputs while they refer back weakly, so an input whose writer is gone refuses samples. Appending
 * works under the writer's lock_, which covers the status, the muxer and each input's timing
 * state. Muxer errors go through Fail, which closes the muxer and leaves the writer failed.
 */
#include "shims/avfoundation/av_asset_writer.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "shims/avfoundation/av_capture_device.h"
#include "shims/dispatch/dispatch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace zy_shim {

const char AVMediaTypeVideo[] = "vide";
const char AVFileTypeMPEG4[] = "public.mpeg-4";
const char AVFileTypeAppleM4A[] = "com.apple.m4a-audio";

namespace {

constexpr long kAVErrorUnknown = -11800;
constexpr long kAVErrorFileAlreadyExists = -11823;
constexpr long kAVErrorInvalidSourceMedia = -11841;
constexpr const char kDomain[] = "AVFoundationErrorDomain";

// Ordered by the frequency index of the AAC configuration, so the position of a rate matters.
// Valid indexes are 0 to 12.
constexpr int kAacSampleRates[] = {96000, 88200, 64000, 48000, 44100,
                                   32000, 24000, 22050, 16000, 12000,
                                   11025, 8000,  7350};

// Sample rate and channel count of an AudioSpecificConfig (AAC, no
// explicit frequency).
bool ReadAudioSpecificConfig(const uint8_t* config,
                             size_t size,
                             int* sample_rate,
                             int* channels) {
  if (!config || size < 2)
    return false;
  // The index straddles the two bytes: three low bits of the first, then the top bit of the
  // second. For 0x12 0x10 that is (2 << 1) | 0 = 4, so 44100 Hz, and the channel field gives 2.
  const int index = ((config[0] & 0x07) << 1) | (config[1] >> 7);
  const int channel_config = (config[1] >> 3) & 0x0F;
  // Index 15 would announce an explicit frequency, which is not read here. Channel value 0 means
  // the layout is described elsewhere, so it is refused too; value 7 stands for eight channels.
  if (index >= 13 || channel_config == 0 || channel_config > 7)
    return false;
  *sample_rate = kAacSampleRates[index];
  *channels = channel_config == 7 ? 8 : channel_config;
  return true;
}

// The avcC record of one SPS and one PPS, 4-byte lengths.
std::vector<uint8_t> AvcDecoderConfiguration(const std::vector<uint8_t>& sps,
                                             const std::vector<uint8_t>& pps) {
  // Reads sps[1] to sps[3] (profile, compatibility, level), so the SPS must hold at least 4 bytes;
  // OpenMuxer checks this when it picks the set. The low bits of 0xFF give a length size of 3 + 1
  // = 4 bytes, and those of 0xE1 a count of one SPS.
  std::vector<uint8_t> out = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  // Set sizes are 16-bit big-endian: 300 bytes is written as 0x01 0x2C.
  out.push_back(static_cast<uint8_t>(sps.size() >> 8));
  out.push_back(static_cast<uint8_t>(sps.size()));
  out.insert(out.end(), sps.begin(), sps.end());
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<uint8_t>(pps.size()));
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

// The buffer must come from libavutil's allocator because the stream's parameters own it and free
// it with the context. The zeroed padding after the data is required by libavcodec's readers and
// is not counted in extradata_size.
bool SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
  par->extradata = static_cast<uint8_t*>(
      av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata)
    return false;
  memcpy(par->extradata, bytes.data(), bytes.size());
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

// Asks first for the number of sets alone, then fetches them one by one and copies the bytes out
// of the description. A description that cannot be read gives an empty list, which OpenMuxer
// reports as invalid media.
std::vector<std::vector<uint8_t>> ParameterSets(CMFormatDescriptionRef d,
                                                bool hevc) {
  std::vector<std::vector<uint8_t>> sets;
  size_t count = 0;
  const OSStatus s = hevc ? CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
                                d, 0, nullptr, nullptr, &count, nullptr)
                          : CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
                                d, 0, nullptr, nullptr, &count, nullptr);
  if (s != noErr)
    return sets;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = nullptr;
    size_t n = 0;
    const OSStatus r = hevc
                           ? CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
                                 d, i, &p, &n, nullptr, nullptr)
                           : CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
                                 d, i, &p, &n, nullptr, nullptr);
    // Empty sets are dropped, so a caller may read the first byte of each returned set.
    if (r == noErr && p && n)
      sets.emplace_back(p, p + n);
  }
  return sets;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

// Owns the libavformat context and its open file. Dropping it releases both without writing a
// trailer, so a file to be kept must go through CloseMuxer(true) first.
struct AVAssetWriter::Muxer {
  ~Muxer() {
    // Freeing the context does not close the file, so that comes first. The context is null when
    // allocation failed, and pb is null until avio_open succeeds.
    if (context) {
      if (context->pb)
        avio_closep(&context->pb);
      avformat_free_context(context);
    }
  }
  AVFormatContext* context = nullptr;
  // The time base each input's timestamps are computed in, by stream.
  std::vector<AVRational> source_time_base;
};

// ---- AVAssetWriterInput ----

std::shared_ptr<AVAssetWriterInput>
AVAssetWriterInput::assetWriterInputWithMediaType(
    const std::string& media_type,
    const void* output_settings,
    CMFormatDescriptionRef source_format_hint) {
  // The hint is mandatory because the streams are built from it alone, before the first sample
  // arrives.
  if (output_settings || !source_format_hint)
    return nullptr;
  const CMMediaType type = CMFormatDescriptionGetMediaType(source_format_hint);
  if ((media_type == AVMediaTypeAudio && type != kCMMediaType_Audio) ||
      (media_type == AVMediaTypeVideo && type != kCMMediaType_Video) ||
      (media_type != AVMediaTypeAudio && media_type != AVMediaTypeVideo))
    return nullptr;
  return std::shared_ptr<AVAssetWriterInput>(
      new AVAssetWriterInput(media_type, source_format_hint));
}

// Holds its own reference to the description until the destructor releases it, since OpenMuxer
// reads it long after the caller may have let go.
AVAssetWriterInput::AVAssetWriterInput(const std::string& media_type,
                                       CMFormatDescriptionRef hint)
    : media_type_(media_type), hint_(CFRetain(hint)) {}

AVAssetWriterInput::~AVAssetWriterInput() {
  CFRelease(hint_);
}

void AVAssetWriterInput::setExpectsMediaDataInRealTime(bool expects) {
  expects_real_time_ = expects;
}

// Read once, when OpenMuxer creates the stream. Zero or a negative value falls back to 1000 units
// per second there.
void AVAssetWriterInput::setMediaTimeScale(int32_t timescale) {
  media_time_scale_ = timescale;
}

void AVAssetWriterInput::setTransform(CGAffineTransform transform) {
  transform_ = transform;
}

// Promoting the weak pointer keeps the writer alive for the length of the call. An input that was
// not added to a writer is not ready.
bool AVAssetWriterInput::isReadyForMoreMediaData() const {
  std::shared_ptr<AVAssetWriter> writer = writer_.lock();
  return writer && writer->IsReady(this);
}

bool AVAssetWriterInput::appendSampleBuffer(CMSampleBufferRef buffer) {
  std::shared_ptr<AVAssetWriter> writer = writer_.lock();
  return writer && buffer && writer->Append(this, buffer);
}

// Without a writer there is no lock to take. With one, the flag is set under its lock, so an
// append on another thread sees it either before or after its whole sample.
void AVAssetWriterInput::markAsFinished() {
  std::shared_ptr<AVAssetWriter> writer = writer_.lock();
  if (!writer) {
    finished_ = true;
    return;
  }
  std::lock_guard<std::mutex> hold(writer->lock_);
  finished_ = true;
}

void SetAVAssetWriterInputNotReady(AVAssetWriterInput* input, bool not_ready) {
  std::shared_ptr<AVAssetWriter> writer = input->writer_.lock();
  if (!writer) {
    input->not_ready_for_test_ = not_ready;
    return;
  }
  std::lock_guard<std::mutex> hold(writer->lock_);
  input->not_ready_for_test_ = not_ready;
}

// ---- AVAssetWriter ----

std::shared_ptr<AVAssetWriter> AVAssetWriter::initWithURL(
    const std::string& path,
    AVFileType file_type,
    NSError* error) {
  // The type is compared by content rather than by pointer, so an equal string from elsewhere is
  // accepted. A null type matches neither and is refused.
  const bool mp4 = file_type && strcmp(file_type, AVFileTypeMPEG4) == 0;
  const bool m4a = file_type && strcmp(file_type, AVFileTypeAppleM4A) == 0;
  if (path.empty() || (!mp4 && !m4a)) {
    if (error) {
      error->domain = kDomain;
      error->code = kAVErrorUnknown;
      error->localizedDescription =
          path.empty() ? "The output URL is empty" : "Unsupported file type";
    }
    return nullptr;
  }
  // The instance must live in a shared_ptr from the start, because addInput calls
  // weak_from_this().
  return std::shared_ptr<AVAssetWriter>(new AVAssetWriter(path, m4a));
}

AVAssetWriter::AVAssetWriter(const std::string& path, bool m4a)
    : path_(path), m4a_(m4a) {}

// Defined here rather than in the header because unique_ptr needs the complete Muxer type to
// destroy it.
AVAssetWriter::~AVAssetWriter() = default;

void AVAssetWriter::setShouldOptimizeForNetworkUse(bool optimize) {
  std::lock_guard<std::mutex> hold(lock_);
  optimize_for_network_ = optimize;
}

bool AVAssetWriter::canAddInput(
    const std::shared_ptr<AVAssetWriterInput>& input) const {
  std::lock_guard<std::mutex> hold(lock_);
  // An unexpired back pointer means the input already belongs to a living writer, this one or
  // another.
  if (!input || status_ != AVAssetWriterStatusUnknown ||
      !input->writer_.expired())
    return false;
  return !(m4a_ && input->media_type_ == AVMediaTypeVideo);
}

void AVAssetWriter::addInput(const std::shared_ptr<AVAssetWriterInput>& input) {
  if (!canAddInput(input))
    return;
  std::lock_guard<std::mutex> hold(lock_);
  // A weak pointer, because inputs_ holds the input strongly and a strong one back would keep both
  // alive forever.
  input->writer_ = weak_from_this();
  inputs_.push_back(input);
}

AVAssetWriterStatus AVAssetWriter::status() const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

NSError AVAssetWriter::error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

// Expects lock_ to be held. The status is set before the muxer is dropped, and CloseMuxer(false)
// does nothing when there is none, so it can be called at any stage of opening.
void AVAssetWriter::Fail(long code, const std::string& text) {
  status_ = AVAssetWriterStatusFailed;
  error_.domain = kDomain;
  error_.code = code;
  error_.localizedDescription = text;
  CloseMuxer(false);
}

bool AVAssetWriter::startWriting() {
  std::lock_guard<std::mutex> hold(lock_);
  if (status_ != AVAssetWriterStatusUnknown)
    return false;
  struct stat st;
  // Tested before anything is opened, because avio_open for writing would truncate the existing
  // file.
  if (::stat(path_.c_str(), &st) == 0) {
    Fail(kAVErrorFileAlreadyExists, "Cannot Save: the file already exists");
    return false;
  }
  if (inputs_.empty()) {
    Fail(kAVErrorUnknown, "The writer has no inputs");
    return false;
  }
  if (!OpenMuxer())
    return false;
  status_ = AVAssetWriterStatusWriting;
  return true;
}

// Builds the muxer in a local and hands it to muxer_ only once the header has been tried. On an
// earlier error the local's destructor frees what was allocated. The status becomes writing in
// startWriting, after this returns true.
bool AVAssetWriter::OpenMuxer() {
  auto muxer = std::make_unique<Muxer>();
  int r = avformat_alloc_output_context2(&muxer->context, nullptr,
                                         m4a_ ? "ipod" : "mp4", path_.c_str());
  if (r < 0 || !muxer->context) {
    Fail(kAVErrorUnknown, "No muxer: " + AvErrorText(r));
    return false;
  }
  for (const std::shared_ptr<AVAssetWriterInput>& input : inputs_) {
    AVStream* stream = avformat_new_stream(muxer->context, nullptr);
    if (!stream) {
      Fail(kAVErrorUnknown, "No stream");
      return false;
    }
    AVCodecParameters* par = stream->codecpar;
    // Units in which Append computes this input's timestamps: one sample for audio, the media time
    // scale for video.
    AVRational source{1, 1000};
    if (input->media_type_ == AVMediaTypeAudio) {
      size_t size = 0;
      const auto* config = static_cast<const uint8_t*>(
          CMAudioFormatDescriptionGetMagicCookie(input->hint_, &size));
      int rate = 0, channels = 0;
      if (!ReadAudioSpecificConfig(config, size, &rate, &channels)) {
        Fail(kAVErrorInvalidSourceMedia, "Unreadable audio description");
        return false;
      }
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->codec_id = AV_CODEC_ID_AAC;
      par->profile = FF_PROFILE_AAC_LOW;
      par->sample_rate = rate;
      av_channel_layout_default(&par->ch_layout, channels);
      // Samples per channel in one AAC-LC frame.
      par->frame_size = 1024;
      if (!SetExtradata(par, std::vector<uint8_t>(config, config + size))) {
        Fail(kAVErrorUnknown, "Out of memory");
        return false;
      }
      source = AVRational{1, rate};
    } else {
      const bool hevc = CMFormatDescriptionGetMediaSubType(input->hint_) ==
                        kCMVideoCodecType_HEVC;
      std::vector<std::vector<uint8_t>> sets =
          ParameterSets(input->hint_, hevc);
      const CMVideoDimensions dims =
          CMVideoFormatDescriptionGetDimensions(input->hint_);
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
      par->width = dims.width;
      par->height = dims.height;
      std::vector<uint8_t> extradata;
      if (hevc) {
        // Start-code form: the muxer writes the hvcC record from it.
        for (const std::vector<uint8_t>& set : sets) {
          // Each HEVC set gets a start code in front, so the sets can be told apart in the joined
          // bytes.
          static const uint8_t kStart[4] = {0, 0, 0, 1};
          extradata.insert(extradata.end(), kStart, kStart + 4);
          extradata.insert(extradata.end(), set.begin(), set.end());
        }
      } else {
        const std::vector<uint8_t>* sps = nullptr;
        const std::vector<uint8_t>* pps = nullptr;
        for (const std::vector<uint8_t>& set : sets) {
          // The low five bits of the first byte are the H.264 NAL type: 0x67 gives 7, an SPS, and
          // 0x68 gives 8, a PPS. The first usable one of each kind is taken. If either is absent,
          // extradata stays empty and the description is refused below.
          if ((set[0] & 0x1F) == 7 && !sps && set.size() >= 4)
            sps = &set;
          else if ((set[0] & 0x1F) == 8 && !pps)
            pps = &set;
        }
        if (sps && pps)
          extradata = AvcDecoderConfiguration(*sps, *pps);
      }
      if (extradata.empty() || dims.width <= 0 || dims.height <= 0) {
        Fail(kAVErrorInvalidSourceMedia, "Unreadable video description");
        return false;
      }
      if (!SetExtradata(par, extradata)) {
        Fail(kAVErrorUnknown, "Out of memory");
        return false;
      }
      const CGAffineTransform& t = input->transform_;
      // Only the rotation and scale part decides whether a matrix is written; an identity there
      // leaves the stream without one.
      if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(
            stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (matrix) {
          // The four factors are 16.16 fixed point and the last entry is 2.30. A quarter turn with
          // a=0, b=1, c=-1, d=0 gives 0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30.
          matrix[0] = static_cast<int32_t>(t.a * 65536);
          matrix[1] = static_cast<int32_t>(t.b * 65536);
          matrix[2] = 0;
          matrix[3] = static_cast<int32_t>(t.c * 65536);
          matrix[4] = static_cast<int32_t>(t.d * 65536);
          matrix[5] = 0;
          matrix[6] = 0;
          matrix[7] = 0;
          matrix[8] = 1 << 30;
        }
      }
      source = AVRational{
          1, input->media_time_scale_ > 0 ? input->media_time_scale_ : 1000};
    }
    // Only a wish: writing the header may replace the stream's time base. The wanted one is
    // therefore kept in source_time_base, at the same position as the stream's index, and Append
    // converts between the two.
    stream->time_base = source;
    muxer->source_time_base.push_back(source);
    input->stream_index_ = stream->index;
  }
  r = avio_open(&muxer->context->pb, path_.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    Fail(kAVErrorUnknown, "Cannot open the file: " + AvErrorText(r));
    return false;
  }
  AVDictionary* options = nullptr;
  if (optimize_for_network_)
    av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(muxer->context, &options);
  // The header call leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(&options);
  if (r < 0) {
    // Moved into the member first, so that the CloseMuxer call inside Fail closes the file.
    muxer_ = std::move(muxer);
    Fail(kAVErrorUnknown, "Cannot write the header: " + AvErrorText(r));
    return false;
  }
  muxer_ = std::move(muxer);
  return true;
}

// Expects lock_ to be held. Does nothing without a muxer, which lets Fail and the normal end both
// call it.
void AVAssetWriter::CloseMuxer(bool write_trailer) {
  if (!muxer_)
    return;
  if (write_trailer) {
    const int r = av_write_trailer(muxer_->context);
    if (r < 0) {
      // Must come before Fail, which calls back into this method; with the muxer gone that second
      // call returns at once.
      muxer_.reset();
      Fail(kAVErrorUnknown, "Cannot finish the file: " + AvErrorText(r));
      return;
    }
  }
  muxer_.reset();
}

void AVAssetWriter::startSessionAtSourceTime(CMTime time) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only the first start during writing counts, so the origin cannot move once samples refer to
  // it.
  if (status_ != AVAssetWriterStatusWriting || session_started_)
    return;
  session_started_ = true;
  session_start_ = time;
}

void AVAssetWriter::endSessionAtSourceTime(CMTime time) {
  // The muxer ends each track at its last sample; nothing to cut here.
}

bool AVAssetWriter::IsReady(const AVAssetWriterInput* input) const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_ == AVAssetWriterStatusWriting && !input->finished_ &&
         !input->not_ready_for_test_;
}

bool AVAssetWriter::Append(AVAssetWriterInput* input,
                           CMSampleBufferRef buffer) {
  std::lock_guard<std::mutex> hold(lock_);
  // Samples are refused until a session has started, as their timestamps have no origin before
  // that. These early refusals return false but leave the writer working, unlike the calls to Fail
  // below.
  if (status_ != AVAssetWriterStatusWriting || input->finished_ ||
      input->not_ready_for_test_ || !session_started_ || !muxer_ ||
      input->stream_index_ < 0)
    return false;
  CMSampleTimingInfo timing;
  if (CMSampleBufferGetSampleTimingInfo(buffer, 0, &timing) != noErr ||
      !CMTIME_IS_VALID(timing.presentationTimeStamp) ||
      timing.presentationTimeStamp.timescale <= 0)
    return false;
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(buffer);
  char* bytes = nullptr;
  size_t length = 0;
  if (!block ||
      CMBlockBufferGetDataPointer(block, 0, nullptr, &length, &bytes) !=
          noErr ||
      length == 0)
    return false;

  const int index = input->stream_index_;
  const AVRational source = muxer_->source_time_base[index];
  AVStream* stream = muxer_->context->streams[index];
  // Converts a time to source units relative to the session start. The start is first brought to
  // the time's own scale: with 5000/1000 and a start of 2/1, 5000 - 2000 = 3000, which is 144000
  // at 48000 Hz. An invalid start subtracts nothing.
  auto to_source = [&](CMTime t) {
    int64_t value = t.value;
    if (CMTIME_IS_VALID(session_start_) && session_start_.timescale > 0) {
      value -= av_rescale(session_start_.value, t.timescale,
                          session_start_.timescale);
    }
    return av_rescale_q(value, AVRational{1, t.timescale}, source);
  };
  int64_t pts = to_source(timing.presentationTimeStamp);
  // Without a decode time the sample is taken to decode in presentation order.
  int64_t dts = CMTIME_IS_VALID(timing.decodeTimeStamp)
                    ? to_source(timing.decodeTimeStamp)
                    : pts;
  int64_t duration =
      CMTIME_IS_VALID(timing.duration) && timing.duration.timescale > 0
          ? av_rescale_q(timing.duration.value,
                         AVRational{1, timing.duration.timescale}, source)
          : 0;
  bool key = true;
  if (input->media_type_ == AVMediaTypeAudio) {
    // INT64_MIN marks an input that has had no sample yet, so the trim is read from the first
    // audio buffer only. Testing it first also keeps the sentinel out of the subtractions below.
    if (input->next_dts_ == INT64_MIN) {
      const CMTime trim = CMGetAttachment(
          buffer, kCMSampleBufferAttachmentKey_TrimDurationAtStart, nullptr);
      if (CMTIME_IS_VALID(trim) && trim.timescale > 0 && trim.value > 0) {
        input->trim_ =
            av_rescale_q(trim.value, AVRational{1, trim.timescale}, source);
      }
    } else if (pts - input->next_dts_ < duration &&
               input->next_dts_ - pts < duration) {
      // Millisecond stamps of whole AAC frames: keep the frames contiguous
      // unless the caller left a real gap.
      pts = input->next_dts_;
    }
    // Tracks the untrimmed time. At 44100 Hz, after a first frame at 0 lasting 1024, a stamp of 23
    // ms converts to 1014; that is less than one frame off, so 1024 is used instead.
    input->next_dts_ = pts + duration;
    // Applied to each audio sample, so the whole track shifts. With a trim of 2112 the first
    // frames land at -2112 and -1088, and the time before zero is what gets skipped on play.
    pts -= input->trim_;
    dts = pts;
  } else {
    const CMSampleAttachmentsArray* attachments =
        CMSampleBufferGetSampleAttachmentsArray(buffer, false);
    if (attachments && !attachments->empty()) {
      auto it = attachments->front().find(kCMSampleAttachmentKey_NotSync);
      // A sample counts as a sync sample unless NotSync is present and true.
      key = it == attachments->front().end() || !it->second;
    }
  }

  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(length)) < 0) {
    av_packet_free(&packet);
    Fail(kAVErrorUnknown, "Out of memory");
    return false;
  }
  memcpy(packet->data, bytes, length);
  packet->stream_index = index;
  packet->pts = pts;
  packet->dts = dts;
  packet->duration = duration;
  packet->flags = key ? AV_PKT_FLAG_KEY : 0;
  // Uses the time base the muxer settled on in the header, not the one asked for.
  av_packet_rescale_ts(packet, source, stream->time_base);
  // Takes over the packet's data and may hold it back to interleave the streams by decode time.
  // The av_packet_free after it releases the emptied packet itself.
  const int r = av_interleaved_write_frame(muxer_->context, packet);
  av_packet_free(&packet);
  if (r < 0) {
    Fail(kAVErrorUnknown, "The sample was refused: " + AvErrorText(r));
    return false;
  }
  return true;
}

void AVAssetWriter::finishWritingWithCompletionHandler(
    std::function<void()> handler) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (status_ == AVAssetWriterStatusWriting) {
      CloseMuxer(true);
      // CloseMuxer may have turned the status to failed while writing the trailer, and that result
      // must not be overwritten.
      if (status_ == AVAssetWriterStatusWriting)
        status_ = AVAssetWriterStatusCompleted;
    }
  }
  // Dispatched after the lock is released and whatever the status was, so a caller waiting on the
  // handler gets it even if writing never began.
  if (handler) {
    dispatch_async(
        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
        std::move(handler));
  }
}

void AVAssetWriter::cancelWriting() {
  std::lock_guard<std::mutex> hold(lock_);
  if (status_ != AVAssetWriterStatusWriting)
    return;
  // Closes the file before removing it, without a trailer since the contents are discarded.
  CloseMuxer(false);
  ::unlink(path_.c_str());
  status_ = AVAssetWriterStatusCancelled;
}

}  // namespace zy_shim
