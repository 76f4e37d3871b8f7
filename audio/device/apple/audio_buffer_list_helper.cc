/*
 * Builds an AudioBufferList in a zeroed raw block and points its one buffer at a second block,
 * both owned by the helper.
 */
#include "audio/device/apple/audio_buffer_list_helper.h"

#include <new>

namespace mavel {
namespace audio {

namespace {

constexpr unsigned kBufferCount = 1;

}  // namespace

AudioBufferListHelper::AudioBufferListHelper(size_t capacity) {
  InitCapacity(capacity);
}

AudioBufferListHelper::~AudioBufferListHelper() = default;

void AudioBufferListHelper::InitCapacity(size_t bytes) {
  capacity_ = bytes;
  // sizeof(AudioBufferList) holds one buffer already.
  const size_t list_bytes = sizeof(zy_shim::AudioBufferList) +
                            (kBufferCount - 1) * sizeof(zy_shim::AudioBuffer);
  list_block_.reset(new unsigned char[list_bytes]());
  // Built inside `list_block_`, so `list_` owns nothing and is never deleted itself.
  list_ = new (list_block_.get()) zy_shim::AudioBufferList();
  list_->mNumberBuffers = kBufferCount;
  if (bytes == 0) {
    data_block_.reset();
  } else {
    data_block_.reset(new unsigned char[bytes * kBufferCount]());
  }
  for (unsigned i = 0; i < kBufferCount; ++i) {
    zy_shim::AudioBuffer& buffer = list_->mBuffers[i];
    buffer.mDataByteSize = static_cast<zy_shim::UInt32>(bytes);
    // With no bytes there is no data block, so the pointer must be null.
    buffer.mData = bytes == 0 ? nullptr : data_block_.get() + i * bytes;
  }
}

void AudioBufferListHelper::EnsureCapacity(size_t bytes) {
  // Growing replaces both blocks: the old samples are lost, and pointers from an earlier list()
  // call dangle.
  if (capacity_ < bytes)
    InitCapacity(bytes);
}

}  // namespace audio
}  // namespace mavel
