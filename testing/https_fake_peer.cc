/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a
 * temporary directory. Starting makes the certificates, writes the answers, picks ports, spawns
 * the script and polls for a file named ready. From then on answers go out through answers.json,
 * and recorded requests are read back from requests.jsonl. Answers may be set before the start
 * too, as they are kept in a map and written out again then.
 */
#include "testing/https_fake_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "nlohmann/json.hpp"
#include "testing/peer_process.h"

namespace mav_testing {

HttpsFakePeer::HttpsFakePeer() {
  char dir[] = "/tmp/mav_https_fakeXXXXXX";
  // mkdtemp fills in the X characters in place, hence the writable array. On failure dir_ stays
  // empty, which StartWith reports.
  if (mkdtemp(dir))
    dir_ = dir;
}

HttpsFakePeer::~HttpsFakePeer() {
  // The peer is stopped first because it uses the directory that is removed next.
  Stop();
  if (!dir_.empty())
    RunQuiet("rm -rf '" + dir_ + "'");
}

int HttpsFakePeer::PickFreePort() {
  // Qualified because the bare name would find this member, which takes no arguments.
  return mav_testing::PickFreePort(SOCK_STREAM, "127.0.0.1");
}

bool HttpsFakePeer::MakeCertificates(std::string* error) {
  // Opens a single quote that each use closes after the file name: d + "ca.pem'" gives
  // '/tmp/mav_https_fakeXXXXXX/ca.pem' with the X characters filled in.
  const std::string d = "'" + dir_ + "/";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir_ + "/ext.cnf")
      << "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
         "basicConstraints=CA:FALSE\n";
  std::ofstream(dir_ + "/other.cnf") << "subjectAltName=DNS:other.invalid\n"
                                        "basicConstraints=CA:FALSE\n";
  const std::string rsa = " -newkey rsa:2048 ";
  // Makes a key and a signing request, then signs the request with the authority's key. The name
  // also picks the extension file: "server" gets ext.cnf, anything else other.cnf.
  auto leaf = [&](const std::string& name, const std::string& cn) {
    return RunQuiet("openssl req -nodes" + rsa + "-keyout " + d + name +
                    ".key' -out " + d + name + ".csr' -subj /CN=" + cn) &&
           RunQuiet("openssl x509 -req -in " + d + name + ".csr' -CA " + d +
                    "ca.pem' -CAkey " + d + "ca.key' -CAcreateserial -out " +
                    d + name + ".pem' -days 2 -extfile " + d +
                    (name == "server" ? "ext" : "other") + ".cnf'");
  };
  // The || chain fixes the order: the authority must exist before a leaf can be signed, and the
  // first failure skips the rest.
  if (!RunQuiet("openssl req -x509 -nodes" + rsa + "-keyout " + d +
                "ca.key' -out " + d + "ca.pem' -days 2 -subj /CN=mav-test-ca") ||
      !leaf("server", "127.0.0.1") || !leaf("other", "other.invalid")) {
    *error = "openssl could not make the test certificates";
    return false;
  }
  ca_path_ = dir_ + "/ca.pem";
  return true;
}

bool HttpsFakePeer::Start(int port_count, std::string* error) {
  return StartWith(port_count, 0, 0, error);
}

bool HttpsFakePeer::StartWith(int port_count,
                              int other_name_count,
                              int plain_count,
                              std::string* error) {
  if (dir_.empty()) {
    *error = "no temporary directory";
    return false;
  }
  if (!FileExists("/usr/bin/python3")) {
    *error = "/usr/bin/python3 not installed";
    return false;
  }
  if (!MakeCertificates(error))
    return false;
  // Written before the spawn, so the answers are in place when the peer starts.
  WriteAnswers();
  for (int i = 0; i < port_count; ++i)
    ports_.push_back(PickFreePort());
  for (int i = 0; i < other_name_count; ++i)
    other_ports_.push_back(PickFreePort());
  for (int i = 0; i < plain_count; ++i)
    plain_ports_.push_back(PickFreePort());

  std::vector<std::string> args = {"/usr/bin/python3",
                                   MAV_HTTPS_FAKE_SCRIPT,
                                   "--state",
                                   dir_,
                                   "--cert",
                                   dir_ + "/server.pem",
                                   "--key",
                                   dir_ + "/server.key"};
  for (int port : ports_) {
    args.push_back("--port");
    args.push_back(std::to_string(port));
  }
  if (!other_ports_.empty()) {
    args.push_back("--other-cert");
    args.push_back(dir_ + "/other.pem");
    args.push_back("--other-key");
    args.push_back(dir_ + "/other.key");
  }
  for (int port : other_ports_) {
    args.push_back("--other-port");
    args.push_back(std::to_string(port));
  }
  for (int port : plain_ports_) {
    args.push_back("--plain-port");
    args.push_back(std::to_string(port));
  }
  if (!script_.empty()) {
    args.push_back("--script");
    args.push_back(script_);
  }
  pid_ = SpawnPeer(args, std::string());
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  const std::string ready = dir_ + "/ready";
  // 200 rounds of 50 ms give the peer about ten seconds to come up.
  for (int i = 0; i < 200; ++i) {
    if (FileExists(ready))
      return true;
    int status;
    // WNOHANG keeps this a poll. A match means the child has ended and been reaped, so pid_ is
    // cleared: the system may reuse that number, and Stop must not act on it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "the fake peer ended at start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "the fake peer did not come up";
  Stop();
  return false;
}

void HttpsFakePeer::Stop() {
  StopPeer(&pid_);
}

std::string HttpsFakePeer::base(int i) const {
  // The index is not checked: i must be below the number of ports asked for at the start. The same
  // holds for the two methods below.
  return "https://127.0.0.1:" + std::to_string(ports_[i]);
}

std::string HttpsFakePeer::other_base(int i) const {
  return "https://127.0.0.1:" + std::to_string(other_ports_[i]);
}

std::string HttpsFakePeer::plain_base(int i) const {
  return "http://127.0.0.1:" + std::to_string(plain_ports_[i]);
}

void HttpsFakePeer::SetAnswer(const std::string& path,
                              const FakeAnswer& answer) {
  answers_[path] = answer;
  WriteAnswers();
}

void HttpsFakePeer::WriteAnswers() {
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [path, a] : answers_) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Sent as hex because a JSON string must be UTF-8 and a body may hold arbitrary bytes. The
    // unsigned type keeps c >> 4 within 0 to 15: 'J' (0x4a) becomes "4a".
    for (unsigned char c : a.body) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 0xf];
    }
    all[path] = {{"status", a.status},
                 {"body_hex", hex},
                 {"content_type", a.content_type},
                 {"stall_ms", a.stall_ms},
                 {"headers", a.headers}};
  }
  // Written under another name and then renamed, which replaces the old file in one step, so a
  // reader sees either the old answers or the new ones, never half a file.
  const std::string tmp = dir_ + "/answers.json.tmp";
  std::ofstream(tmp) << all.dump();
  rename(tmp.c_str(), (dir_ + "/answers.json").c_str());
}

std::vector<RecordedRequest> HttpsFakePeer::Requests() const {
  std::vector<RecordedRequest> requests;
  // If the file does not exist the loop does not run and the result is empty.
  std::ifstream in(dir_ + "/requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, a line that does not parse, such as one only partly written,
    // yields a value that is not an object and is skipped.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object())
      continue;
    RecordedRequest r;
    r.port = j.value("port", 0);
    r.client_port = j.value("client_port", 0);
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    for (const auto& [k, v] : j["headers"].items())
      r.headers[k] = v.get<std::string>();
    // The body is recorded in base64, which lets binary data fit on one JSON line.
    mav_base::Base64Decode(j.value("body", ""), &r.body);
    requests.push_back(std::move(r));
  }
  return requests;
}

void HttpsFakePeer::ClearRequests() {
  // Removing the file is enough, since Requests takes a missing file as no requests.
  unlink((dir_ + "/requests.jsonl").c_str());
}

}  // namespace mav_testing
