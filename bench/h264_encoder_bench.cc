// The H.264 encoder library beside x264 (libx264, in the same process)
// on the same clips in the same run, timed alike: the encode loop alone,
// pictures from memory, streams kept in memory, no reconstruction written
// and no process start in either; each Y-PSNR is that of ffmpeg's decode
// of the stream against the source.
// The intra case: CAVLC at 1280x720, QP 30, low complexity, one thread,
// 30 testsrc2 pictures made by ffmpeg, the loop filter on as x264's
// preset has it. x264 runs with --preset veryfast --tune zerolatency
// --keyint 1 --profile baseline --qp 30 --threads 1, once without its
// assembly (--no-asm) and once with it. x264's --qp is its P-picture QP:
// its intra pictures take QP 27 (the default 1.4 I/P ratio), so Y-PSNR
// is also compared with ours at 27.
// The P case: 300 testsrc2 pictures at 1,200 kbit/s, timestamp rate
// control, one thread, low and medium complexity with deblocking, beside
// x264 --preset veryfast --tune zerolatency --profile baseline --bitrate
// 1200 --threads 1 --fps 30 with and without its assembly.
// Quality at equal rate: BM_BdRateToX264 codes the P clip at 600, 900,
// 1,200 and 1,800 kbit/s with ours and x264 (assembly on; its output is
// the same without) and gives the Bjøntegaard deltas: CAVLC baseline low
// complexity, CAVLC medium complexity, and CABAC High against x264's High;
// beside the Y-PSNR deltas, the BD-rate of the 6:1:1 YUV PSNR, which
// shows bits moved between luma and chroma.
// The P, threaded, CABAC and BD-rate cases run on two clips (the last
// argument): 0 the testsrc2 one, 1 one closer to camera content, 150
// testsrc2 pictures under a slow zoom (every block moves by a fraction of
// a sample, as under a zooming lens) with light grain that changes every
// picture (noise=alls=1:allf=t), made by ffmpeg alike.
// Targets: speed >= 1.2x x264 with assembly (CAVLC) and >= 1.0x (CABAC
// High); BD-rate <= +15 % (CAVLC) and <= +10 % (CABAC); medium complexity
// within 1.0 dB (BD-PSNR).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <x264.h>

#include "bench/common/bd_rate.h"
#include "codec/h264_encoder/svc_encoder.h"

namespace {

using namespace Qv264Enc;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 30;
constexpr int kQp = 30;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

struct Result {
  double fps = 0;
  double bytes = 0;
  double psnr = 0;
  bool valid = false;
  int frames = 0;  // of the clip coded
};
Result g_ours, g_ours_at_x264_qp, g_x264_noasm, g_x264_asm;
constexpr int kX264IntraQp = 27;
// The clips of the P cases, by the benchmarks' last argument.
enum Content { kTestsrc2 = 0, kZoom = 1, kContents = 2 };
constexpr int kPFramesOf[kContents] = {300, 150};
constexpr const char* kSourceOf[kContents] = {
    "testsrc2=size=1280x720:rate=30",
    "testsrc2=size=1280x720:rate=30,"
    "zoompan=z='min(zoom+0.004,1.6)':d=1:s=1280x720:fps=30,"
    "noise=alls=1:allf=t"};
constexpr int kPBitrate = 1200000;

// The calling thread's CPU seconds.
double ThreadCpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool HasProgram(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null";
  return system(cmd.c_str()) == 0;
}

const std::string& Dir() {
  // Never destroyed: the exit handler runs after the destructors of
  // statics made before it was registered, and still reads the path.
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/h264_encoder_bench_XXXXXX";
    if (!mkdtemp(tmpl))
      return new std::string("/tmp");
    // The clips and outputs take about a gigabyte: gone with the run.
    std::atexit([] { std::filesystem::remove_all(Dir()); });
    return new std::string(tmpl);
  }();
  return *dir;
}

// `frames` pictures of the lavfi `source` at 1280x720 in `name`; empty
// without ffmpeg.
std::vector<uint8_t> MakeClip(int frames,
                              const char* name,
                              const char* source = kSourceOf[kTestsrc2]) {
  std::vector<uint8_t> data;
  if (!HasProgram("ffmpeg"))
    return data;
  const std::string path = Dir() + "/" + name;
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i \"") +
                          source + "\" -frames:v " + std::to_string(frames) +
                          " -pix_fmt yuv420p -f rawvideo " + path;
  if (system(cmd.c_str()) != 0)
    return data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return data;
  data.resize(kPictureBytes * frames);
  data.resize(fread(data.data(), 1, data.size(), f));
  fclose(f);
  return data;
}

// The intra clip, made once.
const std::vector<uint8_t>& Clip() {
  static const std::vector<uint8_t> clip = MakeClip(kFrames, "clip.yuv");
  return clip;
}

// The P clip of `content`, made once.
const std::vector<uint8_t>& PClip(int content = kTestsrc2) {
  if (content == kZoom) {
    static const std::vector<uint8_t> zoom =
        MakeClip(kPFramesOf[kZoom], "clip_zoom.yuv", kSourceOf[kZoom]);
    return zoom;
  }
  static const std::vector<uint8_t> clip =
      MakeClip(kPFramesOf[kTestsrc2], "clip_p.yuv", kSourceOf[kTestsrc2]);
  return clip;
}

// PSNR of the `size` samples at `offset` of every picture, averaged over
// the pictures.
double PlanePsnr(const std::vector<uint8_t>& a,
                 const std::vector<uint8_t>& b,
                 size_t offset,
                 size_t size) {
  double total = 0;
  const size_t n = std::min(a.size(), b.size()) / kPictureBytes;
  for (size_t k = 0; k < n; ++k) {
    double sse = 0;
    for (size_t i = offset; i < offset + size; ++i) {
      const int d = a[k * kPictureBytes + i] - b[k * kPictureBytes + i];
      sse += d * d;
    }
    const double mse = sse / static_cast<double>(size);
    total += mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
  }
  return n ? total / n : 0;
}

double YPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return PlanePsnr(a, b, 0, static_cast<size_t>(kWidth) * kHeight);
}

// Luma and both chroma planes weighted 6:1:1, so that bits moved between
// luma and chroma show in the quality.
double YuvPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;
  const size_t chroma = luma / 4;
  return (6 * YPsnr(a, b) + PlanePsnr(a, b, luma, chroma) +
          PlanePsnr(a, b, luma + chroma, chroma)) /
         8;
}

// What one of our runs sets beyond what every run shares; slices 0 and
// lookahead -1 keep the encoder's defaults.
struct OursCase {
  // > 0: every picture intra at this QP, no rate control, 33 ms apart; 0: the timestamp rate control at kPBitrate, 30 a second.
  int fixed_qp = 0;
  EComplexityMode complexity = LOW_COMPLEXITY;
  int threads = 1;
  int slices = 0;           // > 0: that many fixed slices
  bool cabac = false;       // with the 8x8 transform and High profile
  int lookahead = -1;       // >= 0: set, with the macroblock tree when > 0
  int bitrate = kPBitrate;  // of the rate-controlled runs
  // > 0: the rate control's QP range is 12 to this (the encoder's default
  // range, 12 to 42, keeps 720p above about 1,000 kbit/s).
  int max_qp = 0;
};

// Encodes `clip` once as `c` says; returns the bytes, the seconds of the
// encode loop in `*seconds`, the stream in `*stream` and the pictures the
// encoder failed (neither coded nor held by the lookahead) in `*failed`;
// the CPU seconds of the calling (frame) thread in the loop in
// `*frame_cpu` when given.
double EncodeOurs(const std::vector<uint8_t>& clip,
                  const OursCase& c,
                  double* seconds,
                  std::vector<uint8_t>* stream,
                  int* failed,
                  double* frame_cpu = nullptr) {
  *failed = 0;
  stream->clear();
  stream->reserve(clip.size() / 8);
  CQv264SVCEncoder* encoder = nullptr;
  Qv264CreateSVCEncoder(&encoder);
  int level = 0;
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  TagEncParamExt param;
  encoder->GetDefaultParams(&param);
  param.iPicWidth = kWidth;
  param.iPicHeight = kHeight;
  param.fMaxFrameRate = 30;
  if (c.fixed_qp > 0) {
    param.iRCMode = RC_MODE_OFF;
    param.sSpatialLayers[0].iDLayerQp = c.fixed_qp;
    param.uiIntraPeriod = 1;
  } else {
    param.iRCMode = RC_MODE_TIMESTAMP;
    param.iTargetBitrate = c.bitrate;
    param.sSpatialLayers[0].iSpatialBitrate = c.bitrate;
    param.sSpatialLayers[0].iMaxSpatialBitrate = 2 * c.bitrate;
    if (c.max_qp > 0) {
      param.iMinQp = 12;
      param.iMaxQp = c.max_qp;
    }
  }
  if (c.slices > 0) {
    param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    param.sSpatialLayers[0].sSliceArgument.uiSliceNum = c.slices;
  }
  param.iComplexityMode = c.complexity;
  param.iMultipleThreadIdc = static_cast<uint16_t>(c.threads);
  param.iEntropyCodingModeFlag = c.cabac;
  if (c.cabac) {
    param.bTransform8x8 = true;
    param.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
  }
  if (c.lookahead >= 0) {
    param.iLookahead = c.lookahead;
    param.bEnableMbtree = c.lookahead > 0;
  }
  double bytes = 0;
  auto keep = [stream](const SFrameBSInfo& info) {
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      size_t size = 0;
      for (int k = 0; k < layer.iNalCount; ++k)
        size += static_cast<size_t>(layer.pNalLengthInByte[k]);
      stream->insert(stream->end(), layer.pBsBuf, layer.pBsBuf + size);
    }
  };
  if (encoder->InitializeExt(&param) == 0) {
    const double start = Now();
    const double cpu_start = ThreadCpu();
    for (size_t n = 0; n + kPictureBytes <= clip.size(); n += kPictureBytes) {
      Source_Picture_s pic = {};
      pic.iColorFormat = colorFormatI420;
      pic.iPicWidth = kWidth;
      pic.iPicHeight = kHeight;
      pic.iStride[0] = kWidth;
      pic.iStride[1] = pic.iStride[2] = kWidth / 2;
      pic.pData[0] = const_cast<uint8_t*>(clip.data()) + n;
      pic.pData[1] = pic.pData[0] + kWidth * kHeight;
      pic.pData[2] = pic.pData[1] + kWidth * kHeight / 4;
      const size_t index = n / kPictureBytes;
      pic.uiTimeStamp = static_cast<long long>(
          c.fixed_qp > 0 ? index * 33 : index * 1000 / 30);
      SFrameBSInfo info = {};
      const int result = encoder->EncodeFrame(&pic, &info);
      if (result == 0) {
        bytes += info.iFrameSizeInBytes;
        keep(info);
      } else if (result != 1) {
        ++*failed;
      }
    }
    // What the lookahead still holds.
    for (int k = 0; k < c.lookahead; ++k) {
      SFrameBSInfo info = {};
      if (encoder->EncodeFrame(nullptr, &info) != 0)
        break;
      bytes += info.iFrameSizeInBytes;
      keep(info);
    }
    *seconds = Now() - start;
    if (frame_cpu)
      *frame_cpu = ThreadCpu() - cpu_start;
  }
  Qv264DestroySVCEncoder(encoder);
  return bytes;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return data;
  fseek(f, 0, SEEK_END);
  data.resize(static_cast<size_t>(ftell(f)));
  fseek(f, 0, SEEK_SET);
  data.resize(fread(data.data(), 1, data.size(), f));
  fclose(f);
  return data;
}

// Y-PSNR of ffmpeg's decode of `stream` against `clip` (and the 6:1:1
// YUV PSNR in `*yuv` when given); 0 when it does not decode. The files
// live under `name` in the run's folder until the next call of that name.
double StreamPsnr(const std::vector<uint8_t>& clip,
                  const std::vector<uint8_t>& stream,
                  const std::string& name,
                  double* yuv = nullptr) {
  const std::string path = Dir() + "/" + name + ".264";
  const std::string dec = Dir() + "/" + name + ".dec.yuv";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(stream.data(), 1, stream.size(), f);
  fclose(f);
  const std::string cmd = "ffmpeg -nostdin -v error -y -i " + path +
                          " -f rawvideo -pix_fmt yuv420p " + dec;
  if (system(cmd.c_str()) != 0)
    return 0;
  const std::vector<uint8_t> decoded = ReadFile(dec);
  const double psnr = YPsnr(clip, decoded);
  if (yuv)
    *yuv = YuvPsnr(clip, decoded);
  unlink(dec.c_str());
  return psnr;
}

void Report(benchmark::State& state, const Result& r) {
  state.counters["fps"] = r.fps;
  state.counters["bytes"] = r.bytes;
  state.counters["psnr_y"] = r.psnr;
}

void ReportP(benchmark::State& state, const Result& r) {
  Report(state, r);
  state.counters["kbps"] = r.bytes * 8 * 30 / r.frames / 1000;
}

void BM_Qv264IntraCavlc720p(benchmark::State& state) {
  const std::vector<uint8_t>& clip = Clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  const int qp = static_cast<int>(state.range(0));
  OursCase c;
  c.fixed_qp = qp;
  double best = 1e9, bytes = 0;
  int failed = 0;
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    double seconds = 0;
    int run_failed = 0;
    bytes = EncodeOurs(clip, c, &seconds, &stream, &run_failed);
    failed += run_failed;
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
  }
  if (failed > 0) {
    state.SkipWithError("the encoder failed pictures");
    return;
  }
  Result& r = qp == kQp ? g_ours : g_ours_at_x264_qp;
  r = {kFrames / best, bytes, StreamPsnr(clip, stream, "ours"), true};
  Report(state, r);
}
BENCHMARK(BM_Qv264IntraCavlc720p)
    ->Arg(kQp)
    ->Arg(kX264IntraQp)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One x264 run: its options beyond those every run takes (as the x264
// program spells them) and a name for its files.
struct X264Case {
  const char* options;
  const char* name;
};
constexpr int kIntraClip = -1;

// libx264 with --preset veryfast --tune zerolatency and `options`, with or
// without its assembly, over `clip`: the stream in `*stream`, the seconds
// of the encode loop (pictures from memory, the stream kept in memory, as
// ours runs) in `*seconds`. False when x264 refuses the options.
bool EncodeX264(const std::vector<uint8_t>& clip,
                const std::string& options,
                bool assembly,
                double* seconds,
                std::vector<uint8_t>* stream) {
  x264_param_t param;
  if (x264_param_default_preset(&param, "veryfast", "zerolatency") < 0)
    return false;
  param.i_width = kWidth;
  param.i_height = kHeight;
  param.i_csp = X264_CSP_I420;
  param.i_fps_num = 30;
  param.i_fps_den = 1;
  param.i_log_level = X264_LOG_NONE;
  if (!assembly)
    param.cpu = 0;
  // "--name value" pairs and "--flag"s; the profile goes last.
  std::string profile;
  std::vector<std::string> words;
  for (size_t at = 0; at < options.size();) {
    const size_t end = options.find(' ', at);
    const std::string word = options.substr(at, end - at);
    if (!word.empty())
      words.push_back(word);
    at = end == std::string::npos ? options.size() : end + 1;
  }
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string name = words[k].substr(2);
    const bool has_value =
        k + 1 < words.size() && words[k + 1].compare(0, 2, "--") != 0;
    const std::string value = has_value ? words[++k] : "1";
    if (name == "profile")
      profile = value;
    else if (x264_param_parse(&param, name.c_str(), value.c_str()) != 0)
      return false;
  }
  if (!profile.empty() && x264_param_apply_profile(&param, profile.c_str()))
    return false;
  x264_t* encoder = x264_encoder_open(&param);
  if (!encoder)
    return false;
  stream->clear();
  stream->reserve(clip.size() / 8);
  x264_picture_t pic, out;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_I420;
  pic.img.i_plane = 3;
  pic.img.i_stride[0] = kWidth;
  pic.img.i_stride[1] = pic.img.i_stride[2] = kWidth / 2;
  auto keep = [stream](const x264_nal_t* nals, int count) {
    for (int k = 0; k < count; ++k) {
      stream->insert(stream->end(), nals[k].p_payload,
                     nals[k].p_payload + nals[k].i_payload);
    }
  };
  const double start = Now();
  int64_t pts = 0;
  for (size_t n = 0; n + kPictureBytes <= clip.size(); n += kPictureBytes) {
    pic.img.plane[0] = const_cast<uint8_t*>(clip.data()) + n;
    pic.img.plane[1] = pic.img.plane[0] + kWidth * kHeight;
    pic.img.plane[2] = pic.img.plane[1] + kWidth * kHeight / 4;
    pic.i_pts = pts++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_encode(encoder, &nals, &count, &pic, &out) < 0) {
      x264_encoder_close(encoder);
      return false;
    }
    keep(nals, count);
  }
  while (x264_encoder_delayed_frames(encoder) > 0) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_encode(encoder, &nals, &count, nullptr, &out) < 0)
      break;
    keep(nals, count);
  }
  *seconds = Now() - start;
  x264_encoder_close(encoder);
  return true;
}

// Runs x264 as `c` says over the P clip of `content` (or the intra clip),
// with or without its assembly, into `*out`.
void RunX264(benchmark::State& state,
             const X264Case& c,
             int content,
             bool assembly,
             Result* out) {
  const bool p_clip = content != kIntraClip;
  const std::vector<uint8_t>& clip = p_clip ? PClip(content) : Clip();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  double best = 1e9;
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    double seconds = 0;
    if (!EncodeX264(clip, c.options, assembly, &seconds, &stream)) {
      state.SkipWithError("x264 failed");
      return;
    }
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
  }
  const int frames = p_clip ? kPFramesOf[content] : kFrames;
  *out = {frames / best, static_cast<double>(stream.size()),
          StreamPsnr(clip, stream, c.name), true, frames};
  if (p_clip)
    ReportP(state, *out);
  else
    Report(state, *out);
}

constexpr X264Case kX264Intra = {
    "--keyint 1 --profile baseline --qp 30 --threads 1 ", "x264"};

void BM_X264NoAsm(benchmark::State& state) {
  RunX264(state, kX264Intra, kIntraClip, false, &g_x264_noasm);
}
BENCHMARK(BM_X264NoAsm)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_X264Asm(benchmark::State& state) {
  RunX264(state, kX264Intra, kIntraClip, true, &g_x264_asm);
}
BENCHMARK(BM_X264Asm)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Ours against x264: speed ratios (ours / x264, higher is faster) and
// Y-PSNR differences (ours - x264) at QP 30 and at x264's intra QP; bytes
// and quality together are compared at equal rate in BM_BdRateToX264.
void BM_RatiosToX264(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (!g_ours.valid || !g_ours_at_x264_qp.valid || !g_x264_noasm.valid ||
      !g_x264_asm.valid) {
    state.SkipWithError("x264 not measured: no ratios");
    return;
  }
  state.counters["speed_vs_noasm"] = g_ours.fps / g_x264_noasm.fps;
  state.counters["speed_vs_asm"] = g_ours.fps / g_x264_asm.fps;
  // x264 codes its intra pictures at kX264IntraQp: the speed at equal
  // quantisation, where both code as many levels.
  state.counters["speed_vs_asm_same_qp"] =
      g_ours_at_x264_qp.fps / g_x264_asm.fps;
  state.counters["psnr_diff_db"] = g_ours.psnr - g_x264_noasm.psnr;
  state.counters["psnr_diff_db_same_qp"] =
      g_ours_at_x264_qp.psnr - g_x264_noasm.psnr;
}
BENCHMARK(BM_RatiosToX264)->Iterations(1);

// Encodes the P clip of `content` once as `c` says, for the benchmark's
// one iteration, into `*out`, its files under `name`; the frame thread's
// CPU seconds in `*frame_cpu` and the stream in `*kept` when given.
void RunOursP(benchmark::State& state,
              const OursCase& c,
              int content,
              const char* name,
              Result* out,
              double* frame_cpu = nullptr,
              std::vector<uint8_t>* kept = nullptr) {
  const std::vector<uint8_t>& clip = PClip(content);
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  double seconds = 0, bytes = 0;
  int failed = 0;
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    bytes = EncodeOurs(clip, c, &seconds, &stream, &failed, frame_cpu);
    state.SetIterationTime(seconds);
  }
  if (kept)
    *kept = stream;
  if (failed > 0) {
    state.SkipWithError("the encoder failed pictures");
    return;
  }
  const int frames = kPFramesOf[content];
  *out = {frames / seconds, bytes, StreamPsnr(clip, stream, name), true,
          frames};
  ReportP(state, *out);
}

// By content.
Result g_p_low[kContents], g_p_medium[kContents], g_p_x264_noasm[kContents],
    g_p_x264_asm[kContents];

// Arguments: the complexity and the content.
void BM_Qv264P720p(benchmark::State& state) {
  OursCase c;
  c.complexity = static_cast<EComplexityMode>(state.range(0));
  const int content = static_cast<int>(state.range(1));
  RunOursP(state, c, content, "ours_p",
           c.complexity == LOW_COMPLEXITY ? &g_p_low[content]
                                          : &g_p_medium[content]);
}
BENCHMARK(BM_Qv264P720p)
    ->ArgsProduct({{LOW_COMPLEXITY, MEDIUM_COMPLEXITY}, {kTestsrc2, kZoom}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr X264Case kX264P = {"--profile baseline --bitrate 1200 --threads 1 ",
                             "x264_p"};

// Argument: the content.
void BM_X264PNoAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264P, content, false, &g_p_x264_noasm[content]);
}
BENCHMARK(BM_X264PNoAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_X264PAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264P, content, true, &g_p_x264_asm[content]);
}
BENCHMARK(BM_X264PAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The P case against x264: speed ratios, Y-PSNR differences (ours - x264
// --no-asm) and our bit rate over the target. Argument: the content.
void BM_PRatiosToX264(benchmark::State& state) {
  for (auto _ : state) {
  }
  const int content = static_cast<int>(state.range(0));
  const Result& low = g_p_low[content];
  const Result& medium = g_p_medium[content];
  const Result& noasm = g_p_x264_noasm[content];
  const Result& assembly = g_p_x264_asm[content];
  if (!low.valid || !medium.valid || !noasm.valid || !assembly.valid) {
    state.SkipWithError("x264 not measured: no ratios");
    return;
  }
  state.counters["speed_vs_noasm"] = low.fps / noasm.fps;
  state.counters["speed_vs_asm"] = low.fps / assembly.fps;
  state.counters["psnr_diff_db_low"] = low.psnr - noasm.psnr;
  state.counters["psnr_diff_db_medium"] = medium.psnr - noasm.psnr;
  state.counters["rate_vs_target_low"] =
      low.bytes * 8 * 30 / low.frames / kPBitrate;
  state.counters["rate_vs_target_medium"] =
      medium.bytes * 8 * 30 / medium.frames / kPBitrate;
}
BENCHMARK(BM_PRatiosToX264)->Arg(kTestsrc2)->Arg(kZoom)->Iterations(1);

// The threaded case: the P clip at 1,200 kbit/s in the timestamp mode, low
// complexity, 4 fixed slices coded on 4 threads and on 1, beside x264
// --preset veryfast --tune zerolatency --profile baseline --bitrate 1200
// --threads 4 --sliced-threads with and without --no-asm. Targets: 4
// threads >= 3.0x our 1 thread, >= 1.0x x264 --no-asm; Y-PSNR at most
// 0.3 dB below our 1 thread. By content.
Result g_t_one[kContents], g_t_four[kContents], g_t_x264_noasm[kContents],
    g_t_x264_asm[kContents];

// Arguments: the threads and the content. Also reports the CPU time of
// the encoder's calling thread per 300 pictures (what the slice tasks do
// not share), and, when H264_BENCH_KEEP names a folder, leaves the stream
// there as ours_t<threads>_<content>.264 to be compared across builds.
void BM_Qv264Threads720p(benchmark::State& state) {
  OursCase c;
  c.threads = static_cast<int>(state.range(0));
  c.slices = 4;
  const int content = static_cast<int>(state.range(1));
  double frame_cpu = 0;
  std::vector<uint8_t> stream;
  Result* out = c.threads == 1 ? &g_t_one[content] : &g_t_four[content];
  RunOursP(state, c, content, "ours_t", out, &frame_cpu, &stream);
  if (!out->valid)
    return;
  state.counters["frame_thread_cpu_ms_per_300"] =
      frame_cpu * 1000 * 300 / kPFramesOf[content];
  if (const char* keep = getenv("H264_BENCH_KEEP")) {
    const std::string path = std::string(keep) + "/ours_t" +
                             std::to_string(c.threads) + "_" +
                             std::to_string(content) + ".264";
    if (FILE* f = fopen(path.c_str(), "wb")) {
      fwrite(stream.data(), 1, stream.size(), f);
      fclose(f);
    }
  }
}
BENCHMARK(BM_Qv264Threads720p)
    ->ArgsProduct({{1, 4}, {kTestsrc2, kZoom}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr X264Case kX264Sliced = {
    "--profile baseline --bitrate 1200 --threads 4 --sliced-threads ",
    "x264_t"};

// Argument: the content.
void BM_X264SlicedNoAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264Sliced, content, false, &g_t_x264_noasm[content]);
}
BENCHMARK(BM_X264SlicedNoAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_X264SlicedAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264Sliced, content, true, &g_t_x264_asm[content]);
}
BENCHMARK(BM_X264SlicedAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The threaded case: our 4 threads against our 1 and against x264's
// sliced threads; Y-PSNR of 4 threads less that of 1. Argument: the
// content.
void BM_ThreadsRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const int content = static_cast<int>(state.range(0));
  const Result& one = g_t_one[content];
  const Result& four = g_t_four[content];
  if (!one.valid || !four.valid) {
    state.SkipWithError("ours not measured: no ratios");
    return;
  }
  state.counters["speed_vs_one_thread"] = four.fps / one.fps;
  state.counters["psnr_diff_db_vs_one_thread"] = four.psnr - one.psnr;
  const Result& noasm = g_t_x264_noasm[content];
  const Result& assembly = g_t_x264_asm[content];
  if (noasm.valid && assembly.valid) {
    state.counters["speed_vs_noasm"] = four.fps / noasm.fps;
    state.counters["speed_vs_asm"] = four.fps / assembly.fps;
    state.counters["psnr_diff_db_vs_noasm"] = four.psnr - noasm.psnr;
  }
}
BENCHMARK(BM_ThreadsRatios)->Arg(kTestsrc2)->Arg(kZoom)->Iterations(1);

// The CABAC case: the P clip at high complexity with the 8x8 transform,
// High profile, beside x264 --preset veryfast --tune zerolatency
// --bitrate 1200 --threads 1 --fps 30 with and without --no-asm.
// Targets: Y-PSNR at least x264 --no-asm - 1.0 dB at a bit rate within
// 10 % of the target; speed >= 0.8x x264 --no-asm. By content.
Result g_cabac[kContents], g_cabac_x264_noasm[kContents],
    g_cabac_x264_asm[kContents];

// Argument: the content.
void BM_Qv264Cabac720p(benchmark::State& state) {
  OursCase c;
  c.complexity = HIGH_COMPLEXITY;
  c.cabac = true;
  const int content = static_cast<int>(state.range(0));
  RunOursP(state, c, content, "ours_cabac", &g_cabac[content]);
}
BENCHMARK(BM_Qv264Cabac720p)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr X264Case kX264Cabac = {"--bitrate 1200 --threads 1 ", "x264_cabac"};

void BM_X264CabacNoAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264Cabac, content, false, &g_cabac_x264_noasm[content]);
}
BENCHMARK(BM_X264CabacNoAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_X264CabacAsm(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  RunX264(state, kX264Cabac, content, true, &g_cabac_x264_asm[content]);
}
BENCHMARK(BM_X264CabacAsm)
    ->Arg(kTestsrc2)
    ->Arg(kZoom)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Argument: the content.
void BM_CabacRatiosToX264(benchmark::State& state) {
  for (auto _ : state) {
  }
  const int content = static_cast<int>(state.range(0));
  const Result& ours = g_cabac[content];
  const Result& noasm = g_cabac_x264_noasm[content];
  const Result& assembly = g_cabac_x264_asm[content];
  if (!ours.valid || !noasm.valid || !assembly.valid) {
    state.SkipWithError("x264 not measured: no ratios");
    return;
  }
  state.counters["speed_vs_noasm"] = ours.fps / noasm.fps;
  state.counters["speed_vs_asm"] = ours.fps / assembly.fps;
  state.counters["psnr_diff_db"] = ours.psnr - noasm.psnr;
  state.counters["rate_vs_target"] =
      ours.bytes * 8 * 30 / ours.frames / kPBitrate;
}
BENCHMARK(BM_CabacRatiosToX264)->Arg(kTestsrc2)->Arg(kZoom)->Iterations(1);

// The lookahead case: the P clip at 1,200 kbit/s in the timestamp mode,
// medium complexity, one thread, with a lookahead of 10 and the
// macroblock tree against no lookahead, which also runs at 1,300 kbit/s
// so that its Y-PSNR can be read at the lookahead's bit rate. Target:
// Y-PSNR of the lookahead not below that without it, at the same bit
// rate.
Result g_la_off, g_la_on, g_la_off_1300;
constexpr int kLaHigherBitrate = 1300000;

void RunLookahead(benchmark::State& state, int lookahead, int bitrate) {
  OursCase c;
  c.complexity = MEDIUM_COMPLEXITY;
  c.lookahead = lookahead;
  c.bitrate = bitrate;
  RunOursP(state, c, kTestsrc2, "ours_la",
           lookahead > 0                 ? &g_la_on
           : bitrate == kLaHigherBitrate ? &g_la_off_1300
                                         : &g_la_off);
}

void BM_Qv264Lookahead720p(benchmark::State& state) {
  RunLookahead(state, static_cast<int>(state.range(0)), kPBitrate);
}
BENCHMARK(BM_Qv264Lookahead720p)
    ->Arg(0)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: the lookahead and the bit rate in kbit/s.
void BM_Qv264Lookahead720pAtRate(benchmark::State& state) {
  RunLookahead(state, static_cast<int>(state.range(0)),
               static_cast<int>(state.range(1)) * 1000);
}
BENCHMARK(BM_Qv264Lookahead720pAtRate)
    ->Name("BM_Qv264Lookahead720p")
    ->Args({0, kLaHigherBitrate / 1000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Y-PSNR and bit rate of lookahead 10 with the tree less those of none;
// with the second run without lookahead, the Y-PSNR difference at equal
// rate: that of no lookahead interpolated linearly in bytes between its
// two rates to the lookahead's bytes.
void BM_LookaheadRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (!g_la_off.valid || !g_la_on.valid) {
    state.SkipWithError("not measured: no ratios");
    return;
  }
  state.counters["psnr_diff_db_vs_lookahead_0"] = g_la_on.psnr - g_la_off.psnr;
  state.counters["bytes_ratio_vs_lookahead_0"] = g_la_on.bytes / g_la_off.bytes;
  state.counters["speed_ratio_vs_lookahead_0"] = g_la_on.fps / g_la_off.fps;
  const double span = g_la_off_1300.bytes - g_la_off.bytes;
  if (g_la_off_1300.valid && span != 0) {
    const double psnr_at_rate =
        g_la_off.psnr + (g_la_on.bytes - g_la_off.bytes) / span *
                            (g_la_off_1300.psnr - g_la_off.psnr);
    state.counters["psnr_diff_db_at_equal_rate"] = g_la_on.psnr - psnr_at_rate;
  }
}
BENCHMARK(BM_LookaheadRatios)->Iterations(1);

// Quality at equal rate against x264: the P clip at four rates coded by
// both, the Bjøntegaard deltas of ours against x264 (BD-rate in percent,
// BD-PSNR in dB) and the speed at 1,200 kbit/s against x264 with its
// assembly. Arguments: 0 CAVLC baseline low complexity, 1 CAVLC medium
// complexity (both against x264 --profile baseline), 2 CABAC High with
// the 8x8 transform, high complexity (against x264's High profile); then
// the content.
void BM_BdRateToX264(benchmark::State& state) {
  const int content = static_cast<int>(state.range(1));
  const int frames = kPFramesOf[content];
  const std::vector<uint8_t>& clip = PClip(content);
  if (clip.empty()) {
    state.SkipWithError("ffmpeg missing: no clip");
    return;
  }
  const int which = static_cast<int>(state.range(0));
  OursCase c;
  c.complexity = which == 0   ? LOW_COMPLEXITY
                 : which == 1 ? MEDIUM_COMPLEXITY
                              : HIGH_COMPLEXITY;
  c.cabac = which == 2;
  c.max_qp = 51;
  const char* x264_profile = which == 2 ? "" : "--profile baseline ";
  // Y-PSNR, and the 6:1:1 YUV PSNR beside it.
  std::vector<mav_bench::RatePoint> ours, x264, ours_yuv, x264_yuv;
  double ours_fps = 0, x264_fps = 0;
  for (auto _ : state) {
    for (const int kbps : {600, 900, 1200, 1800}) {
      c.bitrate = kbps * 1000;
      std::vector<uint8_t> stream;
      double seconds = 0;
      int failed = 0;
      EncodeOurs(clip, c, &seconds, &stream, &failed);
      if (failed > 0) {
        state.SkipWithError("the encoder failed pictures");
        return;
      }
      const double duration = frames / 30.0;
      double yuv = 0;
      ours.push_back({stream.size() * 8 / duration / 1000,
                      StreamPsnr(clip, stream, "bd_ours", &yuv)});
      ours_yuv.push_back({ours.back().kbps, yuv});
      if (kbps == 1200)
        ours_fps = frames / seconds;
      const std::string options = std::string(x264_profile) + "--bitrate " +
                                  std::to_string(kbps) + " --threads 1";
      if (!EncodeX264(clip, options, true, &seconds, &stream)) {
        state.SkipWithError("x264 failed");
        return;
      }
      x264.push_back({stream.size() * 8 / duration / 1000,
                      StreamPsnr(clip, stream, "bd_x264", &yuv)});
      x264_yuv.push_back({x264.back().kbps, yuv});
      if (kbps == 1200)
        x264_fps = frames / seconds;
    }
  }
  double bd_rate = 0, bd_psnr = 0, bd_rate_yuv = 0;
  if (!mav_bench::BdRate(x264, ours, &bd_rate) ||
      !mav_bench::BdPsnr(x264, ours, &bd_psnr) ||
      !mav_bench::BdRate(x264_yuv, ours_yuv, &bd_rate_yuv)) {
    state.SkipWithError("the curves do not overlap");
    return;
  }
  state.counters["bd_rate_pct"] = bd_rate;
  state.counters["bd_psnr_db"] = bd_psnr;
  state.counters["bd_rate_yuv_pct"] = bd_rate_yuv;
  state.counters["speed_vs_asm_1200"] = ours_fps / x264_fps;
  for (size_t k = 0; k < ours.size(); ++k) {
    const std::string at = std::to_string(k);
    state.counters["ours_kbps_" + at] = ours[k].kbps;
    state.counters["ours_psnr_" + at] = ours[k].psnr;
    state.counters["x264_kbps_" + at] = x264[k].kbps;
    state.counters["x264_psnr_" + at] = x264[k].psnr;
  }
}
BENCHMARK(BM_BdRateToX264)
    ->ArgsProduct({{0, 1, 2}, {kTestsrc2, kZoom}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
