// IP literals of URL hosts: IPv4AddressToNumber and IPv6AddressToNumber turn
// the text of a host into address bytes, after the host rules of the WHATWG
// URL Standard with three differences: the IPv4 tail of an IPv6 literal
// takes every IPv4 form accepted here, a host with non-IPv4 characters or
// more than four parts is "not IPv4" rather than broken, and zone suffixes
// ("%...") are refused. Pure functions; any thread.
#ifndef URL_URL_CANON_IP_H_
#define URL_URL_CANON_IP_H_

#include "url/url_parse.h"

namespace mavel_url {

// What IPv4AddressToNumber found.
enum IPv4Outcome {
  // Not an IPv4 literal at all.
  kNotIPv4 = 0,
  // Looks like one but is invalid (a part out of range).
  kBrokenIPv4 = 1,
  kIPv4 = 2,
};

// Parses `host` of `spec` as an IPv4 literal: one to four parts separated by
// ".", each decimal, octal (leading "0") or hexadecimal ("0x"), the last
// filling the remaining bytes. `address` and `num_ipv4_components` are
// written only for kIPv4.
IPv4Outcome IPv4AddressToNumber(const char* spec,
                                const Component& host,
                                unsigned char address[4],
                                int* num_ipv4_components);

// Parses `host` of `spec`, which must be bracketed ("[::1]"), as an IPv6
// literal, with at most one "::" and an optional IPv4 tail.
bool IPv6AddressToNumber(const char* spec,
                         const Component& host,
                         unsigned char address[16]);

}  // namespace mavel_url

#endif  // URL_URL_CANON_IP_H_
