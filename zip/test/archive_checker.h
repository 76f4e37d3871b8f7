// Test helper: checks an archive with the outside readers, `unzip -t` and
// Python's zipfile, and returns what Python sees in it.
#ifndef ZIP_TEST_ARCHIVE_CHECKER_H_
#define ZIP_TEST_ARCHIVE_CHECKER_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace mav_zip {
namespace test {

struct Entry {
  std::string name;
  int method = -1;
  std::string date;  // "Y-M-D h:m:s" as the DOS fields say
  int flag_bits = 0;
  long long size = -1;
  unsigned long crc = 0;  // of the extracted bytes
};

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs a command; its standard output and exit status.
inline int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `unzip -t` accepts the archive (an empty archive is only a warning).
inline bool UnzipTestAccepts(const mav_base::FilePath& archive) {
  std::string output;
  const int status = RunCommand(
      "unzip -tqq " + ShellQuote(archive.value()) + " 2>&1", &output);
  return status == 0 ||
         (status == 1 && output.find("empty") != std::string::npos);
}

// The entries as Python's zipfile reads them, after its own CRC test of
// every entry. False when Python refuses the archive.
inline bool ReadWithPython(const mav_base::FilePath& archive,
                           std::vector<Entry>* entries) {
  static const char kScript[] =
      "import sys, zipfile, zlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "if z.testzip() is not None: sys.exit(3)\n"
      "for i in z.infolist():\n"
      "    d = i.date_time\n"
      "    crc = zlib.crc32(z.read(i))\n"
      "    sys.stdout.buffer.write(('%s\\t%d\\t%d-%d-%d "
      "%d:%d:%d\\t%d\\t%d\\t%d\\n'"
      " % (i.filename, i.compress_type, d[0], d[1], d[2], d[3], d[4], d[5],"
      " i.flag_bits, i.file_size, crc)).encode('utf-8'))\n";
  std::string output;
  if (RunCommand("python3 -c " + ShellQuote(kScript) + " " +
                     ShellQuote(archive.value()),
                 &output) != 0) {
    return false;
  }
  entries->clear();
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Entry entry;
    std::string method, flags, size, crc;
    std::getline(fields, entry.name, '\t');
    std::getline(fields, method, '\t');
    std::getline(fields, entry.date, '\t');
    std::getline(fields, flags, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, crc, '\t');
    entry.method = std::stoi(method);
    entry.flag_bits = std::stoi(flags);
    entry.size = std::stoll(size);
    entry.crc = std::stoul(crc);
    entries->push_back(entry);
  }
  return true;
}

inline std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries)
    names.push_back(entry.name);
  return names;
}

inline unsigned long Crc(const std::string& data) {
  return crc32(0, reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uInt>(data.size()));
}

}  // namespace test
}  // namespace mav_zip

#endif  // ZIP_TEST_ARCHIVE_CHECKER_H_
