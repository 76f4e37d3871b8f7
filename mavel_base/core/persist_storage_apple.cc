/*
 * Maps each typed read and write onto one call on a user-defaults suite, which is opened once
 * during construction. If opening fails, the suite pointer stays null for the object's lifetime,
 * and each operation that needs the suite tests it first. Byte strings are written as hex text and
 * decoded on the way back, while numbers and strings go in as their own object kinds. No state
 * changes after construction except inside the suite.
 */
#include "mavel_base/core/persist_storage_apple.h"

#include <optional>

#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace mavel {

namespace {

// Returns null on either failure after logging it; the constructor keeps that null as the mark of
// a store that holds nothing.
std::unique_ptr<zy_shim::NSUserDefaults> OpenSuite(const std::string& domain) {
  // The platform turns the domain into a string first; text that is not
  // UTF-8 gives no string, and no suite is opened for it.
  if (!mav_base::IsStringUTF8(domain)) {
    LOG(ERROR) << "PersistStorage: domain is not UTF-8, nothing is kept";
    return nullptr;
  }
  std::unique_ptr<zy_shim::NSUserDefaults> defaults =
      zy_shim::NSUserDefaults::InitWithSuiteName(domain);
  if (!defaults) {
    // Escaped before logging, so a quote or line break in the domain cannot disturb the log line.
    std::string quoted;
    mav_base::EscapeJSONString(domain, /*put_in_quotes=*/true, &quoted);
    LOG(ERROR) << "PersistStorage: no suite for domain " << quoted
               << ", nothing is kept";
  }
  return defaults;
}

}  // namespace

PersistStorageApple::PersistStorageApple(const std::string& domain)
    : domain_(domain), defaults_(OpenSuite(domain)) {}

PersistStorageApple::~PersistStorageApple() = default;

void PersistStorageApple::Put(const std::string& key, uint32_t value) {
  if (defaults_) {
    defaults_->SetObjectForKey(
        zy_shim::NSUserDefaultsObject::NumberWithUnsignedInt(value), key);
  }
}

void PersistStorageApple::Put(const std::string& key, uint64_t value) {
  if (defaults_) {
    defaults_->SetObjectForKey(
        zy_shim::NSUserDefaultsObject::NumberWithUnsignedLongLong(value), key);
  }
}

void PersistStorageApple::Put(const std::string& key,
                              const std::string& value) {
  if (defaults_) {
    defaults_->SetObjectForKey(
        zy_shim::NSUserDefaultsObject::StringWithUTF8String(value), key);
  }
}

// The bytes 0A FF are stored as the text "0AFF"; an empty buffer becomes an empty string, which is
// still a stored value.
void PersistStorageApple::Put(const std::string& key, const Buffer& value) {
  if (defaults_) {
    defaults_->SetObjectForKey(
        zy_shim::NSUserDefaultsObject::StringWithUTF8String(
            mav_base::HexEncode(value.data(), value.size())),
        key);
  }
}

void PersistStorageApple::Clear(const std::string& key) {
  if (defaults_)
    defaults_->RemoveObjectForKey(key);
}

void PersistStorageApple::Commit() {
  // The suite has already persisted every change.
}

// Reads through the 64-bit getter and keeps the low 32 bits, so a stored 4294967297 (2^32 + 1)
// comes back as 1.
mav_base::Optional<uint32_t> PersistStorageApple::GetUint32(
    const std::string& key) const {
  mav_base::Optional<uint64_t> value = GetUint64(key);
  if (!value)
    return mav_base::nullopt;
  return static_cast<uint32_t>(*value);
}

mav_base::Optional<uint64_t> PersistStorageApple::GetUint64(
    const std::string& key) const {
  if (!defaults_)
    return mav_base::nullopt;
  std::optional<zy_shim::NSUserDefaultsObject> object =
      defaults_->ObjectForKey(key);
  // Bytes are no number; the platform has no integer conversion for them.
  if (!object || object->kind() == zy_shim::NSUserDefaultsObject::Kind::kData)
    return mav_base::nullopt;
  // The accessor is signed; the cast wraps modulo 2^64, so -1 becomes 18446744073709551615 and
  // values above the signed maximum keep their bits.
  return static_cast<uint64_t>(object->LongLongValue());
}

mav_base::Optional<std::string> PersistStorageApple::GetString(
    const std::string& key) const {
  if (!defaults_)
    return mav_base::nullopt;
  std::optional<std::string> value = defaults_->StringForKey(key);
  if (!value)
    return mav_base::nullopt;
  // The platform layer returns std::optional while this interface uses mav_base::Optional, so the
  // string is moved from one into the other.
  return std::move(*value);
}

mav_base::Optional<Buffer> PersistStorageApple::GetBuffer(
    const std::string& key) const {
  if (!defaults_)
    return mav_base::nullopt;
  std::optional<zy_shim::NSUserDefaultsObject> object =
      defaults_->ObjectForKey(key);
  if (!object)
    return mav_base::nullopt;
  // A data object already holds raw bytes and is taken as it is; any other kind is read as text
  // and hex-decoded.
  const std::string bytes =
      object->kind() == zy_shim::NSUserDefaultsObject::Kind::kData
          ? object->bytes()
          : mav_base::HexDecode(object->StringValue());
  return Buffer(bytes.data(), bytes.size());
}

std::vector<std::string> PersistStorageApple::GetAllKeys() const {
  std::vector<std::string> keys;
  if (!defaults_)
    return keys;
  for (const auto& entry : defaults_->DictionaryRepresentation())
    keys.push_back(entry.first);
  return keys;
}

}  // namespace mavel
