/*
 * Converts between interleaved 16-bit PCM and AAC, pulling input from the caller's callback.
 * AudioConverterNew checks the format pair, fixes the direction and opens the codec; each fill
 * then runs FillEncode or FillDecode. Encoding gathers PCM in `staged` until a whole frame can
 * pass through the resampler to the codec. Decoding sends one access unit at a time and keeps PCM
 * that did not fit the caller's buffer in `pending`. Both directions work on the frame, packet and
 * resampler held in the converter, and leftovers wait there for the next fill until the codec is
 * reopened or reset.
 */
#include "shims/audiotoolbox/audio_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <string.h>

#include <algorithm>
#include <vector>

namespace zy_shim {

namespace {

// Samples per channel in one AAC-LC frame. The encoder is fed in exactly this size and its
// timestamps advance by it.
constexpr int kAacFrames = 1024;
constexpr int kMaxChannels = 8;

// The order matters: a rate's position is the 4-bit sampling frequency index ConfigFor writes, so
// 48000 is 3 and 44100 is 4.
const int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                         22050, 16000, 12000, 11025, 8000,  7350};

// Compares exactly, so 44101 gives -1. AudioConverterNew refuses such rates first; otherwise
// ConfigFor would cast the -1 to unsigned and write four one bits.
int RateIndex(double rate) {
  for (int i = 0; i < 13; ++i) {
    if (rate == kAacRates[i])
      return i;
  }
  return -1;
}

// Accepts only samples that can be read in place as int16_t, with the channels of a frame side by
// side; both fills cast their buffers on that ground. The rate range is wider than the AAC table:
// decoded PCM may be resampled to 192000, while encoding also has to pass RateIndex.
bool IsS16Pcm(const AudioStreamBasicDescription& d) {
  return d.mFormatID == kAudioFormatLinearPCM && d.mBitsPerChannel == 16 &&
         (d.mFormatFlags & kAudioFormatFlagIsSignedInteger) &&
         !(d.mFormatFlags &
           (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian |
            kAudioFormatFlagIsNonInterleaved)) &&
         d.mChannelsPerFrame >= 1 && d.mChannelsPerFrame <= kMaxChannels &&
         d.mSampleRate >= 8000 && d.mSampleRate <= 192000;
}

bool IsAac(const AudioStreamBasicDescription& d) {
  return d.mFormatID == kAudioFormatMPEG4AAC ||
         d.mFormatID == kAudioFormatMPEG4AAC_HE ||
         d.mFormatID == kAudioFormatMPEG4AAC_HE_V2;
}

// Packs bit fields with the most significant bit first, across byte borders. Put(2, 5) writes
// 00010, which makes the first byte 0x10, and the next field starts at its sixth bit.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A zero byte is begun only when the last one is full. Zero bits then need no write, and the
      // unused tail of the last byte stays zero.
      if (used_ % 8 == 0)
        bytes_.push_back(0);
      if ((value >> i) & 1)
        bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// The decoder is told the stream's configuration the way the platform's
// description gives it: the object type by the format, the output rate and
// channels; HE streams carry their SBR (and PS) explicitly.
std::vector<uint8_t> ConfigFor(const AudioStreamBasicDescription& d) {
  BitWriter w;
  const int channels = static_cast<int>(d.mChannelsPerFrame);
  // Plain AAC-LC fits in two bytes. For 44100 Hz stereo the fields are 00010, 0100, 0010 and 000,
  // which gives 0x12 0x10.
  if (d.mFormatID == kAudioFormatMPEG4AAC) {
    w.Put(2, 5);
    w.Put(static_cast<uint32_t>(RateIndex(d.mSampleRate)), 4);
    w.Put(static_cast<uint32_t>(channels), 4);
    w.Put(0, 3);
  } else {
    // The first index is the core rate, half the described one, and the second is the output rate
    // after SBR. HE at 44100 Hz stereo writes 00101, 0111 (22050), 0010, 0100 (44100), 00010 and
    // 000: 25 bits, so four bytes, 0x2B 0x92 0x08 0x00. With PS the core is mono, so its channel
    // field is 1 whatever the description says.
    const bool ps = d.mFormatID == kAudioFormatMPEG4AAC_HE_V2;
    w.Put(ps ? 29 : 5, 5);
    w.Put(static_cast<uint32_t>(RateIndex(d.mSampleRate / 2)), 4);
    w.Put(ps ? 1 : static_cast<uint32_t>(channels), 4);
    w.Put(static_cast<uint32_t>(RateIndex(d.mSampleRate)), 4);
    w.Put(2, 5);
    w.Put(0, 3);
  }
  return w.bytes();
}

}  // namespace

}  // namespace zy_shim

struct zy_shim::OpaqueAudioConverter {
  // Each of these calls accepts a null member, so a converter that AudioConverterNew gave up
  // halfway can be deleted as well.
  ~OpaqueAudioConverter() {
    avcodec_free_context(&codec);
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  bool encoding = false;
  AudioStreamBasicDescription in;
  AudioStreamBasicDescription out;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Kept outside the codec context so that a reopened encoder gets the same rate again.
  int64_t bit_rate = 0;
  // Encoding: interleaved PCM waiting for a whole AAC frame; whether any
  // input reached the library since it was opened.
  std::vector<int16_t> staged;
  bool fed = false;
  // Counted in samples per channel: 0, 1024, 2048 and so on.
  int64_t next_pts = 0;
  // Decoding: decoded PCM not yet handed out, and the format the resampler
  // was made for.
  std::vector<uint8_t> pending;
  // Bytes of `pending` already handed out. Moving this forward saves shifting the vector at each
  // fill.
  size_t pending_offset = 0;
  int swr_rate = 0;
  int swr_channels = 0;
  int swr_format = -1;
};

namespace zy_shim {

namespace {

// Opens the codec from `in` and `bit_rate`, or opens it afresh: the old context goes first and all
// buffered data is dropped at the end. The frame, packet and resampler are left alone, so
// AudioConverterReset frees the resampler itself.
OSStatus OpenCodec(OpaqueAudioConverter* c) {
  avcodec_free_context(&c->codec);
  const AVCodec* codec = c->encoding ? avcodec_find_encoder_by_name("aac")
                                     : avcodec_find_decoder_by_name("aac");
  if (!codec)
    return kAudioConverterErr_FormatNotSupported;
  c->codec = avcodec_alloc_context3(codec);
  if (!c->codec)
    return kAudioConverterErr_UnspecifiedError;
  if (c->encoding) {
    c->codec->sample_rate = static_cast<int>(c->in.mSampleRate);
    av_channel_layout_default(&c->codec->ch_layout,
                              static_cast<int>(c->in.mChannelsPerFrame));
    c->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->codec->bit_rate = c->bit_rate;
    c->codec->profile = FF_PROFILE_AAC_LOW;
  } else {
    const std::vector<uint8_t> config = ConfigFor(c->in);
    // The context owns this memory and frees it with itself, so it has to come from the library's
    // allocator. The zeroed padding is required because the library's bit readers may read past
    // the end of the data.
    c->codec->extradata = static_cast<uint8_t*>(
        av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->codec->extradata)
      return kAudioConverterErr_UnspecifiedError;
    memcpy(c->codec->extradata, config.data(), config.size());
    c->codec->extradata_size = static_cast<int>(config.size());
    c->codec->sample_rate = static_cast<int>(c->in.mSampleRate);
    av_channel_layout_default(&c->codec->ch_layout,
                              static_cast<int>(c->in.mChannelsPerFrame));
  }
  if (avcodec_open2(c->codec, codec, nullptr) < 0) {
    // Leaves `codec` null rather than pointing at a context that did not open.
    avcodec_free_context(&c->codec);
    return kAudioConverterErr_FormatNotSupported;
  }
  c->fed = false;
  c->next_pts = 0;
  c->staged.clear();
  c->pending.clear();
  c->pending_offset = 0;
  return noErr;
}

// Makes the resampler for PCM of `channels` at `rate` in `format` into
// the converter's output format, when it is not that already.
bool EnsureSwr(OpaqueAudioConverter* c,
               int rate,
               int channels,
               AVSampleFormat in_format,
               int out_rate,
               int out_channels,
               AVSampleFormat out_format) {
  // Only the input side is compared: a given converter passes the same output rate, channels and
  // format at every call. A null `swr` forces a rebuild even if the remembered values match, which
  // is what a reset relies on.
  if (c->swr && c->swr_rate == rate && c->swr_channels == channels &&
      c->swr_format == in_format)
    return true;
  swr_free(&c->swr);
  AVChannelLayout in_layout;
  AVChannelLayout out_layout;
  av_channel_layout_default(&in_layout, channels);
  av_channel_layout_default(&out_layout, out_channels);
  const int result =
      swr_alloc_set_opts2(&c->swr, &out_layout, out_format, out_rate,
                          &in_layout, in_format, rate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  // After a failure `swr` is null again, so the next call retries instead of using a half-made
  // resampler.
  if (result < 0 || swr_init(c->swr) < 0) {
    swr_free(&c->swr);
    return false;
  }
  c->swr_rate = rate;
  c->swr_channels = channels;
  c->swr_format = in_format;
  return true;
}

// Turns the staged PCM into one planar float frame and sends it. `staged` must hold exactly 1024
// frames, as the conversion below reads that many. The rate and channel count stay as they are;
// just the sample layout changes.
OSStatus SendStaged(OpaqueAudioConverter* c) {
  const int channels = static_cast<int>(c->in.mChannelsPerFrame);
  const int rate = static_cast<int>(c->in.mSampleRate);
  if (!EnsureSwr(c, rate, channels, AV_SAMPLE_FMT_S16, rate, channels,
                 AV_SAMPLE_FMT_FLTP))
    return kAudioConverterErr_UnspecifiedError;
  // The encoder may still hold a reference to the last frame's samples, so each frame drops its
  // buffer here and gets a new one below.
  av_frame_unref(c->frame);
  c->frame->nb_samples = kAacFrames;
  c->frame->format = AV_SAMPLE_FMT_FLTP;
  c->frame->sample_rate = rate;
  av_channel_layout_default(&c->frame->ch_layout, channels);
  if (av_frame_get_buffer(c->frame, 0) < 0)
    return kAudioConverterErr_UnspecifiedError;
  const uint8_t* source[] = {
      reinterpret_cast<const uint8_t*>(c->staged.data())};
  // With equal rates on both sides the resampler holds nothing back, so 1024 frames in must give
  // 1024 out; any other count is an error.
  if (swr_convert(c->swr, c->frame->data, kAacFrames, source, kAacFrames) !=
      kAacFrames)
    return kAudioConverterErr_UnspecifiedError;
  c->frame->pts = c->next_pts;
  c->next_pts += kAacFrames;
  c->staged.clear();
  // From here on a bit rate change goes to the open encoder instead of reopening it, which would
  // lose this frame.
  c->fed = true;
  if (avcodec_send_frame(c->codec, c->frame) < 0)
    return kAudioConverterErr_UnspecifiedError;
  return noErr;
}

// Asks the encoder for a packet first and takes PCM only when it has none, so packets finished
// earlier go out before new input is read. The end of the callback's input ends just this fill:
// the encoder is not told to finish, and a partly filled `staged` waits for the next call.
OSStatus FillEncode(OpaqueAudioConverter* c,
                    AudioConverterComplexInputDataProc input_proc,
                    void* user_data,
                    UInt32* io_packets,
                    AudioBufferList* out_data,
                    AudioStreamPacketDescription* descriptions) {
  const UInt32 wanted = *io_packets;
  *io_packets = 0;
  if (!out_data || out_data->mNumberBuffers < 1 || !out_data->mBuffers[0].mData)
    return kAudio_ParamError;
  uint8_t* buffer = static_cast<uint8_t*>(out_data->mBuffers[0].mData);
  const UInt32 capacity = out_data->mBuffers[0].mDataByteSize;
  UInt32 written = 0;
  const size_t frame_bytes = c->in.mChannelsPerFrame * sizeof(int16_t);
  while (*io_packets < wanted) {
    const int received = avcodec_receive_packet(c->codec, c->packet);
    if (received == 0) {
      const UInt32 size = static_cast<UInt32>(c->packet->size);
      // Checked before the copy, since the packet's size is known only once it has been encoded.
      if (written + size > capacity) {
        av_packet_unref(c->packet);
        out_data->mBuffers[0].mDataByteSize = written;
        return kAudioConverterErr_InvalidOutputSize;
      }
      memcpy(buffer + written, c->packet->data, size);
      if (descriptions) {
        // Packets lie back to back, so a packet starts at the total size of those before it.
        descriptions[*io_packets].mStartOffset = written;
        descriptions[*io_packets].mVariableFramesInPacket = 0;
        descriptions[*io_packets].mDataByteSize = size;
      }
      written += size;
      ++*io_packets;
      av_packet_unref(c->packet);
      continue;
    }
    if (received != AVERROR(EAGAIN)) {
      out_data->mBuffers[0].mDataByteSize = written;
      return kAudioConverterErr_UnspecifiedError;
    }
    // The library wants a frame: take PCM until one is staged.
    const size_t missing =
        kAacFrames - c->staged.size() / c->in.mChannelsPerFrame;
    // Only what completes the current frame is asked for. With stereo input and 480 frames staged,
    // `staged` holds 960 samples and 1024 - 960 / 2 = 544 frames are missing.
    UInt32 frames = static_cast<UInt32>(missing);
    AudioBufferList input;
    input.mNumberBuffers = 1;
    const OSStatus status = input_proc(c, &frames, &input, nullptr, user_data);
    // Zero frames with noErr also ends the fill, and the caller then gets noErr with fewer packets
    // than it wanted, possibly none.
    if (status != noErr || frames == 0) {
      out_data->mBuffers[0].mDataByteSize = written;
      return status;
    }
    if (input.mNumberBuffers < 1 || !input.mBuffers[0].mData)
      return kAudio_ParamError;
    // The callback may have changed `frames`. The least of the three keeps `staged` from growing
    // past one frame and the read inside the callback's buffer.
    frames = std::min<UInt32>(
        {frames, static_cast<UInt32>(missing),
         static_cast<UInt32>(input.mBuffers[0].mDataByteSize / frame_bytes)});
    const int16_t* pcm = static_cast<const int16_t*>(input.mBuffers[0].mData);
    c->staged.insert(c->staged.end(), pcm,
                     pcm + frames * c->in.mChannelsPerFrame);
    if (c->staged.size() == kAacFrames * c->in.mChannelsPerFrame) {
      const OSStatus sent = SendStaged(c);
      if (sent != noErr)
        return sent;
    }
  }
  out_data->mBuffers[0].mDataByteSize = written;
  return noErr;
}

// Decodes one access unit into `c->pending`.
OSStatus DecodeUnit(OpaqueAudioConverter* c, const uint8_t* data, int size) {
  // The unit is copied into a packet of the library's own, which has the padding the decoder needs
  // and leaves the callback's memory free for reuse.
  av_packet_unref(c->packet);
  if (av_new_packet(c->packet, size) < 0)
    return kAudioConverterErr_UnspecifiedError;
  memcpy(c->packet->data, data, static_cast<size_t>(size));
  const int sent = avcodec_send_packet(c->codec, c->packet);
  av_packet_unref(c->packet);
  if (sent < 0)
    return kAudioCodecBadDataError;
  const int out_rate = static_cast<int>(c->out.mSampleRate);
  const int out_channels = static_cast<int>(c->out.mChannelsPerFrame);
  for (;;) {
    const int got = avcodec_receive_frame(c->codec, c->frame);
    // One unit may give no frame or several; EAGAIN says that the decoder has no more to give
    // until the next unit.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
      return noErr;
    if (got < 0)
      return kAudioCodecBadDataError;
    // The resampler follows the decoded frame, not the description, so it is made again if the
    // stream's real rate, channels or sample format change.
    if (!EnsureSwr(c, c->frame->sample_rate, c->frame->ch_layout.nb_channels,
                   static_cast<AVSampleFormat>(c->frame->format), out_rate,
                   out_channels, AV_SAMPLE_FMT_S16)) {
      av_frame_unref(c->frame);
      return kAudioConverterErr_UnspecifiedError;
    }
    // This is an upper bound that counts samples the resampler still holds. `pending` grows by
    // that much, and is cut back below to what was really written.
    const int room = swr_get_out_samples(c->swr, c->frame->nb_samples);
    const size_t start = c->pending.size();
    c->pending.resize(start + static_cast<size_t>(std::max(room, 0)) *
                                  out_channels * sizeof(int16_t));
    uint8_t* dest[] = {c->pending.data() + start};
    const int converted =
        swr_convert(c->swr, dest, room,
                    const_cast<const uint8_t**>(c->frame->extended_data),
                    c->frame->nb_samples);
    av_frame_unref(c->frame);
    if (converted < 0)
      return kAudioConverterErr_UnspecifiedError;
    c->pending.resize(start + static_cast<size_t>(converted) * out_channels *
                                  sizeof(int16_t));
  }
}

// Hands out PCM from `pending` and decodes another unit only when less than one frame is left
// there. With 1024-frame units and fills of 480 at the output rate, the first two fills use 960
// frames, and the third takes the remaining 64 and then 416 from the next unit.
OSStatus FillDecode(OpaqueAudioConverter* c,
                    AudioConverterComplexInputDataProc input_proc,
                    void* user_data,
                    UInt32* io_packets,
                    AudioBufferList* out_data) {
  const UInt32 wanted = *io_packets;
  *io_packets = 0;
  if (!out_data || out_data->mNumberBuffers < 1 || !out_data->mBuffers[0].mData)
    return kAudio_ParamError;
  const size_t frame_bytes = c->out.mChannelsPerFrame * sizeof(int16_t);
  // In PCM frames, not bytes: a 4096-byte stereo buffer holds 1024, even if more were wanted.
  const UInt32 capacity =
      std::min<UInt32>(wanted, out_data->mBuffers[0].mDataByteSize /
                                   static_cast<UInt32>(frame_bytes));
  uint8_t* buffer = static_cast<uint8_t*>(out_data->mBuffers[0].mData);
  UInt32 frames = 0;
  OSStatus status = noErr;
  while (frames < capacity) {
    const size_t available =
        (c->pending.size() - c->pending_offset) / frame_bytes;
    if (available > 0) {
      const size_t take = std::min<size_t>(available, capacity - frames);
      memcpy(buffer + frames * frame_bytes,
             c->pending.data() + c->pending_offset, take * frame_bytes);
      c->pending_offset += take * frame_bytes;
      frames += static_cast<UInt32>(take);
      continue;
    }
    // Everything has been handed out, so the vector starts from zero again and does not grow with
    // the length of the stream.
    c->pending.clear();
    c->pending_offset = 0;
    UInt32 packets = 1;
    AudioBufferList input;
    input.mNumberBuffers = 1;
    // Starts as null so that a callback which gives no description can be told apart; its whole
    // buffer then counts as one unit.
    AudioStreamPacketDescription* description = nullptr;
    status = input_proc(c, &packets, &input, &description, user_data);
    // Leaving the loop rather than returning lets the frames already copied be reported along with
    // the status.
    if (status != noErr || packets == 0)
      break;
    if (input.mNumberBuffers < 1 || !input.mBuffers[0].mData) {
      status = kAudio_ParamError;
      break;
    }
    const UInt32 size = description ? description[0].mDataByteSize
                                    : input.mBuffers[0].mDataByteSize;
    if (size == 0 || size > input.mBuffers[0].mDataByteSize) {
      status = kAudio_ParamError;
      break;
    }
    const uint8_t* unit = static_cast<const uint8_t*>(input.mBuffers[0].mData);
    status =
        DecodeUnit(c, unit + (description ? description[0].mStartOffset : 0),
                   static_cast<int>(size));
    if (status != noErr)
      break;
  }
  *io_packets = frames;
  out_data->mBuffers[0].mDataByteSize =
      static_cast<UInt32>(frames * frame_bytes);
  return status;
}

}  // namespace

OSStatus AudioConverterNew(const AudioStreamBasicDescription* in_format,
                           const AudioStreamBasicDescription* out_format,
                           AudioConverterRef* out_converter) {
  if (!in_format || !out_format || !out_converter)
    return kAudio_ParamError;
  *out_converter = nullptr;
  // Encoding changes neither rate nor channel count. PCM at 192000 Hz passes IsS16Pcm but is
  // refused here, as the rate has no index.
  const bool encoding =
      IsS16Pcm(*in_format) && out_format->mFormatID == kAudioFormatMPEG4AAC &&
      out_format->mSampleRate == in_format->mSampleRate &&
      out_format->mChannelsPerFrame == in_format->mChannelsPerFrame &&
      RateIndex(in_format->mSampleRate) >= 0;
  // For the HE formats the described rate is the one after SBR, so its half, the core rate, needs
  // an index too: 48000 passes with 24000, while 8000 fails because 4000 is not in the table. HE
  // v2 makes stereo from a mono core, hence its limit of two channels. The output's rate and
  // channels are free, since the resampler adapts them.
  const bool ps = in_format->mFormatID == kAudioFormatMPEG4AAC_HE_V2;
  const bool sbr = ps || in_format->mFormatID == kAudioFormatMPEG4AAC_HE;
  const bool decoding = IsAac(*in_format) && IsS16Pcm(*out_format) &&
                        in_format->mChannelsPerFrame >= 1 &&
                        in_format->mChannelsPerFrame <= (ps ? 2u : 7u) &&
                        RateIndex(sbr ? in_format->mSampleRate / 2
                                      : in_format->mSampleRate) >= 0 &&
                        (!sbr || RateIndex(in_format->mSampleRate) >= 0);
  if (!encoding && !decoding)
    return kAudioConverterErr_FormatNotSupported;
  auto* c = new OpaqueAudioConverter;
  c->encoding = encoding;
  c->in = *in_format;
  c->out = *out_format;
  c->frame = av_frame_alloc();
  c->packet = av_packet_alloc();
  // The codec is opened last, so an unsupported setup shows up here and not at the first fill.
  const OSStatus status = c->frame && c->packet
                              ? OpenCodec(c)
                              : kAudioConverterErr_UnspecifiedError;
  if (status != noErr) {
    delete c;
    return status;
  }
  *out_converter = c;
  return noErr;
}

OSStatus AudioConverterDispose(AudioConverterRef converter) {
  if (!converter)
    return kAudio_ParamError;
  delete converter;
  return noErr;
}

OSStatus AudioConverterReset(AudioConverterRef converter) {
  if (!converter)
    return kAudio_ParamError;
  // The resampler may hold samples of the old stream; EnsureSwr makes a new one at the next frame.
  swr_free(&converter->swr);
  // Reopening clears the encoder's look-ahead and `fed` and keeps the chosen bit rate. The decoder
  // needs only a flush, as its configuration stays valid.
  if (converter->encoding)
    return OpenCodec(converter);
  avcodec_flush_buffers(converter->codec);
  converter->pending.clear();
  converter->pending_offset = 0;
  return noErr;
}

OSStatus AudioConverterSetProperty(AudioConverterRef converter,
                                   AudioConverterPropertyID property,
                                   UInt32 size,
                                   const void* data) {
  if (!converter || !data)
    return kAudio_ParamError;
  if (property != kAudioConverterEncodeBitRate || !converter->encoding)
    return kAudioConverterErr_PropertyNotSupported;
  if (size != sizeof(UInt32))
    return kAudioConverterErr_BadPropertySizeError;
  UInt32 bps = 0;
  // Copied bytewise, so `data` need not be aligned for a UInt32.
  memcpy(&bps, data, sizeof(bps));
  converter->bit_rate = bps;
  // The library reads the rate at every frame, but chooses its own only
  // when it opens: before any input, open it again.
  if (!converter->fed)
    return OpenCodec(converter);
  // A zero set after input began leaves the running encoder's rate as it is; it takes effect at
  // the next reset, which opens the encoder with the stored value.
  if (bps > 0)
    converter->codec->bit_rate = bps;
  return noErr;
}

OSStatus AudioConverterFillComplexBuffer(
    AudioConverterRef converter,
    AudioConverterComplexInputDataProc input_proc,
    void* user_data,
    UInt32* io_packets,
    AudioBufferList* out_data,
    AudioStreamPacketDescription* out_packet_descriptions) {
  if (!converter || !input_proc || !io_packets)
    return kAudio_ParamError;
  // The direction was fixed at creation. Decoding ignores the output descriptions, since PCM
  // frames all have one size.
  if (converter->encoding) {
    return FillEncode(converter, input_proc, user_data, io_packets, out_data,
                      out_packet_descriptions);
  }
  return FillDecode(converter, input_proc, user_data, io_packets, out_data);
}

}  // namespace zy_shim
