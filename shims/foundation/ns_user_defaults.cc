#include "shims/foundation/ns_user_defaults.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "shims/foundation/ns_log.h"
#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {

namespace {

// File layout, one record a line:
//   kora-defaults 1
//   <kind> <key as hex> <value>     kind i/u: decimal; s/d: hex bytes
//   end <records> <FNV-1a 64 of every byte before this line, 16 hex digits>
constexpr char kHeaderLine[] = "kora-defaults 1";
constexpr char kTrailerWord[] = "end";
constexpr char kSuffix[] = ".defaults";
constexpr size_t kMaxSuiteNameLength = 200;
// A suite holds a few settings; anything bigger is not one of ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

using Dictionary = std::map<std::string, NSUserDefaultsObject>;

// Serialises writers inside the process; flock covers other processes.
std::mutex& WriteLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

uint64_t Fnv1a64(const char* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

bool FromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0)
    return false;
  bytes->clear();
  bytes->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes->push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

// Strict decimal: digits only, at most 20, no sign.
bool ParseUnsigned(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20)
    return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ParseSigned(const std::string& text, int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t magnitude = 0;
  if (!ParseUnsigned(negative ? text.substr(1) : text, &magnitude))
    return false;
  const uint64_t limit =
      negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
               : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > limit)
    return false;
  *value = negative ? static_cast<int64_t>(0 - magnitude)
                    : static_cast<int64_t>(magnitude);
  return true;
}

std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space - start));
    if (space == std::string::npos)
      return fields;
    start = space + 1;
  }
}

}  // namespace

namespace internal {

std::string SerializeSuite(const Dictionary& dictionary) {
  std::string text = std::string(kHeaderLine) + "\n";
  for (const auto& [key, object] : dictionary) {
    switch (object.kind()) {
      case NSUserDefaultsObject::Kind::kSignedNumber:
        text += "i " + ToHex(key) + " " +
                std::to_string(static_cast<int64_t>(object.number_bits()));
        break;
      case NSUserDefaultsObject::Kind::kUnsignedNumber:
        text += "u " + ToHex(key) + " " + std::to_string(object.number_bits());
        break;
      case NSUserDefaultsObject::Kind::kString:
        text += "s " + ToHex(key) + " " + ToHex(object.bytes());
        break;
      case NSUserDefaultsObject::Kind::kData:
        text += "d " + ToHex(key) + " " + ToHex(object.bytes());
        break;
    }
    text += "\n";
  }
  char checksum[17];
  snprintf(checksum, sizeof(checksum), "%016llx",
           static_cast<unsigned long long>(Fnv1a64(text.data(), text.size())));
  text += std::string(kTrailerWord) + " " + std::to_string(dictionary.size()) +
          " " + checksum + "\n";
  return text;
}

bool ParseSuite(const std::string& text,
                Dictionary* dictionary,
                const char** why) {
  dictionary->clear();
  if (text.empty() || text.back() != '\n') {
    *why = "truncated";
    return false;
  }
  const size_t trailer_start = text.rfind('\n', text.size() - 2);
  if (trailer_start == std::string::npos) {
    *why = "no records";
    return false;
  }
  const std::string body = text.substr(0, trailer_start + 1);
  const std::vector<std::string> trailer = SplitSpaces(
      text.substr(trailer_start + 1, text.size() - trailer_start - 2));
  uint64_t count = 0;
  if (trailer.size() != 3 || trailer[0] != kTrailerWord ||
      !ParseUnsigned(trailer[1], &count) || trailer[2].size() != 16) {
    *why = "truncated";
    return false;
  }
  char checksum[17];
  snprintf(checksum, sizeof(checksum), "%016llx",
           static_cast<unsigned long long>(Fnv1a64(body.data(), body.size())));
  if (trailer[2] != checksum) {
    *why = "checksum mismatch";
    return false;
  }
  size_t start = 0;
  bool header = true;
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    const std::string line = body.substr(start, end - start);
    start = end + 1;
    if (header) {
      if (line != kHeaderLine) {
        *why = "unknown header";
        return false;
      }
      header = false;
      continue;
    }
    const std::vector<std::string> fields = SplitSpaces(line);
    std::string key;
    if (fields.size() != 3 || fields[0].size() != 1 ||
        !FromHex(fields[1], &key) || dictionary->count(key)) {
      *why = "bad record";
      return false;
    }
    bool ok = false;
    switch (fields[0][0]) {
      case 'i': {
        int64_t value = 0;
        ok = ParseSigned(fields[2], &value);
        if (ok) {
          dictionary->emplace(key,
                              NSUserDefaultsObject::NumberWithLongLong(value));
        }
        break;
      }
      case 'u': {
        uint64_t value = 0;
        ok = ParseUnsigned(fields[2], &value);
        if (ok) {
          dictionary->emplace(
              key, NSUserDefaultsObject::NumberWithUnsignedLongLong(value));
        }
        break;
      }
      case 's':
      case 'd': {
        std::string bytes;
        ok = FromHex(fields[2], &bytes);
        if (ok) {
          dictionary->emplace(
              key, fields[0][0] == 's'
                       ? NSUserDefaultsObject::StringWithUTF8String(bytes)
                       : NSUserDefaultsObject::DataWithBytes(bytes));
        }
        break;
      }
    }
    if (!ok) {
      *why = "bad record";
      return false;
    }
  }
  if (header || count != dictionary->size()) {
    *why = "record count mismatch";
    return false;
  }
  return true;
}

}  // namespace internal

namespace {

// Suite names come from callers; keep control bytes out of the log.
std::string PrintableName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

std::string PreferencesDirectory() {
  const std::string root = NSHomeDirectory();
  if (root.empty())
    return root;
  return root + "/Library/Preferences";
}

void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0700);
}

bool ReadWholeFile(int fd, std::string* text) {
  text->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      text->append(buffer, static_cast<size_t>(n));
      if (static_cast<off_t>(text->size()) > kMaxFileSize)
        return false;
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

int FsyncRetrying(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The suite at `path`; a missing file is an empty suite, a damaged one is an
// empty suite that is logged.
Dictionary LoadSuite(const std::string& suite_name, const std::string& path) {
  Dictionary dictionary;
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno != ENOENT) {
      NSLog("NSUserDefaults: cannot read suite %s (%s); reading it as empty\n",
            suite_name.c_str(), strerror(errno));
    }
    return dictionary;
  }
  std::string text;
  const bool read_ok = ReadWholeFile(fd, &text);
  close(fd);
  const char* why = "unreadable or too large";
  if (!read_ok || !internal::ParseSuite(text, &dictionary, &why)) {
    NSLog("NSUserDefaults: suite %s is damaged (%s); reading it as empty\n",
          suite_name.c_str(), why);
    dictionary.clear();
  }
  return dictionary;
}

// Writes `dictionary` into a temporary file beside `path`, flushes it and
// renames it over `path`; then flushes the directory so that the rename
// itself survives a crash.
bool StoreSuite(const Dictionary& dictionary,
                const std::string& path,
                int directory_fd) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, internal::SerializeSuite(dictionary)) &&
            FsyncRetrying(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok)
    ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  FsyncRetrying(directory_fd);
  return true;
}

// Runs `change` on the suite's dictionary under both locks and stores the
// result when `change` reports that it changed something.
template <typename Change>
void ModifySuite(const std::string& suite_name, Change change) {
  const std::string directory = PreferencesDirectory();
  if (directory.empty()) {
    NSLog("NSUserDefaults: no sandbox root; change to suite %s dropped\n",
          suite_name.c_str());
    return;
  }
  const std::string path = directory + "/" + suite_name + kSuffix;
  std::lock_guard<std::mutex> hold(WriteLock());
  MakeDirectories(directory);
  const int directory_fd =
      open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) {
    NSLog("NSUserDefaults: cannot open %s (%s); change to suite %s dropped\n",
          directory.c_str(), strerror(errno), suite_name.c_str());
    return;
  }
  int locked;
  do {
    locked = flock(directory_fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  Dictionary dictionary = LoadSuite(suite_name, path);
  if (change(&dictionary) && !StoreSuite(dictionary, path, directory_fd)) {
    NSLog("NSUserDefaults: cannot write suite %s (%s); change dropped\n",
          suite_name.c_str(), strerror(errno));
  }
  // Closing the descriptor releases the flock.
  close(directory_fd);
}

}  // namespace

NSUserDefaultsObject::NSUserDefaultsObject(Kind kind,
                                           uint64_t number,
                                           std::string bytes)
    : kind_(kind), number_(number), bytes_(std::move(bytes)) {}

NSUserDefaultsObject NSUserDefaultsObject::NumberWithLongLong(int64_t value) {
  return NSUserDefaultsObject(Kind::kSignedNumber, static_cast<uint64_t>(value),
                              std::string());
}

NSUserDefaultsObject NSUserDefaultsObject::NumberWithUnsignedLongLong(
    uint64_t value) {
  return NSUserDefaultsObject(Kind::kUnsignedNumber, value, std::string());
}

NSUserDefaultsObject NSUserDefaultsObject::NumberWithUnsignedInt(
    uint32_t value) {
  return NumberWithUnsignedLongLong(value);
}

NSUserDefaultsObject NSUserDefaultsObject::StringWithUTF8String(
    std::string value) {
  return NSUserDefaultsObject(Kind::kString, 0, std::move(value));
}

NSUserDefaultsObject NSUserDefaultsObject::DataWithBytes(std::string bytes) {
  return NSUserDefaultsObject(Kind::kData, 0, std::move(bytes));
}

int64_t NSUserDefaultsObject::LongLongValue() const {
  switch (kind_) {
    case Kind::kSignedNumber:
    case Kind::kUnsignedNumber:
      return static_cast<int64_t>(number_);
    case Kind::kData:
      return 0;
    case Kind::kString:
      break;
  }
  size_t i = 0;
  while (i < bytes_.size() && (bytes_[i] == ' ' || bytes_[i] == '\t' ||
                               bytes_[i] == '\n' || bytes_[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < bytes_.size() && (bytes_[i] == '+' || bytes_[i] == '-')) {
    negative = bytes_[i] == '-';
    ++i;
  }
  // Accumulated as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < bytes_.size() && bytes_[i] >= '0' && bytes_[i] <= '9'; ++i) {
    const int digit = bytes_[i] - '0';
    if (value < (kMin + digit) / 10) {
      return negative ? kMin : std::numeric_limits<int64_t>::max();
    }
    value = value * 10 - digit;
  }
  if (negative)
    return value;
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

std::string NSUserDefaultsObject::StringValue() const {
  switch (kind_) {
    case Kind::kSignedNumber:
      return std::to_string(static_cast<int64_t>(number_));
    case Kind::kUnsignedNumber:
      return std::to_string(number_);
    case Kind::kString:
      return bytes_;
    case Kind::kData:
      break;
  }
  return std::string();
}

std::unique_ptr<NSUserDefaults> NSUserDefaults::InitWithSuiteName(
    const std::string& suite_name) {
  const bool refused =
      suite_name.empty() || suite_name.size() > kMaxSuiteNameLength ||
      suite_name[0] == '.' ||
      suite_name.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
      suite_name.find("..") != std::string::npos;
  if (refused) {
    NSLog("NSUserDefaults: refused suite name \"%s\"\n",
          PrintableName(suite_name).c_str());
    return nullptr;
  }
  return std::unique_ptr<NSUserDefaults>(new NSUserDefaults(suite_name));
}

NSUserDefaults::NSUserDefaults(const std::string& suite_name)
    : suite_name_(suite_name) {}

NSUserDefaults::~NSUserDefaults() = default;

void NSUserDefaults::SetObjectForKey(const NSUserDefaultsObject& value,
                                     const std::string& key) {
  ModifySuite(suite_name_, [&](Dictionary* dictionary) {
    auto it = dictionary->find(key);
    if (it != dictionary->end() && it->second == value)
      return false;
    dictionary->insert_or_assign(key, value);
    return true;
  });
}

void NSUserDefaults::RemoveObjectForKey(const std::string& key) {
  ModifySuite(suite_name_, [&](Dictionary* dictionary) {
    return dictionary->erase(key) != 0;
  });
}

std::optional<NSUserDefaultsObject> NSUserDefaults::ObjectForKey(
    const std::string& key) const {
  Dictionary dictionary = DictionaryRepresentation();
  auto it = dictionary.find(key);
  if (it == dictionary.end())
    return std::nullopt;
  return it->second;
}

std::optional<std::string> NSUserDefaults::StringForKey(
    const std::string& key) const {
  std::optional<NSUserDefaultsObject> object = ObjectForKey(key);
  if (!object || object->kind() == NSUserDefaultsObject::Kind::kData)
    return std::nullopt;
  return object->StringValue();
}

std::map<std::string, NSUserDefaultsObject>
NSUserDefaults::DictionaryRepresentation() const {
  const std::string directory = PreferencesDirectory();
  if (directory.empty())
    return Dictionary();
  return LoadSuite(suite_name_, directory + "/" + suite_name_ + kSuffix);
}

bool NSUserDefaults::Synchronize() {
  return true;
}

}  // namespace zy_shim
