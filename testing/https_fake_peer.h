// HttpsFakePeer: starts https_fake.py with /usr/bin/python3 on 127.0.0.1 at
// ports it picks, with a server certificate (for localhost, 127.0.0.1 and
// ::1) signed by a certificate authority it makes with openssl in its own
// temporary directory, optionally also with a certificate for another name
// and on plain-HTTP ports; sets the peer's answers and reads back the
// requests it recorded. Stops the peer by its pid. Used from one test
// thread.
#ifndef TESTING_HTTPS_FAKE_PEER_H_
#define TESTING_HTTPS_FAKE_PEER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace mav_testing {

struct RecordedRequest {
  int port = 0;
  int client_port = 0;  // The connection's, on the client's side.
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // Lower-case names.
  std::string body;
};

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int stall_ms = 0;
  std::map<std::string, std::string> headers;
};

class HttpsFakePeer {
 public:
  HttpsFakePeer();
  ~HttpsFakePeer();
  HttpsFakePeer(const HttpsFakePeer&) = delete;
  HttpsFakePeer& operator=(const HttpsFakePeer&) = delete;

  // Makes the certificates and starts the peer on `port_count` ports. False
  // (with `error`) when openssl or python3 is missing or the peer does not
  // come up.
  bool Start(int port_count, std::string* error);
  // As Start, with `other_name_count` HTTPS ports whose certificate names
  // another host (signed by the same authority) and `plain_count` plain-HTTP
  // ports.
  bool StartWith(int port_count,
                 int other_name_count,
                 int plain_count,
                 std::string* error);
  void Stop();
  // Before Start: a python module whose handle(handler, body, state_dir)
  // may answer requests first (see https_fake.py).
  void SetScript(const std::string& path) { script_ = path; }

  int port(int i) const { return ports_[i]; }
  // "https://127.0.0.1:PORT".
  std::string base(int i) const;
  // "https://127.0.0.1:PORT" of an other-name port.
  std::string other_base(int i) const;
  // "http://127.0.0.1:PORT" of a plain port.
  std::string plain_base(int i) const;
  const std::string& ca_path() const { return ca_path_; }
  const std::string& dir() const { return dir_; }

  // The answer for requests whose path is `path` ("default": all others).
  void SetAnswer(const std::string& path, const FakeAnswer& answer);
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // A port on 127.0.0.1 on which nothing listens (picked, then closed).
  static int PickFreePort();

 private:
  bool MakeCertificates(std::string* error);
  void WriteAnswers();

  std::string dir_;
  std::string ca_path_;
  std::vector<int> ports_;
  std::vector<int> other_ports_;
  std::vector<int> plain_ports_;
  std::map<std::string, FakeAnswer> answers_;
  std::string script_;
  pid_t pid_ = -1;
};

}  // namespace mav_testing

#endif  // TESTING_HTTPS_FAKE_PEER_H_
