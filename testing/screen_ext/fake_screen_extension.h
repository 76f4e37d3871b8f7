// FakeScreenExtension: a stand-in for the app's broadcast upload extension,
// for tests and for `kora-probe screen-ext-fake`. It answers the app's check
// notification with its start, connects to the tunnel after the app's
// listen notification, sends an Annex B stream as video packets (one access
// unit each) at a steady rate, and records every command the app sends; it
// stays connected until the stop command or the end of its run.
//
// The app's side is the real one; this process only speaks its wire format.
// Run from one thread; notifications and the tunnel call in on their own
// threads, guarded by the lock.
#ifndef TESTING_SCREEN_EXT_FAKE_SCREEN_EXTENSION_H_
#define TESTING_SCREEN_EXT_FAKE_SCREEN_EXTENSION_H_

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shims/dispatch/dispatch.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_transport.h"

namespace mav_testing {

// The access units of an Annex B H.264 stream, each with its start codes,
// in order; their bytes together are the whole stream.
std::vector<std::vector<uint8_t>> SplitAccessUnits(
    const std::vector<uint8_t>& stream);
// The coded size from the first sequence parameter set; false without one.
bool H264PictureSize(const std::vector<uint8_t>& stream,
                     uint32_t* width,
                     uint32_t* height);
// Whether the unit holds an IDR slice.
bool IsIdrAccessUnit(const std::vector<uint8_t>& unit);

class FakeScreenExtension : public mavel::ZyCIPCTunnelTransportDelegate {
 public:
  struct Options {
    std::string bundle_id;
    // The socket file, or empty for TCP on 127.0.0.1 from port 19200.
    std::string socket_file;
    int64_t port = 19200;
    std::vector<uint8_t> stream;
    int fps = 30;
    // Units to send; 0 sends the stream once.
    int frames = 0;
    int connect_delay_ms = 0;
  };
  struct Command {
    uint32_t type = 0;
    std::vector<uint8_t> body;
  };
  using Printer = std::function<void(const std::string& line)>;

  FakeScreenExtension(Options options, Printer printer);
  ~FakeScreenExtension() override;

  // Registers for the app's notifications and announces the start.
  void Start();
  // Sends every unit at the rate once connected; returns when all are sent,
  // the stop command came or `timeout_ms` passed. The number sent.
  int SendStream(int timeout_ms);
  // Waits for the stop command (true) or the time-out.
  bool WaitForStop(int timeout_ms);
  void Post(const std::string& short_name);

  std::vector<Command> commands();

  // ZyCIPCTunnelTransportDelegate:
  void onConnect() override;
  void onDisconnect() override;
  void onReceivePacket(uint32_t type,
                       const std::vector<uint8_t>* data) override;

 private:
  void Observe(const std::string& short_name, std::function<void()> action);
  void OnListen();

  const Options options_;
  const Printer printer_;
  zy_shim::dispatch_queue_t queue_;
  std::vector<int> tokens_;
  std::unique_ptr<mavel::ZyCIPCTunnelTransport> transport_;

  std::mutex lock_;
  std::condition_variable changed_;
  bool connected_ = false;         // Under lock_.
  bool stopped_ = false;           // Under lock_.
  bool listen_heard_ = false;      // Under lock_.
  std::vector<Command> commands_;  // Under lock_.
};

}  // namespace mav_testing

#endif  // TESTING_SCREEN_EXT_FAKE_SCREEN_EXTENSION_H_
