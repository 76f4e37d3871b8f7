// Helpers of the music tests: fixtures made by ffmpeg in a temp folder,
// ffmpeg's own decode as the reference, an aligned signal-to-noise ratio,
// a decode collector, and nginx serving a folder with byte ranges on a
// loopback port it picks, stopped by its pid.
#ifndef AUDIO_BGM_TEST_MUSIC_TEST_UTIL_H_
#define AUDIO_BGM_TEST_MUSIC_TEST_UTIL_H_

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/bgm/audio_file_reader_interface.h"
#include "testing/peer_process.h"

namespace mavel {
namespace audio {
namespace music_test {

inline bool HaveFfmpeg() {
  return mav_testing::ProgramExists("ffmpeg");
}

// A stereo test signal (two tones, a different one per channel) of
// `seconds` at `rate`, encoded by ffmpeg with `codec_args` into `path`.
inline bool MakeFixture(const std::string& path,
                        int rate,
                        double seconds,
                        const std::string& codec_args) {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
      << "\"aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|"
      << "0.3*sin(2*PI*660*t+1):s=" << rate << ":d=" << seconds << "\" "
      << codec_args << " '" << path << "'";
  return mav_testing::RunQuiet(cmd.str());
}

inline std::vector<int16_t> ReadPcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// ffmpeg's decode of `path` to 48 kHz stereo s16.
inline std::vector<int16_t> FfmpegReference(const std::string& path,
                                            const std::string& out) {
  mav_testing::RunQuiet("ffmpeg -nostdin -loglevel error -y -i '" + path +
                        "' -f s16le -ar 48000 -ac 2 '" + out + "'");
  return ReadPcm(out);
}

// The SNR in dB of `ours` against `ref` (interleaved stereo) at the
// sample-frame lag within +-`max_lag` that fits best, over the overlap.
inline double AlignedSnrDb(const std::vector<int16_t>& ref,
                           const std::vector<int16_t>& ours,
                           int max_lag = 400) {
  const long ref_frames = static_cast<long>(ref.size() / 2);
  const long our_frames = static_cast<long>(ours.size() / 2);
  auto error_at = [&](long lag, long begin, long end, double* signal) {
    double err = 0, sig = 0;
    for (long i = begin; i < end; ++i) {
      const long j = i + lag;
      if (j < 0 || j >= our_frames)
        continue;
      for (int c = 0; c < 2; ++c) {
        const double r = ref[2 * i + c];
        const double d = r - ours[2 * j + c];
        sig += r * r;
        err += d * d;
      }
    }
    if (signal)
      *signal = sig;
    return err;
  };
  // The lag from a 100 ms window in the middle, then the SNR over all.
  const long mid = std::min(ref_frames, our_frames) / 2;
  const long w0 = std::max(0L, mid - 2400),
             w1 = std::min(ref_frames, mid + 2400);
  long best_lag = 0;
  double best = -1;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    const double e = error_at(lag, w0, w1, nullptr);
    if (best < 0 || e < best) {
      best = e;
      best_lag = lag;
    }
  }
  // Leave the edges out, where resamplers ramp in and out.
  const long edge = 2400;
  double signal = 0;
  const double err = error_at(best_lag, edge,
                              std::min(ref_frames, our_frames) - edge, &signal);
  if (err <= 0)
    return 200.0;
  return 10.0 * log10(signal / err);
}

// Collects what a reader's Decode delivers.
class Collector : public AudioDecodeCallback {
 public:
  void OnDecodeData(const AudioFrame* frame) override {
    ++frames;
    last_rate = frame->GetSampleRate();
    last_channels = frame->GetChannels();
    const int16_t* p = reinterpret_cast<const int16_t*>(frame->GetData());
    pcm.insert(pcm.end(), p, p + frame->GetSize() / 2);
    bytes += frame->GetSize();
  }
  void OnDecodeError(int code, const std::string& message) override {
    error = true;
    error_code = code;
    error_message = message;
  }
  void OnDecodeEndOfFile() override { eof = true; }
  bool done() const { return error || eof; }

  // Decodes until the end or an error (at most `max_steps` steps).
  void DecodeAll(AudioFileReaderInterface* reader, int max_steps = 100000) {
    for (int i = 0; i < max_steps && !done(); ++i)
      reader->Decode();
  }

  std::vector<int16_t> pcm;
  size_t frames = 0;
  size_t bytes = 0;
  int last_rate = 0;
  int last_channels = 0;
  bool eof = false;
  bool error = false;
  int error_code = 0;
  std::string error_message;
};

// nginx serving `root` on 127.0.0.1:port(), with an access log of each
// request's URI, Range header and status.
class NginxPeer {
 public:
  NginxPeer(const std::string& root, const std::string& work) : work_(work) {
    if (!mav_testing::ProgramExists("nginx"))
      return;
    port_ = mav_testing::PickFreePort();
    std::ofstream conf(work + "/nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << work << "/nginx.pid;\nerror_log " << work
         << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
         << "  default_type application/octet-stream;\n"
         << "  types { audio/mpeg mp3; }\n"
         << "  log_format ranges '$uri|$http_range|$status';\n"
         << "  access_log " << work << "/access.log ranges;\n"
         << "  client_body_temp_path " << work << "/body;\n"
         << "  proxy_temp_path " << work << "/proxy;\n"
         << "  fastcgi_temp_path " << work << "/fastcgi;\n"
         << "  uwsgi_temp_path " << work << "/uwsgi;\n"
         << "  scgi_temp_path " << work << "/scgi;\n"
         << "  server { listen 127.0.0.1:" << port_ << "; root " << root
         << "; }\n}\n";
    conf.close();
    if (!peer_.Start({"nginx", "-p", work, "-c", work + "/nginx.conf"},
                     work + "/nginx.out") ||
        !mav_testing::WaitForTcpPort("127.0.0.1", port_, 5000)) {
      peer_.Stop();
      port_ = 0;
    }
  }
  ~NginxPeer() { peer_.Stop(); }

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  // One "uri|range|status" line per request so far. nginx logs a request
  // after its answer went out, so a caller that knows how many requests it
  // made waits (up to 2 s) for at least `at_least` lines.
  std::vector<std::string> Requests(size_t at_least = 0) const {
    std::vector<std::string> lines;
    for (int tries = 0; tries < 200; ++tries) {
      lines.clear();
      std::ifstream in(work_ + "/access.log");
      for (std::string line; std::getline(in, line);)
        lines.push_back(line);
      if (lines.size() >= at_least)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

 private:
  const std::string work_;
  mav_testing::PeerProcess peer_;
  int port_ = 0;
};

}  // namespace music_test
}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_TEST_MUSIC_TEST_UTIL_H_
