/*
 * Plays the VM's side of message posting in memory. The constructor fills a function table whose
 * posting entry is a static function, which finds the fake through a process-wide pointer. Each
 * post is checked and copied, then either queued by port or counted as refused. Waiters sleep on a
 * condition variable that is signalled after a message is kept; Take and WaitForName remove
 * messages, while WaitFor leaves them queued.
 */
#include "testing/fake_dart_vm.h"

#include <atomic>

#include "base/logging.h"
#include "base/strings/utf_string_conversion_utils.h"
#include "nlohmann/json.hpp"

namespace mav_testing {

namespace {

std::atomic<FakeDartVm*> g_current{nullptr};

nlohmann::json ToJsonValue(const FakeDartValue& value) {
  switch (value.type) {
    case Dart_CObject_kInt32:
      return value.as_int32;
    case Dart_CObject_kString:
      return value.as_string;
    case Dart_CObject_kArray: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : value.items)
        array.push_back(ToJsonValue(item));
      return array;
    }
  }
  return nullptr;
}

// Well-formed UTF-8 (noncharacters included), as the VM wants its strings.
bool IsWellFormedUtf8(const std::string& text) {
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code_point;
    // For a multi-byte character the call is relied on to leave i at its last byte, so that ++i
    // lands on the next character.
    if (!mav_base::ReadUnicodeCharacter(text.data(), length, &i, &code_point))
      return false;
  }
  return true;
}

// False for what the VM would refuse.
bool Copy(const Dart_CObject* in, FakeDartValue* out, int depth) {
  // The outermost value has depth 0, so 17 levels pass and an 18th refuses the whole message. The
  // limit also ends the recursion for an array that contains itself.
  if (!in || depth > 16)
    return false;
  out->type = in->type;
  switch (in->type) {
    case Dart_CObject_kInt32:
      out->as_int32 = in->value.as_int32;
      return true;
    case Dart_CObject_kString:
      if (!in->value.as_string || !IsWellFormedUtf8(in->value.as_string))
        return false;
      out->as_string = in->value.as_string;
      return true;
    case Dart_CObject_kArray:
      // An empty array may come with a null values pointer; a longer one may not.
      if (in->value.as_array.length < 0 ||
          (in->value.as_array.length > 0 && !in->value.as_array.values))
        return false;
      out->items.resize(static_cast<size_t>(in->value.as_array.length));
      for (intptr_t i = 0; i < in->value.as_array.length; ++i) {
        if (!Copy(in->value.as_array.values[i], &out->items[i], depth + 1))
          return false;
      }
      return true;
  }
  return false;
}

}  // namespace

std::string FakeDartValue::ToJson() const {
  return ToJsonValue(*this).dump();
}

std::string FakeDartValue::Name() const {
  if (type != Dart_CObject_kArray || items.empty() ||
      items[0].type != Dart_CObject_kString)
    return std::string();
  return items[0].as_string;
}

FakeDartVm::FakeDartVm(int major, int minor) {
  entries_[0].name = "Dart_PostCObject";
  entries_[0].function = reinterpret_cast<void (*)(void)>(&FakeDartVm::Post);
  // The null name marks the end of the table for a reader that walks its entries.
  entries_[1].name = nullptr;
  entries_[1].function = nullptr;
  api_.major = major;
  api_.minor = minor;
  api_.functions = entries_;
  FakeDartVm* expected = nullptr;
  // The exchange succeeds only while no fake is current, and comes after the table is filled.
  CHECK(g_current.compare_exchange_strong(expected, this))
      << "one fake Dart VM at a time";
}

FakeDartVm::~FakeDartVm() {
  g_current = nullptr;
}

void FakeDartVm::RefusePort(Dart_Port port) {
  std::lock_guard<std::mutex> hold(mutex_);
  refused_ports_.insert(port);
}

void FakeDartVm::SetPostObserver(PostObserver observer) {
  std::lock_guard<std::mutex> hold(mutex_);
  observer_ = std::move(observer);
}

bool FakeDartVm::Post(Dart_Port port, Dart_CObject* message) {
  // Without a current fake the post is answered with false.
  FakeDartVm* vm = g_current.load();
  return vm && vm->Keep(port, message);
}

bool FakeDartVm::Keep(Dart_Port port, const Dart_CObject* message) {
  FakeDartMessage copy;
  copy.port = port;
  // Copied before the lock is taken, so a large message does not hold up other threads.
  const bool readable = Copy(message, &copy.value, 0);
  PostObserver observer;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!readable || refused_ports_.count(port)) {
      ++refused_;
      return false;
    }
    ++kept_;
    queues_[port].push_back(copy);
    // The observer is copied under the lock but called after its release, so it can call Take or
    // the counters without deadlocking on mutex_.
    observer = observer_;
  }
  // Wakes all waiters, since each may be waiting for a different port or name.
  changed_.notify_all();
  if (observer)
    observer(copy);
  return true;
}

std::vector<FakeDartMessage> FakeDartVm::Take(Dart_Port port) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<FakeDartMessage> out;
  auto it = queues_.find(port);
  if (it != queues_.end()) {
    out.swap(it->second);
    queues_.erase(it);
  }
  return out;
}

bool FakeDartVm::WaitFor(Dart_Port port,
                         size_t count,
                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Counts only what is still queued: after Take empties a port, a wait for 1 needs a new message.
  // Messages already there satisfy the wait at once.
  return changed_.wait_for(hold, timeout, [&] {
    auto it = queues_.find(port);
    return it != queues_.end() && it->second.size() >= count;
  });
}

bool FakeDartVm::WaitForName(const std::string& name,
                             std::chrono::milliseconds timeout,
                             FakeDartMessage* out) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate itself takes the message out, under the lock, and returns right after the erase,
  // so no invalidated iterator is used. Ports are searched in ascending order, so with several
  // matches the lowest port wins, not the earliest post. On a timeout *out is untouched.
  return changed_.wait_for(hold, timeout, [&] {
    for (auto& [port, queue] : queues_) {
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->value.Name() == name) {
          *out = *it;
          queue.erase(it);
          return true;
        }
      }
    }
    return false;
  });
}

size_t FakeDartVm::KeptCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return kept_;
}

size_t FakeDartVm::RefusedCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return refused_;
}

}  // namespace mav_testing
