#include "testing/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace mav_testing {

bool RunQuiet(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  return system(quiet.c_str()) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t SpawnPeer(const std::vector<std::string>& args,
                const std::string& log,
                const std::string& cwd) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The peer goes with the test process, even one that crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
    if (!log.empty()) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void StopPeer(pid_t* pid) {
  if (*pid <= 0)
    return;
  kill(*pid, SIGTERM);
  int status;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

bool MakeTestCertificates(const std::string& dir,
                          const std::string& san,
                          std::string* error) {
  const std::string d = "'" + dir + "/";
  const std::string ext = dir + "/ext.cnf";
  std::ofstream(ext) << "subjectAltName=" << san
                     << "\nbasicConstraints=CA:FALSE\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 ";
  if (!RunQuiet("openssl req -x509 -nodes" + ec + "-keyout " + d +
                "ca.key' -out " + d +
                "ca.pem' -days 2 -subj /CN=kora-test-ca") ||
      !RunQuiet("openssl req -nodes" + ec + "-keyout " + d +
                "server.key' -out " + d + "server.csr' -subj /CN=127.0.0.1") ||
      !RunQuiet("openssl x509 -req -in " + d + "server.csr' -CA " + d +
                "ca.pem' -CAkey " + d + "ca.key' -CAcreateserial -out " + d +
                "server.pem' -days 2 -extfile '" + ext + "'")) {
    *error = "openssl could not make the test certificates";
    return false;
  }
  return true;
}

}  // namespace mav_testing
