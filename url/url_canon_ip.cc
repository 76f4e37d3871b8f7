/*
 * Turns host text into address bytes by first splitting it into ranges and then converting the
 * ranges. IPv4AddressToNumber splits at the dots, has PartToNumber evaluate the parts, and writes
 * its outputs only after all range checks have passed. IPv6AddressToNumber collects up to eight
 * hex pieces and the place of a "::", checks that the sizes add up to 16 bytes, and hands a dotted
 * tail to IPv4AddressToNumber.
 */
#include "url/url_canon_ip.h"

#include <stdint.h>

#include "url/url_char_classes.h"

namespace mavel_url {

namespace {

// More significant digits than this overflow 64 bits in some base, and
// always exceed 32.
constexpr int kMaxPartDigits = 16;

// One dotted part as a number. kBrokenIPv4 when it exceeds 32 bits.
IPv4Outcome PartToNumber(const char* spec,
                         const Component& part,
                         uint64_t* number) {
  int cur = part.begin;
  const int end = part.end();
  int base = 10;
  CharClass digit_class = CHAR_DEC;
  // The length test leaves a lone "0" to the decimal case. "0x" by itself is accepted: no digits
  // remain after the prefix, and the value is 0.
  if (part.len >= 2 && spec[cur] == '0' &&
      (spec[cur + 1] == 'x' || spec[cur + 1] == 'X')) {
    base = 16;
    digit_class = CHAR_HEX;
    cur += 2;
  } else if (part.len >= 2 && spec[cur] == '0') {
    base = 8;
    digit_class = CHAR_OCT;
  }
  // Leading zeros go before the digits are counted, so a long run of zeros followed by 1 is still
  // 1 and not too long.
  while (cur < end && spec[cur] == '0')
    ++cur;
  const int digits = end - cur;
  // Checked before the length, so a wrong character gives kNotIPv4 even in an overlong part. "08"
  // ends here: its 0 selects octal, and 8 is no octal digit.
  for (int i = cur; i < end; ++i) {
    if (!IsCharOfClass(static_cast<unsigned char>(spec[i]), digit_class))
      return kNotIPv4;
  }
  if (digits > kMaxPartDigits)
    return kBrokenIPv4;
  // Sixteen hex digits just fill 64 bits, so the sum can't wrap and the 32-bit test below sees the
  // true value.
  uint64_t value = 0;
  for (int i = cur; i < end; ++i) {
    const char c = spec[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      digit = c - 'A' + 10;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (value > 0xffffffffu)
    return kBrokenIPv4;
  *number = value;
  return kIPv4;
}

// The argument must be a hex digit; IPv6AddressToNumber has checked every character of a piece
// against CHAR_HEX by the time it calls this.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

IPv4Outcome IPv4AddressToNumber(const char* spec,
                                const Component& host,
                                unsigned char address[4],
                                int* num_ipv4_components) {
  if (!host.is_nonempty())
    return kNotIPv4;

  // Split at the dots: up to four parts, and an empty fifth only when the
  // text ends with the dot after the fourth.
  Component parts[4];
  int count = 0;
  int part_begin = host.begin;
  // Goes one step past the last character, so that the end of the host closes the last part as a
  // dot would. The character there isn't read.
  for (int i = host.begin; i <= host.end(); ++i) {
    if (i < host.end() && spec[i] != '.') {
      if (!IsCharOfClass(static_cast<unsigned char>(spec[i]), CHAR_IPV4))
        return kNotIPv4;
      continue;
    }
    const Component part = MakeRange(part_begin, i);
    if (count == 4) {
      if (i == host.end() && part.len == 0)
        break;
      return kNotIPv4;
    }
    parts[count++] = part;
    part_begin = i + 1;
  }
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i].len == 0)
      return kNotIPv4;
  }
  // A final dot leaves an empty last part, which is dropped; an empty only
  // part was refused above.
  if (parts[count - 1].len == 0)
    --count;

  uint64_t values[4] = {};
  bool broken = false;
  for (int i = 0; i < count; ++i) {
    const IPv4Outcome outcome = PartToNumber(spec, parts[i], &values[i]);
    if (outcome == kNotIPv4)
      return kNotIPv4;
    // The loop goes on because a later part that is no number takes precedence: "4294967296.x" is
    // kNotIPv4.
    if (outcome == kBrokenIPv4)
      broken = true;
  }
  if (broken)
    return kBrokenIPv4;

  for (int i = 0; i < count - 1; ++i) {
    if (values[i] > 255)
      return kBrokenIPv4;
  }
  // The last part fills the bytes the others leave. In "1.2.65535" count is 3, so last_bytes is 2
  // and the limit 65536; 65535 fits and becomes 255, 255. A single part needs no test here, as
  // PartToNumber has held it to 32 bits.
  const int last_bytes = 4 - (count - 1);
  const uint64_t last = values[count - 1];
  if (last_bytes < 4 && last >= (uint64_t{1} << (8 * last_bytes)))
    return kBrokenIPv4;

  for (int i = 0; i < count - 1; ++i)
    address[i] = static_cast<unsigned char>(values[i]);
  for (int i = 0; i < last_bytes; ++i) {
    address[count - 1 + i] =
        static_cast<unsigned char>(last >> (8 * (last_bytes - 1 - i)));
  }
  *num_ipv4_components = count;
  return kIPv4;
}

bool IPv6AddressToNumber(const char* spec,
                         const Component& host,
                         unsigned char address[16]) {
  // The minimum of three guarantees a character between the brackets, and it turns away an absent
  // host before spec is read.
  if (host.len < 3 || spec[host.begin] != '[' || spec[host.end() - 1] != ']')
    return false;
  const int begin = host.begin + 1;
  const int end = host.end() - 1;

  Component pieces[8];
  int num_pieces = 0;
  // The number of pieces before the "::", or -1 without one.
  int compression_at = -1;
  Component ipv4_tail;
  int piece_begin = begin;
  for (int i = begin; i <= end; ++i) {
    const bool at_end = i == end;
    const bool colon = !at_end && spec[i] == ':';
    if (!at_end && !colon) {
      const unsigned char c = static_cast<unsigned char>(spec[i]);
      if (IsCharOfClass(c, CHAR_HEX))
        continue;
      if (!IsCharOfClass(c, CHAR_IPV4))
        return false;
      // Only the end of the literal may be written as IPv4.
      ipv4_tail = MakeRange(piece_begin, end);
      break;
    }
    const bool double_colon = colon && i + 1 < end && spec[i + 1] == ':';
    const int piece_len = i - piece_begin;
    if (piece_len > 4)
      return false;
    // An empty piece is valid only before a "::" that opens the literal or at the end right after
    // a "::". "[1:]" and the third colon of "[1:::2]" fail here.
    if (piece_len == 0) {
      const bool leading_compression = double_colon && i == begin;
      const bool after_final_compression =
          at_end && compression_at == num_pieces && piece_begin > begin;
      if (!leading_compression && !after_final_compression)
        return false;
    } else {
      if (num_pieces == 8)
        return false;
      pieces[num_pieces++] = MakeRange(piece_begin, i);
    }
    if (double_colon) {
      if (compression_at != -1)
        return false;
      compression_at = num_pieces;
      ++i;
    }
    piece_begin = i + 1;
  }

  int bytes = 2 * num_pieces + (ipv4_tail.is_valid() ? 4 : 0);
  int zero_bytes = 0;
  if (compression_at != -1) {
    zero_bytes = 16 - bytes;
    if (zero_bytes < 2)
      return false;
  }
  if (bytes + zero_bytes != 16)
    return false;

  int out = 0;
  for (int i = 0; i < num_pieces; ++i) {
    if (i == compression_at) {
      for (int z = 0; z < zero_bytes; ++z)
        address[out++] = 0;
    }
    int value = 0;
    for (int c = pieces[i].begin; c < pieces[i].end(); ++c)
      value = value * 16 + HexValue(spec[c]);
    address[out++] = static_cast<unsigned char>(value >> 8);
    address[out++] = static_cast<unsigned char>(value & 0xff);
  }
  if (compression_at == num_pieces) {
    for (int z = 0; z < zero_bytes; ++z)
      address[out++] = 0;
  }
  if (ipv4_tail.is_valid()) {
    int ignored_parts;
    // out is 12 at this point, because the total is 16 and the tail takes 4. The bytes before it
    // are already written, so address is meaningful only when the result is true.
    if (IPv4AddressToNumber(spec, ipv4_tail, &address[out], &ignored_parts) !=
        kIPv4) {
      return false;
    }
  }
  return true;
}

}  // namespace mavel_url
