// KamailioPeer: a kamailio registrar for the SIP tests, with digest
// authentication against passwords written into a generated configuration
// (pv_auth_check, no database) and bindings kept in memory. It listens on
// 127.0.0.1 at UDP and TCP ports it picks (the same number) and, with TLS,
// on a third, with a server certificate of a certificate authority made
// with openssl in its temporary directory. Each REGISTER is logged by
// xlog with its X-Vexa count and value, its Contact and its whole text;
// those lines are the tests' oracle. Started with -DD -E, its pid file and
// runtime directory in the temporary directory; stopped by its pid. Used
// from one test thread.
#ifndef KORA_TESTING_KAMAILIO_PEER_H_
#define KORA_TESTING_KAMAILIO_PEER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kora {
namespace testing {

class KamailioPeer {
 public:
  struct Options {
    // User name -> password.
    std::map<std::string, std::string> users;
    bool tls = false;
    // Extra headers of every 200 to a REGISTER ("Name: value\r\n" lines).
    std::string reply_headers;
    // The loopback address and port it listens on (0: one it picks).
    std::string address = "127.0.0.1";
    int port = 0;
    // Worker processes per transport (kamailio's -n).
    int children = 1;
    // Without the per-REGISTER log lines (benchmarks).
    bool quiet = false;
    // When set, every user has this password and the digest user name
    // need not match the From user (benchmarks with many users).
    std::string shared_password;
    // Calls are routed (not refused with 405): an INVITE is record-routed
    // and sent to the registered contact of its user, else to `callee`
    // (a SIP URI set as the destination); requests in a dialog follow
    // their Route. Each routed request is logged as "KREQ <method> <uri>".
    bool route_calls = false;
    std::string callee;
  };

  // One REGISTER as kamailio saw it.
  struct Register {
    int vexa_count = 0;
    std::string vexa;
    std::string contact;
    std::string call_id;
    std::string text;  // The whole request.
  };

  KamailioPeer();
  ~KamailioPeer();
  KamailioPeer(const KamailioPeer&) = delete;
  KamailioPeer& operator=(const KamailioPeer&) = delete;

  static bool Installed();
  // False (with `error`) when kamailio is missing, openssl fails or the
  // peer does not come up.
  bool Start(const Options& options, std::string* error);
  void Stop();

  int port() const { return port_; }
  const std::string& address() const { return address_; }
  int tls_port() const { return tls_port_; }
  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& dir() const { return dir_; }

  // The REGISTERs logged so far, in order (each with its Authorization
  // or not; both count).
  std::vector<Register> Registers() const;
  std::string LogText() const;

 private:
  bool MakeCertificates(std::string* error);
  bool WriteConfig(const Options& options);

  std::string dir_;
  std::string ca_pem_;
  std::string address_ = "127.0.0.1";
  int port_ = 0;
  int tls_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testing
}  // namespace kora

#endif  // KORA_TESTING_KAMAILIO_PEER_H_
