// mix-run [--url BASE --cafile CA.pem [--domain-suffix D]] SCRIPT.json: the
// mixing manager on a thread of its own runs the script's "steps" with its
// "identity"; without --url the probe is the signalling client and answers
// each request with the next of the script's "answers" (then 0). Prints
// every client call in order and ends once the steps are done and nothing
// is in flight or scheduled. A number of the script that does not fit its
// field is refused (exit 1) before anything runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "tools/kora-probe/json_probe_util.h"
#include "tools/kora-probe/room_signal/mix_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"

namespace kora_probe {

namespace {

// Lives on the manager's thread.
class ScriptClient : public vexa::MixedTranscodingManager::Client {
 public:
  explicit ScriptClient(std::vector<int> answers)
      : answers_(std::move(answers)) {}
  void set_manager(vexa::MixedTranscodingManager* m) { manager_ = m; }

  void RequestStartMixedTranscoding(const vexa::MixedTranscodingConfig& c,
                                    const std::string& session_id,
                                    bool is_new_stream) override {
    printf("request_start session=%s new=%d users=%zu\n", session_id.c_str(),
           is_new_stream ? 1 : 0, c.users.size());
    fflush(stdout);
    Answer(true);
  }
  void RequestStopMixedTranscoding(const std::string& session_id,
                                   bool is_new_stream) override {
    printf("request_stop session=%s new=%d\n", session_id.c_str(),
           is_new_stream ? 1 : 0);
    fflush(stdout);
    Answer(false);
  }
  void OnMixedTranscodingResult(bool is_start,
                                int32_t code,
                                const std::string& message) override {
    printf("result start=%d code=%d message=%s\n", is_start ? 1 : 0, code,
           message.c_str());
    fflush(stdout);
  }

 private:
  void Answer(bool is_start) {
    int code = next_ < answers_.size() ? answers_[next_] : 0;
    ++next_;
    static const char* kTexts[] = {"OK.",
                                   "You haven't joined room.",
                                   "Params invalid",
                                   "You are not an anchor role",
                                   "Mixed transcoding server error",
                                   "Time out"};
    const char* text = code >= 0 && code <= 5 ? kTexts[code] : "error";
    manager_->ProcessMixedTranscodingResponse(
        is_start, static_cast<vexa::MixedTranscodingErrorCode>(code), text);
  }

  std::vector<int> answers_;
  size_t next_ = 0;
  vexa::MixedTranscodingManager* manager_ = nullptr;
};

// Runs `task` on `runner` and waits for it.
void RunOn(const scoped_refptr<mav_base::SingleThreadTaskRunner>& runner,
           mav_base::OnceClosure task) {
  mav_base::WaitableEvent done;
  runner->PostTask(FROM_HERE, mav_base::BindOnce(
                                  [](mav_base::OnceClosure t,
                                     mav_base::WaitableEvent* e) {
                                    std::move(t).Run();
                                    e->Signal();
                                  },
                                  std::move(task), &done));
  done.Wait();
}

}  // namespace

int RunMixRun(const std::vector<std::string>& args) {
  vexa::HttpsMixedTranscodingHandler::Settings settings;
  std::string cafile, script_path;
  bool https = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--url" && has_value) {
      settings.base_address = args[++i];
      https = true;
    } else if (a == "--cafile" && has_value) {
      cafile = args[++i];
    } else if (a == "--domain-suffix" && has_value) {
      settings.domain_suffix = args[++i];
    } else if (script_path.empty() && a.rfind("--", 0) != 0) {
      script_path = a;
    } else {
      return UsageError("mix-run");
    }
  }
  std::string text;
  if (script_path.empty())
    return UsageError("mix-run");
  mav_base::Optional<mav_base::Value> script;
  if (ReadTextFile(script_path, &text))
    script = mav_base::JSONReader::Read(text);
  if (!script || !script->is_dict()) {
    fprintf(stderr, "mix-run: the script is not a JSON object\n");
    return 1;
  }
  if (!cafile.empty())
    setenv("KORA_CA_BUNDLE", cafile.c_str(), 1);
  // The whole script is read before anything runs: a number that does not
  // fit its field is refused, not wrapped.
  std::string error;
  std::vector<int> answers;
  if (const mav_base::Value* list = script->FindListKey("answers")) {
    for (const mav_base::Value& v : list->GetList()) {
      int32_t code = 0;
      if (!GetJsonNumber(v, &code)) {
        error = "an answer is not a number that fits";
        break;
      }
      answers.push_back(code);
    }
  }
  const mav_base::Value* identity = script->FindDictKey("identity");
  vexa::MixedTranscodingUserInfo id;
  if (error.empty() && identity)
    MixIdentityFromJson(*identity, &id, &error);
  struct Step {
    std::string op;
    uint32_t number = 0;  // ms, state or type
    std::string id;
    vexa::MixedTranscodingConfig config;
    std::vector<vexa::UserInfo> users;
  };
  std::vector<Step> parsed;
  const mav_base::Value* steps = script->FindListKey("steps");
  for (size_t i = 0; error.empty() && steps && i < steps->GetList().size();
       ++i) {
    const mav_base::Value& step = steps->GetList()[i];
    Step s;
    s.op = MixString(step, "op");
    if (s.op == "wait") {
      MixU32(step, "ms", &s.number, &error);
    } else if (s.op == "start") {
      if (const mav_base::Value* c = step.FindDictKey("config"))
        MixConfigFromJson(*c, &s.config, &error);
    } else if (s.op == "media") {
      MixU32(step, "state", &s.number, &error);
    } else if (s.op == "remote") {
      MixRemoteUsersFromJson(step.FindListKey("users"), &s.users, &error);
    } else if (s.op == "cdn") {
      s.number = 2;
      MixU32(step, "type", &s.number, &error);
      s.id = MixString(step, "id");
    }
    parsed.push_back(std::move(s));
  }
  if (!error.empty()) {
    fprintf(stderr, "mix-run: %s\n", error.c_str());
    return 1;
  }

  mav_base::Thread thread("MixRunThread");
  thread.Start();
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      thread.task_runner();
  ScriptClient client(answers);
  std::unique_ptr<vexa::MixedTranscodingManager> manager;
  RunOn(runner, mav_base::BindOnce(
                    [](std::unique_ptr<vexa::MixedTranscodingManager>* m,
                       ScriptClient* c,
                       scoped_refptr<mav_base::SingleThreadTaskRunner> r,
                       vexa::MixedTranscodingUserInfo id,
                       vexa::HttpsMixedTranscodingHandler::Settings s,
                       bool https) {
                      *m = std::make_unique<vexa::MixedTranscodingManager>(
                          c, nullptr, r);
                      c->set_manager(m->get());
                      (*m)->SetUserInfo(id.app_id, id.room_id, id.user_id,
                                        id.user_sig, id.private_map_key);
                      (*m)->SetHttpsSettings(s);
                      if (https)
                        (*m)->SetHttpsMixedTranscodingEnabled(true);
                    },
                    &manager, &client, runner, id, settings, https));
  vexa::MixedTranscodingManager* m = manager.get();
  for (const Step& step : parsed) {
    if (step.op == "wait") {
      usleep(step.number * 1000);
      continue;
    }
    mav_base::OnceClosure task;
    if (step.op == "start") {
      task = mav_base::BindOnce(
          [](vexa::MixedTranscodingManager* m, vexa::MixedTranscodingConfig c) {
            m->StartMixedTranscoding(c);
          },
          m, step.config);
    } else if (step.op == "stop") {
      task = mav_base::BindOnce(
          [](vexa::MixedTranscodingManager* m) { m->StopMixedTranscoding(); },
          m);
    } else if (step.op == "media") {
      task = mav_base::BindOnce([](vexa::MixedTranscodingManager* m,
                                   uint32_t s) { m->SetLocalMediaState(s); },
                                m, step.number);
    } else if (step.op == "remote") {
      task = mav_base::BindOnce(
          [](vexa::MixedTranscodingManager* m, std::vector<vexa::UserInfo> u) {
            m->SetRemoteUserInfo(u);
          },
          m, step.users);
    } else if (step.op == "cdn") {
      task = mav_base::BindOnce(
          [](vexa::MixedTranscodingManager* m, std::string id, uint32_t type) {
            m->SetPublishedCdnStreamId(id, type);
          },
          m, step.id, step.number);
    } else {
      fprintf(stderr, "mix-run: unknown step \"%s\"\n", step.op.c_str());
      continue;
    }
    RunOn(runner, std::move(task));
  }
  // Done when nothing is in flight or scheduled (checked on the thread).
  for (int i = 0; i < 6000; ++i) {
    std::atomic<bool> busy{true};
    RunOn(runner, mav_base::BindOnce(
                      [](vexa::MixedTranscodingManager* m,
                         std::atomic<bool>* b) { *b = m->IsRequesting(); },
                      m, &busy));
    if (!busy)
      break;
    usleep(10000);
  }
  RunOn(runner, mav_base::BindOnce(
                    [](std::unique_ptr<vexa::MixedTranscodingManager>* m) {
                      m->reset();
                    },
                    &manager));
  thread.Stop();
  return 0;
}

}  // namespace kora_probe
