// Stand-in for the Security framework's keychain on Linux: generic-password
// items, found by service and account, with the four item calls (add, copy,
// update, delete) and the platform's status numbers.
//
// Each item is one file of mode 0600 holding its data, in a folder of mode
// 0700 (Library/Keychains under the sandbox root, see ns_path_utilities.h).
// File names are digests of service and account, so no caller text becomes
// a path. Writes go to a fresh file that is then linked or renamed into
// place, so another process sees an item whole or not at all, and two adds
// of one item leave one winner (the other gets errSecDuplicateItem).
//
// All calls are thread-safe and may be made from any thread.
#ifndef SHIMS_SECURITY_SEC_ITEM_H_
#define SHIMS_SECURITY_SEC_ITEM_H_

#include <stdint.h>

#include <string>

namespace zy_shim {

using OSStatus = int32_t;

// The platform's numbers.
constexpr OSStatus errSecSuccess = 0;
constexpr OSStatus errSecIO = -36;
constexpr OSStatus errSecParam = -50;
constexpr OSStatus errSecNotAvailable = -25291;
constexpr OSStatus errSecDuplicateItem = -25299;
constexpr OSStatus errSecItemNotFound = -25300;

// A kSecClassGenericPassword query: kSecAttrService and kSecAttrAccount.
// Both must be non-empty (errSecParam otherwise).
struct SecGenericPasswordQuery {
  std::string service;
  std::string account;
};

// SecItemAdd with kSecValueData; errSecDuplicateItem when the item exists.
OSStatus SecItemAdd(const SecGenericPasswordQuery& item,
                    const std::string& data);
// SecItemCopyMatching with kSecReturnData; errSecItemNotFound when absent.
OSStatus SecItemCopyMatching(const SecGenericPasswordQuery& query,
                             std::string* data);
// SecItemUpdate of kSecValueData; errSecItemNotFound when absent.
OSStatus SecItemUpdate(const SecGenericPasswordQuery& query,
                       const std::string& data);
// SecItemDelete; errSecItemNotFound when absent.
OSStatus SecItemDelete(const SecGenericPasswordQuery& query);

// Linux only: the folder that holds the items of the current sandbox root
// (empty without a root), for tests and tools that look at what lies on disk.
std::string SecKeychainFolderPath();

}  // namespace zy_shim

#endif  // SHIMS_SECURITY_SEC_ITEM_H_
