/*
 * Runs the test binary a second time to execute one registered function. Registration fills a map
 * from name to body; the parent passes the name in an environment variable, and the child looks it
 * up and exits with the body's result.
 */
#include "testing/child_run.h"

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string_view>

extern "C" char** environ;

namespace mav_testing {
namespace {

constexpr char kChildVariable[] = "MAV_TEST_CHILD_RUN";

// Built on first use, because registrations run in static initialisers whose order across files is
// not fixed.
std::map<std::string, ChildBody>& Children() {
  static std::map<std::string, ChildBody>* const children =
      new std::map<std::string, ChildBody>();
  return *children;
}

std::string_view KeyOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

bool RegisterChildRun(const char* name, ChildBody body) {
  Children()[name] = body;
  return true;
}

pid_t SpawnChildRun(const std::string& name,
                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = extra_env;
  env.push_back(std::string(kChildVariable) + "=" + name);
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    // Entries already in the list win: with "NAME=x" in extra_env, an inherited "NAME=y" is
    // dropped.
    for (const std::string& extra : env)
      replaced = replaced || KeyOf(extra) == KeyOf(*entry);
    if (!replaced)
      env.push_back(*entry);
  }
  // The pointers refer into env's strings, so they are taken only once env has stopped growing.
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
    return -1;
  return pid;
}

int WaitForChildRun(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunChildIfAsked() {
  const char* name = getenv(kChildVariable);
  if (!name)
    return;
  auto found = Children().find(name);
  if (found == Children().end()) {
    fprintf(stderr, "no test child named %s\n", name);
    _exit(125);
  }
  const int result = found->second();
  // _exit does not flush stdio buffers, so the body's output is flushed first.
  fflush(nullptr);
  _exit(result);
}

}  // namespace mav_testing
