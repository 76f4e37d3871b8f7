// The app's side of custom decoding: the decoder an app supplies
// (IZyMavelVideoDecoder), the callback it reports pictures through
// (CustomDecodeCallback, with the picture record DecodedDataS) and the
// factory that makes and takes back its decoders
// (ZyMavelDecoderFactoryInterface). The engine owns none of the app's
// objects; the factory says which of its optional calls it answers.
//
// The app calls OnDecodeDone on a thread of its choice.
#ifndef VIDEO_MAC_DECODE_ZY_MAVEL_VIDEO_DECODER_H_
#define VIDEO_MAC_DECODE_ZY_MAVEL_VIDEO_DECODER_H_

#include <stdint.h>

#include <memory>

namespace mavel {

// One decoded picture as the app hands it back; planes stay the app's.
struct DecodedDataS {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  uint32_t y_stride = 0;
  uint32_t u_stride = 0;
  uint32_t v_stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t pts = 0;
  // Non-zero: no picture.
  uint32_t status = 0;
};

class ZyCCustomVideoDecoder;

// Forwards the app's pictures to the custom decoder stage that made it.
class CustomDecodeCallback {
 public:
  explicit CustomDecodeCallback(std::weak_ptr<ZyCCustomVideoDecoder> decoder);
  virtual ~CustomDecodeCallback();
  virtual void OnDecodeDone(const DecodedDataS& data, uint32_t cost_ms);

 private:
  const std::weak_ptr<ZyCCustomVideoDecoder> decoder_;
};

class IZyMavelVideoDecoder {
 public:
  virtual ~IZyMavelVideoDecoder() = default;
  // True on success.
  virtual bool Initialize() = 0;
  virtual void Release() = 0;
  virtual void SetCallback(CustomDecodeCallback* callback) = 0;
  // False on failure. `frame_type` is the app's code of the frame kind.
  virtual bool Decode(const uint8_t* data,
                      uint32_t size,
                      int64_t pts,
                      int64_t dts,
                      int32_t frame_type) = 0;
};

// Both calls are optional; the responds* answers say which the app has.
class ZyMavelDecoderFactoryInterface {
 public:
  virtual ~ZyMavelDecoderFactoryInterface() = default;
  virtual bool respondsToCreateHEVCDecoder() const { return false; }
  virtual IZyMavelVideoDecoder* createHEVCDecoder() { return nullptr; }
  virtual bool respondsToDestroyHEVCDecoder() const { return false; }
  virtual void destroyHEVCDecoder(IZyMavelVideoDecoder* decoder) {}
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZY_MAVEL_VIDEO_DECODER_H_
