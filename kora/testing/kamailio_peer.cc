#include "kora/testing/kamailio_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kora/testing/https_fake_peer.h"
#include "kora/testing/peer_process.h"

namespace kora {
namespace testing {

namespace {

constexpr char kKamailio[] = "/usr/sbin/kamailio";
constexpr char kModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules/";

bool TcpAccepts(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok =
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// The text between `begin` and the next `end` after `from`.
std::string Between(const std::string& text,
                    const std::string& begin,
                    const std::string& end,
                    size_t from) {
  const size_t b = text.find(begin, from);
  if (b == std::string::npos)
    return std::string();
  const size_t e = text.find(end, b + begin.size());
  if (e == std::string::npos)
    return std::string();
  return text.substr(b + begin.size(), e - b - begin.size());
}

}  // namespace

KamailioPeer::KamailioPeer() {
  char dir[] = "/tmp/kora_kamailioXXXXXX";
  if (mkdtemp(dir))
    dir_ = dir;
}

KamailioPeer::~KamailioPeer() {
  Stop();
  if (!dir_.empty())
    RunQuiet("rm -rf '" + dir_ + "'");
}

bool KamailioPeer::Installed() {
  return FileExists(kKamailio) && FileExists(std::string(kModules) + "tm.so");
}

bool KamailioPeer::MakeCertificates(std::string* error) {
  // The name check reads DNS names and the common name, not IP SANs.
  if (!MakeTestCertificates(dir_, "DNS:127.0.0.1", error))
    return false;
  ca_pem_ = ReadFile(dir_ + "/ca.pem");
  return true;
}

bool KamailioPeer::WriteConfig(const Options& options) {
  std::ofstream cfg(dir_ + "/kamailio.cfg");
  cfg << "#!KAMAILIO\n"
         "debug=2\nlog_stderror=yes\nfork=yes\n"
      << "children=" << options.children
      << "\ntcp_children=" << options.children << "\n"
      << "auto_aliases=no\n"
      << "listen=udp:" << address_ << ":" << port_ << "\n"
      << "listen=tcp:" << address_ << ":" << port_ << "\n";
  if (options.tls) {
    cfg << "enable_tls=yes\nlisten=tls:127.0.0.1:" << tls_port_ << "\n";
  }
  cfg << "mpath=\"" << kModules << "\"\n";
  for (const char* module : {"tm", "sl", "pv", "xlog", "textops", "siputils",
                             "maxfwd", "auth", "usrloc", "registrar"}) {
    cfg << "loadmodule \"" << module << ".so\"\n";
  }
  if (options.route_calls)
    cfg << "loadmodule \"rr.so\"\n";
  if (options.tls) {
    cfg << "loadmodule \"tls.so\"\n"
        << "modparam(\"tls\", \"config\", \"" << dir_ << "/tls.cfg\")\n";
    std::ofstream tls(dir_ + "/tls.cfg");
    tls << "[server:default]\nmethod = TLSv1.2+\n"
        << "certificate = " << dir_ << "/server.pem\n"
        << "private_key = " << dir_ << "/server.key\n"
        << "verify_certificate = no\nrequire_certificate = no\n"
        << "[client:default]\nverify_certificate = no\n";
  }
  cfg << "modparam(\"usrloc\", \"db_mode\", 0)\n"
         "request_route {\n";
  if (options.route_calls) {
    cfg << "  if (!is_method(\"REGISTER\")) {\n"
           "    xlog(\"L_ERR\", \"KREQ $rm $ru KEND\\n\");\n"
           "    if (has_totag()) {\n"
           "      if (loose_route()) { t_relay(); exit; }\n"
           "      if (is_method(\"ACK\") && t_check_trans()) { t_relay(); }\n"
           "      exit;\n"
           "    }\n"
           "    if (is_method(\"CANCEL\")) {\n"
           "      if (t_check_trans()) { t_relay(); }\n"
           "      exit;\n"
           "    }\n"
           "    if (is_method(\"INVITE\")) { record_route(); }\n"
           "    if (lookup(\"location\")) { t_relay(); exit; }\n";
    if (!options.callee.empty())
      cfg << "    $du = \"" << options.callee << "\";\n"
             "    t_relay();\n";
    else
      cfg << "    sl_send_reply(\"404\", \"Not Found\");\n";
    cfg << "    exit;\n"
           "  }\n";
  } else {
    cfg << "  if (!is_method(\"REGISTER\")) {\n"
           "    sl_send_reply(\"405\", \"Method Not Allowed\");\n"
           "    exit;\n"
           "  }\n";
  }
  if (!options.quiet) {
    cfg << "  xlog(\"L_ERR\", \"KREG hdrc=[$hdrc(X-Vexa)] vexa=[$hdr(X-Vexa)] "
           "ct=[$ct] ci=[$ci] KEND\\n\");\n"
           "  xlog(\"L_ERR\", \"KMSG[$mb]KMSGEND\\n\");\n";
  }
  cfg << "  $var(pw) = \"\";\n";
  if (!options.shared_password.empty())
    cfg << "  $var(pw) = \"" << options.shared_password << "\";\n";
  for (const auto& [user, password] : options.users) {
    cfg << "  if ($fU == \"" << user << "\") { $var(pw) = \"" << password
        << "\"; }\n";
  }
  cfg << "  if (!pv_auth_check(\"$td\", \"$var(pw)\", \"0\", \""
      << (options.shared_password.empty() ? "1" : "0") << "\")) {\n"
         "    auth_challenge(\"$td\", \"0\");\n"
         "    exit;\n"
         "  }\n";
  if (!options.reply_headers.empty()) {
    std::string escaped;
    for (char c : options.reply_headers) {
      if (c == '\r')
        escaped += "\\r";
      else if (c == '\n')
        escaped += "\\n";
      else
        escaped += c;
    }
    cfg << "  append_to_reply(\"" << escaped << "\");\n";
  }
  cfg << "  if (!save(\"location\")) { sl_reply_error(); }\n"
         "  exit;\n"
         "}\n";
  return cfg.good();
}

bool KamailioPeer::Start(const Options& options, std::string* error) {
  if (dir_.empty()) {
    *error = "no temporary directory";
    return false;
  }
  if (!Installed()) {
    *error = "kamailio not installed";
    return false;
  }
  if (options.tls && !MakeCertificates(error))
    return false;
  address_ = options.address;
  port_ = options.port ? options.port : HttpsFakePeer::PickFreePort();
  tls_port_ = options.tls ? HttpsFakePeer::PickFreePort() : 0;
  if (!WriteConfig(options)) {
    *error = "cannot write the configuration";
    return false;
  }
  const std::string run_dir = dir_ + "/run";
  mkdir(run_dir.c_str(), 0700);
  std::vector<std::string> args = {kKamailio,
                                   "-f", dir_ + "/kamailio.cfg",
                                   "-DD", "-E",
                                   "-P", dir_ + "/kamailio.pid",
                                   "-Y", run_dir,
                                   "-w", dir_};
  const std::string log = dir_ + "/kamailio.log";
  pid_ = SpawnPeer(args, log);
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  for (int i = 0; i < 200; ++i) {
    if (TcpAccepts(address_, port_) &&
        (!options.tls || TcpAccepts("127.0.0.1", tls_port_)))
      return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "kamailio ended at start: " + ReadFile(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  *error = "kamailio did not come up";
  Stop();
  return false;
}

void KamailioPeer::Stop() {
  StopPeer(&pid_);
}

std::string KamailioPeer::LogText() const {
  return ReadFile(dir_ + "/kamailio.log");
}

std::vector<KamailioPeer::Register> KamailioPeer::Registers() const {
  const std::string log = LogText();
  std::vector<Register> out;
  size_t pos = 0;
  while ((pos = log.find("KREG ", pos)) != std::string::npos) {
    Register r;
    const std::string line = Between(log, "KREG ", " KEND", pos);
    r.vexa_count = atoi(Between(line, "hdrc=[", "]", 0).c_str());
    r.vexa = Between(line, "vexa=[", "]", 0);
    r.contact = Between(line, "ct=[", "] ci=[", 0);
    r.call_id = Between(line, "ci=[", "]", 0);
    r.text = Between(log, "KMSG[", "]KMSGEND", pos);
    if (r.vexa == "<null>")
      r.vexa.clear();
    if (r.contact == "<null>")
      r.contact.clear();
    out.push_back(r);
    pos += 5;
  }
  return out;
}

}  // namespace testing
}  // namespace kora
