// rtmp-url URL [NAME=VALUE]...: how the RTMP client splits a play URL,
// "ok=1 protocol=N host=H port=P app=A playpath=PP tcurl=T" or "ok=0".
//
// rtmp-pull URL [--domain-url URL] [--seconds S] [--metadata] [--sei TYPE]
// [--dump-video OUT.h264] [--dump-audio OUT.aac] [--quiet]: pulls one
// stream with the RTMP client on this thread and hands every media
// message, as an FLV tag, to the FLV demuxer. Lines: "state=S error=E" per
// state (with the connection timings on 2), unless --quiet one "video" or
// "audio" line per unit, "meta KEY=VALUE", and a last "end ..." line.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_demuxer.h"
#include "sdk/live/common/net/rtmp/rtmp.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::RTMP;
using mavel::live::RTMPPacket;

int AdtsRateIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate)
      return i;
  }
  return 15;
}

class PullPrinter : public mavel::live::FLVDemuxer::Client {
 public:
  PullPrinter(bool quiet, FILE* video, FILE* audio)
      : quiet_(quiet), video_(video), audio_(audio) {}

  void set_demuxer(const mavel::live::FLVDemuxer* demuxer) {
    demuxer_ = demuxer;
  }
  int video_count() const { return video_count_; }
  int audio_count() const { return audio_count_; }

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
    const auto& config = demuxer_->audio_parser().config();
    const int object_type = config.object_type >= 1 && config.object_type <= 4
                                ? config.object_type
                                : 2;
    const size_t length = p->payload.size() + 7;
    const int rate = AdtsRateIndex(config.sample_rate);
    const uint8_t header[7] = {
        0xFF,
        0xF1,
        static_cast<uint8_t>(((object_type - 1) << 6) | (rate << 2) |
                             ((config.channels >> 2) & 1)),
        static_cast<uint8_t>(((config.channels & 3) << 6) |
                             ((length >> 11) & 3)),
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

 private:
  const bool quiet_;
  FILE* const video_;
  FILE* const audio_;
  const mavel::live::FLVDemuxer* demuxer_ = nullptr;
  int video_count_ = 0;
  int audio_count_ = 0;
};

// One RTMP media message as an FLV tag (an aggregate is tags already).
std::vector<uint8_t> AsFlvTags(const RTMPPacket& p) {
  std::vector<uint8_t> out;
  const uint8_t* body = reinterpret_cast<const uint8_t*>(p.m_body);
  if (p.m_packetType == mavel::live::kZyCRTMPPacketTypeFlashVideo) {
    out.assign(body, body + p.m_nBodySize);
    return out;
  }
  const uint32_t size = p.m_nBodySize;
  const uint32_t ts = p.m_nTimeStamp;
  const uint8_t header[11] = {p.m_packetType,
                              static_cast<uint8_t>(size >> 16),
                              static_cast<uint8_t>(size >> 8),
                              static_cast<uint8_t>(size),
                              static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8),
                              static_cast<uint8_t>(ts),
                              static_cast<uint8_t>(ts >> 24),
                              0,
                              0,
                              0};
  out.insert(out.end(), header, header + 11);
  out.insert(out.end(), body, body + size);
  const uint32_t total = size + 11;
  const uint8_t trailer[4] = {
      static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
  out.insert(out.end(), trailer, trailer + 4);
  return out;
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
  PullPrinter printer(quiet, video, audio);
  mavel::live::FLVDemuxer demuxer(&printer);
  printer.set_demuxer(&demuxer);
  demuxer.EnableMetaData(metadata);
  for (int type : sei)
    demuxer.EnableSEIMessage(true, type);
  static const uint8_t kFlvHeader[13] = {'F', 'L', 'V', 1, 5, 0, 0,
                                         0,   9,   0,   0, 0, 0};
  demuxer.DeliverBuffer(
      std::make_unique<mavel::CopyOnWriteBuffer>(kFlvHeader, 13));

  const auto start = std::chrono::steady_clock::now();
  const int64_t cpu_start = CpuMs();
  RTMP* r = mavel::live::ZyC_RTMP_Alloc();
  mavel::live::ZyC_RTMP_Init(r, 0);
  r->Link.timeout = 10;
  printf("state=1 error=-1\n");
  fflush(stdout);
  int error = 0;
  if (!mavel::live::ZyC_RTMP_SetupURL(
          r, url.c_str(), domain.empty() ? nullptr : domain.c_str())) {
    error = -1;
  } else {
    r->Link.lFlags |= mavel::live::kZyCRTMPLfLive;
    mavel::live::ZyC_RTMP_SetBufferMS(r, 3600000);
    if (!mavel::live::ZyC_RTMP_Connect(r, nullptr) ||
        !mavel::live::ZyC_RTMP_ConnectStream(r, 0)) {
      error = mavel::live::RTMP_GetLastError(r).code;
      if (error == 0)
        error = -1;
    }
  }
  uint64_t bytes = 0;
  if (error == 0) {
    printf(
        "state=2 error=0 ip=%s dns_ms=%lld connect_ms=%lld "
        "handshake_ms=%lld\n",
        r->m_serverIp, static_cast<long long>(r->m_dnsCostMs),
        static_cast<long long>(r->m_connectCostMs),
        static_cast<long long>(r->m_handshakeCostMs));
    fflush(stdout);
    RTMPPacket packet;
    for (;;) {
      if (seconds > 0 && std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                                 .count() >= seconds) {
        break;
      }
      // Read here rather than through the media loop so that data
      // messages (the metadata) reach the demuxer too.
      if (!mavel::live::ZyC_RTMP_IsConnected(r) ||
          !mavel::live::ZyC_RTMP_ReadPacket(r, &packet)) {
        error = mavel::live::RTMP_GetLastError(r).code;
        printf("state=4 error=%d\n", error);
        break;
      }
      if (!mavel::live::ZyC_RTMPPacket_IsReady(&packet))
        continue;
      bytes += packet.m_nBodySize;
      const int handled = mavel::live::ZyC_RTMP_ClientPacket(r, &packet);
      if (handled == 1 ||
          packet.m_packetType == mavel::live::kZyCRTMPPacketTypeInfo) {
        std::vector<uint8_t> tags = AsFlvTags(packet);
        demuxer.DeliverBuffer(std::make_unique<mavel::CopyOnWriteBuffer>(
            tags.data(), tags.size()));
      }
      mavel::live::ZyC_RTMPPacket_Free(&packet);
    }
  } else {
    printf("state=4 error=%d\n", error);
  }
  mavel::live::ZyC_RTMP_Close(r);
  mavel::live::ZyC_RTMP_Free(r);
  const long long wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start)
          .count();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  printf(
      "end error=%d bytes=%llu video=%d audio=%d gop=%u cpu_ms=%lld "
      "wall_ms=%lld maxrss_kb=%ld\n",
      error, static_cast<unsigned long long>(bytes), printer.video_count(),
      printer.audio_count(), demuxer.gop(),
      static_cast<long long>(CpuMs() - cpu_start), wall_ms, ru.ru_maxrss);
  if (video)
    fclose(video);
  if (audio)
    fclose(audio);
  return 0;
}

}  // namespace kora_probe
