/*
 * Opens a local file or network stream with FFmpeg and delivers its audio to a delegate as 16-bit
 * samples at the requested rate and channel count. Opening builds an Asset (demuxer, chosen
 * stream, duration), then a Reader (decoder and converter) for one pass from a start time; a seek
 * replaces the Reader and keeps the Asset. Each Decode call pulls packets until it can deliver one
 * block, signal the end or report an error. The Asset of a suffixless stream reads through the
 * loader, so it must be destroyed before the loader is.
 */
#include "audio/bgm/zyc_audio_file_reader_apple.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/strings/string_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace mavel {
namespace audio {

namespace {

// The demuxer's reads of a suffixless stream go out in ranges of at least
// this many bytes.
constexpr int64_t kLoaderChunkBytes = 64 * 1024;
// Half a loader chunk, so two full buffer reads can be served from one range request.
constexpr int kAvioBufferBytes = 32 * 1024;
// Undecodable packets in a row before the stream counts as broken.
constexpr int kMaxBadPacketsInRow = 64;

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  return text;
}

std::string LowerExtension(const std::string& path) {
  std::string name = path.substr(0, path.find_first_of("?#"));
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size())
    return std::string();
  return mav_base::ToLowerASCII(name.substr(dot + 1));
}

// The demuxer a type name stands for; only names the tree reads.
const AVInputFormat* InputFormatForType(const std::string& type) {
  struct Entry {
    const char* type;
    const char* format;
  };
  static constexpr Entry kFormats[] = {
      {"mp3", "mp3"}, {"aac", "aac"}, {"m4a", "mov"},   {"mp4", "mov"},
      {"mov", "mov"}, {"wav", "wav"}, {"flac", "flac"}, {"ogg", "ogg"},
  };
  for (const Entry& e : kFormats) {
    if (type == e.type)
      return av_find_input_format(e.format);
  }
  // Null means no reader for the type, and BuildAssetFromUrl then refuses the source.
  return nullptr;
}

}  // namespace

// The opened source: the demuxer, its stream and, for a suffixless stream,
// the loader-backed byte reader.
struct ZyCAudioFileReaderApple::Asset {
  // The demuxer goes first because it may still use the byte reader. Closing it does not free a
  // custom AVIOContext, so the buffer and the context are released here. The buffer is taken from
  // the context since FFmpeg may have replaced the one it was given.
  ~Asset() {
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // The read callback of the demuxer. It copies from the held chunk and calls the loader,
  // blocking, when the position lies outside it. It may return fewer bytes than asked for; FFmpeg
  // then calls again.
  static int ReadPacket(void* opaque, uint8_t* buf, int size) {
    Asset* self = static_cast<Asset*>(opaque);
    if (self->position >= self->content_length)
      return AVERROR_EOF;
    const int64_t want =
        std::min<int64_t>(size, self->content_length - self->position);
    if (self->position < self->chunk_offset ||
        self->position >=
            self->chunk_offset + static_cast<int64_t>(self->chunk.size())) {
      ZyCFixNoSuffixUrlLoader::LoadingRequest request;
      request.offset = self->position;
      // The range is widened to a chunk but stops at the end of the content. With 1000000 bytes in
      // all, a 32768-byte read at 0 asks for 65536, while a read at 990000 asks for 10000.
      request.length = std::min<int64_t>(std::max(want, kLoaderChunkBytes),
                                         self->content_length - self->position);
      ZyCFixNoSuffixUrlLoader::LoadingResult result =
          self->loader->Load(request);
      // A failed load is an I/O error, not an end of stream, so Decode reports it instead of
      // finishing normally.
      if (result.error != 0)
        return AVERROR(EIO);
      if (result.data.empty())
        return AVERROR_EOF;
      self->chunk = std::move(result.data);
      self->chunk_offset = self->position;
    }
    // The position is inside the chunk from here on, so at least one byte is copied and the
    // callback does not return 0.
    const int64_t in_chunk = self->position - self->chunk_offset;
    const int64_t n = std::min<int64_t>(
        want, static_cast<int64_t>(self->chunk.size()) - in_chunk);
    memcpy(buf, self->chunk.data() + in_chunk, static_cast<size_t>(n));
    self->position += n;
    return static_cast<int>(n);
  }

  // The seek callback moves the position without loading; the next read decides whether the held
  // chunk still serves. Seeking to the very end is allowed, and the read there gives end of file.
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    Asset* self = static_cast<Asset*>(opaque);
    // The force flag is only a hint and would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A size query returns the length and leaves the position alone.
    if (whence == AVSEEK_SIZE)
      return self->content_length;
    int64_t target = offset;
    if (whence == SEEK_CUR)
      target = self->position + offset;
    else if (whence == SEEK_END)
      target = self->content_length + offset;
    else if (whence != SEEK_SET)
      return AVERROR(EINVAL);
    if (target < 0 || target > self->content_length)
      return AVERROR(EINVAL);
    self->position = target;
    return target;
  }

  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  int stream_index = -1;
  // In AV_TIME_BASE units (microseconds); 0 when unknown.
  int64_t duration_us = 0;
  // Set once packets were read, so that a new reader seeks first.
  bool read_from = false;

  // Borrowed from the reader's loader_, which must outlive this Asset.
  ZyCFixNoSuffixUrlLoader* loader = nullptr;
  int64_t content_length = 0;
  int64_t position = 0;
  std::string chunk;
  // Offset in the content of the chunk's first byte; the chunk covers chunk_offset up to
  // chunk_offset + chunk.size().
  int64_t chunk_offset = 0;
};

// One reading pass from a start position: the decoder and the converter
// to interleaved 16-bit samples.
struct ZyCAudioFileReaderApple::Reader {
  ~Reader() {
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // The format the converter was made for.
  AVChannelLayout swr_layout = {};
  int swr_rate = 0;
  int swr_format = -1;
  // Samples before this time (microseconds) are dropped.
  int64_t start_us = 0;
  // Set at the end of the source, when the decoder has been told to hand out what it still holds.
  bool flushing = false;
  int bad_packets = 0;
};

ZyCAudioFileReaderApple::ZyCAudioFileReaderApple()
    : resampler_(AudioResampleInterface::Create(1)) {
  out_frame_.SetSampleRate(sample_rate_);
  out_frame_.SetChannels(channels_);
}

ZyCAudioFileReaderApple::~ZyCAudioFileReaderApple() {
  // Members are destroyed after this body, so the Asset is gone before the loader it points to.
  reader_.reset();
  asset_.reset();
}

bool ZyCAudioFileReaderApple::OpenFile(const std::string& url) {
  url_ = url;
  // A new file gets a fresh retry allowance; Retry goes through StartReading, which leaves the
  // count alone.
  retry_count_ = 0;
  return StartReading(url, 0);
}

bool ZyCAudioFileReaderApple::StartReading(const std::string& url,
                                           int64_t start_ms) {
  // The old Asset has to go before BuildAssetFromUrl, which resets the loader that Asset may point
  // to.
  reader_.reset();
  asset_.reset();
  asset_ = BuildAssetFromUrl(url);
  is_local_asset_ = IsFileUrl(url);
  if (!asset_)
    return false;
  if (!SetupAudioReaderWithAsset(start_ms))
    return false;
  is_resample_inited_ = false;
  is_reading_completed_ = false;
  if (!StartAssetReader()) {
    LOG(WARNING)
        << "AudioEngine: ZyCAudioFileReaderApple Failed to start reading.";
    return false;
  }
  return true;
}

// Without a loader the Asset stays, so the duration can still be read and a seek can start a new
// pass. A suffixless stream has to be opened again.
void ZyCAudioFileReaderApple::Close() {
  reader_.reset();
  // The demuxer of a suffixless stream reads through the loader.
  if (loader_)
    asset_.reset();
  loader_.reset();
}

// Builds a new decoder and converter on the Asset already open; on failure no reader is left and
// Decode reports an error.
bool ZyCAudioFileReaderApple::SeekToTimestamp(int64_t ms) {
  if (!SetupAudioReaderWithAsset(ms))
    return false;
  if (!StartAssetReader()) {
    LOG(WARNING)
        << "AudioEngine: ZyCAudioFileReaderApple Failed to start reading.";
    return false;
  }
  return true;
}

void ZyCAudioFileReaderApple::SetSampleRate(int sample_rate, int channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  out_frame_.SetSampleRate(sample_rate);
  out_frame_.SetChannels(channels);
}

int64_t ZyCAudioFileReaderApple::GetDuration() const {
  if (!asset_ || asset_->duration_us <= 0)
    return 0;
  // Rounds to the nearest millisecond: 1500600 microseconds give 1501.
  return av_rescale_rnd(asset_->duration_us, 1000, AV_TIME_BASE,
                        AV_ROUND_NEAR_INF);
}

// static
bool ZyCAudioFileReaderApple::IsNetStream(const std::string& url) {
  const std::string lower = mav_base::ToLowerASCII(url);
  for (const char* prefix : {"http://", "https://", "rtmp://", "rtsp://"}) {
    if (lower.rfind(prefix, 0) == 0)
      return true;
  }
  return false;
}

// static
bool ZyCAudioFileReaderApple::IsFileUrl(const std::string& url) {
  // A test of read permission on the plain path; the url is not parsed.
  return !url.empty() && access(url.c_str(), R_OK) == 0;
}

bool ZyCAudioFileReaderApple::is_repaired() const {
  return file_repairer_ && !file_repairer_->hard_link_file_path().empty();
}

// Chooses the demuxer and opens the source. On each failure it returns null, and what the Asset
// holds by then is freed by its destructor.
std::unique_ptr<ZyCAudioFileReaderApple::Asset>
ZyCAudioFileReaderApple::BuildAssetFromUrl(const std::string& url) {
  auto asset = std::make_unique<Asset>();
  std::string name = url;
  const AVInputFormat* input_format = nullptr;
  AVDictionary* options = nullptr;
  loader_.reset();
  if (IsNetStream(url)) {
    if (url.find_first_of(" \r\n\t") != std::string::npos) {
      LOG(WARNING)
          << "AudioEngine: ZyCAudioFileReaderApple BGM stream url is invalid: "
          << url;
      return nullptr;
    }
    const std::string extension = LowerExtension(url);
    if (!extension.empty()) {
      // The extension alone picks the demuxer here, and FFmpeg does its own network reading.
      input_format = InputFormatForType(extension);
      avformat_network_init();
    } else {
      loader_ = std::make_unique<ZyCFixNoSuffixUrlLoader>(url);
      // The content-information request: the type and the length.
      ZyCFixNoSuffixUrlLoader::LoadingRequest head;
      head.offset = 0;
      head.length = 2;
      head.wants_content_information = true;
      ZyCFixNoSuffixUrlLoader::LoadingResult info = loader_->Load(head);
      // The length is required, since the read and seek callbacks take the end of the stream from
      // it.
      if (info.error != 0 || info.content_length <= 0) {
        LOG(WARNING) << "AudioEngine: ZyCAudioFileReaderApple no content "
                        "information for "
                     << url << " [code:" << info.error << "]";
        return nullptr;
      }
      asset->loader = loader_.get();
      asset->content_length = info.content_length;
      input_format = InputFormatForType(info.content_type);
      // The name is not opened, because the bytes come from the custom byte reader.
      name = kPlaceholderUrl;
      uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferBytes));
      if (!buffer)
        return nullptr;
      asset->io = avio_alloc_context(buffer, kAvioBufferBytes, 0, asset.get(),
                                     &Asset::ReadPacket, nullptr, &Asset::Seek);
      if (!asset->io) {
        // With no context to own it, the buffer is not reached by the Asset's destructor and must
        // be freed here.
        av_free(buffer);
        return nullptr;
      }
    }
  } else if (!IsFileUrl(url)) {
    // The path cannot be read directly, but a known extension still lets the open below give the
    // verdict.
    input_format = InputFormatForType(LowerExtension(url));
  } else {
    file_repairer_ = std::make_unique<ZyCAudioFileExtensionRepairer>(url);
    // For a file without an extension this is normally the .mp3 link, so such a file opens with
    // the mp3 demuxer.
    name = file_repairer_->RepairedFilePath();
    std::string extension = LowerExtension(name);
    if (extension.empty()) {
      // A link kept under its own name types by its destination's name.
      char resolved[PATH_MAX];
      // For "/m/song" pointing to "/x/real.m4a" the repairer returns the raw path, and the
      // resolved name gives "m4a".
      if (realpath(name.c_str(), resolved))
        extension = LowerExtension(resolved);
    }
    input_format = InputFormatForType(extension);
  }
  if (!input_format) {
    LOG(WARNING) << "AudioEngine: ZyCAudioFileReaderApple no reader for the "
                    "type of "
                 << url;
    return nullptr;
  }

  asset->format = avformat_alloc_context();
  if (!asset->format)
    return nullptr;
  if (asset->io) {
    // Set before the open, so that FFmpeg reads through the callbacks and leaves the context to
    // the Asset when closing.
    asset->format->pb = asset->io;
    asset->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int result =
      avformat_open_input(&asset->format, name.c_str(), input_format, &options);
  av_dict_free(&options);
  if (result < 0) {
    LOG(WARNING) << "AudioEngine: ZyCAudioFileReaderApple open " << url
                 << " failed: " << AvErrorText(result);
    asset->format = nullptr;  // Freed by the failed open.
    return nullptr;
  }
  result = avformat_find_stream_info(asset->format, nullptr);
  if (result < 0) {
    LOG(WARNING) << "AudioEngine: ZyCAudioFileReaderApple stream info of "
                 << url << " failed: " << AvErrorText(result);
    return nullptr;
  }
  // The last audio track.
  for (unsigned i = 0; i < asset->format->nb_streams; ++i) {
    if (asset->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      asset->stream_index = static_cast<int>(i);
  }
  if (asset->stream_index < 0) {
    LOG(WARNING) << "AudioEngine: No Audio track in asset";
    return nullptr;
  }
  AVStream* stream = asset->format->streams[asset->stream_index];
  if (LowerExtension(url) == "aac") {
    // Raw ADTS carries no duration: count every frame (precise duration
    // and timing), which also indexes the stream for exact seeks.
    int64_t end_pts = 0;
    AVPacket* packet = av_packet_alloc();
    // Reads the source to its end, over the network too, so opening takes longer for a long
    // stream. Packet data is not decoded.
    while (packet && av_read_frame(asset->format, packet) >= 0) {
      if (packet->stream_index == asset->stream_index &&
          packet->pts != AV_NOPTS_VALUE) {
        end_pts = std::max(end_pts, packet->pts + packet->duration);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The demuxer now stands at the end, so the first Reader must seek back even for a start at 0.
    asset->read_from = true;
    const int64_t first =
        stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // The duration is the end of the furthest packet less the stream's start time; without
    // timestamps it stays 0 and the source is refused later.
    if (end_pts > first) {
      asset->duration_us =
          av_rescale_q(end_pts - first, stream->time_base, AV_TIME_BASE_Q);
    }
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    // The stream's own duration is preferred; the container's value is the fallback and is already
    // in microseconds.
    asset->duration_us =
        av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
  } else if (asset->format->duration != AV_NOPTS_VALUE &&
             asset->format->duration > 0) {
    asset->duration_us = asset->format->duration;
  }
  return asset;
}

// Prepares a pass from start_ms and needs a known duration, so a source without one cannot be
// read. reader_ is set only as the last step; a failure after the old reader is dropped leaves it
// null.
bool ZyCAudioFileReaderApple::SetupAudioReaderWithAsset(int64_t start_ms) {
  if (!asset_ || asset_->duration_us <= 0) {
    LOG(WARNING) << "AudioEngine: Invalid duration: "
                 << (asset_ ? asset_->duration_us : 0);
    return false;
  }
  reader_.reset();
  // Counts output bytes of this pass alone, as IsEndAtBeginning compares them with this pass's
  // start.
  total_bytes_read_ = 0;
  start_time_ms_ = start_ms;
  total_duration_ms_ = av_rescale_rnd(asset_->duration_us, 1000, AV_TIME_BASE,
                                      AV_ROUND_NEAR_INF);

  auto reader = std::make_unique<Reader>();
  // A negative start reads from the beginning.
  reader->start_us = std::max<int64_t>(0, start_ms) * 1000;
  AVStream* stream = asset_->format->streams[asset_->stream_index];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  reader->codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  reader->frame = av_frame_alloc();
  reader->packet = av_packet_alloc();
  if (!reader->codec || !reader->frame || !reader->packet ||
      avcodec_parameters_to_context(reader->codec, stream->codecpar) < 0) {
    LOG(WARNING) << "AudioEngine: Failed to addOutput to reader";
    return false;
  }
  reader->codec->thread_count = 1;
  // The decoder needs the packet time base to correct timestamps when it trims samples itself.
  reader->codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(reader->codec, decoder, nullptr) < 0) {
    LOG(WARNING) << "AudioEngine: Failed to addOutput to reader";
    return false;
  }
  // A fresh source read from 0 needs no seek. The decoder is new in each pass, so it holds nothing
  // from before a seek that would have to be flushed.
  if (asset_->read_from || reader->start_us > 0) {
    const int64_t ts = reader->start_us;
    // The packet at or before the start; the samples before it are dropped.
    if (avformat_seek_file(asset_->format, -1, INT64_MIN, ts, ts, 0) < 0 &&
        ts == 0) {
      av_seek_frame(asset_->format, asset_->stream_index, 0,
                    AVSEEK_FLAG_BACKWARD);
    }
  }
  asset_->read_from = true;
  reader_ = std::move(reader);
  return true;
}

bool ZyCAudioFileReaderApple::StartAssetReader() {
  return reader_ != nullptr;
}

// Tells a stream that broke off at its start from one that really ended: under 300 ms were
// delivered and more than 1500 ms should remain. At 44100 Hz stereo, 35280 bytes are 200 ms; from
// start 0 in a 5000 ms file, 200 + 1500 < 5000 makes it a break.
bool ZyCAudioFileReaderApple::IsEndAtBeginning() const {
  int64_t read_ms = 0;
  if (channels_ > 0 && sample_rate_ > 0)
    read_ms = total_bytes_read_ / 2 / channels_ * 1000 / sample_rate_;
  return read_ms < 300 && read_ms + start_time_ms_ + 1500 < total_duration_ms_;
}

// Allows three retries per OpenFile, for counts 0, 1 and 2. Each one rebuilds the Asset and the
// Reader and starts again from the start time of the current pass.
bool ZyCAudioFileReaderApple::Retry() {
  if (retry_count_ > 2)
    return false;
  ++retry_count_;
  return StartReading(url_, start_time_ms_);
}

void ZyCAudioFileReaderApple::ReportError(const std::string& reason) {
  ReportErrorCode(-1, reason);
}

void ZyCAudioFileReaderApple::ReportErrorCode(int code,
                                              const std::string& description) {
  if (delegate_)
    delegate_->AudioFileReaderOnError(this, code, description);
}

// Turns the decoded frame into out_frame_ in two steps: swr makes interleaved 16-bit samples at
// the source's rate and layout, then resampler_ changes rate and channels. False means nothing to
// deliver from this frame, and Decode goes on with the next.
bool ZyCAudioFileReaderApple::ConvertDecodedFrame() {
  Reader& r = *reader_;
  AVFrame* frame = r.frame;
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0 ||
      frame->ch_layout.nb_channels <= 0) {
    return false;
  }
  // Rebuilt when rate, sample format or layout changes, since a converter is tied to the input it
  // was set up for.
  if (!r.swr || r.swr_rate != frame->sample_rate ||
      r.swr_format != frame->format ||
      av_channel_layout_compare(&r.swr_layout, &frame->ch_layout) != 0) {
    swr_free(&r.swr);
    av_channel_layout_uninit(&r.swr_layout);
    if (swr_alloc_set_opts2(&r.swr, &frame->ch_layout, AV_SAMPLE_FMT_S16,
                            frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(r.swr) < 0) {
      // Left null, so the next frame tries to build it again.
      swr_free(&r.swr);
      return false;
    }
    av_channel_layout_copy(&r.swr_layout, &frame->ch_layout);
    r.swr_rate = frame->sample_rate;
    r.swr_format = frame->format;
  }
  const int channels = frame->ch_layout.nb_channels;
  const int rate = frame->sample_rate;
  // Drop what lies before the start position.
  int skip = 0;
  const AVStream* stream = asset_->format->streams[asset_->stream_index];
  const int64_t pts = frame->best_effort_timestamp;
  int64_t pts_us = 0;
  if (pts != AV_NOPTS_VALUE) {
    pts_us = av_rescale_q(pts, stream->time_base, AV_TIME_BASE_Q);
    if (pts_us < r.start_us) {
      // Example: start 1000000, frame at 990000, 44100 Hz, 1024 samples. 10000 microseconds are
      // 441 samples, so 441 are skipped and 583 kept.
      const int64_t behind =
          av_rescale(r.start_us - pts_us, rate, AV_TIME_BASE);
      if (behind >= frame->nb_samples)
        return false;
      skip = static_cast<int>(behind);
    }
  }
  // Two bytes per sample and channel: 1024 stereo samples need 4096 bytes. Input and output rates
  // are equal, so the output needs no extra room.
  const size_t bytes = static_cast<size_t>(frame->nb_samples) * channels * 2;
  input_frame_.EnsureCapacity(bytes);
  input_frame_.SetSize(bytes);
  uint8_t* out[1] = {input_frame_.GetMutableData()};
  const int converted = swr_convert(
      r.swr, out, frame->nb_samples,
      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted <= skip)
    return false;
  if (skip > 0) {
    // Source and destination overlap, which memcpy does not allow.
    memmove(out[0], out[0] + static_cast<size_t>(skip) * channels * 2,
            static_cast<size_t>(converted - skip) * channels * 2);
    // The timestamp moves with the dropped samples: 441 at 44100 Hz add 10000 microseconds, back
    // to the requested start.
    pts_us += av_rescale(skip, AV_TIME_BASE, rate);
  }
  input_frame_.SetSize(static_cast<size_t>(converted - skip) * channels * 2);
  input_frame_.SetSampleRate(rate);
  input_frame_.SetChannels(channels);
  input_frame_.SetTimestampInMs(static_cast<uint32_t>(pts_us / 1000));
  // Config restarts the converter only when a format changed, so a source
  // that changes format mid-stream is followed.
  is_resample_inited_ = true;
  resampler_->Config(rate, channels, sample_rate_, channels_);
  resampler_->Resample(&input_frame_, &out_frame_);
  // The resampler may give no output for a short block; the frame then counts as not produced.
  return out_frame_.GetSize() > 0;
}

// Delivers at most one result through the delegate: a block, the completion or an error. After a
// successful retry it returns with none, and the next call reads from the new reader.
void ZyCAudioFileReaderApple::Decode() {
  out_frame_.Clear();
  if (!reader_) {
    ReportError("decode error. readerOutput is nil");
    return;
  }
  Reader& r = *reader_;
  for (;;) {
    // The decoder is drained before more input is read, because one packet can hold several
    // frames.
    int result = avcodec_receive_frame(r.codec, r.frame);
    if (result == 0) {
      const bool produced = ConvertDecodedFrame();
      av_frame_unref(r.frame);
      if (!produced)
        continue;
      // Counted after resampling, in the output format that IsEndAtBeginning divides by.
      total_bytes_read_ += static_cast<int64_t>(out_frame_.GetSize());
      if (delegate_)
        delegate_->AudioFileReaderDidGetAudioData(this, &out_frame_);
      return;
    }
    if (result == AVERROR(EAGAIN)) {
      result = av_read_frame(asset_->format, r.packet);
      if (result == AVERROR_EOF) {
        r.flushing = true;
        // A null packet starts draining: the remaining frames come out of the loop above, followed
        // by AVERROR_EOF.
        avcodec_send_packet(r.codec, nullptr);
        continue;
      }
      if (result < 0) {
        ReportErrorCode(result, AvErrorText(result));
        return;
      }
      // Packets of other streams are dropped without reaching the decoder.
      if (r.packet->stream_index == asset_->stream_index) {
        result = avcodec_send_packet(r.codec, r.packet);
        if (result < 0 && result != AVERROR(EAGAIN)) {
          // A damaged packet is skipped, as players do; a run of them means
          // the data is not this codec's.
          if (++r.bad_packets > kMaxBadPacketsInRow) {
            av_packet_unref(r.packet);
            ReportErrorCode(result, AvErrorText(result));
            return;
          }
        } else {
          r.bad_packets = 0;
        }
      }
      // Releases the packet's data before the next read reuses the packet.
      av_packet_unref(r.packet);
      continue;
    }
    if (result == AVERROR_EOF) {
      // Checked only once the decoder is drained, so the last frames are already counted.
      if (IsEndAtBeginning()) {
        LOG(WARNING) << "reader status is not completed, retry "
                     << retry_count_;
        // Retry has replaced reader_, so r refers to a destroyed object and the loop must be left
        // at once.
        if (Retry())
          return;
        ReportError("decode error");
        return;
      }
      is_reading_completed_ = true;
      if (delegate_)
        delegate_->AudioFileReaderDidComplete(this);
      return;
    }
    // Bad data is passed over while packets still come in; during draining it ends the pass with
    // an error.
    if (result == AVERROR_INVALIDDATA && !r.flushing &&
        ++r.bad_packets <= kMaxBadPacketsInRow) {
      continue;
    }
    ReportErrorCode(result, AvErrorText(result));
    return;
  }
}

}  // namespace audio
}  // namespace mavel
