// The remote channel manager's dispatch on arbitrary datagrams from the
// server: parse, decryption on and off (a sealed copy of the input too, so
// that opened packets reach the channels), the loop-back entry, the TLV
// walk and the volume list of TLV 10020.
//
// Every stream type is rewritten to audio (see below). The first byte
// picks the mode: bit 0 decryption, bit 1 seal the packet
// first, bit 2 loop-back. The room id is taken from the packet so that the
// room check lets it through. A delivered packet's payload lies inside it;
// the volume list has at most one entry per 9 bytes, each at most 100.
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/remote_audio_channel.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/udt/big_endian.h"

namespace {

constexpr char kKey[] = "0123456789abcdef";

struct Harness {
  Harness()
      : runner(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle(runner),
        server(mav_net::IPAddress(127, 0, 0, 9), 8000) {
    mav_logging::SetMinLogLevel(mav_logging::LOG_FATAL);
    seal.SetKey(kKey, 8);
    Restart();
  }

  void Restart() {
    manager.reset();
    runner->ClearPendingTasks();
    manager =
        std::make_unique<vexa::RemoteChannelManager>(nullptr, nullptr, nullptr);
    manager->SetKey(kKey, 8);
    manager->Start();
    inputs = 0;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner;
  mav_base::ThreadTaskRunnerHandle handle;
  const mav_net::IPEndPoint server;
  vexa::PacketCrypto seal;
  std::unique_ptr<vexa::RemoteChannelManager> manager;
  int inputs = 0;
};

Harness* GetHarness() {
  static Harness* harness = new Harness();
  return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  Harness* h = GetHarness();
  // Channels pile up across inputs; start over now and then.
  if (++h->inputs > 200)
    h->Restart();
  const uint8_t mode = data[0];
  ++data;
  --size;

  const std::map<uint64_t, uint32_t> volumes =
      vexa::RemoteAudioChannel::ParseVolumeData(data, size);
  CHECK_LE(volumes.size(), size / 9);
  for (const auto& entry : volumes)
    CHECK_LE(entry.second, 100u);

  mavel::CopyOnWriteBuffer packet(data, size);
  // Every stream is taken as audio: a video id starts a worker thread per
  // sender, which would outlive the input. Video ids only get counted by
  // the same base as audio ones.
  vexa::PacketInfo info;
  if (vexa::ParsePacket(packet, &info) && info.payload_offset >= 2)
    packet.data()[info.payload_offset - 2] = 1;
  // A packet that cannot be sealed stays as it is.
  if (mode & 2)
    h->seal.Encrypt(&packet);
  const uint32_t room = size >= 21 ? vexa::udt::LoadBE32(data + 17) : 0;
  h->manager->SetConnectionInfo(h->server, 1, room);
  h->manager->EnableDecryption(mode & 1);

  if (mode & 4) {
    h->manager->DispatchForTesting(packet, h->runner->NowTicks());
    return 0;
  }
  const size_t before = packet.size();
  const vexa::RemoteChannelManager::ReceiveResult r =
      h->manager->ReceivePacket(packet, h->server, h->runner->NowTicks());
  if (r.reason == vexa::RemoteChannelManager::kDelivered) {
    CHECK_LE(r.info.payload_offset, before);
    CHECK_LE(r.info.payload_length, before - r.info.payload_offset);
    CHECK_LE(r.info.ext_offset + r.info.ext_length, before);
  }
  if (size % 64 == 0)
    h->manager->GetStats(false);
  return 0;
}
