// pace-udp HOST:PORT --target-kbps N --seconds S: a UDP video pacer on a
// real thread and timer, with a weak network (so the media rate is the
// target), fed 1,200-byte UDT packets without end, sending each packet it
// releases to HOST:PORT (a numeric IPv4 address). After S seconds prints
// "sent_bytes=N sent_packets=N".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/pacing/udp_paced_sender.h"
#include "vexa/udt/big_endian.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

// EnqueuePacket writes at fixed offsets up to byte 34 and then at the last byte, so this must stay
// above 35.
constexpr size_t kPacketSize = 1200;

// Lives on the pacer's thread; the counters are read after it stopped.
class SocketChannel : public vexa::PacedSender::Delegate {
 public:
  // The descriptor is borrowed: RunPaceUdp closes it once the thread has stopped.
  explicit SocketChannel(int fd) : fd_(fd) {}
  // The pacer needs its delegate when it is built, so the channel comes first and learns of the
  // pacer here. This must happen before Start, as EnqueuePacket uses the pointer without a test.
  void set_pacer(vexa::PacedSender* pacer) { pacer_ = pacer; }

  int SendPacket(std::unique_ptr<vexa::udt::UdtPacket> packet,
                 bool boosting) override {
    const ssize_t n =
        send(fd_, packet->buffer.cdata(), packet->buffer.size(), 0);
    // A failed send reports 0 bytes and leaves both counters alone, so the totals hold only what
    // the socket accepted.
    if (n < 0)
      return 0;
    sent_bytes_ += n;
    ++sent_packets_;
    return static_cast<int>(n);
  }
  // Packets are made on request and no frames wait behind this channel, so there is nothing to
  // drop.
  void DropFrameIfNeeded(int64_t room_bytes, int room_ms) override {}
  // No padding goes out, so the counters hold media packets only.
  int SendPadding(int64_t bytes, bool boosting, bool can_limit_rate) override {
    return 0;
  }
  // Builds one packet per request and hands it to the pacer before returning. It returns true each
  // time, which is what makes the supply endless.
  bool EnqueuePacket() override {
    auto packet = std::make_unique<vexa::udt::UdtPacket>();
    packet->buffer = mavel::CopyOnWriteBuffer(kPacketSize);
    uint8_t* data = packet->buffer.data();
    for (size_t i = 0; i < kPacketSize; ++i)
      data[i] = 0;
    data[0] = 0x07;
    // Three 16-bit values lie back to back in bytes 29 to 34, so moving one means moving the
    // others.
    vexa::udt::StoreBE16(data + 29, 6);
    vexa::udt::StoreBE16(data + 31, vexa::udt::kTlvReliableSendTime);
    vexa::udt::StoreBE16(data + 33, 2);
    data[kPacketSize - 1] = 0x08;
    pacer_->AddPacket(std::move(packet));
    return true;
  }
  // Reports that no cache size is known, which is not the same as an empty cache of 0 bytes.
  std::optional<uint64_t> GetTransportSendCacheByte() override {
    return std::nullopt;
  }
  int GetRtt() override { return 0; }

  int64_t sent_bytes() const { return sent_bytes_; }
  int64_t sent_packets() const { return sent_packets_; }

 private:
  const int fd_;
  vexa::PacedSender* pacer_ = nullptr;
  int64_t sent_bytes_ = 0;
  int64_t sent_packets_ = 0;
};

// Splits at the last colon and takes ports 1 to 65535. inet_pton returns 1 only for a numeric IPv4
// address, so a host name is refused.
bool ParseHostPort(const std::string& text, sockaddr_in* address) {
  const size_t colon = text.rfind(':');
  int port = 0;
  if (colon == std::string::npos ||
      !mav_base::StringToInt(text.substr(colon + 1), &port) || port <= 0 ||
      port > 65535) {
    return false;
  }
  *address = sockaddr_in();
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(),
                   &address->sin_addr) == 1;
}

}  // namespace

int RunPaceUdp(const std::vector<std::string>& args) {
  sockaddr_in address;
  int target_kbps = 0;
  int seconds = 0;
  // The arguments must come in exactly this order. The size test comes first, so the indexing
  // after it stays in range.
  if (args.size() != 5 || !ParseHostPort(args[0], &address) ||
      args[1] != "--target-kbps" ||
      !mav_base::StringToInt(args[2], &target_kbps) || target_kbps <= 0 ||
      target_kbps > 2000000 || args[3] != "--seconds" ||
      !mav_base::StringToInt(args[4], &seconds) || seconds <= 0 ||
      seconds > 3600) {
    return UsageError("pace-udp");
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // Connecting a UDP socket only fixes its peer, which lets SendPacket use send() without an
  // address.
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) != 0) {
    printf("error=socket\n");
    if (fd >= 0)
      close(fd);
    return 1;
  }

  mav_base::Thread thread("pace-udp");
  thread.Start();
  SocketChannel channel(fd);
  std::unique_ptr<vexa::UdpPacedSender> pacer;
  // The pacer is built, started, stopped and destroyed on its own thread. The tasks get plain
  // pointers to locals of this function, which stay valid because it waits for the last task and
  // joins the thread before it returns.
  thread.task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](SocketChannel* channel,
                        std::unique_ptr<vexa::UdpPacedSender>* pacer,
                        int target_kbps) {
                       *pacer = std::make_unique<vexa::UdpPacedSender>(
                           vexa::PacedSender::kPacingTypeDefault, channel,
                           "pace-udp");
                       channel->set_pacer(pacer->get());
                       vexa::PacedSender::PacingConfig config;
                       // A kilobit counts as 1024 bits here: 1000 becomes 1,024,000. The upper
                       // limit of 2,000,000 gives 2,048,000,000, which still fits an int.
                       config.target_bitrate = target_kbps * 1024;
                       config.max_queue_delay_ms = 600;
                       config.weak_network = true;
                       (*pacer)->SetConfig(config);
                       (*pacer)->Start();
                     },
                     &channel, &pacer, target_kbps));
  mav_base::PlatformThread::Sleep(mav_base::TimeDelta::FromSeconds(seconds));
  mav_base::WaitableEvent done(mav_base::WaitableEvent::ResetPolicy::MANUAL,
                               mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  // This goes to the same task runner as the setup task and so runs after it; the pacer exists by
  // then even if the thread was slow to begin.
  thread.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::unique_ptr<vexa::UdpPacedSender>* pacer,
             mav_base::WaitableEvent* done) {
            (*pacer)->Stop();
            // The pacer must be gone before the signal, since the main thread goes on from there
            // to tear down what the pacer uses.
            pacer->reset();
            done->Signal();
          },
          &pacer, &done));
  done.Wait();
  // Joins the thread, after which the plain integer counters can be read here without a lock and
  // the descriptor can be closed.
  thread.Stop();
  close(fd);
  printf("sent_bytes=%lld sent_packets=%lld\n",
         static_cast<long long>(channel.sent_bytes()),
         static_cast<long long>(channel.sent_packets()));
  fflush(stdout);
  return 0;
}

}  // namespace kora_probe
