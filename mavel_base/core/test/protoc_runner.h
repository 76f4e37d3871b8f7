// Runs protoc on bytes or text for the field codec's tests, through files in
// the temporary directory.
#ifndef MAVEL_BASE_CORE_TEST_PROTOC_RUNNER_H_
#define MAVEL_BASE_CORE_TEST_PROTOC_RUNNER_H_

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace mavel {
namespace pb {
namespace test {

// The folder of the test .proto files, beside this header.
inline std::string ProtoDir() {
  return MAVEL_PB_TEST_DATA_DIR;
}

inline bool HaveProtoc() {
  return system("protoc --version > /dev/null 2>&1") == 0;
}

// protoc `args` with `input` on standard input; false when it fails.
inline bool RunProtoc(const std::string& args,
                      const std::string& input,
                      std::string* output) {
  const char* tmp = getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  std::string in_path = dir + "/pb_in_XXXXXX";
  std::string out_path = dir + "/pb_out_XXXXXX";
  int in_fd = mkstemp(in_path.data());
  int out_fd = mkstemp(out_path.data());
  if (in_fd < 0 || out_fd < 0)
    return false;
  bool ok = write(in_fd, input.data(), input.size()) ==
            static_cast<ssize_t>(input.size());
  close(in_fd);
  close(out_fd);
  const std::string command =
      "protoc " + args + " < " + in_path + " > " + out_path + " 2> /dev/null";
  ok = ok && system(command.c_str()) == 0;
  output->clear();
  if (FILE* f = fopen(out_path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
      output->append(chunk, n);
    fclose(f);
  }
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  return ok;
}

inline std::string KindsArgs(const std::string& mode) {
  return mode + "=mavel_test.Kinds --proto_path=" + ProtoDir() + " " +
         ProtoDir() + "/pb_kinds.proto";
}

}  // namespace test
}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_TEST_PROTOC_RUNNER_H_
