// Sealing and opening a 1,200-byte UDT v3 audio packet with PacketCrypto
// (tags of 8 and 16 bytes), beside a bare EVP loop that keeps one keyed
// context and sets only the nonce per packet, and beside the same loop with
// a fresh context per packet. Target: PacketCrypto at most 1.3x the bare
// loop.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/udt/udt_packetizer.h"

namespace {

const std::string kKey = "0123456789abcdef";
constexpr size_t kPayload = 1200;

mavel::CopyOnWriteBuffer MakePacket() {
  std::vector<uint8_t> payload(kPayload);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i * 13);
  vexa::UdtPacketizer p(kPayload, 16, 6, true);
  p.Start()
      .SetUdtHeader(0x1122334455667788, 1234567, 42, 1009, 1, 1)
      .SetUdtHeaderTlvNtpTimestamp(20)
      .SetControlHeader(960, 1, 1)
      .SetPayload(payload.data(), payload.size())
      .End();
  return p.buffer();
}

// Seal, then open again, so that each iteration starts from the plain
// packet; the mixed sequence changes per packet as on the wire.
void BM_PacketCryptoSealOpen(benchmark::State& state) {
  const int tag_length = static_cast<int>(state.range(0));
  vexa::PacketCrypto crypto;
  crypto.SetKey(kKey, tag_length);
  mavel::CopyOnWriteBuffer packet = MakePacket();
  uint32_t seq = 0;
  for (auto _ : state) {
    packet.data()[6] = static_cast<uint8_t>(++seq);
    if (!crypto.Encrypt(&packet) || !crypto.Decrypt(&packet))
      state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_PacketCryptoSealOpen)->Arg(8)->Arg(16)->ArgName("tag");

// The same work on raw bytes: one keyed context per direction, the nonce
// set per call, the payload sealed into a second buffer and opened back.
void BareLoop(benchmark::State& state, bool fresh_context) {
  const int tag_length = static_cast<int>(state.range(0));
  const uint8_t* key = reinterpret_cast<const uint8_t*>(kKey.data());
  std::vector<uint8_t> plain(kPayload, 0x5A);
  std::vector<uint8_t> sealed(kPayload + 16);
  std::vector<uint8_t> opened(kPayload + 16);
  uint8_t iv[12] = {};
  EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(seal, EVP_aes_128_gcm(), nullptr, key, nullptr);
  EVP_DecryptInit_ex(open, EVP_aes_128_gcm(), nullptr, key, nullptr);
  uint32_t seq = 0;
  for (auto _ : state) {
    iv[3] = static_cast<uint8_t>(++seq);
    if (fresh_context) {
      EVP_CIPHER_CTX_free(seal);
      EVP_CIPHER_CTX_free(open);
      seal = EVP_CIPHER_CTX_new();
      open = EVP_CIPHER_CTX_new();
      EVP_EncryptInit_ex(seal, EVP_aes_128_gcm(), nullptr, key, iv);
      EVP_DecryptInit_ex(open, EVP_aes_128_gcm(), nullptr, key, iv);
    } else {
      EVP_EncryptInit_ex(seal, nullptr, nullptr, nullptr, iv);
      EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, iv);
    }
    int n = 0;
    int f = 0;
    EVP_EncryptUpdate(seal, sealed.data(), &n, plain.data(),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(seal, sealed.data() + n, &f);
    EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_GCM_GET_TAG, tag_length,
                        sealed.data() + kPayload);
    EVP_DecryptUpdate(open, opened.data(), &n, sealed.data(),
                      static_cast<int>(kPayload));
    EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, tag_length,
                        sealed.data() + kPayload);
    if (EVP_DecryptFinal_ex(open, opened.data() + n, &f) != 1)
      state.SkipWithError("bare round trip failed");
    benchmark::DoNotOptimize(opened.data());
  }
  EVP_CIPHER_CTX_free(seal);
  EVP_CIPHER_CTX_free(open);
}

void BM_BareEvpSealOpen(benchmark::State& state) {
  BareLoop(state, false);
}
BENCHMARK(BM_BareEvpSealOpen)->Arg(8)->Arg(16)->ArgName("tag");

void BM_FreshContextSealOpen(benchmark::State& state) {
  BareLoop(state, true);
}
BENCHMARK(BM_FreshContextSealOpen)->Arg(8)->Arg(16)->ArgName("tag");

}  // namespace

BENCHMARK_MAIN();
