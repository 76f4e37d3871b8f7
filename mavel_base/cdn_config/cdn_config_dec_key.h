// The engine's own server-configuration key: the RSA public key (PEM text,
// or its Base64 body on one line) that callers of the engine-base start-up
// pass when the environment brings no key of its own.
//
// No key is built into this library. The deployment gives it in the
// environment variable KORA_CDN_CONFIG_DEC_KEY; unset, the key is empty and
// server-configuration files that need it cannot be opened. Any thread.
#ifndef MAVEL_BASE_CDN_CONFIG_CDN_CONFIG_DEC_KEY_H_
#define MAVEL_BASE_CDN_CONFIG_CDN_CONFIG_DEC_KEY_H_

#include <string>

namespace mavel {
namespace cdn {

inline constexpr char kCdnConfigDecKeyVariable[] = "KORA_CDN_CONFIG_DEC_KEY";

// The key text, read from the environment at each call; "" when unset.
std::string CdnConfigDecKey();

}  // namespace cdn
}  // namespace mavel

#endif  // MAVEL_BASE_CDN_CONFIG_CDN_CONFIG_DEC_KEY_H_
