/*
 * Checks the table of net error codes, the names made from it and the mapping from errno values.
 * The table test looks for duplicates and counts codes by group, and the name test samples known
 * codes and gaps. The mapping tests send the log to a temporary file, so they can tell that listed
 * errors map silently while an unlisted one leaves a single warning.
 */
#include "net/base/net_errors.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"

namespace mav_net {
namespace {

// Sends the base log to a file of its own while it lives; Lines() reads
// what was written.
class ScopedLogFile {
 public:
  ScopedLogFile() {
    char dir[] = "/tmp/net_errors_test_XXXXXX";
    // mkdtemp replaces the X characters inside the array itself, so the path may be copied only
    // after this call.
    EXPECT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    path_ = dir_ + "/log.txt";
    mav_logging::LoggingSettings settings;
    settings.logging_dest = mav_logging::LOG_TO_FILE;
    // Points into the member string, which remains unchanged as long as this object lives.
    settings.log_file = path_.c_str();
    settings.delete_old = mav_logging::DELETE_OLD_LOG_FILE;
    EXPECT_TRUE(mav_logging::InitLogging(settings));
  }
  ~ScopedLogFile() {
    // Logging returns to default settings before the file is removed. The file must go before the
    // directory, since rmdir accepts only an empty one.
    EXPECT_TRUE(mav_logging::InitLogging(mav_logging::LoggingSettings()));
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  // Opens the file afresh on every call, so it sees what has reached the file by then. If the file
  // does not exist, the result is empty.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

 private:
  std::string dir_;
  std::string path_;
};

TEST(NetErrorsTest, TableHoldsEveryCodeOnce) {
  const NetErrorName* names = GetNetErrorNames();
  // Sets drop duplicates, so a code or name listed twice makes the final size fall below 225.
  std::set<int> codes;
  std::set<std::string> texts;
  for (int i = 0; i < kNetErrorCount; ++i) {
    codes.insert(names[i].code);
    texts.insert(names[i].name);
    EXPECT_LE(names[i].code, 0);
    EXPECT_GE(names[i].code, -899);
    // The first entry is skipped because its name takes no ERR_ prefix.
    if (i > 0) {
      EXPECT_EQ(std::string("ERR_") + names[i].name,
                ErrorToShortString(names[i].code));
    }
  }
  EXPECT_EQ(225u, codes.size());
  EXPECT_EQ(225u, texts.size());
  // Counts per group of a hundred.
  struct Group {
    int high;
    // The counts add up to 225, so a new code needs both its group's count and the totals above
    // raised.
    size_t count;
  } const kGroups[] = {{0, 29},    {-100, 71}, {-200, 16},
                       {-300, 62}, {-400, 14}, {-500, 5},
                       {-600, 7},  {-700, 13}, {-800, 8}};
  for (const auto& g : kGroups) {
    const size_t n = std::count_if(codes.begin(), codes.end(), [&](int c) {
      // Each group runs downward from its high end: -100 takes in -100 to -199, and 0 takes in 0
      // to -99.
      return c <= g.high && c > g.high - 100;
    });
    EXPECT_EQ(g.count, n) << g.high;
  }
}

// Besides real codes this tries a gap inside the used range (-28), a value beyond it and a
// positive number; all three get the same placeholder name.
TEST(NetErrorsTest, Names) {
  struct Case {
    int code;
    const char* text;
  } const kCases[] = {
      {0, "net::OK"},
      {-1, "net::ERR_IO_PENDING"},
      {-29, "net::ERR_CLEARTEXT_NOT_PERMITTED"},
      {-109, "net::ERR_ADDRESS_UNREACHABLE"},
      {-142, "net::ERR_MSG_TOO_BIG"},
      {-174, "net::ERR_READ_IF_READY_NOT_IMPLEMENTED"},
      {-217, "net::ERR_CERT_END"},
      {-380, "net::ERR_QUIC_CERT_ROOT_NOT_KNOWN"},
      {-413, "net::ERR_CACHE_OPEN_OR_CREATE_FAILURE"},
      {-714, "net::ERR_CERT_DATABASE_CHANGED"},
      {-807, "net::ERR_DNS_HTTP_FAILED"},
      {-28, "net::ERR_<unknown>"},
      {-999, "net::ERR_<unknown>"},
      {1, "net::ERR_<unknown>"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.text, ErrorToString(c.code));
    // The short form is the long one without "net::", which is five characters.
    EXPECT_EQ(std::string(c.text).substr(5), ErrorToShortString(c.code));
  }
}

// Several errno values share one net error, so the mapping cannot be reversed. The EAGAIN row
// matters beyond naming: the datagram sockets take ERR_IO_PENDING as the signal to wait for the
// descriptor.
TEST(NetErrorsTest, MapSystemError) {
  struct Case {
    int os_error;
    int net_error;
  } const kCases[] = {
      {0, OK},
      {EPERM, ERR_ACCESS_DENIED},
      {EACCES, ERR_ACCESS_DENIED},
      {EISDIR, ERR_ACCESS_DENIED},
      {ETXTBSY, ERR_ACCESS_DENIED},
      {EROFS, ERR_ACCESS_DENIED},
      {ENOENT, ERR_FILE_NOT_FOUND},
      {ENOTDIR, ERR_FILE_NOT_FOUND},
      {E2BIG, ERR_INVALID_ARGUMENT},
      {EFAULT, ERR_INVALID_ARGUMENT},
      {ENODEV, ERR_INVALID_ARGUMENT},
      {EINVAL, ERR_INVALID_ARGUMENT},
      {EBADF, ERR_INVALID_HANDLE},
      {EDEADLK, ERR_INSUFFICIENT_RESOURCES},
      {EDEADLOCK, ERR_INSUFFICIENT_RESOURCES},
      {EBUSY, ERR_INSUFFICIENT_RESOURCES},
      {ENFILE, ERR_INSUFFICIENT_RESOURCES},
      {EMFILE, ERR_INSUFFICIENT_RESOURCES},
      {EUSERS, ERR_INSUFFICIENT_RESOURCES},
      {ENOLCK, ERR_INSUFFICIENT_RESOURCES},
      {ENOMEM, ERR_OUT_OF_MEMORY},
      {EEXIST, ERR_FILE_EXISTS},
      {EFBIG, ERR_FILE_TOO_BIG},
      {ENOSPC, ERR_FILE_NO_SPACE},
      {EDQUOT, ERR_FILE_NO_SPACE},
      {EPIPE, ERR_CONNECTION_RESET},
      {ENETRESET, ERR_CONNECTION_RESET},
      {ECONNRESET, ERR_CONNECTION_RESET},
      {EAGAIN, ERR_IO_PENDING},
      {EWOULDBLOCK, ERR_IO_PENDING},
      {EMSGSIZE, ERR_MSG_TOO_BIG},
      {ENOPROTOOPT, ERR_NOT_IMPLEMENTED},
      {ENOTSUP, ERR_NOT_IMPLEMENTED},
      {EOPNOTSUPP, ERR_NOT_IMPLEMENTED},
      {ENOSYS, ERR_NOT_IMPLEMENTED},
      {EAFNOSUPPORT, ERR_ADDRESS_UNREACHABLE},
      {ENETUNREACH, ERR_ADDRESS_UNREACHABLE},
      {EHOSTDOWN, ERR_ADDRESS_UNREACHABLE},
      {EHOSTUNREACH, ERR_ADDRESS_UNREACHABLE},
      {EADDRINUSE, ERR_ADDRESS_IN_USE},
      {EADDRNOTAVAIL, ERR_ADDRESS_INVALID},
      {ENETDOWN, ERR_INTERNET_DISCONNECTED},
      {ECONNABORTED, ERR_CONNECTION_ABORTED},
      {ENOBUFS, ERR_NO_BUFFER_SPACE},
      {EISCONN, ERR_SOCKET_IS_CONNECTED},
      {ENOTCONN, ERR_SOCKET_NOT_CONNECTED},
      {ETIMEDOUT, ERR_TIMED_OUT},
      {ECONNREFUSED, ERR_CONNECTION_REFUSED},
      {ENAMETOOLONG, ERR_FILE_PATH_TOO_LONG},
      {ECANCELED, ERR_ABORTED},
  };
  // Must exist before the first mapping, because the empty log at the end is the proof that no
  // listed value warned.
  ScopedLogFile recorder;
  for (const auto& c : kCases)
    EXPECT_EQ(c.net_error, MapSystemError(c.os_error)) << c.os_error;
  EXPECT_TRUE(recorder.Lines().empty());
}

TEST(NetErrorsTest, UnknownSystemErrorWarnsOnce) {
  ScopedLogFile recorder;
  // Set beforehand to show that mapping, including the logging it does, leaves errno as the caller
  // had it.
  errno = ENOEXEC;
  EXPECT_EQ(ERR_FAILED, MapSystemError(ENOEXEC));
  EXPECT_EQ(ENOEXEC, errno);
  const std::vector<std::string> lines = recorder.Lines();
  // Stops the test here unless there is exactly one line, since lines[0] is read next.
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos,
            lines[0].find("Unknown error Exec format error (8) mapped to "
                          "net::ERR_FAILED"))
      << lines[0];
}

}  // namespace
}  // namespace mav_net
