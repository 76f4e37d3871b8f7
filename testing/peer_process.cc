#include "testing/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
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

bool ProgramExists(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    const std::string candidate =
        dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

int PickFreePort(int type, const char* address) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0)
    return 0;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address, &addr.sin_addr);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

int ReserveLoopbackBlock() {
  static const int block = [] {
    const int first = static_cast<int>(getpid() % 200);
    for (int i = 0; i < 200; ++i) {
      const int candidate = 10 + (first + i) % 200;
      const std::string path =
          "/tmp/mav-loopback-block-" + std::to_string(candidate) + ".lock";
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0)
        continue;
      // Held, never closed: the lock goes with the process.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return candidate;
      close(fd);
    }
    return 10 + first;
  }();
  return block;
}

bool WaitForTcpPort(const char* address, int port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &addr.sin_addr);
    const bool ok =
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    if (ok)
      return true;
    const timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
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
    // The peer goes with the test process, even one that crashed (SIGKILL:
    // sipp takes its time over SIGTERM); its own process group lets
    // StopPeer reach what it forks (danted's sessions).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
      dup2(in, 0);
      close(in);
    }
    if (!log.empty()) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0)
    setpgid(pid, pid);  // Also from here, so StopPeer never races the child.
  return pid;
}

void StopPeer(pid_t* pid) {
  if (*pid <= 0)
    return;
  kill(-*pid, SIGTERM);
  kill(*pid, SIGTERM);
  // A peer that takes its time over SIGTERM (sipp ends its calls first)
  // gets SIGKILL after two seconds, so no test waits on it.
  int status;
  for (int waited_ms = 0; waited_ms < 2000; waited_ms += 10) {
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    const timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(-*pid, SIGKILL);
  kill(*pid, SIGKILL);
  waitpid(*pid, &status, 0);
  *pid = -1;
}

bool PeerProcess::Start(const std::vector<std::string>& argv,
                        const std::string& log_path) {
  Stop();
  pid_ = SpawnPeer(argv, log_path);
  return pid_ > 0;
}

bool PeerProcess::running() {
  if (pid_ <= 0)
    return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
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
