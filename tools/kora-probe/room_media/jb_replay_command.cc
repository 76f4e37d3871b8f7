// jb-replay: a remote audio stream through one of the jitter buffers on
// virtual time. The Sonq sender (with its FEC encoder) packetizes a signal;
// the packets arrive after a delay, jitter and loss drawn from a seed, or as
// a trace file says (lines in send order: "audio|fec SEQ SEND_MS
// ARRIVAL_MS|-", one frame of the signal per audio line; FEC lines take
// the encoder's packets in order). GetFrame runs every 10 ms (20 for the
// record buffer) until 2 s past the last arrival; GetStats and
// OnLossRatioUpdated every 2 s; with --nack-rtt, OnRttUpdated each second
// and a resend of each NACKed packet one RTT later (resends are not lost). Prints the audio
// sequence numbers never decoded, then one summary line: blocks, decision
// counts (expand per decision) and nonnormal up to the last arrival, the
// packets sent, lost on first sending, rebuilt from FEC and resent, the
// audio never decoded, the mean delay from 2 s to the last arrival (now -
// the played packet's send time - the least network delay) and the 95th percentile of network
// delay - least; --out writes the played PCM (s16le); --series MS prints,
// every MS ms of the replay, "series t_ms=T delay_ms=D" (the same delay,
// of the block played then) before the summary.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/pcm_audio_decoder.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/audio/jitter/record_audio_jitter_buffer.h"
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"
#include "vexa/audio/jitter/test/sonq_test_stream.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioPacket;
using vexa::test::SonqTestStream;

// With no arguments the run is 10 s of loss-free Opus, 48 kHz stereo in 20 ms frames, through the
// rtc buffer. Zero or an empty string switches the matching part off: no trace file, no jitter, no
// cache override, no PCM output and no series lines.
struct Options {
  bool record = false;
  std::string trace;
  double seconds = 10;
  double loss_pct = 0;
  std::string jitter_kind;
  double jitter_ms = 0;
  int delay_ms = 0;
  uint32_t seed = 1;
  int fec_k = 0;
  int fec_m = 0;
  // Stays negative when resends are off. RunJbReplay tests for > 0 and the parser accepts nothing
  // below 1, so the two states cannot mix.
  int nack_rtt = -1;
  bool opus = true;
  double sine_hz = 440;
  std::string signal_file;
  int rate = 48000;
  int channels = 2;
  int frame_ms = 20;
  int cache_min = 0;
  int cache_max = 0;
  std::string out;
  int series_ms = 0;
};

// Accepts a string only if strtol consumes all of it, so "12x" and "" fail. A number too large for
// long comes back as LONG_MAX, which is above the hi of every call here, so overflow is refused as
// well. On failure *out keeps its old value.
bool ParseInt(const std::string& s, long lo, long hi, int* out) {
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi)
    return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseDouble(const std::string& s, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = strtod(s.c_str(), &end);
  // The range test is written as a negated "inside", because comparisons with NaN are false: "nan"
  // fails here, while v < lo || v > hi would let it through.
  if (s.empty() || *end != '\0' || !(v >= lo && v <= hi))
    return false;
  *out = v;
  return true;
}

// Splits at the first separator, so "4:2:1" leaves "2:1" for the second number and fails. *a may
// already be written when the second half is refused; callers must drop both on false.
bool ParsePair(const std::string& s, char sep, int* a, int* b) {
  const size_t at = s.find(sep);
  return at != std::string::npos &&
         ParseInt(s.substr(0, at), 0, 100000, a) &&
         ParseInt(s.substr(at + 1), 0, 100000, b);
}

// Options come as name and value pairs, so a name at the end without a value fails the whole
// parse. A repeated option overrides the earlier one. On false, *o is partly filled and must not
// be used.
bool ParseOptions(const std::vector<std::string>& args, Options* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size())
      return false;
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--jb") {
      ok = v == "rtc" || v == "record";
      o->record = v == "record";
    } else if (a == "--trace") {
      o->trace = v;
    } else if (a == "--seconds") {
      // The lower bound is one 20 ms frame. With 40 ms frames the same 0.02 s gives 20 / 40, cut
      // to 0 frames, and the replay runs on an empty stream.
      ok = ParseDouble(v, 0.02, 600, &o->seconds);
    } else if (a == "--loss") {
      ok = ParseDouble(v, 0, 100, &o->loss_pct);
    } else if (a == "--jitter") {
      const size_t at = v.find(':');
      ok = at != std::string::npos;
      if (ok) {
        o->jitter_kind = v.substr(0, at);
        ok = (o->jitter_kind == "gauss" || o->jitter_kind == "uniform") &&
             ParseDouble(v.substr(at + 1), 0, 10000, &o->jitter_ms);
      }
    } else if (a == "--delay") {
      ok = ParseInt(v, 0, 10000, &o->delay_ms);
    } else if (a == "--seed") {
      int seed = 0;
      ok = ParseInt(v, 0, 2000000000, &seed);
      o->seed = static_cast<uint32_t>(seed);
    } else if (a == "--fec") {
      // ParsePair lets through 0 to 100000, so the narrower 1 to 16 range is checked here, after
      // both fields are stored.
      ok = ParsePair(v, ':', &o->fec_k, &o->fec_m) && o->fec_k >= 1 &&
           o->fec_k <= 16 && o->fec_m >= 1 && o->fec_m <= 16;
    } else if (a == "--nack-rtt") {
      ok = ParseInt(v, 1, 10000, &o->nack_rtt);
    } else if (a == "--codec") {
      ok = v == "opus" || v == "pcm";
      o->opus = v == "opus";
    } else if (a == "--signal") {
      // rfind with position 0 can match only at the start, which makes it a prefix test. Any value
      // without that prefix is taken as a file path, and it is opened only later, in RunJbReplay.
      if (v.rfind("sine:", 0) == 0)
        ok = ParseDouble(v.substr(5), 1, 20000, &o->sine_hz);
      else
        o->signal_file = v;
    } else if (a == "--rate") {
      ok = ParseInt(v, 8000, 48000, &o->rate) &&
           (o->rate == 8000 || o->rate == 16000 || o->rate == 32000 ||
            o->rate == 48000);
    } else if (a == "--channels") {
      ok = ParseInt(v, 1, 2, &o->channels);
    } else if (a == "--frame-ms") {
      ok = ParseInt(v, 20, 40, &o->frame_ms) &&
           (o->frame_ms == 20 || o->frame_ms == 40);
    } else if (a == "--cache") {
      // A maximum of 0 passes the parse but leaves the buffer's own cache settings alone, since
      // SetCacheParams is called only for cache_max > 0.
      ok = ParsePair(v, ',', &o->cache_min, &o->cache_max);
    } else if (a == "--series") {
      ok = ParseInt(v, 10, 600000, &o->series_ms);
    } else if (a == "--out") {
      o->out = v;
    } else {
      ok = false;
    }
    if (!ok)
      return false;
  }
  return true;
}

// One packet on the wire.
struct Flight {
  AudioPacket packet;
  bool fec = false;
  int send_ms = 0;
  // A negative arrival marks the packet as lost on first sending. It then never enters the arrival
  // queue, but an audio packet can still come in as a resend.
  int arrival_ms = -1;
  int order = 0;
};

// Records which audio sequence numbers reach a decoder.
class RecordingFactory : public mavel::audio::AudioDecoderFactory {
 public:
  // The set is borrowed, and each decoder made here keeps the same pointer, so it must outlive the
  // jitter buffer that owns the decoders.
  RecordingFactory(bool opus, std::set<uint16_t>* decoded)
      : opus_(opus), decoded_(decoded) {}
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat format) override {
    std::unique_ptr<mavel::audio::AudioDecoderInterface> inner =
        opus_ ? mavel::audio::DefaultAudioDecoderFactory().CreateAudioDecoder(
                    format)
              : mav_testing::PcmAudioDecoderFactory().CreateAudioDecoder(
                    format);
    // Pass a failed creation on as null. A Recording around a null decoder would crash on its
    // first forwarded call.
    if (!inner)
      return nullptr;
    return std::make_unique<Recording>(std::move(inner), decoded_);
  }
  std::unique_ptr<mavel::audio::AudioDecoderInterface> CreateAudioDecoder(
      mavel::audio::AudioCodecFormat format,
      mavel::audio::AudioCodecType) override {
    // The codec type is dropped so that both overloads go through the same wrapping; a decoder
    // made by either one records into the set.
    return CreateAudioDecoder(format);
  }

 private:
  class Recording : public mavel::audio::AudioDecoderInterface {
   public:
    Recording(std::unique_ptr<mavel::audio::AudioDecoderInterface> inner,
              std::set<uint16_t>* decoded)
        : inner_(std::move(inner)), decoded_(decoded) {}
    bool Decode(const AudioPacket& in, AudioPacket* out) override {
      // Recorded before the inner decoder runs, so a packet counts as decoded even if Decode then
      // returns false. A sequence number handed in twice is held once.
      decoded_->insert(in.metadata.sequence_number);
      return inner_->Decode(in, out);
    }
    mavel::audio::AudioCodecType GetCodecType() const override {
      return inner_->GetCodecType();
    }
    void SetOutputSampleRate(int rate) override {
      inner_->SetOutputSampleRate(rate);
    }
    void SetOutputChannels(int channels) override {
      inner_->SetOutputChannels(channels);
    }
    int GetInputSampleRate() const override {
      return inner_->GetInputSampleRate();
    }
    int GetInputChannels() const override { return inner_->GetInputChannels(); }
    int GetOutputSampleRate() const override {
      return inner_->GetOutputSampleRate();
    }
    int GetOutputChannels() const override {
      return inner_->GetOutputChannels();
    }
    int GetInFrameLenInSamples() const override {
      return inner_->GetInFrameLenInSamples();
    }
    int GetCacheSizeInMs() const override { return inner_->GetCacheSizeInMs(); }

   private:
    std::unique_ptr<mavel::audio::AudioDecoderInterface> inner_;
    std::set<uint16_t>* decoded_;
  };

  const bool opus_;
  std::set<uint16_t>* decoded_;
};

// Only collects what the buffer reports. The replay loop reads nacks by index after each step
// instead of answering inside the callback, so the vector must only grow: removing entries would
// make the loop's position skip requests.
class ReplayClient : public vexa::AudioJitterBuffer::Client {
 public:
  void SendNack(const std::vector<uint32_t>& s) override {
    nacks.insert(nacks.end(), s.begin(), s.end());
  }
  void OnOutputStatus(vexa::StreamOutputStatus) override {}
  void OnPacketRecoveredByFec(uint32_t) override { ++fec_recovered; }
  std::vector<uint32_t> nacks;
  int fec_recovered = 0;
};

bool ReadSignal(const std::string& path, std::vector<int16_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  // Samples are 16 bits in the machine's byte order. An odd last byte is dropped: 5 bytes give 2
  // samples.
  out->resize(bytes.size() / 2);
  memcpy(out->data(), bytes.data(), out->size() * 2);
  return true;
}

}  // namespace

// Works in three stages: build every packet's flight up front, from the trace or from the seed;
// step a virtual clock through the arrivals while pulling audio; then compare what was sent with
// what reached a decoder. Bad options go to UsageError, files that cannot be used return 1.
int RunJbReplay(const std::vector<std::string>& args) {
  Options o;
  if (!ParseOptions(args, &o))
    return UsageError("jb-replay");
  // A raw PCM frame must fit one packet with 64 bytes to spare. 48000 Hz, 2 channels and 20 ms
  // make 48000 * 2 * 20 * 2 / 1000 = 3840 bytes. Opus frames skip the check, as their size does
  // not follow from the rate.
  if (!o.opus && static_cast<long>(o.rate) * o.channels * o.frame_ms * 2 /
                         1000 >
                     static_cast<long>(vexa::audio::SonqParser::
                                           kMaxGroupPacketSize) - 64) {
    printf("error=pcm_frame_too_large\n");
    return 1;
  }
  SonqTestStream::Options so;
  so.rate = o.rate;
  so.channels = o.channels;
  so.frame_ms = o.frame_ms;
  so.opus = o.opus;
  so.fec_k = o.fec_k;
  so.fec_m = o.fec_m;
  so.sine_hz = o.sine_hz;
  SonqTestStream stream(so);
  if (!o.signal_file.empty()) {
    std::vector<int16_t> signal;
    if (!ReadSignal(o.signal_file, &signal)) {
      printf("error=signal\n");
      return 1;
    }
    stream.SetSignal(std::move(signal));
  }

  // Loss and jitter share this one generator, so a run is repeatable only while the draws keep
  // their order. Adding a draw, or moving one, changes every later packet for the same seed.
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  auto network_delay = [&]() {
    double extra = 0;
    if (o.jitter_kind == "gauss") {
      std::normal_distribution<double> n(0, o.jitter_ms);
      // The absolute value folds the bell curve so that jitter only ever adds delay. With a delay
      // of 50 ms, draws of -12.4 and 12.4 both give 62 ms.
      extra = fabs(n(rng));
    } else if (o.jitter_kind == "uniform") {
      extra = unit(rng) * o.jitter_ms;
    }
    return o.delay_ms + static_cast<int>(lround(extra));
  };
  // unit yields values from 0 up to but not including 1, so a loss of 0 drops nothing and a loss
  // of 100 drops every packet.
  auto lost = [&]() { return unit(rng) * 100 < o.loss_pct; };

  std::vector<Flight> flights;
  // Holds the audio as sent, lost or not. Resends are copied from here, and at the end its keys
  // are checked against the decoded set.
  std::map<uint16_t, AudioPacket> audio_by_seq;
  int sent = 0;
  int lost_count = 0;
  if (!o.trace.empty()) {
    std::ifstream in(o.trace);
    if (!in) {
      printf("error=trace\n");
      return 1;
    }
    // Sending an audio frame may also yield FEC packets. They wait here until the trace has an FEC
    // line to give them a send and an arrival time.
    std::deque<SonqTestStream::Sent> fec_queue;
    std::string line;
    int index = 0;
    int number = 0;
    while (std::getline(in, line)) {
      // Counted before blank lines are skipped, so the number in an error message is the line's
      // place in the file.
      ++number;
      std::istringstream ls(line);
      std::string kind, arrival;
      int seq = 0, send = 0;
      if (!(ls >> kind))
        continue;
      if (!(ls >> seq >> send >> arrival) ||
          (kind != "audio" && kind != "fec")) {
        printf("error=trace line %d\n", number);
        return 1;
      }
      Flight f;
      f.send_ms = send;
      f.arrival_ms = arrival == "-" ? -1 : atoi(arrival.c_str());
      if (kind == "audio") {
        // The signal position is index, not the trace's SEQ, so a trace may start at any number or
        // leave gaps without skipping signal. SEQ is cut to 16 bits: 65537 is sent as 1.
        for (auto& s : stream.Send(index++, static_cast<uint16_t>(seq))) {
          if (s.fec)
            fec_queue.push_back(s);
          else
            f.packet = s.packet;
        }
        audio_by_seq[static_cast<uint16_t>(seq)] = f.packet;
        ++sent;
        if (f.arrival_ms < 0)
          ++lost_count;
      } else {
        // The trace asks for more FEC packets than the encoder has made so far, so there is no
        // payload to send for this line.
        if (fec_queue.empty()) {
          printf("error=trace line %d no fec packet\n", number);
          return 1;
        }
        f.packet = fec_queue.front().packet;
        f.fec = true;
        fec_queue.pop_front();
      }
      f.order = static_cast<int>(flights.size());
      flights.push_back(f);
    }
  } else {
    const int frames = static_cast<int>(o.seconds * 1000 / o.frame_ms);
    for (int i = 0; i < frames; ++i) {
      // Numbers start at 1 and cannot wrap: the longest run, 600 s of 20 ms frames, ends at 30000.
      // That keeps the keys of audio_by_seq unique.
      const uint16_t seq = static_cast<uint16_t>(i + 1);
      for (auto& s : stream.Send(i, seq)) {
        Flight f;
        f.packet = s.packet;
        f.fec = s.fec;
        f.send_ms = i * o.frame_ms;
        // The delay is drawn only for packets that survive, so a different loss rate also shifts
        // the jitter of the packets after the first changed verdict.
        f.arrival_ms = lost() ? -1 : f.send_ms + network_delay();
        f.order = static_cast<int>(flights.size());
        if (!s.fec) {
          audio_by_seq[seq] = s.packet;
          ++sent;
          if (f.arrival_ms < 0)
            ++lost_count;
        }
        flights.push_back(f);
      }
    }
  }

  // Arrivals in time order; resends join as they are scheduled.
  std::multimap<int, Flight> arrivals;
  // The smallest delay of any packet that arrived, FEC included. Subtracting it removes the fixed
  // part of the network delay, and any constant offset between the two time columns of a trace.
  int least = INT32_MAX;
  int last_arrival = 0;
  std::vector<int> network;
  for (const Flight& f : flights) {
    if (f.arrival_ms < 0)
      continue;
    // A multimap keeps entries with equal keys in insertion order, so packets arriving in the same
    // millisecond are delivered in send order.
    arrivals.emplace(f.arrival_ms, f);
    least = std::min(least, f.arrival_ms - f.send_ms);
    last_arrival = std::max(last_arrival, f.arrival_ms);
  }
  // Nothing arrived. last_arrival is then 0 too, and the replay still runs its 2 s tail.
  if (least == INT32_MAX)
    least = 0;
  for (const Flight& f : flights) {
    if (f.arrival_ms >= 0 && !f.fec)
      network.push_back(f.arrival_ms - f.send_ms - least);
  }

  mav_base::SimpleTestTickClock clock;
  const mav_base::TimeTicks origin = clock.NowTicks();
  ReplayClient client;
  // The clock, the client and this set are declared before jb, so they are destroyed after it. The
  // buffer and its decoders hold plain pointers to them.
  std::set<uint16_t> decoded;
  vexa::AudioJitterBuffer::Config config;
  config.client = &client;
  auto factory = std::make_unique<RecordingFactory>(o.opus, &decoded);
  std::unique_ptr<vexa::AudioJitterBuffer> jb;
  const vexa::internal::InnerChannelId id(1, 1);
  if (o.record) {
    jb = std::make_unique<vexa::RecordAudioJitterBuffer>(
        config, id, std::move(factory), &clock);
  } else {
    jb = std::make_unique<vexa::RtcAudioJitterBuffer>(config, id,
                                                      std::move(factory), &clock);
  }
  if (o.cache_max > 0) {
    vexa::CacheParams p;
    p.min_cache = o.cache_min;
    p.max_cache = o.cache_max;
    jb->SetCacheParams(p);
  }
  FILE* out = nullptr;
  if (!o.out.empty()) {
    out = fopen(o.out.c_str(), "wb");
    if (!out) {
      printf("error=out\n");
      return 1;
    }
  }

  const int tick = o.record ? 20 : 10;
  long long blocks = 0;
  long long expand = 0, accelerate = 0, preemptive = 0;
  double nonnormal = 0;
  int resent = 0;
  double delay_sum = 0;
  long long delay_count = 0;
  // 10 ms blocks pulled since the last GetStats. They turn the percentage of that reading back
  // into a number of blocks.
  long long window_blocks = 0;
  // The counts cover the stream up to its last arrival; the tail after it
  // only drains and conceals.
  bool counting = true;
  // Adds each reading to the totals, which treats the counters as covering only the time since the
  // previous GetStats call. A further call elsewhere would take its share out of these sums.
  auto collect = [&]() {
    const vexa::AudioJitterBufferStats s = jb->GetStats();
    if (!counting)
      window_blocks = 0;
    expand += counting ? s.expand_count : 0;
    accelerate += counting ? s.accelerate_count : 0;
    preemptive += counting ? s.preemptive_expand_count : 0;
    // Weights the percentage by the length of its window: 5 percent over 200 blocks adds 10, and
    // the same 5 percent over a last window of 40 blocks adds 2.
    nonnormal += s.non_normal_percent * static_cast<double>(window_blocks) /
                 100.0;
    window_blocks = 0;
    const uint32_t received = s.raw_received + s.fec_recovered +
                              s.arq_recovered;
    // What is still missing after FEC and resends, in whole percent: 200 expected and 190 received
    // give 5. The comparison keeps the unsigned subtraction from wrapping when more came in than
    // expected, and avoids dividing by an expected count of 0.
    jb->OnLossRatioUpdated(s.expected > received
                               ? (s.expected - received) * 100 / s.expected
                               : 0);
  };
  // Told once before the first packet, because the repeated update in the loop skips t = 0.
  if (o.nack_rtt > 0)
    jb->OnRttUpdated(o.nack_rtt);
  size_t nacks_seen = 0;
  const int end = last_arrival + 2000;
  // The order within a millisecond matters: the clock moves first, due packets go in, then a frame
  // is pulled. A packet arriving at t = 20 can thus still be played by the GetFrame of t = 20.
  for (int t = 0; t <= end; ++t) {
    clock.AdvanceTo(origin + mav_base::TimeDelta::FromMilliseconds(t));
    while (!arrivals.empty() && arrivals.begin()->first <= t) {
      auto p = std::make_unique<AudioPacket>(arrivals.begin()->second.packet);
      p->receive_time = clock.NowTicks();
      arrivals.erase(arrivals.begin());
      jb->PutPacket(std::move(p));
    }
    if (o.nack_rtt > 0 && t > 0 && t % 1000 == 0)
      jb->OnRttUpdated(o.nack_rtt);
    if (t > 0 && t % tick == 0) {
      AudioPacket frame;
      frame.metadata.frame_length_ms = tick;
      const int bytes = jb->GetFrame(&frame);
      if (counting) {
        // Blocks are counted in units of 10 ms for both buffers, so a 20 ms pull from the record
        // buffer counts as 2 and the percentages stay comparable.
        blocks += tick / 10;
        window_blocks += tick / 10;
      }
      if (bytes > 0) {
        if (out)
          fwrite(frame.payload.cdata(), 1, static_cast<size_t>(bytes), out);
        // Checked only when a frame is pulled, so lines come at common multiples of the pull
        // interval and the series interval: 10 ms pulls with --series 15 print every 30 ms.
        if (o.series_ms > 0 && t % o.series_ms == 0) {
          printf("series t_ms=%d delay_ms=%d\n", t,
                 t - static_cast<int>(frame.timestamp) - least);
        }
        // The first 2 s are left out so that the start-up phase does not weigh on the mean. At t =
        // 2500, a block sent at 2380 with a least delay of 50 adds 70 ms.
        if (t >= 2000 && counting) {
          delay_sum += t - static_cast<int>(frame.timestamp) - least;
          ++delay_count;
        }
      } else if (out) {
        // Write silence when the buffer returns nothing, so that file position keeps matching
        // replay time. A 10 ms gap at 48 kHz stereo is 48000 * 2 * 10 * 2 / 1000 = 1920 bytes.
        std::vector<uint8_t> silence(
            static_cast<size_t>(o.rate) * o.channels * tick * 2 / 1000);
        fwrite(silence.data(), 1, silence.size(), out);
      }
    }
    // Runs after PutPacket and GetFrame, so requests raised by either are answered in the same
    // millisecond. A number requested twice is sent and counted twice.
    for (; o.nack_rtt > 0 && nacks_seen < client.nacks.size(); ++nacks_seen) {
      // Requests carry 32-bit numbers while the map is keyed by the 16 bits in the packet, so
      // 65537 finds packet 1.
      const uint16_t seq = static_cast<uint16_t>(client.nacks[nacks_seen]);
      auto it = audio_by_seq.find(seq);
      if (it == audio_by_seq.end())
        continue;
      // Resends are not lost: the loss model is the first sending's.
      ++resent;
      Flight f;
      f.packet = it->second;
      // Only the copy in f is marked; the stored packet keeps its type for later requests.
      f.packet.type = mavel::audio::kAudioPacketTypeRetransmit;
      arrivals.emplace(t + o.nack_rtt, f);
    }
    if (t > 0 && t % 2000 == 0)
      collect();
    // The last partial window has to be collected while counting is still on, so the flag is
    // cleared after the call.
    if (t == last_arrival && counting) {
      collect();
      counting = false;
    }
  }
  collect();
  if (out)
    fclose(out);

  std::vector<int> missing;
  for (const auto& [seq, packet] : audio_by_seq) {
    (void)packet;
    if (!decoded.count(seq))
      missing.push_back(seq);
  }
  printf("missing_seqs=");
  for (size_t i = 0; i < missing.size(); ++i)
    printf(i ? ",%d" : "%d", missing[i]);
  printf("\n");
  double p95 = 0;
  if (!network.empty()) {
    std::sort(network.begin(), network.end());
    // Takes the value at 95 percent of the sorted list, cut to a whole index: of 30 delays, 28.5
    // becomes index 28. The min keeps the index inside the list.
    p95 = network[std::min(network.size() - 1,
                           static_cast<size_t>(network.size() * 0.95))];
  }
  printf(
      "blocks=%lld expand=%lld accelerate=%lld preemptive=%lld nonnormal=%lld "
      "sent=%d lost=%d fec_recovered=%d resent=%d missing=%zu "
      "residual_pct=%.2f expand_pct=%.2f delay_ms_mean=%.1f "
      "jitter_p95_ms=%.0f\n",
      blocks, expand, accelerate, preemptive, llround(nonnormal), sent,
      lost_count, client.fec_recovered, resent, missing.size(),
      sent ? missing.size() * 100.0 / sent : 0.0,
      blocks ? expand * 100.0 / blocks : 0.0,
      delay_count ? delay_sum / delay_count : 0.0, p95);
  return 0;
}

}  // namespace kora_probe
