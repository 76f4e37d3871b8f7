// What the test peers share: starting a peer program that dies with the
// test process and stopping it by its pid, the test certificate authority
// and server certificate made with openssl, and small file helpers. Used
// from one test thread.
#ifndef TESTING_PEER_PROCESS_H_
#define TESTING_PEER_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace mav_testing {

// Runs a shell command with its output thrown away; true when it exits 0.
bool RunQuiet(const std::string& command);
bool FileExists(const std::string& path);
// The whole file, "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Starts args[0] with `args`, its standard output and error into `log`
// (kept when empty), in `cwd` when given. -1 when fork fails.
pid_t SpawnPeer(const std::vector<std::string>& args,
                const std::string& log,
                const std::string& cwd = std::string());
// SIGTERM to *pid, then waits for it; *pid becomes -1. Nothing for -1.
void StopPeer(pid_t* pid);

// Writes ca.pem, ca.key, server.pem and server.key (P-256, CN=127.0.0.1,
// the subject alternative name `san`, e.g. "IP:127.0.0.1") into `dir`.
bool MakeTestCertificates(const std::string& dir,
                          const std::string& san,
                          std::string* error);

}  // namespace mav_testing

#endif  // TESTING_PEER_PROCESS_H_
