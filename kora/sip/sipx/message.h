// Message: a read-only view of one SIP request or response, parsed from the
// wire bytes or taken from the stack's event. Everything is copied out at
// construction, so a Message is a plain value that may move between
// threads. A message that does not parse, lacks a start line or one of
// Call-ID, CSeq, From, To or Via, carries a header the parser refused, or
// has a From or To that NameAddr refuses is invalid(); its getters then give
// what could be read, empty otherwise. Parse also takes wire text shorter
// than its Content-Length (a cut datagram) as invalid, without a body.
#ifndef KORA_SIP_SIPX_MESSAGE_H_
#define KORA_SIP_SIPX_MESSAGE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kora/sip/sipx/contents.h"
#include "kora/sip/sipx/name_addr.h"

// The stack's message type, for the stack's own use.
struct msg_s;

namespace kora {
namespace sipx {

class Message {
 public:
  // Headers the stack knows no type for, one entry per name (names equal
  // without regard to case), in the order the names first appear; the entry
  // keeps the first spelling and every value in order.
  struct ExtensionHeader {
    std::string name;
    std::vector<std::string> values;
  };

  // Longest wire message Parse takes; longer ones are invalid.
  static constexpr size_t kMaxWireSize = 65536;

  static Message Parse(std::string_view wire);
  // From a message of the stack; `from_stack_event` is false for a message
  // the stack made up itself (see madeByStack).
  static Message FromStack(msg_s* msg);

  // An answer the stack makes up itself (a transport that cannot send, a
  // time-out): no wire text, madeByStack() true.
  static Message LocalResponse(int status,
                               const std::string& reason,
                               const std::string& method);

  Message();
  Message(const Message&);
  Message(Message&&);
  Message& operator=(const Message&);
  Message& operator=(Message&&);
  ~Message();

  bool invalid() const { return invalid_; }
  bool isRequest() const { return is_request_; }
  bool isResponse() const { return is_response_; }
  // The request method, or the CSeq method of a response.
  const std::string& method() const { return method_; }
  // 0 for a request.
  int statusCode() const { return status_; }
  const std::string& reasonPhrase() const { return reason_; }
  const std::string& callId() const { return call_id_; }
  uint32_t cseq() const { return cseq_; }
  const NameAddr& from() const { return from_; }
  const NameAddr& to() const { return to_; }
  const std::string& toTag() const { return to_tag_; }
  // Seconds of Retry-After, 0 without one.
  uint32_t retryAfter() const { return retry_after_; }
  const std::vector<NameAddr>& contacts() const { return contacts_; }
  // False when a Contact could not be read, or its expiry is not a whole
  // number of seconds within 32 bits.
  bool contactsReadable() const { return contacts_readable_; }
  const std::vector<ExtensionHeader>& extensionHeaders() const {
    return extension_headers_;
  }
  // The entry whose name equals `name` byte for byte, or null.
  const ExtensionHeader* findExtensionHeader(std::string_view name) const;
  // Null without a body.
  const Contents* contents() const { return contents_.get(); }
  // True for an answer the stack made itself (its own 408 or 503 carries a
  // To-tag like a peer's; only the missing source address tells).
  bool madeByStack() const { return made_by_stack_; }

  // The wire text as received or sent.
  const std::string& wire() const { return wire_; }
  // The wire text with the room credentials masked, for logs.
  std::string dump() const;
  // One line: "INVITE sip:x@y cid=C" or "200 OK/REGISTER cid=C".
  std::string brief() const;

 private:
  void Fill(msg_s* msg);

  bool invalid_ = true;
  bool is_request_ = false;
  bool is_response_ = false;
  bool made_by_stack_ = false;
  std::string method_;
  std::string request_uri_;
  int status_ = 0;
  std::string reason_;
  std::string call_id_;
  uint32_t cseq_ = 0;
  NameAddr from_;
  NameAddr to_;
  std::string to_tag_;
  uint32_t retry_after_ = 0;
  std::vector<NameAddr> contacts_;
  bool contacts_readable_ = true;
  std::vector<ExtensionHeader> extension_headers_;
  std::unique_ptr<Contents> contents_;
  std::string wire_;
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_MESSAGE_H_
