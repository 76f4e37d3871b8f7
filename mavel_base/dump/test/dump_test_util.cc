#include "mavel_base/dump/test/dump_test_util.h"

#include <atomic>

namespace mavel {
namespace test {

namespace {

std::atomic<int64_t> g_base_us{0};
std::atomic<int64_t> g_offset_us{0};

}  // namespace

std::string SignConfig(OpensslTestKeys* keys,
                       const std::string& key_name,
                       const std::string& text) {
  std::string out;
  for (size_t pos = 0; pos < text.size(); pos += 64) {
    const std::string block = keys->SignPkcs1(key_name, text.substr(pos, 64));
    if (block.empty())
      return std::string();
    out += block;
  }
  return out;
}

int64_t UnixSeconds(mav_base::Time t) {
  return (t - mav_base::Time::UnixEpoch()).InSeconds();
}

mav_base::Time FakeNow() {
  if (g_base_us.load() == 0)
    ResetFakeNow();
  return mav_base::Time::FromInternalValue(g_base_us.load() +
                                           g_offset_us.load());
}

void AdvanceFakeNow(mav_base::TimeDelta delta) {
  g_offset_us.fetch_add(delta.InMicroseconds());
}

void ResetFakeNow() {
  g_base_us.store(mav_base::Time::Now().ToInternalValue());
  g_offset_us.store(0);
}

MemoryStore::~MemoryStore() = default;

void MemoryStore::Put(const std::string& key, uint32_t value) {
  mav_base::AutoLock hold(lock_);
  numbers_[key] = value;
}
void MemoryStore::Put(const std::string& key, uint64_t value) {
  mav_base::AutoLock hold(lock_);
  numbers_[key] = value;
}
void MemoryStore::Put(const std::string&, const std::string&) {}
void MemoryStore::Put(const std::string&, const Buffer&) {}
void MemoryStore::Clear(const std::string& key) {
  mav_base::AutoLock hold(lock_);
  numbers_.erase(key);
}
void MemoryStore::Commit() {
  mav_base::AutoLock hold(lock_);
  ++commits_;
}
mav_base::Optional<uint32_t> MemoryStore::GetUint32(
    const std::string& key) const {
  mav_base::AutoLock hold(lock_);
  auto it = numbers_.find(key);
  if (it == numbers_.end())
    return mav_base::nullopt;
  return static_cast<uint32_t>(it->second);
}
mav_base::Optional<uint64_t> MemoryStore::GetUint64(
    const std::string& key) const {
  mav_base::AutoLock hold(lock_);
  auto it = numbers_.find(key);
  if (it == numbers_.end())
    return mav_base::nullopt;
  return it->second;
}
mav_base::Optional<std::string> MemoryStore::GetString(
    const std::string&) const {
  return mav_base::nullopt;
}
mav_base::Optional<Buffer> MemoryStore::GetBuffer(const std::string&) const {
  return mav_base::nullopt;
}
std::vector<std::string> MemoryStore::GetAllKeys() const {
  mav_base::AutoLock hold(lock_);
  std::vector<std::string> keys;
  for (const auto& entry : numbers_)
    keys.push_back(entry.first);
  return keys;
}
int MemoryStore::commits() const {
  mav_base::AutoLock hold(lock_);
  return commits_;
}

}  // namespace test
}  // namespace mavel
