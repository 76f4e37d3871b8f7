// FLVAESCodec: decrypts the encrypted parts of a live stream's FLV payload
// (AES-128/192/256-CBC, no padding) and tells the tag parsers which parts
// the mode encrypts. The one place the live player calls the crypto
// library's CBC.
//
// Owned by one tag parser and used on its sequence. One cipher context
// serves the stream (made with the codec); every range starts the chain at
// the configured IV again and is decrypted in place, with no allocation.
#ifndef SDK_LIVE_COMMON_DEMUXER_FLV_AES_CODEC_H_
#define SDK_LIVE_COMMON_DEMUXER_FLV_AES_CODEC_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

struct FLVAESCipherContextDeleter {
  void operator()(void* ctx) const;
};

class FLVAESCodec {
 public:
  // A key or IV text with a character that is not a hex digit makes the
  // codec invalid, as a text of the wrong length does.
  explicit FLVAESCodec(const AESCodecParams& params);
  FLVAESCodec(const FLVAESCodec&) = delete;
  FLVAESCodec& operator=(const FLVAESCodec&) = delete;
  ~FLVAESCodec();

  bool IsValid() const { return valid_; }
  // NAL units of key frames (modes 1, 3, 5, 7).
  bool IsNeedDecodeIFrame() const;
  // Sequence headers and in-band parameter sets (modes 1, 2, 5, 6).
  bool IsNeedDecodeSPSPPS() const;
  // AAC raw frames (modes 5, 6, 7).
  bool IsNeedDecodeAACRawData() const;

  // Decrypts the leading whole 16-byte blocks of the range in place; the
  // tail stays in the clear. False, with the range unchanged, when the
  // codec is invalid or the range is under 16 bytes; false also when the
  // cipher fails (the range is then not to be used).
  bool Decode(uint8_t* data, size_t len);

  const AESCodecParams& params() const { return params_; }

 private:
  bool Needs(std::initializer_list<int32_t> modes) const;

  const AESCodecParams params_;
  bool valid_ = false;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> iv_;
  // The crypto library's cipher context (opaque here); null when invalid.
  std::unique_ptr<void, FLVAESCipherContextDeleter> ctx_;
  const void* cipher_ = nullptr;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_FLV_AES_CODEC_H_
