// FakeDartVm: the Dart VM as the Flutter face sees it, for tests and
// kora-probe. Hands over the initialisation data that Dart_InitializeApiDL
// reads (API major version of choice, "Dart_PostCObject" bound to the
// fake's own posting function) and deep-copies every message posted to it
// into a queue per port, as the VM copies what it receives. A port can be
// made to refuse posts; like the VM, the fake refuses a message that holds
// a null or non-UTF-8 string or a type it does not know.
//
// One fake at a time is current (the posting function is a plain C
// function); it is made and destroyed on the test's thread, while posts may
// come from any thread. `mutex_` guards the queues, the refused ports and
// the counters.
#ifndef TESTING_FAKE_DART_VM_H_
#define TESTING_FAKE_DART_VM_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shims/dart/dart_api_dl.h"

namespace mav_testing {

// A message object as the VM received it.
struct FakeDartValue {
  Dart_CObject_Type type = Dart_CObject_kInt32;
  int32_t as_int32 = 0;
  std::string as_string;
  std::vector<FakeDartValue> items;

  // Compact JSON: ["onLogin",200,"1001"].
  std::string ToJson() const;
  // The first element's text of an array whose first element is a string;
  // empty otherwise.
  std::string Name() const;
};

struct FakeDartMessage {
  Dart_Port port = 0;
  FakeDartValue value;
};

class FakeDartVm {
 public:
  using PostObserver = std::function<void(const FakeDartMessage&)>;

  explicit FakeDartVm(int major = DART_API_DL_MAJOR_VERSION, int minor = 3);
  FakeDartVm(const FakeDartVm&) = delete;
  FakeDartVm& operator=(const FakeDartVm&) = delete;
  ~FakeDartVm();

  // The data the Dart side passes to ffi_initDartApiDL; lives as long as
  // the fake.
  void* InitData() { return &api_; }

  // Posts to `port` return false from now on (the message is not kept).
  void RefusePort(Dart_Port port);
  // Called on the posting thread with every message kept, before the post
  // returns. Set before posts begin.
  void SetPostObserver(PostObserver observer);

  // The messages kept for `port`, oldest first, taken out of its queue.
  std::vector<FakeDartMessage> Take(Dart_Port port);
  // Waits until `port` holds `count` messages or `timeout` passes; true
  // when they are there.
  bool WaitFor(Dart_Port port, size_t count, std::chrono::milliseconds timeout);
  // Waits for a message on any port whose first element is `name`; takes
  // it out when it comes.
  bool WaitForName(const std::string& name,
                   std::chrono::milliseconds timeout,
                   FakeDartMessage* out);

  size_t KeptCount() const;
  size_t RefusedCount() const;

 private:
  static bool Post(Dart_Port port, Dart_CObject* message);
  bool Keep(Dart_Port port, const Dart_CObject* message);

  DartApi api_;
  DartApiEntry entries_[2];

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Dart_Port, std::vector<FakeDartMessage>> queues_;
  std::set<Dart_Port> refused_ports_;
  size_t kept_ = 0;
  size_t refused_ = 0;
  PostObserver observer_;
};

}  // namespace mav_testing

#endif  // TESTING_FAKE_DART_VM_H_
