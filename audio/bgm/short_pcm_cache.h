// ShortPcmCache: the decoded PCM (48 kHz stereo 16-bit) of the most recently
// played short clips, keyed by path, so that a clip played again needs no
// decoding. Shared by the players of one music manager; every call is atomic
// under the cache's lock and may come from any sequence.
#ifndef AUDIO_BGM_SHORT_PCM_CACHE_H_
#define AUDIO_BGM_SHORT_PCM_CACHE_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

#include "base/containers/lru_cache.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/buffer.h"

namespace mavel {
namespace audio {

class ShortPcmCache : public mav_base::RefCountedThreadSafe<ShortPcmCache> {
 public:
  // The largest clip a player captures: 30 s.
  static constexpr size_t kMaxClipBytes = 5760000;

  explicit ShortPcmCache(size_t max_size);
  ShortPcmCache(const ShortPcmCache&) = delete;
  ShortPcmCache& operator=(const ShortPcmCache&) = delete;

  // A copy of the clip's bytes (the entry becomes the most recent), or
  // nothing.
  std::optional<BufferT<uint8_t>> Get(const std::string& path);
  // Inserts or replaces the clip as the most recent entry, evicting the
  // least recently used ones when full.
  void Put(const std::string& path, BufferT<uint8_t> bytes);
  size_t size() const;

 private:
  friend class mav_base::RefCountedThreadSafe<ShortPcmCache>;
  ~ShortPcmCache();

  mutable mav_base::Lock lock_;
  mav_base::LRUCache<std::string, BufferT<uint8_t>> cache_;  // GUARDED_BY lock_
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_SHORT_PCM_CACHE_H_
