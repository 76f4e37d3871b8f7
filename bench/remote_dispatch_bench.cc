// The remote channel manager's receive path: sealed UDT v3 audio packets
// (160 and 1,200 bytes of payload, tag 8) from four senders through
// DeliverPacket into started channels whose drop flag is set (counted, not
// decoded), beside a bare EVP open loop over the same packets (one keyed
// context, the nonce set per packet, the payload opened into a second
// buffer). The dispatch benchmark times the bare loop on the same packets
// first and reports its own time as the counter `ratio`. Target: ratio at
// most 1.5.
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/crypto/packet_crypto.h"

namespace {

const std::string kKey = "0123456789abcdef";
constexpr int kTag = 8;
constexpr int kSenders = 4;
constexpr uint32_t kPerSender = 256;

std::vector<mavel::CopyOnWriteBuffer> SealedPackets(size_t payload_size) {
  vexa::PacketCrypto crypto;
  crypto.SetKey(kKey, kTag);
  std::vector<mavel::CopyOnWriteBuffer> packets;
  for (uint32_t seq = 1; seq <= kPerSender; ++seq) {
    for (int sender = 0; sender < kSenders; ++sender) {
      mav_testing::UdtMediaPacket p;
      p.tinyid = 1000 + static_cast<uint64_t>(sender);
      p.room_id = 7;
      p.seq = p.mixed_seq = seq;
      p.timestamp = seq * 960;
      p.Tlv16(10003, static_cast<uint16_t>(seq * 20));
      p.payload.assign(payload_size, static_cast<char>(seq));
      mavel::CopyOnWriteBuffer b = p.Buffer();
      if (!crypto.Encrypt(&b))
        abort();
      packets.push_back(b);
    }
  }
  return packets;
}

// Opens every packet's payload with one keyed context; returns ns/packet.
double BareOpen(const std::vector<mavel::CopyOnWriteBuffer>& packets,
                size_t rounds,
                benchmark::State* state) {
  EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(open, EVP_aes_128_gcm(), nullptr,
                     reinterpret_cast<const uint8_t*>(kKey.data()), nullptr);
  std::vector<uint8_t> out(2048);
  const auto start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < rounds; ++r) {
    for (const mavel::CopyOnWriteBuffer& packet : packets) {
      const uint8_t* data = packet.cdata();
      const size_t ext = (size_t{data[29]} << 8) | data[30];
      const size_t offset = ext + 37;
      const size_t length = packet.size() - ext - 38 - kTag;
      EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, data + 3);
      int n = 0;
      int f = 0;
      EVP_DecryptUpdate(open, out.data(), &n, data + offset,
                        static_cast<int>(length));
      EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, kTag,
                          const_cast<uint8_t*>(data + offset + length));
      if (EVP_DecryptFinal_ex(open, out.data() + n, &f) != 1 && state)
        state->SkipWithError("bare open failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EVP_CIPHER_CTX_free(open);
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(rounds * packets.size());
}

void BM_BareEvpOpen(benchmark::State& state) {
  const std::vector<mavel::CopyOnWriteBuffer> packets =
      SealedPackets(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    BareOpen(packets, 1, &state);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(packets.size()));
}
BENCHMARK(BM_BareEvpOpen)->Arg(160)->Arg(1200)->ArgName("payload");

// The opening step of the receive path alone: PacketCrypto on each packet,
// parsed first as the manager does, against the bare loop.
void BM_PacketCryptoOpen(benchmark::State& state) {
  const std::vector<mavel::CopyOnWriteBuffer> packets =
      SealedPackets(static_cast<size_t>(state.range(0)));
  vexa::PacketCrypto crypto;
  crypto.SetKey(kKey, kTag);
  const double bare_ns = BareOpen(packets, 200, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const mavel::CopyOnWriteBuffer& packet : packets) {
      mavel::CopyOnWriteBuffer buffer = packet;
      vexa::PacketInfo info;
      if (!vexa::ParsePacket(buffer, &info) || !crypto.Decrypt(&buffer, info))
        state.SkipWithError("packet failed to open");
      benchmark::DoNotOptimize(buffer.cdata());
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count() /
                    (static_cast<double>(state.iterations()) *
                     static_cast<double>(packets.size()));
  state.counters["ns_per_packet"] = ns;
  state.counters["bare_ns_per_packet"] = bare_ns;
  state.counters["ratio"] = ns / bare_ns;
}
BENCHMARK(BM_PacketCryptoOpen)->Arg(160)->Arg(1200)->ArgName("payload");

void BM_RemoteDispatch(benchmark::State& state) {
  mav_logging::SetMinLogLevel(mav_logging::LOG_ERROR);
  const std::vector<mavel::CopyOnWriteBuffer> packets =
      SealedPackets(static_cast<size_t>(state.range(0)));
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle(runner);
  const mav_net::IPEndPoint server(mav_net::IPAddress(127, 0, 0, 9), 8000);
  auto manager =
      std::make_unique<vexa::RemoteChannelManager>(nullptr, nullptr, nullptr);
  manager->SetKey(kKey, kTag);
  manager->EnableDecryption(true);
  manager->SetConnectionInfo(server, 1, 7);
  manager->Start();
  // One pass makes the channels; from then on they only count.
  for (const mavel::CopyOnWriteBuffer& packet : packets)
    manager->DeliverPacket(packet, server, mav_base::TimeTicks::Now());
  for (const auto& channel : manager->ChannelsForTesting())
    channel->SetDropPacket(true);
  if (manager->ChannelsForTesting().size() != kSenders)
    state.SkipWithError("channels not made");

  const double bare_ns = BareOpen(packets, 200, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
    for (const mavel::CopyOnWriteBuffer& packet : packets)
      manager->DeliverPacket(packet, server, now);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double packets_done = static_cast<double>(state.iterations()) *
                              static_cast<double>(packets.size());
  const double ns =
      std::chrono::duration<double, std::nano>(elapsed).count() / packets_done;
  state.counters["ns_per_packet"] = ns;
  state.counters["bare_ns_per_packet"] = bare_ns;
  state.counters["ratio"] = ns / bare_ns;
  state.SetItemsProcessed(static_cast<int64_t>(packets_done));
  if (manager->decrypt_failures() != 0)
    state.SkipWithError("packets failed to open");
  manager.reset();
  runner->ClearPendingTasks();
}
BENCHMARK(BM_RemoteDispatch)->Arg(160)->Arg(1200)->ArgName("payload");

}  // namespace

BENCHMARK_MAIN();
