// The FLV demuxer on an arbitrary byte stream, delivered in pieces whose
// sizes come from the first two bytes, with metadata and SEI extraction on
// and, when bit 7 of the first byte is set, decryption in mode 5. The
// same stream delivered whole must give the same outputs.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_demuxer.h"

namespace {

class Counter : public mavel::live::FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame> f) override {
    sum += f->data.size() + 1;
  }
  void OnAudioPacket(std::unique_ptr<mavel::audio::AudioPacket> p) override {
    sum += p->payload.size() + 3;
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> m) override {
    sum += m->size() + 7;
  }
  size_t sum = 0;
};

size_t Run(const uint8_t* data, size_t size, size_t piece, bool aes) {
  Counter counter;
  mavel::live::FLVDemuxer demuxer(&counter);
  demuxer.EnableMetaData(true);
  demuxer.EnableSEIMessage(true, 5);
  if (aes) {
    mavel::live::AESCodecParams params;
    params.mode = 5;
    params.key = std::string(32, '1');
    params.iv = std::string(32, '2');
    demuxer.SetAESCodecParams(params);
  }
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = std::min(piece, size - at);
    demuxer.DeliverBuffer(
        std::make_unique<mavel::CopyOnWriteBuffer>(data + at, n));
  }
  return counter.sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const bool aes = data[0] & 0x80;
  const size_t piece = 1 + (((data[0] & 0x7f) << 8) | data[1]);
  data += 2;
  size -= 2;
  if (Run(data, size, piece, aes) != Run(data, size, size ? size : 1, aes))
    abort();
  return 0;
}
