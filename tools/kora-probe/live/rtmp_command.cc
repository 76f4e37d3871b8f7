// rtmp-url URL [NAME=VALUE]...: how the RTMP client splits a play URL,
// "ok=1 protocol=N host=H port=P app=A playpath=PP tcurl=T" or "ok=0".
//
// rtmp-pull URL [--domain-url URL] [--seconds S] [--metadata] [--sei TYPE]
// [--dump-video OUT.h264] [--dump-audio OUT.aac] [--quiet]: one
// RTMPConnection with the probe's own runner as its client. Lines:
// "state=S error=E" per state report (with the server's address on 2),
// unless --quiet one "video" or "audio" line per unit, "meta KEY=VALUE",
// and a last "end ..." line. Ends at S seconds or at state 4.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"
#include "sdk/live/common/demuxer/flv_audio_parser.h"
#include "sdk/live/common/net/rtmp/rtmp.h"
#include "sdk/live/common/net/rtmp/rtmp_connection.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::RTMP;

int AdtsRateIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate)
      return i;
  }
  return 15;
}

// The connection's client, on the probe's runner: one line per unit, the
// dumps, and the end for the main thread to wait on.
class PullClient : public mavel::live::RTMPConnection::Client {
 public:
  PullClient(bool quiet, FILE* video, FILE* audio)
      : quiet_(quiet), video_(video), audio_(audio) {}

  int video_count() const { return video_count_; }
  int audio_count() const { return audio_count_; }
  void set_connection(mavel::live::RTMPConnection* connection) {
    connection_ = connection;
  }

  // Waits for state 4 (or `deadline` unless `forever`); the error of the
  // last state 4, 0 without one.
  int WaitForEnd(std::chrono::steady_clock::time_point deadline, bool forever) {
    std::unique_lock<std::mutex> hold(lock_);
    auto done = [this] { return ended_; };
    if (forever)
      changed_.wait(hold, done);
    else
      changed_.wait_until(hold, deadline, done);
    return error_;
  }

  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame> f) override {
    if (f->frame_type == mavel::video::kVideoFrameTypeSEI) {
      if (!quiet_) {
        printf("sei type=%u ts=%lld bytes=%zu\n", f->sei_payload_type,
               static_cast<long long>(f->pts), f->data.size());
      }
      return;
    }
    ++video_count_;
    if (!quiet_) {
      printf("video ts=%lld type=%d bytes=%zu\n",
             static_cast<long long>(f->pts), f->frame_type, f->data.size());
    }
    if (video_ && !f->data.empty())
      fwrite(f->data.cdata(), 1, f->data.size(), video_);
  }

  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket> p) override {
    ++audio_count_;
    if (!quiet_) {
      printf("audio ts=%u kind=%d bytes=%zu\n", p->timestamp,
             static_cast<int>(p->payload_kind), p->payload.size());
    }
    if (!audio_ || p->payload_kind != mavel::audio::kAudioPayloadKindCoded ||
        p->metadata.codec_format !=
            mavel::live::FLVAudioParser::kSoundFormatAAC) {
      return;
    }
    // ADTS as AAC-LC; an HE-AAC stream signals its extension implicitly.
    const int object_type = 2;
    const int channels = p->metadata.channels;
    const size_t length = p->payload.size() + 7;
    const int rate = AdtsRateIndex(p->metadata.sample_rate);
    const uint8_t header[7] = {
        0xFF,
        0xF1,
        static_cast<uint8_t>(((object_type - 1) << 6) | (rate << 2) |
                             ((channels >> 2) & 1)),
        static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)),
        static_cast<uint8_t>((length >> 3) & 0xFF),
        static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
        0xFC};
    fwrite(header, 1, sizeof(header), audio_);
    fwrite(p->payload.cdata(), 1, p->payload.size(), audio_);
  }

  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> map) override {
    if (quiet_)
      return;
    for (const auto& [key, value] : *map)
      printf("meta %s=%s\n", key.c_str(), value.c_str());
  }

  void OnState(mavel::live::State state,
               mavel::live::RTMPChannel::ErrorCode error) override {
    if (state == mavel::live::kStateConnected && connection_) {
      printf("state=%d error=%d ip=%s\n", state, error,
             connection_->GetStats().server_ip.c_str());
    } else {
      printf("state=%d error=%d\n", state, error);
    }
    fflush(stdout);
    if (state == mavel::live::kStateDisconnected) {
      // Before the connection stops itself and clears its counters.
      if (connection_)
        final_stats_ = connection_->GetStats();
      std::lock_guard<std::mutex> hold(lock_);
      ended_ = true;
      error_ = error;
      changed_.notify_all();
    }
  }

 private:
  const bool quiet_;
  FILE* const video_;
  FILE* const audio_;
  mavel::live::RTMPConnection* connection_ = nullptr;
  int video_count_ = 0;
  int audio_count_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  int error_ = 0;

 public:
  // Read on the runner, or after the runner has stopped.
  std::optional<mavel::live::PlayerNetworkStats> final_stats_;
};

// Runs `f` on `runner` and waits for it.
template <typename F>
void RunOn(mav_base::Thread* runner, F f) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  runner->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](F* f, std::mutex* m, std::condition_variable* cv, bool* done) {
            (*f)();
            std::lock_guard<std::mutex> hold(*m);
            *done = true;
            cv->notify_all();
          },
          &f, &m, &cv, &done));
  std::unique_lock<std::mutex> hold(m);
  cv.wait(hold, [&] { return done; });
}

int64_t CpuMs() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000LL +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

}  // namespace

int RunRtmpUrl(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("rtmp-url");
  std::string url = args[0];
  for (size_t i = 1; i < args.size(); ++i)
    url += " " + args[i];
  RTMP* r = mavel::live::ZyC_RTMP_Alloc();
  mavel::live::ZyC_RTMP_Init(r, 0);
  if (!mavel::live::ZyC_RTMP_SetupURL(r, url.c_str(), nullptr)) {
    printf("ok=0\n");
  } else {
    printf("ok=1 protocol=%d host=%s port=%u app=%s playpath=%s tcurl=%s\n",
           r->Link.protocol, r->Link.hostname.c_str(), r->Link.port,
           r->Link.app.c_str(), r->Link.playpath.c_str(),
           r->Link.tcUrl.c_str());
  }
  mavel::live::ZyC_RTMP_Free(r);
  return 0;
}

int RunRtmpPull(const std::vector<std::string>& args) {
  std::string url, domain, video_path, audio_path;
  double seconds = 0;
  bool metadata = false, quiet = false;
  std::vector<int> sei;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--domain-url" && has_value) {
      domain = args[++i];
    } else if (a == "--seconds" && has_value) {
      seconds = atof(args[++i].c_str());
    } else if (a == "--metadata") {
      metadata = true;
    } else if (a == "--sei" && has_value) {
      sei.push_back(atoi(args[++i].c_str()));
    } else if (a == "--dump-video" && has_value) {
      video_path = args[++i];
    } else if (a == "--dump-audio" && has_value) {
      audio_path = args[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else if (url.empty() && a.rfind("--", 0) != 0) {
      url = a;
    } else {
      return UsageError("rtmp-pull");
    }
  }
  if (url.empty())
    return UsageError("rtmp-pull");
  FILE* video = video_path.empty() ? nullptr : fopen(video_path.c_str(), "wb");
  FILE* audio = audio_path.empty() ? nullptr : fopen(audio_path.c_str(), "wb");
  if ((!video_path.empty() && !video) || (!audio_path.empty() && !audio)) {
    fprintf(stderr, "cannot write the dump\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const int64_t cpu_start = CpuMs();
  mav_base::Thread runner("ProbeRunner");
  runner.Start();
  PullClient client(quiet, video, audio);
  scoped_refptr<mavel::live::RTMPConnection> connection;
  RunOn(&runner, [&] {
    connection =
        mavel::live::RTMPConnection::Create(url, &client, runner.task_runner());
    if (!connection)
      return;
    client.set_connection(connection.get());
    connection->EnableMetaData(metadata);
    for (int type : sei)
      connection->EnableSEIMessage(true, type);
    mavel::live::RTMPChannel::Config config;
    config.url = url;
    config.domain_url = domain.empty() ? url : domain;
    connection->Start(config);
  });
  int error = 0;
  if (connection) {
    error = client.WaitForEnd(
        start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)),
        seconds <= 0);
  } else {
    error = -1;
    printf("state=4 error=-1\n");
  }
  mavel::live::PlayerNetworkStats stats;
  RunOn(&runner, [&] {
    if (connection) {
      stats =
          client.final_stats_ ? *client.final_stats_ : connection->GetStats();
      connection->Stop();
    }
    connection = nullptr;
  });
  runner.Stop();
  const long long wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start)
          .count();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  printf(
      "end error=%d bytes=%u video=%d audio=%d gop=%u cpu_ms=%lld "
      "wall_ms=%lld maxrss_kb=%ld\n",
      error, stats.bytes, client.video_count(), client.audio_count(),
      stats.gop_s, static_cast<long long>(CpuMs() - cpu_start), wall_ms,
      ru.ru_maxrss);
  if (video)
    fclose(video);
  if (audio)
    fclose(audio);
  return 0;
}

}  // namespace kora_probe
