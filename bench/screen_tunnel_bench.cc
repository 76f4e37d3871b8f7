// BM_ScreenTunnel: 1 MiB video packets from the broadcast extension's side
// of the screen-share tunnel (the transport connecting to the socket file)
// to the app's tunnel server, each received, parsed and turned into an
// encoded frame (one copy of the payload, as the whole-screen capturer
// makes). The anchor, BM_BareSocketPairAnchor, is a bare read loop on a Unix
// stream socket pair with a writer thread, the same bytes per packet; the
// target is at least 0.8 of the anchor's throughput.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "shims/foundation/ns_file_manager_container.h"
#include "video/common/video_frame.h"
#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_transport.h"
#include "video/mac/Capture/ScreenShare/zyc_media_stream_ipc_tunnel_server.h"

namespace {

constexpr size_t kPayload = 1 << 20;
constexpr int kPacketsPerRound = 64;
constexpr char kGroup[] = "group.bench.tunnel";

class FrameCounter : public mavel::ZyCMediaStreamIPCTunnelServerDelegate {
 public:
  void onConnected() override {
    std::lock_guard<std::mutex> hold(lock_);
    connected_ = true;
    changed_.notify_all();
  }
  void onReceiveVideoPacket(
      std::unique_ptr<mavel::replayKit::VideoPacket> packet) override {
    auto frame = std::make_unique<mavel::video::VideoFrame>();
    frame->data = mavel::CopyOnWriteBuffer(packet->payload.data(),
                                           packet->payload.size());
    frame->pts = packet->header->pts;
    std::lock_guard<std::mutex> hold(lock_);
    ++frames_;
    bytes_ += frame->data.size();
    changed_.notify_all();
  }
  void WaitConnected() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return connected_; });
  }
  void WaitFrames(int64_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return frames_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool connected_ = false;
  int64_t frames_ = 0;
  int64_t bytes_ = 0;
};

class Client : public mavel::ZyCIPCTunnelTransportDelegate {};

void BM_ScreenTunnel(benchmark::State& state) {
  const std::string root = (std::filesystem::temp_directory_path() /
                            ("mav-tunnel-bench-" + std::to_string(getpid())))
                               .string();
  std::filesystem::create_directories(root + "/" + kGroup);
  chmod((root + "/" + kGroup).c_str(), 0700);
  zy_shim::SetAppGroupContainerRoot(root);
  FrameCounter counter;
  Client client_delegate;
  {
    mavel::ZyCMediaStreamIPCTunnelServer server(kGroup, &counter);
    server.startListen();
    mavel::ZyCIPCTunnelEndPoint end_point =
        mavel::ZyCIPCTunnelEndPoint::initWithAppGroup(kGroup);
    mavel::ZyCIPCTunnelTransport client(end_point, &client_delegate);
    client.connect();
    counter.WaitConnected();
    mavel::replayKit::VideoTypeHeader header;
    auto packet = mavel::replayKit::MakeIPCTunnelPacket(
        mavel::replayKit::kIPCTunnelPacketTypeVideo, header);
    packet.payload.assign(kPayload, 0x5a);
    packet.length = static_cast<uint32_t>(sizeof(header) + kPayload);
    const std::vector<uint8_t> wire =
        mavel::replayKit::SerializeIPCTunnelPacket(packet);
    int64_t sent = 0;
    for (auto _ : state) {
      for (int i = 0; i < kPacketsPerRound; ++i)
        client.sendBuffer(wire);
      sent += kPacketsPerRound;
      counter.WaitFrames(sent);
    }
    state.SetBytesProcessed(sent * static_cast<int64_t>(wire.size()));
  }
  zy_shim::SetAppGroupContainerRoot(std::string());
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ScreenTunnel)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareSocketPairAnchor(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const size_t packet =
      8 + sizeof(mavel::replayKit::VideoTypeHeader) + kPayload;
  std::vector<uint8_t> out(packet, 0x5a);
  std::vector<uint8_t> in(packet);
  int64_t sent = 0;
  for (auto _ : state) {
    std::thread writer([&] {
      for (int i = 0; i < kPacketsPerRound; ++i) {
        size_t done = 0;
        while (done < out.size()) {
          ssize_t n = write(fds[0], out.data() + done, out.size() - done);
          if (n <= 0)
            return;
          done += static_cast<size_t>(n);
        }
      }
    });
    for (int i = 0; i < kPacketsPerRound; ++i) {
      size_t got = 0;
      while (got < in.size()) {
        ssize_t n = read(fds[1], in.data() + got, in.size() - got);
        if (n <= 0)
          break;
        got += static_cast<size_t>(n);
      }
    }
    writer.join();
    sent += kPacketsPerRound;
  }
  state.SetBytesProcessed(sent * static_cast<int64_t>(packet));
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_BareSocketPairAnchor)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
