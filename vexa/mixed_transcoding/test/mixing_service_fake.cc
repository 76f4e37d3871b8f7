#include "vexa/mixed_transcoding/test/mixing_service_fake.h"

#include <fstream>
#include <sstream>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace vexa {
namespace test {

namespace {

constexpr char kScript[] = R"PY(
import json, os, threading, time, urllib.parse
_lock = threading.Lock()
_next = [0]

def handle(handler, body, state):
    url = urllib.parse.urlsplit(handler.path)
    query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
    with _lock:
        with open(os.path.join(state, "mix_log.jsonl"), "a") as f:
            f.write(json.dumps({"method": handler.command,
                                "path": handler.path, "query": query,
                                "body": body.decode("utf-8", "replace"),
                                "t": time.monotonic()}) + "\n")
        try:
            with open(os.path.join(state, "mix_answers.json")) as f:
                answers = json.load(f)
        except (OSError, ValueError):
            answers = []
        i = _next[0]
        _next[0] += 1
    answer = answers[min(i, len(answers) - 1)] if answers else {}
    if answer.get("delay_ms", 0):
        time.sleep(answer["delay_ms"] / 1000.0)
    handler.answer(answer.get("status", 200),
                   answer.get("body", "").encode(),
                   [("Content-Type", "application/json")])
    return True
)PY";

}  // namespace

MixingServiceFake::MixingServiceFake() = default;
MixingServiceFake::~MixingServiceFake() {
  peer_.Stop();
}

bool MixingServiceFake::Start(std::string* error) {
  std::string script = tree_.root().value() + "/mixing_service.py";
  std::ofstream(script) << kScript;
  peer_.SetScript(script);
  return peer_.Start(1, error);
}

void MixingServiceFake::SetAnswers(const std::vector<ServiceAnswer>& answers) {
  mav_base::Value list(mav_base::Value::Type::LIST);
  for (const ServiceAnswer& a : answers) {
    mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
    entry.SetIntKey("status", a.status);
    entry.SetStringKey("body", a.body);
    entry.SetIntKey("delay_ms", a.delay_ms);
    list.Append(std::move(entry));
  }
  std::string json;
  mav_base::JSONWriter::Write(list, &json);
  std::string path = peer_.dir() + "/mix_answers.json";
  std::ofstream(path + ".tmp") << json;
  std::rename((path + ".tmp").c_str(), path.c_str());
}

std::vector<ServiceRequest> MixingServiceFake::Requests() const {
  std::vector<ServiceRequest> out;
  std::ifstream in(peer_.dir() + "/mix_log.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    mav_base::Optional<mav_base::Value> v = mav_base::JSONReader::Read(line);
    if (!v || !v->is_dict())
      continue;
    ServiceRequest r;
    if (const std::string* s = v->FindStringKey("method"))
      r.method = *s;
    if (const std::string* s = v->FindStringKey("path"))
      r.path = *s;
    if (const std::string* s = v->FindStringKey("body"))
      r.body = *s;
    if (const mav_base::Value* t = v->FindKey("t"))
      r.time_s = t->GetDouble();
    if (const mav_base::Value* q = v->FindDictKey("query")) {
      for (auto kv : q->DictItems()) {
        if (kv.second.is_string())
          r.query[kv.first] = kv.second.GetString();
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace test
}  // namespace vexa
