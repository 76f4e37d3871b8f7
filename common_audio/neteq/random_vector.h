// RandomVector: the noise source of expand, a fixed table of Q13 noise
// values read with a moving seed. Owned by its jitter buffer's expand step,
// which serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_RANDOM_VECTOR_H_
#define COMMON_AUDIO_NETEQ_RANDOM_VECTOR_H_

#include <stddef.h>
#include <stdint.h>

namespace mav_webrtc {

class RandomVector {
 public:
  static const size_t kRandomTableSize = 256;
  static const int16_t kRandomTable[kRandomTableSize];

  RandomVector() { Reset(); }
  RandomVector(const RandomVector&) = delete;
  RandomVector& operator=(const RandomVector&) = delete;

  void Reset();
  void Generate(size_t length, int16_t* output);
  void IncreaseSeedIncrement(int16_t increase_by);
  int16_t seed_increment() const { return seed_increment_; }
  void set_seed_increment(int16_t value) { seed_increment_ = value; }

 private:
  uint32_t seed_;
  int16_t seed_increment_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_RANDOM_VECTOR_H_
