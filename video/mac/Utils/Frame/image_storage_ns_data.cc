/*
 * Serves a shared byte block as image storage: Lock succeeds at once and records nothing, so
 * Unlock need not be paired with it.
 */
#include "video/mac/Utils/Frame/image_storage_ns_data.h"

#include <utility>

namespace mavel {
namespace video {

ImageStorageNSData::ImageStorageNSData(NSDataRef data)
    : data_(std::move(data)) {}

ImageStorageNSData::~ImageStorageNSData() = default;

int32_t ImageStorageNSData::GetBufferType() const {
  return kBufferTypeByteBuffer;
}

bool ImageStorageNSData::Lock() {
  return true;
}

void ImageStorageNSData::Unlock() {}

}  // namespace video
}  // namespace mavel
