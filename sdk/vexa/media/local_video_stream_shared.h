// What LocalVideoStream's files share: the publish event's id, the engine
// stream type an encoder stream feeds, and the global storage.
#ifndef SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_SHARED_H_
#define SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_SHARED_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/encode_params.h"
#include "mavel_base/core/persist_storage.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {
namespace local_video_stream_internal {

inline constexpr uint32_t kPublishEvent = 4006;

// The engine stream type an encoder stream feeds.
inline ::vexa::StreamType EngineTypeOf(video::VideoStreamType type) {
  switch (type) {
    case video::kVideoStreamTypeLow:
      return ::vexa::kStreamTypeSmallVideo;
    case video::kVideoStreamTypeSub:
      return ::vexa::kStreamTypeSubVideo;
    case video::kVideoStreamTypeCustom:
      return ::vexa::kStreamTypeCustomData;
    default:
      return ::vexa::kStreamTypeBigVideo;
  }
}

inline scoped_refptr<PersistStorage> GlobalStorage() {
  return PersistStorageFactory::GetStorage(
      PersistStorageFactory::kGlobalDomain);
}

}  // namespace local_video_stream_internal
}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_VIDEO_STREAM_SHARED_H_
