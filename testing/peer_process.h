// What the test peers share: starting a peer program (microsocks, danted,
// chronyd, kamailio, the python fakes) that dies with the test process, in a
// process group of its own, and stopping it by its pid, never by name; a
// free loopback port, a wait until a TCP peer listens; the test certificate
// authority and server certificate made with openssl, and small file
// helpers. Temp dirs: base/files/test/temp_tree.h. Used from one test thread.
#ifndef TESTING_PEER_PROCESS_H_
#define TESTING_PEER_PROCESS_H_

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace mav_testing {

// Runs a shell command with its output thrown away; true when it exits 0.
bool RunQuiet(const std::string& command);
bool FileExists(const std::string& path);
// The whole file, "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Whether `program` is an executable found on PATH, /usr/sbin or /sbin (or a
// path that is one).
bool ProgramExists(const std::string& program);

// A port of `type` (SOCK_STREAM or SOCK_DGRAM) that was free on `address`
// a moment ago; 0 on failure.
int PickFreePort(int type = SOCK_STREAM, const char* address = "127.0.0.1");

// A block of loopback addresses (127.0.B.x) for this process alone, for
// peers on fixed ports: B from 10 to 209, starting from the pid and held by
// a lock file in /tmp for the life of the process, so that test processes
// running at the same time never share one. The same B on every call.
int ReserveLoopbackBlock();

// Whether a TCP connect to address:port succeeds within `timeout_ms`.
bool WaitForTcpPort(const char* address, int port, int timeout_ms);

// Starts args[0] (looked up on PATH when it has no slash) with `args`, its
// standard input from /dev/null and its output and error into `log` (kept
// when empty), in `cwd` when given, as the leader of a process group of its
// own. -1 when fork fails.
pid_t SpawnPeer(const std::vector<std::string>& args,
                const std::string& log,
                const std::string& cwd = std::string());
// SIGTERM to *pid's process group (the helpers a peer forks go with it),
// then waits for it, SIGKILL after two seconds; *pid becomes -1. Nothing
// for -1.
void StopPeer(pid_t* pid);

// One peer program, stopped when it goes.
class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { Stop(); }

  // False when it could not be started.
  bool Start(const std::vector<std::string>& argv,
             const std::string& log_path);
  // False once the peer has exited.
  bool running();
  void Stop() { StopPeer(&pid_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Writes ca.pem, ca.key, server.pem and server.key (P-256, CN=127.0.0.1,
// the subject alternative name `san`, e.g. "IP:127.0.0.1") into `dir`.
bool MakeTestCertificates(const std::string& dir,
                          const std::string& san,
                          std::string* error);

}  // namespace mav_testing

#endif  // TESTING_PEER_PROCESS_H_
