// sip-layer-register --proxy TEXT --bind ADDR --user U --password P
//                    --room 0|1 [--count N]
// Registers sip:U@<proxy host> through the SIP layer over the transport the
// proxy text names and sends N REGISTERs on one registration (the first,
// then refreshes), printing for each final answer
//   status=N call_id=C contact=<the binding's contact>
// Exit code 0 when every answer was a 2xx, 1 otherwise or on a time-out.
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "kora/sip/basic_app_dialog_set.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/name_addr.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

using kora::sipx::ClientRegistration;
using kora::sipx::Message;

// Hands each final answer to the waiting main thread.
class AnswerQueue : public kora::sipx::ClientRegistrationHandler {
 public:
  struct Answer {
    int status = 0;
    std::string call_id;
    std::string contact;
    int id = 0;
  };

  void onSuccess(ClientRegistration& r, const Message& m) override {
    Push(r, m);
  }
  void onRemoved(ClientRegistration&, const Message&) override {}
  int onRequestRetry(ClientRegistration&, int, const Message&) override {
    return -1;
  }
  void onFailure(ClientRegistration& r, const Message& m) override {
    Push(r, m);
  }
  void onFlowTerminated(ClientRegistration&) override {}
  bool onRefreshRequired(ClientRegistration&, const Message&) override {
    return true;
  }

  bool Pop(Answer* answer, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [this] { return !answers_.empty(); }))
      return false;
    *answer = answers_.front();
    answers_.erase(answers_.begin());
    return true;
  }

 private:
  void Push(ClientRegistration& r, const Message& m) {
    Answer answer;
    answer.status = m.statusCode();
    answer.call_id = m.callId();
    answer.id = r.id();
    const std::string mark = "rinstance=" + r.rinstance();
    for (const kora::sipx::NameAddr& contact : m.contacts()) {
      if (contact.uri().find(mark) != std::string::npos)
        answer.contact = "<" + contact.uri() + ">";
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      answers_.push_back(answer);
    }
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

}  // namespace

int RunSipLayerRegister(const std::vector<std::string>& args) {
  std::string proxy, bind, user, password, room;
  int count = 1;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return UsageError("sip-layer-register");
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--proxy")
      proxy = value;
    else if (name == "--bind")
      bind = value;
    else if (name == "--user")
      user = value;
    else if (name == "--password")
      password = value;
    else if (name == "--room")
      room = value;
    else if (name == "--count") {
      if (!mav_base::StringToInt(value, &count) || count < 1 || count > 100)
        return UsageError("sip-layer-register");
    } else {
      return UsageError("sip-layer-register");
    }
  }
  const std::string uri = kora::sipx::Stack::ProxyUri(proxy);
  kora::sipx::NameAddr proxy_addr;
  if (uri.empty() || bind.empty() || user.empty() ||
      (room != "0" && room != "1") ||
      kora::sipx::NameAddr::parse(uri, &proxy_addr) != 0)
    return UsageError("sip-layer-register");
  kora::sipx::NameAddr aor;
  if (kora::sipx::NameAddr::parse("sip:" + user + "@" + proxy_addr.host(),
                                  &aor) != 0) {
    printf("parse=error code=%d\n", kora::sipx::NameAddr::kErrorAddress);
    return 1;
  }

  kora::sipx::Profile profile;
  profile.setRoomMode(room == "1");
  profile.setDigestCredential(user, password);
  profile.setOutboundProxy(uri);
  kora::BasicAppDialogSetFactory factory;
  kora::sipx::Stack::Options options;
  options.bind_address = bind;
  options.transport = kora::sipx::Stack::TransportForProxy(proxy);
  AnswerQueue answers;
  kora::sipx::Stack stack(options, &profile, &factory);
  stack.setClientRegistrationHandler(&answers);
  stack.makeRegistration(
      aor, std::make_unique<kora::BasicAppDialogSet>("UAC(REGISTRATION)"), {});
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    AnswerQueue::Answer answer;
    if (!answers.Pop(&answer, 20000)) {
      printf("timeout\n");
      return 1;
    }
    printf("status=%d call_id=%s contact=%s\n", answer.status,
           answer.call_id.c_str(), answer.contact.c_str());
    fflush(stdout);
    if (answer.status < 200 || answer.status >= 300) {
      ++failures;
      break;
    }
    if (i + 1 < count) {
      const int id = answer.id;
      stack.post([&stack, id] {
        if (ClientRegistration* r = stack.findRegistration(id))
          r->requestRefresh();
      });
    }
  }
  stack.shutdown();
  return failures ? 1 : 0;
}

}  // namespace kora_probe
