// The video consumer on 300 frames of 720p H.264 (ffmpeg's testsrc2 through
// libx264, veryfast, 1.5 Mbit/s, made by the ffmpeg program once per
// process): the access units delivered into a software-only consumer,
// decoded on its decode queue and handed to the app as I420 byte frames by
// custom rendering (the rate counts the frames handed over), beside a bare
// avcodec_send_packet / avcodec_receive_frame loop on the same units (one
// thread). Target: the consumer at least 0.7x the bare loop's frame rate.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/common/video_consumer_impl.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/zyc_video_consumer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

constexpr int kFrames = 300;

const std::vector<mavel::test::AccessUnit>& Units() {
  static const std::vector<mavel::test::AccessUnit>* units = [] {
    auto* out = new std::vector<mavel::test::AccessUnit>();
    char dir[] = "/tmp/consumer_benchXXXXXX";
    if (!mkdtemp(dir))
      return out;
    const std::string path = std::string(dir) + "/s720.h264";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
        "-frames:v " +
        std::to_string(kFrames) +
        " -c:v libx264 -preset veryfast -b:v 1500k -pix_fmt yuv420p " + path +
        " > /dev/null 2>&1";
    if (system(command.c_str()) != 0)
      return out;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *out = mavel::test::SplitAccessUnits(bytes.str(), false);
    remove(path.c_str());
    remove(dir);
    return out;
  }();
  return *units;
}

class CountingClient : public mavel::video::VideoConsumer::Client {
 public:
  void OnError(const mavel::video::VideoConsumer*,
               int32_t,
               const mavel::EventMsg&) override {}
  void OnWarning(const mavel::video::VideoConsumer*,
                 int32_t,
                 const mavel::EventMsg&) override {}
  void OnDecoderTypeChanged(const mavel::video::VideoConsumer*,
                            const mavel::video::DecoderProperty&,
                            const mavel::EventMsg&) override {}
  void OnDecodeFirstFrame(const mavel::video::VideoConsumer*) override {}
  void OnRenderFirstFrame(const mavel::video::VideoConsumer*,
                          uint32_t,
                          uint32_t,
                          const mavel::EventMsg&) override {}
  void OnResolutionChanged(const mavel::video::VideoConsumer*,
                           uint32_t,
                           uint32_t,
                           const mavel::EventMsg&) override {}
  void OnCustomRenderFrame(
      const mavel::video::VideoConsumer*,
      std::shared_ptr<mavel::video::NativePixelFrame> frame) override {
    if (frame && frame->GetI420Info())
      ++frames;
  }
  void OnRenderFreeze(const mavel::video::VideoConsumer*,
                      uint32_t,
                      const mavel::EventMsg&) override {}
  void OnAccurateRenderFreeze(const mavel::video::VideoConsumer*,
                              uint32_t) override {}
  int GetAverageFrameInterval() override { return 33; }

  std::atomic<int64_t> frames{0};
};

void BM_Consumer(benchmark::State& state) {
  const auto& units = Units();
  if (units.size() != kFrames) {
    state.SkipWithError("no stream (ffmpeg with libx264 needed)");
    return;
  }
  mavel::ZyCAppStateMonitor::sharedInstance()->setIsActive(true);
  auto client = std::make_shared<CountingClient>();
  int64_t decoded = 0;
  for (auto _ : state) {
    auto holder = mavel::video::ScopedVideoConsumer::Create(client, nullptr);
    mavel::video::VideoConsumer* consumer = holder->get();
    consumer->SetDecoderStrategy(mavel::video::kDecoderStrategySoftwareOnly);
    consumer->EnableCustomRender(true, mavel::video::kPixelFormatI420,
                                 mavel::video::kBufferTypeByteBuffer);
    consumer->Start();
    int64_t pts = 0;
    for (const auto& unit : units) {
      auto frame = std::make_unique<mavel::video::VideoFrame>();
      frame->data = mavel::CopyOnWriteBuffer(unit.bytes);
      frame->frame_type = unit.key ? mavel::video::kVideoFrameTypeIDR
                                   : mavel::video::kVideoFrameTypeP;
      frame->pts = pts;
      frame->dts = pts;
      pts += 33;
      consumer->DeliverFrame(std::move(frame));
    }
    static_cast<mavel::video::VideoConsumerImpl*>(consumer)
        ->pipeline_for_testing()
        ->flush();
  }
  decoded = client->frames.load();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(decoded),
                                             benchmark::Counter::kIsRate);
}

void BM_BareLibavcodec(benchmark::State& state) {
  const auto& units = Units();
  if (units.size() != kFrames) {
    state.SkipWithError("no stream (ffmpeg with libx264 needed)");
    return;
  }
  int64_t decoded = 0;
  for (auto _ : state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& unit : units) {
      packet->data =
          reinterpret_cast<uint8_t*>(const_cast<char*>(unit.bytes.data()));
      packet->size = static_cast<int>(unit.bytes.size());
      avcodec_send_packet(context, packet);
      while (avcodec_receive_frame(context, frame) == 0)
        ++decoded;
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) == 0)
      ++decoded;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(decoded),
                                             benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Consumer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
