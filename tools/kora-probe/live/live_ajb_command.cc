// live-ajb [--quor] [--cache MIN,MAX,TARGET,FORCE] [--config KEY=VALUE]...
//          --flv FILE [--pcm-out OUT.wav] [--script FILE]
// One live audio jitter buffer (the normal one, or with --quor the
// low-latency one in its checked mode) fed with the FLV file's audio
// packets (through the demuxer, numbered from 1 as the RTMP network
// numbers them) on virtual time, decoding with the default decoder
// factory. Script lines (T in ms, not going back):
//   T put [N]                 the next N packets (1)
//   T pull MS [RATE CHANNELS] one GetFrame (48000 2)
//   T stats                   one GetStats
//   T reset
// Output: "t=T pull bytes=B silent=0|1 playing_ts=P cache_ms=C", and as
// they happen "t=T block_begin", "t=T block_end", "t=T speed rate=R",
// "t=T discard n=N", "t=T decoder type=1|2", "t=T error code=1|2", and
// "t=T stats received=N avg_cache=N target=N discard=N speed_changes=N
// blocks=N block_ms=N buckets=a,b,c,d,e,f,g,h,i". Without --script the
// packets go in at the file's own pace while 10 ms pulls run for its
// length and one second more. --pcm-out writes every pulled frame (all in
// the first pull's format) as a WAV file.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/tick_clock.h"
#include "sdk/live/common/audio/live_audio_environment.h"
#include "sdk/live/common/audio/live_audio_jitter_buffer.h"
#include "sdk/live/common/audio/quor_audio_jitter_buffer.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

class ScriptClock : public mav_base::TickClock {
 public:
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks() + mav_base::TimeDelta::FromMilliseconds(now_);
  }
  int64_t NowMs() const override { return now_; }
  void Set(int64_t ms) { now_ = ms; }

 private:
  // Away from 0, which the buffer reads as "unset".
  int64_t now_ = 1000000;
};

// No playout device: positions are the buffer's own.
class NoDevice : public mavel::live::PlayoutDeviceInfo {
 public:
  std::optional<int> GetPlayerBufferLengthMs() override { return std::nullopt; }
  std::optional<int> GetPlayThreadCostMs() override { return std::nullopt; }
};

class Collector : public mavel::live::FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame>) override {}
  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket> p) override {
    packets.push_back(std::move(p));
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>> packets;
};

class EventPrinter : public mavel::live::AudioJitterBuffer::Client {
 public:
  explicit EventPrinter(const int64_t* t) : t_(t) {}
  void OnBlockBegin() override { printf("t=%lld block_begin\n", T()); }
  void OnBlockEnd() override { printf("t=%lld block_end\n", T()); }
  void OnDecoderTypeChanged(mavel::audio::AudioCodecType type) override {
    printf("t=%lld decoder type=%d\n", T(), static_cast<int>(type));
  }
  void OnAudioJitterBufferError(
      mavel::live::AudioJitterBuffer::Error error) override {
    printf("t=%lld error code=%d\n", T(), static_cast<int>(error));
  }

 private:
  long long T() const { return static_cast<long long>(*t_); }
  const int64_t* const t_;
};

void PutLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path,
              const std::string& pcm,
              int rate,
              int channels) {
  std::string h = "RIFF";
  PutLe(&h, static_cast<uint32_t>(36 + pcm.size()), 4);
  h += "WAVEfmt ";
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);
  PutLe(&h, static_cast<uint32_t>(channels), 2);
  PutLe(&h, static_cast<uint32_t>(rate), 4);
  PutLe(&h, static_cast<uint32_t>(rate * channels * 2), 4);
  PutLe(&h, static_cast<uint32_t>(channels * 2), 2);
  PutLe(&h, 16, 2);
  h += "data";
  PutLe(&h, static_cast<uint32_t>(pcm.size()), 4);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = fwrite(h.data(), 1, h.size(), f) == h.size() &&
                  fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
  return fclose(f) == 0 && ok;
}

class Session {
 public:
  Session(mavel::live::AudioJitterBuffer* buffer,
          mavel::live::LiveAudioJitterBuffer* normal,
          std::vector<std::unique_ptr<mavel::audio::AudioPacket>>* packets,
          const int64_t* t)
      : buffer_(buffer), normal_(normal), packets_(packets), t_(t) {}

  void Put(int n) {
    for (int i = 0; i < n && next_ < packets_->size(); ++i) {
      const size_t before = normal_ ? normal_->GetPacketCount() : 0;
      buffer_->PutPacket(std::move((*packets_)[next_++]));
      if (normal_) {
        const size_t after = normal_->GetPacketCount();
        if (after < before + 1) {
          printf("t=%lld discard n=%zu\n", T(), before + 1 - after);
        }
      }
    }
  }

  void Pull(int ms, int rate, int channels) {
    mavel::audio::AudioPacket out;
    out.metadata.sample_rate = rate;
    out.metadata.channels = channels;
    out.metadata.frame_length_ms = ms;
    const int32_t bytes = buffer_->GetFrame(&out);
    bool silent = true;
    const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
    for (size_t i = 0; i < out.payload.size() / 2; ++i) {
      if (s[i] != 0) {
        silent = false;
        break;
      }
    }
    const mavel::live::AudioJitterBuffer::SyncInfo sync =
        buffer_->GetSyncInfo();
    printf("t=%lld pull bytes=%d silent=%d playing_ts=%u cache_ms=%u\n", T(),
           bytes, silent ? 1 : 0, sync.playing_timestamp_ms, sync.cache_ms);
    if (normal_) {
      const float rate_now = normal_->GetCurrentSpeedRate();
      if (rate_now != speed_) {
        speed_ = rate_now;
        printf("t=%lld speed rate=%.3f\n", T(), rate_now);
      }
    }
    if (pcm_rate_ == 0) {
      pcm_rate_ = rate;
      pcm_channels_ = channels;
    }
    if (rate == pcm_rate_ && channels == pcm_channels_ && bytes > 0) {
      pcm_.append(reinterpret_cast<const char*>(out.payload.cdata()),
                  out.payload.size());
    }
  }

  void Stats() {
    const mavel::live::AudioJitterBuffer::Stats s = buffer_->GetStats();
    printf(
        "t=%lld stats received=%d avg_cache=%d target=%d discard=%d "
        "speed_changes=%d blocks=%d block_ms=%d buckets=",
        T(), s.received_packet_count, s.avg_cache_ms, s.target_cache_ms,
        s.discard_count, s.speed_change_count, s.block_count,
        s.block_duration_ms);
    for (int i = 0; i < 9; ++i)
      printf("%s%d", i ? "," : "", s.block_interval_counts[i]);
    printf("\n");
  }

  void Reset() {
    buffer_->Reset();
    speed_ = 1.0f;
  }

  const std::string& pcm() const { return pcm_; }
  int pcm_rate() const { return pcm_rate_; }
  int pcm_channels() const { return pcm_channels_; }

 private:
  long long T() const { return static_cast<long long>(*t_); }

  mavel::live::AudioJitterBuffer* const buffer_;
  mavel::live::LiveAudioJitterBuffer* const normal_;
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>>* const packets_;
  const int64_t* const t_;
  size_t next_ = 0;
  float speed_ = 1.0f;
  std::string pcm_;
  int pcm_rate_ = 0;
  int pcm_channels_ = 0;
};

}  // namespace

int RunLiveAjb(const std::vector<std::string>& args) {
  mavel::live::StaticConfigService config;
  bool have_cache = false;
  bool quor = false;
  mavel::live::AudioJitterBuffer::CacheParams cache;
  std::string flv, pcm_out, script;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--quor") {
      quor = true;
    } else if (a == "--cache" && more) {
      int min = 0, max = 0, target = 0, force = 0;
      if (sscanf(args[++i].c_str(), "%d,%d,%d,%d", &min, &max, &target,
                 &force) != 4) {
        return UsageError("live-ajb");
      }
      have_cache = true;
      cache.min_cache_ms = min;
      cache.max_cache_ms = max;
      cache.target_cache_ms = target;
      cache.force_loading = force != 0;
    } else if (a == "--config" && more) {
      if (!config.SetFromText(args[++i])) {
        fprintf(stderr, "bad --config %s\n", args[i].c_str());
        return 2;
      }
    } else if (a == "--flv" && more) {
      flv = args[++i];
    } else if (a == "--pcm-out" && more) {
      pcm_out = args[++i];
    } else if (a == "--script" && more) {
      script = args[++i];
    } else {
      return UsageError("live-ajb");
    }
  }
  if (flv.empty())
    return UsageError("live-ajb");

  std::ifstream file(flv, std::ios::binary);
  if (!file) {
    fprintf(stderr, "cannot read %s\n", flv.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  Collector collector;
  {
    mavel::live::FLVDemuxer demuxer(&collector);
    demuxer.DeliverBuffer(
        std::make_unique<mavel::CopyOnWriteBuffer>(bytes.data(), bytes.size()));
  }
  if (collector.packets.empty()) {
    fprintf(stderr, "no audio packets in %s\n", flv.c_str());
    return 1;
  }

  ScriptClock clock;
  NoDevice device;
  mavel::live::LiveAudioEnvironment env;
  env.clock = &clock;
  env.config = &config;
  env.device = &device;
  int64_t t = 0;
  EventPrinter printer(&t);
  int64_t index = 0;
  for (auto& p : collector.packets)
    p->position = ++index;
  std::unique_ptr<mavel::live::AudioJitterBuffer> buffer;
  mavel::live::LiveAudioJitterBuffer* normal = nullptr;
  if (quor) {
    buffer = std::make_unique<mavel::live::QuorAudioJitterBuffer>(
        mavel::live::QuorAudioJitterBuffer::kModeChecked, &printer, env);
  } else {
    auto live =
        std::make_unique<mavel::live::LiveAudioJitterBuffer>(&printer, env);
    normal = live.get();
    buffer = std::move(live);
  }
  if (have_cache)
    buffer->SetCacheParams(cache);
  const int64_t base_ms = clock.NowMs();
  Session session(buffer.get(), normal, &collector.packets, &t);

  if (script.empty()) {
    const uint32_t first_ts = collector.packets.front()->timestamp;
    std::vector<int64_t> due;
    for (const auto& p : collector.packets)
      due.push_back(static_cast<int64_t>(p->timestamp - first_ts));
    const int64_t length = due.back() + 1000;
    size_t next = 0;
    for (t = 0; t <= length; t += 10) {
      clock.Set(base_ms + t);
      while (next < due.size() && due[next] <= t) {
        session.Put(1);
        ++next;
      }
      session.Pull(10, 48000, 2);
    }
  } else {
    std::ifstream in(script);
    if (!in) {
      fprintf(stderr, "cannot read %s\n", script.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      int64_t at = 0;
      std::string op;
      if (!(words >> at >> op)) {
        if (!line.empty() && line[0] != '#')
          fprintf(stderr, "bad line: %s\n", line.c_str());
        continue;
      }
      if (at > t)
        t = at;
      clock.Set(base_ms + t);
      if (op == "put") {
        int n = 1;
        words >> n;
        session.Put(n);
      } else if (op == "pull") {
        int ms = 10, rate = 48000, channels = 2;
        words >> ms;
        if (words >> rate)
          words >> channels;
        session.Pull(ms, rate, channels);
      } else if (op == "stats") {
        session.Stats();
      } else if (op == "reset") {
        session.Reset();
      } else {
        fprintf(stderr, "bad line: %s\n", line.c_str());
      }
    }
  }
  fflush(stdout);
  if (!pcm_out.empty() && !WriteWav(pcm_out, session.pcm(), session.pcm_rate(),
                                    session.pcm_channels())) {
    fprintf(stderr, "cannot write %s\n", pcm_out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
