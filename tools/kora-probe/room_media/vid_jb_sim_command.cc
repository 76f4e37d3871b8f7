// vid-jb-sim [--min-cache MS] [--max-cache MS] [--block-ms MS]
// [--stream-type T] [--auto-render] < SCRIPT: a frame reference finder, a
// video jitter buffer and its decider on virtual time, joined the way the
// remote video channel joins them, with a scripted sink and audio clock.
// Script lines "T CMD" (T in ms, not decreasing; tasks due by T run
// first): "frame gop=G index=I ref=R type=Y pts=P [profile=N]", "sei pts=P",
// "audio lead=MS delay=MS [mixed=1]", "audio off", "sink STATE",
// "render PTS", "avsync MS", "stats", "reset", "end". One output line per
// event (see the usage text of the table).
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/video/frame_reference_finder.h"
#include "vexa/video/video_jitter_buffer.h"

namespace kora_probe {

namespace {

bool ParseInt(const std::string& text, long long* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const long long value = strtoll(text.c_str(), &end, 10);
  if (*end != '\0')
    return false;
  *out = value;
  return true;
}

// key=value tokens after the command word.
bool ParseFields(const std::vector<std::string>& words,
                 size_t from,
                 std::map<std::string, long long>* fields) {
  for (size_t i = from; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    long long value = 0;
    if (eq == std::string::npos ||
        !ParseInt(words[i].substr(eq + 1), &value)) {
      return false;
    }
    (*fields)[words[i].substr(0, eq)] = value;
  }
  return true;
}

class Sim : public vexa::FrameReferenceFinder::Client,
            public vexa::KeyFrameRequestSender,
            public vexa::VideoJitterBuffer::Client,
            public vexa::AudioSyncTimeSourceInterface,
            public vexa::VideoSyncTimeSourceInterface {
 public:
  Sim(const mav_base::MockTimeTaskRunner* runner,
      uint32_t stream_type,
      bool auto_render)
      : runner_(runner),
        origin_(runner->NowTicks()),
        auto_render_(auto_render),
        finder_(this,
                this,
                vexa::internal::InnerChannelId(1, stream_type, "sim"),
                nullptr,
                runner->clock()),
        buffer_(this,
                this,
                this,
                vexa::internal::InnerChannelId(1, stream_type, "sim"),
                nullptr,
                runner->clock()) {}
  ~Sim() override { buffer_.SetClient(nullptr); }

  vexa::FrameReferenceFinder& finder() { return finder_; }
  vexa::VideoJitterBuffer& buffer() { return buffer_; }

  long long Now() const {
    return (runner_->NowTicks() - origin_).InMilliseconds();
  }

  void SetAudio(bool on, long long lead, long long delay, bool mixed) {
    audio_on_ = on;
    lead_ = lead;
    delay_ = delay;
    mixed_ = mixed;
  }
  void SetSink(int state) { writable_ = state; }
  void SetRender(uint32_t pts) { rendering_pts_ = pts; }

  void PrintStats() {
    const vexa::VideoJitterBuffer::Stats s = buffer_.GetStats();
    printf(
        "t=%lld stats cache_ms=%lld frames=%d span_ms=%lld voutput_pts=%u "
        "av_net_gap=%lld av_render_gap=%lld\n",
        Now(), static_cast<long long>(s.cache_duration_ms), s.cache_frames,
        static_cast<long long>(s.cache_span_ms), s.voutput_pts,
        static_cast<long long>(s.av_network_gap_ms),
        static_cast<long long>(s.av_render_gap_ms));
  }

  // FrameReferenceFinder::Client:
  void OnCompleteFrame(
      std::unique_ptr<mavel::video::VideoFrame> frame) override {
    buffer_.PushFrame(std::move(frame));
  }
  void SendRpsAck(int gop_index,
                  int frame_index,
                  unsigned,
                  unsigned short bitmap) override {
    printf("t=%lld rps gop=%d index=%d bitmap=0x%04X\n", Now(), gop_index,
           frame_index, bitmap);
  }
  void ResetChannel() override { printf("t=%lld reset_channel\n", Now()); }
  void OnToManyUnexpectedFrame() override {
    printf("t=%lld too_many_unexpected\n", Now());
  }
  // KeyFrameRequestSender:
  void RequestKeyFrame(vexa::KeyFrameRequestReason reason) override {
    printf("t=%lld keyframe reason=%d\n", Now(), static_cast<int>(reason));
  }
  // VideoJitterBuffer::Client:
  void OutputFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override {
    if (frame->frame_type == mavel::video::kVideoFrameTypeSEI) {
      printf("t=%lld out type=17 pts=%u\n", Now(),
             static_cast<uint32_t>(frame->pts));
      return;
    }
    printf("t=%lld out type=%d gop=%llu index=%llu id=%llu pts=%u speed=%.2f\n",
           Now(), frame->frame_type,
           static_cast<unsigned long long>(frame->gop_index),
           static_cast<unsigned long long>(frame->frame_index),
           static_cast<unsigned long long>(frame->unwrapped_frame_id),
           static_cast<uint32_t>(frame->pts), buffer_.speed_rate());
    if (auto_render_)
      rendering_pts_ = static_cast<uint32_t>(frame->pts);
    const int dropped =
        finder_.ClearTo(static_cast<long long>(frame->unwrapped_frame_id),
                        static_cast<long long>(frame->unwrapped_pts));
    if (dropped != 0)
      printf("t=%lld dropped=%d\n", Now(), dropped);
    buffer_.UpdateReferenceFinderDropFrames(dropped);
  }
  void OnOutputStatus(const vexa::StreamOutputStatus& status) override {
    printf("t=%lld status=%u\n", Now(), status.status);
  }
  // AudioSyncTimeSourceInterface:
  uint32_t GetPlayingTimestamp() override {
    return audio_on_ ? rendering_pts_ + static_cast<uint32_t>(lead_) : 0;
  }
  uint32_t GetReceivedTimestamp() override {
    return audio_on_ ? GetPlayingTimestamp() + static_cast<uint32_t>(delay_)
                     : 0;
  }
  uint32_t GetEstimatedDelay() override {
    return audio_on_ ? static_cast<uint32_t>(delay_) : 0;
  }
  void AdjustJitterBufferCache(int ms) override {
    printf("t=%lld audio_adjust ms=%d\n", Now(), ms);
  }
  bool IsAudioMixedByServer() override { return audio_on_ && mixed_; }
  // VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override { return rendering_pts_; }
  int GetWritableState() override { return writable_; }

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  const mav_base::TimeTicks origin_;
  const bool auto_render_;
  bool audio_on_ = false;
  long long lead_ = 0;
  long long delay_ = 0;
  bool mixed_ = false;
  int writable_ = 0;
  uint32_t rendering_pts_ = 0;
  vexa::FrameReferenceFinder finder_;
  vexa::VideoJitterBuffer buffer_;
};

}  // namespace

int RunVidJbSim(const std::vector<std::string>& args) {
  vexa::CacheParams params;
  params.min_cache = 300;
  params.max_cache = 1500;
  long long block_ms = -1;
  long long stream_type = vexa::kStreamTypeBigVideo;
  bool auto_render = false;
  for (size_t i = 0; i < args.size(); ++i) {
    long long value = 0;
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--auto-render") {
      auto_render = true;
    } else if (has_value && ParseInt(args[i + 1], &value) && value >= 0 &&
               value <= 1000000) {
      if (args[i] == "--min-cache")
        params.min_cache = static_cast<int32_t>(value);
      else if (args[i] == "--max-cache")
        params.max_cache = static_cast<int32_t>(value);
      else if (args[i] == "--block-ms")
        block_ms = value;
      else if (args[i] == "--stream-type")
        stream_type = value;
      else
        return UsageError("vid-jb-sim");
      ++i;
    } else {
      return UsageError("vid-jb-sim");
    }
  }

  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::SequencedTaskRunnerHandle handle(runner);
  const mav_base::TimeTicks origin = runner->NowTicks();
  int status = 0;
  {
    Sim sim(runner.get(), static_cast<uint32_t>(stream_type), auto_render);
    sim.buffer().SetCacheParams(params);
    if (block_ms >= 0)
      sim.buffer().SetBlockJudgmentTime(static_cast<unsigned>(block_ms));
    sim.buffer().SetClient(&sim);

    std::istringstream script(ReadStdin());
    std::string line;
    long long last_t = 0;
    int line_no = 0;
    while (std::getline(script, line)) {
      ++line_no;
      std::istringstream words_in(line);
      std::vector<std::string> words;
      for (std::string w; words_in >> w;)
        words.push_back(w);
      if (words.empty() || words[0][0] == '#')
        continue;
      long long t = 0;
      if (words.size() < 2 || !ParseInt(words[0], &t) || t < last_t) {
        fprintf(stderr, "line %d: expected \"T CMD\" with T not decreasing\n",
                line_no);
        status = 2;
        break;
      }
      last_t = t;
      runner->FastForwardTo(origin + mav_base::TimeDelta::FromMilliseconds(t));
      const std::string& cmd = words[1];
      std::map<std::string, long long> fields;
      bool ok = true;
      if (cmd == "frame" || cmd == "sei" ||
          (cmd == "audio" && !(words.size() == 3 && words[2] == "off"))) {
        ok = ParseFields(words, 2, &fields);
      }
      auto field = [&fields, &ok](const char* name, long long fallback,
                                  bool required) {
        auto it = fields.find(name);
        if (it == fields.end()) {
          if (required)
            ok = false;
          return fallback;
        }
        return it->second;
      };
      if (cmd == "frame") {
        auto frame = std::make_unique<mavel::video::VideoFrame>();
        const long long gop = field("gop", 0, true);
        const long long index = field("index", 0, true);
        const long long ref = field("ref", 0, true);
        const long long type = field("type", 0, true);
        const long long pts = field("pts", 0, true);
        const long long profile = field("profile", 1, false);
        if (ok && (gop < 0 || gop > 255 || index < 0 || index > 255 ||
                   ref < 0 || ref > 255)) {
          ok = false;
        }
        if (ok) {
          frame->gop_index = static_cast<uint64_t>(gop);
          frame->frame_index = static_cast<uint64_t>(index);
          frame->reference_frame_index = static_cast<uint64_t>(ref);
          frame->frame_type = static_cast<int32_t>(type);
          frame->pts = static_cast<uint32_t>(pts);
          frame->profile = static_cast<int32_t>(profile);
          sim.finder().ManageFrame(std::move(frame));
        }
      } else if (cmd == "sei") {
        const long long pts = field("pts", 0, true);
        if (ok) {
          auto frame = std::make_unique<mavel::video::VideoFrame>();
          frame->frame_type = mavel::video::kVideoFrameTypeSEI;
          frame->pts = static_cast<uint32_t>(pts);
          sim.buffer().PushFrame(std::move(frame));
        }
      } else if (cmd == "audio") {
        if (words.size() == 3 && words[2] == "off") {
          sim.SetAudio(false, 0, 0, false);
        } else {
          const long long lead = field("lead", 0, true);
          const long long delay = field("delay", 0, true);
          const long long mixed = field("mixed", 0, false);
          if (ok)
            sim.SetAudio(true, lead, delay, mixed != 0);
        }
      } else if (cmd == "sink" && words.size() == 3) {
        long long state = 0;
        ok = ParseInt(words[2], &state);
        if (ok)
          sim.SetSink(static_cast<int>(state));
      } else if (cmd == "render" && words.size() == 3) {
        long long pts = 0;
        ok = ParseInt(words[2], &pts);
        if (ok)
          sim.SetRender(static_cast<uint32_t>(pts));
      } else if (cmd == "avsync" && words.size() == 3) {
        long long ms = 0;
        ok = ParseInt(words[2], &ms) && ms >= 0;
        if (ok)
          sim.buffer().SetAVSyncMaxMs(static_cast<unsigned>(ms));
      } else if (cmd == "stats" && words.size() == 2) {
        sim.PrintStats();
      } else if (cmd == "reset" && words.size() == 2) {
        sim.finder().Reset();
        sim.buffer().Reset();
      } else if (cmd == "end" && words.size() == 2) {
        break;
      } else {
        ok = false;
      }
      if (!ok) {
        fprintf(stderr, "line %d: bad command: %s\n", line_no, line.c_str());
        status = 2;
        break;
      }
    }
    fflush(stdout);
  }
  runner->ClearPendingTasks();
  return status;
}

}  // namespace kora_probe
