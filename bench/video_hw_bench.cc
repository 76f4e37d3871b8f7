// The hardware encoder's cost over the library it stands on: the same
// testsrc2 pictures at 1280x720, BGRA, through ZyCHardwareVideoEncoder
// ('avc1', its encode queue, the session's output thread and the payload
// rewrite) and straight into libavcodec's libx264 with the session's
// settings (veryfast, zero latency, High, one thread, the same BGRA to
// I420 conversion). Counters: pictures per second; the last benchmark
// gives the ratio of the two rates (target: at least 0.9). Skipped
// without ffmpeg. The same for HEVC ('hvc1' on libx265, ultrafast).
//
// The hardware decoder's cost over the library it stands on: the access
// units of a 1280x720 libx264 stream with B frames through
// ZyCHardwareVideoDecoder (its decode queue, the session's thread, the
// picture copy and the frame sorter) and straight into libavcodec's H.264
// decoder, one thread (target: at least 0.85).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/common/allocation_counter.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/zyc_hardware_video_decoder.h"
#include "video/mac/Encode/zyc_hardware_video_encoder.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace {

using mavel::ZyCVideoFrame;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 30;  // distinct pictures, coded in turn
constexpr int kFrames = 300;
constexpr int kFps = 30;
constexpr int64_t kKbps = 1200;

double g_anchor_seconds = 0;
double g_hardware_seconds = 0;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

const std::vector<zy_shim::CVPixelBufferRef>& Clip() {
  static const std::vector<zy_shim::CVPixelBufferRef> clip = [] {
    std::vector<zy_shim::CVPixelBufferRef> buffers;
    if (system("command -v ffmpeg >/dev/null") != 0)
      return buffers;
    const std::string cmd =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        ":rate=30 -frames:v " + std::to_string(kPictures) +
        " -pix_fmt bgra -f rawvideo -";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
      return buffers;
    std::vector<uint8_t> picture(kWidth * kHeight * 4);
    for (int i = 0; i < kPictures; ++i) {
      if (fread(picture.data(), 1, picture.size(), pipe) != picture.size())
        break;
      zy_shim::CVPixelBufferRef buffer =
          mavel::ZyCVideoUtils::createPixelBufferWithFormat(
              mavel::ZyEVideoFormatBGRA, mavel::ZyCSize{kWidth, kHeight});
      zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
      auto* dst =
          static_cast<uint8_t*>(zy_shim::CVPixelBufferGetBaseAddress(buffer));
      const size_t stride = zy_shim::CVPixelBufferGetBytesPerRow(buffer);
      for (int y = 0; y < kHeight; ++y)
        memcpy(dst + y * stride, picture.data() + y * kWidth * 4, kWidth * 4);
      zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
      buffers.push_back(buffer);
    }
    pclose(pipe);
    return buffers;
  }();
  return clip;
}

// libavcodec's encoder `name` with the session's settings for it.
double RunLibraryEncoder(benchmark::State& state, bool hevc) {
  const auto& clip = Clip();
  const AVCodec* codec =
      avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
  if (clip.size() != kPictures || !codec) {
    state.SkipWithError("ffmpeg or the library encoder missing");
    return 0;
  }
  double seconds = 0;
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 1000};
    ctx->framerate = AVRational{kFps, 1};
    ctx->gop_size = 3 * kFps;
    ctx->keyint_min = ctx->gop_size;
    ctx->max_b_frames = 0;
    ctx->bit_rate = kKbps * 1024;
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(ctx->priv_data, "preset", hevc ? "ultrafast" : "veryfast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", hevc ? "main" : "high", 0);
    av_opt_set(ctx->priv_data, hevc ? "x265-params" : "x264-params",
               hevc ? "scenecut=0:log-level=error:open-gop=0:pools=none:"
                      "frame-threads=1"
                    : "scenecut=0:log=-1",
               0);
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    size_t bytes = 0;
    const double start = Now();
    for (int i = 0; i < kFrames; ++i) {
      zy_shim::CVPixelBufferRef buffer = clip[i % kPictures];
      sws = sws_getCachedContext(sws, kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth,
                                 kHeight, AV_PIX_FMT_YUV420P, SWS_POINT,
                                 nullptr, nullptr, nullptr);
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0,
                               1 << 16, 1 << 16);
      zy_shim::CVPixelBufferLockBaseAddress(
          buffer, zy_shim::kCVPixelBufferLock_ReadOnly);
      const uint8_t* src[4] = {static_cast<const uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddress(buffer))};
      const int src_stride[4] = {
          static_cast<int>(zy_shim::CVPixelBufferGetBytesPerRow(buffer))};
      av_frame_make_writable(picture);
      sws_scale(sws, src, src_stride, 0, kHeight, picture->data,
                picture->linesize);
      zy_shim::CVPixelBufferUnlockBaseAddress(
          buffer, zy_shim::kCVPixelBufferLock_ReadOnly);
      picture->pts = i * 1000 / kFps;
      avcodec_send_frame(ctx, picture);
      while (avcodec_receive_packet(ctx, packet) == 0) {
        bytes += static_cast<size_t>(packet->size);
        av_packet_unref(packet);
      }
    }
    seconds = Now() - start;
    benchmark::DoNotOptimize(bytes);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&ctx);
  }
  state.counters["pictures_per_s"] = kFrames / seconds;
  return seconds;
}

void BM_Libx264(benchmark::State& state) {
  g_anchor_seconds = RunLibraryEncoder(state, false);
}

double RunHardwareEncoder(benchmark::State& state, bool hevc) {
  const auto& clip = Clip();
  if (clip.size() != kPictures ||
      !zy_shim::VTShimHasEncoder(hevc ? zy_shim::kCMVideoCodecType_HEVC
                                      : zy_shim::kCMVideoCodecType_H264)) {
    state.SkipWithError("ffmpeg or the library encoder missing");
    return 0;
  }
  double seconds = 0;
  for (auto _ : state) {
    auto config = std::make_shared<mavel::ZyCVideoEncodeConfig>();
    config->setResolution(mavel::ZyCSize{kWidth, kHeight});
    config->setFrameRate(kFps);
    config->setBitrate(kKbps);
    config->setGop(3);
    config->setEnablesTranscoding(true);
    auto queue = mavel::ZyCDispatchQueue::createEncodeQueue();
    auto encoder =
        std::make_shared<mavel::ZyCHardwareVideoEncoder>(queue, hevc, config);
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    auto complete = [&](std::shared_ptr<ZyCVideoFrame>, mavel::ZyCErrorRef) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        ++done;
      }
      changed.notify_all();
    };
    const double start = Now();
    for (int i = 0; i < kFrames; ++i) {
      // As from a live source: one picture waits while one is coded.
      {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return done >= i - 1; });
      }
      encoder->processVideoFrame(
          ZyCVideoFrame::initWithPixelBuffer(
              clip[i % kPictures], static_cast<uint32_t>(i * 1000 / kFps)),
          complete);
    }
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return done >= kFrames; });
    }
    seconds = Now() - start;
    encoder.reset();
    queue->runSync([] {});
  }
  state.counters["pictures_per_s"] = kFrames / seconds;
  return seconds;
}

void BM_HardwareEncoder(benchmark::State& state) {
  g_hardware_seconds = RunHardwareEncoder(state, false);
}

// HEVC: 'hvc1' on libx265 (ultrafast, one thread) beside libx265 itself.
double g_hevc_anchor_seconds = 0;
double g_hevc_hardware_seconds = 0;

void BM_Libx265(benchmark::State& state) {
  g_hevc_anchor_seconds = RunLibraryEncoder(state, true);
}

void BM_HardwareEncoderHevc(benchmark::State& state) {
  g_hevc_hardware_seconds = RunHardwareEncoder(state, true);
}

void BM_HevcRatio(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_hevc_anchor_seconds > 0 && g_hevc_hardware_seconds > 0)
    state.counters["hardware_over_libx265"] =
        g_hevc_anchor_seconds / g_hevc_hardware_seconds;
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_anchor_seconds > 0 && g_hardware_seconds > 0)
    state.counters["hardware_over_libx264"] =
        g_anchor_seconds / g_hardware_seconds;
}

// ---- Decoding ----

constexpr int kDecodeFrames = 300;
// Frames sent ahead of the pictures that came out: the session holds two
// or three for reordering and the sorter a few more.
constexpr int kDecodeDepth = 10;

double g_decode_anchor_seconds = 0;
double g_decode_hardware_seconds = 0;

struct DecodeClip {
  std::vector<mavel::test::AccessUnit> units;  // decode order
  std::vector<int64_t> pts;                    // ms
};

std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return out;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  pclose(pipe);
  return out;
}

const DecodeClip& StreamClip() {
  static const DecodeClip clip = [] {
    DecodeClip c;
    if (system("command -v ffmpeg >/dev/null") != 0)
      return c;
    char dir[] = "/tmp/video_hw_bench_XXXXXX";
    if (!mkdtemp(dir))
      return c;
    const std::string mkv = std::string(dir) + "/s.mkv";
    const std::string size =
        std::to_string(kWidth) + "x" + std::to_string(kHeight);
    if (system(("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + size +
                ":rate=30 -frames:v " + std::to_string(kDecodeFrames) +
                " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 2 -g 90 "
                "-b:v 2400k " +
                mkv)
                   .c_str()) != 0) {
      return c;
    }
    c.units = mavel::test::SplitAccessUnits(
        ReadCommand("ffmpeg -nostdin -v error -i " + mkv +
                    " -c copy -f h264 -"),
        false);
    const std::string pts = ReadCommand(
        "ffprobe -v error -select_streams v -show_entries "
        "packet=pts -of csv=p=0 " +
        mkv);
    for (const char* p = pts.c_str(); *p;) {
      char* end = nullptr;
      const long long v = strtoll(p, &end, 10);
      if (end == p)
        break;
      c.pts.push_back(v);
      p = end;
      while (*p == '\n' || *p == '\r')
        ++p;
    }
    unlink(mkv.c_str());
    rmdir(dir);
    if (c.units.size() != c.pts.size())
      c.units.clear();
    return c;
  }();
  return clip;
}

void BM_LibavcodecDecode(benchmark::State& state) {
  const DecodeClip& clip = StreamClip();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (clip.units.size() != kDecodeFrames || !codec) {
    state.SkipWithError("ffmpeg or the H.264 decoder missing");
    return;
  }
  int pictures = 0;
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> data;
    pictures = 0;
    const double start = Now();
    for (size_t i = 0; i < clip.units.size(); ++i) {
      const std::string& unit = clip.units[i].bytes;
      data.assign(unit.begin(), unit.end());
      data.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = data.data();
      packet->size = static_cast<int>(unit.size());
      packet->pts = clip.pts[i];
      avcodec_send_packet(ctx, packet);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        ++pictures;
        av_frame_unref(frame);
      }
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++pictures;
      av_frame_unref(frame);
    }
    g_decode_anchor_seconds = Now() - start;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  state.counters["pictures"] = pictures;
  state.counters["pictures_per_s"] = kDecodeFrames / g_decode_anchor_seconds;
}

void BM_HardwareDecoder(benchmark::State& state) {
  const DecodeClip& clip = StreamClip();
  if (clip.units.size() != kDecodeFrames ||
      !zy_shim::VTIsHardwareDecodeSupported(zy_shim::kCMVideoCodecType_H264)) {
    state.SkipWithError("ffmpeg or the H.264 decoder missing");
    return;
  }
  int pictures = 0;
  for (auto _ : state) {
    auto queue = mavel::ZyCDispatchQueue::createDecodeQueue();
    auto decoder = std::make_shared<mavel::ZyCHardwareVideoDecoder>(
        queue, false, std::make_shared<mavel::ZyCVideoDecodeConfig>());
    std::mutex mutex;
    std::condition_variable changed;
    int out = 0;
    auto complete = [&](std::shared_ptr<ZyCVideoFrame> frame,
                        mavel::ZyCErrorRef) {
      if (!frame)
        return;
      {
        std::lock_guard<std::mutex> hold(mutex);
        ++out;
      }
      changed.notify_all();
    };
    std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
    for (size_t i = 0; i < clip.units.size(); ++i) {
      auto encoded = std::make_unique<mavel::video::VideoFrame>();
      encoded->data = mavel::CopyOnWriteBuffer(clip.units[i].bytes);
      encoded->frame_type = clip.units[i].key ? mavel::video::kVideoFrameTypeIDR
                                              : mavel::video::kVideoFrameTypeP;
      encoded->codec = mavel::video::kVideoCodecH264;
      encoded->pts = clip.pts[i];
      encoded->dts = clip.pts[i];
      frames.push_back(ZyCVideoFrame::initWithEncodedData(std::move(encoded)));
    }
    const double start = Now();
    for (size_t i = 0; i < frames.size(); ++i) {
      // As from a live source: a few frames ahead, not the whole clip at
      // once (a stall here only slows the run down).
      {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, std::chrono::milliseconds(50), [&] {
          return out + kDecodeDepth >= static_cast<int>(i);
        });
      }
      decoder->processVideoFrame(frames[i], complete);
    }
    // The reset waits for the session's last pictures.
    bool done = false;
    decoder->resetDecoderOnComplete([&] {
      std::lock_guard<std::mutex> hold(mutex);
      done = true;
      changed.notify_all();
    });
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return done; });
    }
    g_decode_hardware_seconds = Now() - start;
    {
      std::lock_guard<std::mutex> hold(mutex);
      pictures = out;
    }
    decoder.reset();
    queue->runSync([] {});
  }
  state.counters["pictures"] = pictures;
  state.counters["pictures_per_s"] = kDecodeFrames / g_decode_hardware_seconds;
}

void BM_DecodeRatio(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_decode_anchor_seconds > 0 && g_decode_hardware_seconds > 0)
    state.counters["hardware_over_libavcodec"] =
        g_decode_anchor_seconds / g_decode_hardware_seconds;
}

BENCHMARK(BM_Libx264)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardwareEncoder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Iterations(1);
BENCHMARK(BM_Libx265)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardwareEncoderHevc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HevcRatio)->Iterations(1);
// What the hardware decoder does to each received frame before the session
// gets it, as heap blocks per frame (operator new; the sample's byte block,
// one malloc, comes on top): the former way (unit list, parameter-set map,
// length-prefixed copy, then the block) beside the one-copy way the decoder
// takes now. The clip's own key frames are in both.
void BM_HardwareDecodeInputAllocations(benchmark::State& state) {
  const DecodeClip& clip = StreamClip();
  if (clip.units.size() != kDecodeFrames) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  uint64_t before_old = 0, before_new = 0, platform = 0;
  for (auto _ : state) {
    const uint64_t start = mav_bench::AllocationCount();
    for (const mavel::test::AccessUnit& unit : clip.units) {
      const auto* data = reinterpret_cast<const uint8_t*>(unit.bytes.data());
      const std::vector<mavel::ZyCNalu> nalus =
          mavel::ZyCCodecUtils::annexBNalusFrom(data, unit.bytes.size());
      const mavel::ZyCParameterSets sets =
          mavel::ZyCCodecUtils::parameterSetsFromNalus(nalus, false);
      benchmark::DoNotOptimize(sets.size());
      zy_shim::CMSampleBufferRef sample =
          mavel::ZyCCodecUtils::avccBufferFromEncodedNals(nalus, nullptr, 1);
      if (sample)
        zy_shim::CFRelease(sample);
    }
    const uint64_t middle = mav_bench::AllocationCount();
    for (const mavel::test::AccessUnit& unit : clip.units) {
      zy_shim::CMSampleBufferRef sample =
          mavel::ZyCCodecUtils::avccBufferFromAnnexB(
              reinterpret_cast<const uint8_t*>(unit.bytes.data()),
              unit.bytes.size(), nullptr, 1);
      if (sample)
        zy_shim::CFRelease(sample);
    }
    before_old += middle - start;
    before_new += mav_bench::AllocationCount() - middle;
    // The platform's own share: a block and a sample over bytes already
    // laid out (the stand-in's objects and their timing and size arrays).
    const uint64_t platform_start = mav_bench::AllocationCount();
    for (size_t i = 0; i < clip.units.size(); ++i) {
      void* memory = malloc(4);
      zy_shim::CMBlockBufferRef block = nullptr;
      zy_shim::CMBlockBufferCreateWithMemoryBlock(nullptr, memory, 4, nullptr,
                                                  nullptr, 0, 4, 0, &block);
      zy_shim::CMSampleTimingInfo timing{};
      const size_t size = 4;
      zy_shim::CMSampleBufferRef sample = nullptr;
      zy_shim::CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr,
                                    nullptr, 1, 1, &timing, 1, &size, &sample);
      zy_shim::CFRelease(block);
      if (sample)
        zy_shim::CFRelease(sample);
    }
    platform += mav_bench::AllocationCount() - platform_start;
  }
  const double frames =
      static_cast<double>(clip.units.size()) * state.iterations();
  state.counters["allocs_per_frame_before"] = before_old / frames;
  state.counters["allocs_per_frame"] = before_new / frames;
  // The decoder's own (operator new) on top of the sample buffer it must
  // make; its byte block is one malloc more.
  state.counters["own_allocs_per_frame_before"] =
      (before_old - platform) / frames;
  state.counters["own_allocs_per_frame"] = (before_new - platform) / frames;
}

BENCHMARK(BM_LibavcodecDecode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardwareDecoder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardwareDecodeInputAllocations)->Iterations(3);
BENCHMARK(BM_DecodeRatio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
