// Reads arbitrary bytes as the file of a user-defaults suite, the store
// behind PersistStorage on this platform. With the first byte odd the rest
// is the file's header and records, and the closing line with the right
// record count and checksum is added, so that the records themselves are
// read; otherwise the rest is the whole file. A file that reads must write
// back as a file that reads into the same dictionary and writes as the same
// text; every object goes through the conversions the store's getters make.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "shims/foundation/ns_user_defaults.h"

namespace {

using zy_shim::NSUserDefaultsObject;
using Dictionary = std::map<std::string, NSUserDefaultsObject>;

// The closing line of a suite file whose other lines are `body`: "end", the
// number of records (lines after the header) and the FNV-1a 64 of `body`.
std::string ClosingLine(const std::string& body) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  const size_t lines =
      static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
  char line[64];
  snprintf(line, sizeof(line), "end %zu %016llx\n", lines ? lines - 1 : 0,
           static_cast<unsigned long long>(hash));
  return line;
}

void Convert(const NSUserDefaultsObject& object) {
  object.LongLongValue();
  const std::string text = object.StringValue();
  if (object.kind() != NSUserDefaultsObject::Kind::kData) {
    const std::string bytes = mav_base::HexDecode(text);
    CHECK_EQ(bytes.size(), (text.size() + 1) / 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    if (!file.empty() && file.back() != '\n')
      file += '\n';
    file += ClosingLine(file);
  }

  Dictionary dictionary;
  const char* why = nullptr;
  if (!zy_shim::internal::ParseSuite(file, &dictionary, &why)) {
    CHECK(why);
    return 0;
  }
  for (const auto& entry : dictionary)
    Convert(entry.second);

  const std::string written = zy_shim::internal::SerializeSuite(dictionary);
  Dictionary again;
  CHECK(zy_shim::internal::ParseSuite(written, &again, &why)) << why;
  CHECK(again == dictionary);
  CHECK_EQ(zy_shim::internal::SerializeSuite(again), written);
  return 0;
}
