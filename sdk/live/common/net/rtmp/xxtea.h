// XXTEA (the corrected block TEA of the published description) over
// little-endian 32-bit words, for the RTMP client's SecureToken answer.
// Stateless; any thread.
#ifndef SDK_LIVE_COMMON_NET_RTMP_XXTEA_H_
#define SDK_LIVE_COMMON_NET_RTMP_XXTEA_H_

#include <stdint.h>

#include <string>

namespace mavel {
namespace live {

// `n` words in place; nothing for fewer than 2.
void XxteaEncrypt(uint32_t* v, int n, const uint32_t key[4]);
void XxteaDecrypt(uint32_t* v, int n, const uint32_t key[4]);

// The SecureToken answer: `hex` decoded, decrypted with the first 16 bytes
// of `token` (zero-padded) as the key, cut to half the hex text's length.
// Empty when `hex` is not hexadecimal.
std::string DecryptSecureToken(const std::string& hex,
                               const std::string& token);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_XXTEA_H_
