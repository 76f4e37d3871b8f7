// Stand-in for Foundation's user-defaults suites on Linux.
//
// A suite is one file, <root>/Library/Preferences/<suite>.defaults, under
// the sandbox root of ns_path_utilities.h. The root is looked up at every
// call, so a suite follows SetSandboxRoot. Every setter persists at once: the
// whole suite is rewritten into a temporary file that is flushed to disk and
// renamed over the old one, so a reader, in this process or another, sees
// either the old or the new suite and never a half-written one. Readers parse
// the file at each call and therefore see writes made by other processes.
// Writers are serialised by a lock inside the process and by flock(2) on the
// Preferences directory across processes, so no update is lost.
//
// A damaged file (truncated, bad checksum, unknown record) reads as an empty
// suite and is reported through NSLog; it never stops the process. The next
// write replaces it. Failures to write are reported the same way and the
// change is dropped.
//
// An NSUserDefaults object may be used from any thread.
#ifndef SHIMS_FOUNDATION_NS_USER_DEFAULTS_H_
#define SHIMS_FOUNDATION_NS_USER_DEFAULTS_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zy_shim {

// One object of a suite: a signed or unsigned 64-bit number, a string or a
// byte string. A plain value.
class NSUserDefaultsObject {
 public:
  enum class Kind { kSignedNumber, kUnsignedNumber, kString, kData };

  static NSUserDefaultsObject NumberWithLongLong(int64_t value);
  static NSUserDefaultsObject NumberWithUnsignedLongLong(uint64_t value);
  static NSUserDefaultsObject NumberWithUnsignedInt(uint32_t value);
  static NSUserDefaultsObject StringWithUTF8String(std::string value);
  static NSUserDefaultsObject DataWithBytes(std::string bytes);

  Kind kind() const { return kind_; }
  bool IsNumber() const {
    return kind_ == Kind::kSignedNumber || kind_ == Kind::kUnsignedNumber;
  }

  // The platform's integer conversion: a number gives its 64 bits; a string
  // its leading decimal integer after white space (0 when there is none,
  // clamped on overflow); bytes give 0.
  int64_t LongLongValue() const;
  // A number in decimal, a string as it is, bytes as the empty string.
  std::string StringValue() const;
  // The raw bytes of a string or of data; empty for a number.
  const std::string& bytes() const { return bytes_; }
  uint64_t number_bits() const { return number_; }

  friend bool operator==(const NSUserDefaultsObject&,
                         const NSUserDefaultsObject&) = default;

 private:
  NSUserDefaultsObject(Kind kind, uint64_t number, std::string bytes);

  Kind kind_;
  uint64_t number_;
  std::string bytes_;
};

class NSUserDefaults {
 public:
  // Null for a name that is empty, longer than 200 bytes, begins with '.',
  // or holds a path separator, a NUL or "..": the name becomes a file name
  // and must stay inside the Preferences directory.
  static std::unique_ptr<NSUserDefaults> InitWithSuiteName(
      const std::string& suite_name);

  NSUserDefaults(const NSUserDefaults&) = delete;
  NSUserDefaults& operator=(const NSUserDefaults&) = delete;
  ~NSUserDefaults();

  void SetObjectForKey(const NSUserDefaultsObject& value,
                       const std::string& key);
  void RemoveObjectForKey(const std::string& key);

  std::optional<NSUserDefaultsObject> ObjectForKey(
      const std::string& key) const;
  // A string as it is and a number in decimal; nothing for bytes or no
  // object.
  std::optional<std::string> StringForKey(const std::string& key) const;
  // Every key with its object, ordered by key.
  std::map<std::string, NSUserDefaultsObject> DictionaryRepresentation() const;
  // Nothing is ever pending; true.
  bool Synchronize();

  const std::string& suite_name() const { return suite_name_; }

 private:
  explicit NSUserDefaults(const std::string& suite_name);

  const std::string suite_name_;
};

namespace internal {

// The text of a suite file for `dictionary`.
std::string SerializeSuite(
    const std::map<std::string, NSUserDefaultsObject>& dictionary);

// Reads the text of a suite file into *dictionary. False, with *why set to
// a short reason, when the text is not a whole, intact suite file; what
// *dictionary holds then is to be dropped.
bool ParseSuite(const std::string& text,
                std::map<std::string, NSUserDefaultsObject>* dictionary,
                const char** why);

}  // namespace internal

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_USER_DEFAULTS_H_
