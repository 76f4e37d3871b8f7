// The simulator's own reading and writing of the room servers' wire: field
// trees (messages by field number, read with libprotobuf's unknown-field
// parser, written with its coded stream), the TREE text form used by the
// control commands and the transcript, and hex helpers. Nothing here is
// shared with the client's codec, so a fault in one cannot hide in both.
// Plain values; no threads.
#ifndef TESTING_ROOM_SIM_WIRE_H_
#define TESTING_ROOM_SIM_WIRE_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace room_sim {

class Tree;

// One value of a field: a varint, a fixed-width number, or length-delimited
// bytes (which may hold a nested message).
struct FieldValue {
  enum class Kind { kVarint, kFixed32, kFixed64, kBytes };
  Kind kind = Kind::kVarint;
  uint64_t number = 0;
  std::string bytes;
};

// A message as a map from field number to its values in wire order. A
// singular field reads its last value, as standard protobuf does.
class Tree {
 public:
  Tree() = default;

  Tree& AddVarint(uint32_t field, uint64_t value);
  // Sign-extends, so a negative int32 takes ten bytes on the wire.
  Tree& AddInt(uint32_t field, int64_t value);
  Tree& AddBytes(uint32_t field, std::string_view value);
  Tree& AddTree(uint32_t field, const Tree& value);

  bool Has(uint32_t field) const;
  // The last varint (or fixed) value, `fallback` when absent.
  uint64_t Uint(uint32_t field, uint64_t fallback = 0) const;
  int32_t Int32(uint32_t field, int32_t fallback = 0) const;
  std::string Bytes(uint32_t field) const;
  // The last value parsed as a message; false when absent or not a message.
  bool Sub(uint32_t field, Tree* out) const;
  // Every value of a field parsed as a message (values that do not parse
  // are left out).
  std::vector<Tree> Subs(uint32_t field) const;
  std::vector<uint64_t> Uints(uint32_t field) const;

  const std::map<uint32_t, std::vector<FieldValue>>& fields() const {
    return fields_;
  }
  std::map<uint32_t, std::vector<FieldValue>>& mutable_fields() {
    return fields_;
  }
  bool empty() const { return fields_.empty(); }

  // Ascending field numbers, the values of one field in the order added.
  std::string Encode() const;
  // False for bytes that are not one whole message (groups are refused).
  static bool Decode(std::string_view bytes, Tree* out);

 private:
  std::map<uint32_t, std::vector<FieldValue>> fields_;
};

// TREE text: a JSON object keyed by field number; a value is a number, a
// text, {"hex": "..."} for bytes, an object for a nested message, or an
// array of repeats. False with `error` set on anything else.
bool TreeFromJson(std::string_view json, Tree* out, std::string* error);

// The JSON form of a decoded tree for the transcript. Length-delimited
// values show as text when printable, as a nested object when they parse
// as a message, else as {"hex": ...}. `secret(path)` names fields that are
// shown as {"len": N} only; a path is the field numbers from the root.
using SecretPredicate = bool (*)(const std::vector<uint32_t>& path);
std::string TreeToJson(const Tree& tree, SecretPredicate secret = nullptr);

// Quotes a text as a JSON string.
std::string JsonQuote(std::string_view text);

std::string HexEncode(std::string_view bytes, bool upper = false);
bool HexDecode(std::string_view hex, std::string* out);

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_WIRE_H_
