// SonqTestStream: the sending side of a remote audio stream for the jitter
// buffer tests and the replay tool: a signal cut into frames, each carried
// by the Sonq packetizer (optionally with the FEC encoder's packets), as
// PCM or Opus. Header only; one thread.
#ifndef VEXA_AUDIO_JITTER_TEST_SONQ_TEST_STREAM_H_
#define VEXA_AUDIO_JITTER_TEST_SONQ_TEST_STREAM_H_

#include <math.h>
#include <opus.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "vexa/audio/sonq/fec_encoder.h"
#include "vexa/audio/sonq/sonq_packetizer.h"

namespace vexa {
namespace test {

class SonqTestStream : public audio::FecEncoder::Client {
 public:
  struct Options {
    int rate = 48000;
    int channels = 1;
    int frame_ms = 20;
    bool opus = false;
    int fec_k = 0;
    int fec_m = 0;
    double sine_hz = 440;
    double amplitude = 8000;
  };

  struct Sent {
    mavel::audio::AudioPacket packet;
    bool fec = false;
    // The frame's index (audio) or the group's last frame (FEC).
    int index = 0;
  };

  explicit SonqTestStream(const Options& o) : o_(o), fec_(this) {
    if (o.fec_k > 0)
      fec_.SetRatio(o.fec_k, o.fec_m);
    if (o.opus) {
      int error = 0;
      encoder_ = opus_encoder_create(o.rate, o.channels,
                                     OPUS_APPLICATION_AUDIO, &error);
      opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(64000));
    }
  }
  ~SonqTestStream() override {
    if (encoder_)
      opus_encoder_destroy(encoder_);
  }

  int SamplesPerFrame() const { return o_.rate * o_.frame_ms / 1000; }

  // The signal's interleaved samples of frame `index` (a sine unless
  // `SetSignal` gave one).
  std::vector<int16_t> Frame(int index) const {
    const int n = SamplesPerFrame();
    std::vector<int16_t> pcm(static_cast<size_t>(n) * o_.channels);
    for (int i = 0; i < n; ++i) {
      const int64_t t = static_cast<int64_t>(index) * n + i;
      if (!signal_.empty()) {
        for (int c = 0; c < o_.channels; ++c) {
          const size_t k = static_cast<size_t>(t) * o_.channels + c;
          pcm[static_cast<size_t>(i) * o_.channels + c] =
              k < signal_.size() ? signal_[k] : 0;
        }
        continue;
      }
      const int16_t v = static_cast<int16_t>(o_.amplitude *
                               sin(2 * M_PI * o_.sine_hz * t / o_.rate));
      for (int c = 0; c < o_.channels; ++c)
        pcm[static_cast<size_t>(i) * o_.channels + c] = v;
    }
    return pcm;
  }

  void SetSignal(std::vector<int16_t> samples) { signal_ = std::move(samples); }

  // Packets of frame `index` with sequence number `sequence`, in send
  // order (the audio packet, then any FEC packets it completed).
  std::vector<Sent> Send(int index, uint16_t sequence, int energy = -1) {
    out_.clear();
    const std::vector<int16_t> pcm = Frame(index);
    mavel::audio::AudioPacket p;
    p.metadata.sequence_number = sequence;
    p.metadata.sample_rate = o_.rate;
    p.metadata.channels = o_.channels;
    p.metadata.frame_length_ms = o_.frame_ms;
    p.timestamp = static_cast<uint32_t>(index * o_.frame_ms);
    int peak = 0;
    for (int16_t s : pcm)
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    p.energy = static_cast<int16_t>(energy >= 0 ? energy
                                                : std::min(peak, 32767));
    if (encoder_) {
      uint8_t bytes[1500];
      const int n = opus_encode(encoder_, pcm.data(), SamplesPerFrame(),
                                bytes, sizeof(bytes));
      p.payload.SetData(bytes, static_cast<size_t>(std::max(n, 0)));
    } else {
      p.payload.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                        pcm.size() * 2);
    }
    packetizer_.Packetize(&p);
    Sent sent;
    sent.packet = p;
    sent.index = index;
    out_.push_back(sent);
    if (o_.fec_k > 0) {
      current_index_ = index;
      if (fec_.PutPacket(&p))
        fec_.EnsureEncodedPacketSent(p.metadata, p.timestamp);
    }
    return out_;
  }

  // An end-of-stream packet after frame `index`, or none when the
  // packetizer's schedule skips this frame.
  std::vector<Sent> SendEos(int index, uint16_t sequence) {
    mavel::audio::AudioPacket p;
    p.metadata.sample_rate = o_.rate;
    p.metadata.channels = o_.channels;
    p.metadata.frame_length_ms = o_.frame_ms;
    p.timestamp = static_cast<uint32_t>(index * o_.frame_ms);
    p.type = mavel::audio::kAudioPacketTypeEndOfStream;
    packetizer_.PacketizeEos(
        &p, mav_base::BindOnce(&SonqTestStream::Same,
                               static_cast<unsigned int>(sequence)));
    std::vector<Sent> r;
    if (!p.payload.empty()) {
      Sent s;
      s.packet = p;
      s.index = index;
      r.push_back(s);
    }
    return r;
  }

  static unsigned int Same(unsigned int s) { return s; }

  void OnFecPacketGenerated(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    packet->metadata.sequence_number = fec_sequence_++;
    packetizer_.PacketizeFec(packet.get());
    Sent sent;
    sent.packet = *packet;
    sent.fec = true;
    sent.index = current_index_;
    out_.push_back(sent);
  }

 private:
  Options o_;
  audio::SonqPacketizer packetizer_;
  audio::FecEncoder fec_;
  OpusEncoder* encoder_ = nullptr;
  std::vector<Sent> out_;
  std::vector<int16_t> signal_;
  uint16_t fec_sequence_ = 1;
  int current_index_ = 0;
};

}  // namespace test
}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_TEST_SONQ_TEST_STREAM_H_
