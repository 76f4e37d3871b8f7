/*
 * Keeps decoded clips in a least-recently-used map, with one lock around each call.
 */
#include "audio/bgm/short_pcm_cache.h"

#include <utility>

namespace mavel {
namespace audio {

ShortPcmCache::ShortPcmCache(size_t max_size) : cache_(max_size) {}

ShortPcmCache::~ShortPcmCache() = default;

std::optional<BufferT<uint8_t>> ShortPcmCache::Get(const std::string& path) {
  mav_base::AutoLock lock(lock_);
  auto it = cache_.Get(path);
  if (it == cache_.end())
    return std::nullopt;
  // Copied while the lock is held: another thread's Put may evict the entry as soon as it is
  // released.
  return BufferT<uint8_t>(it->second.data(), it->second.size());
}

void ShortPcmCache::Put(const std::string& path, BufferT<uint8_t> bytes) {
  mav_base::AutoLock lock(lock_);
  cache_.Put(path, std::move(bytes));
}

size_t ShortPcmCache::size() const {
  mav_base::AutoLock lock(lock_);
  return cache_.size();
}

}  // namespace audio
}  // namespace mavel
