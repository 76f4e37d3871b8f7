/*
 * Turns sofia-sip messages into Message values that hold no pointer into the stack's memory. Parse
 * builds a temporary msg_t from wire bytes and FromStack takes the stack's own; both keep the wire
 * text, then run Fill, which copies the fields out and settles `invalid_`. A Message starts
 * invalid, so every early return gives an invalid one. LocalResponse skips Fill and sets its few
 * fields by hand.
 */
#include "kora/sip/sipx/message.h"

#include <sofia-sip/msg.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_protos.h>
#include <sofia-sip/su_alloc.h>
#include <strings.h>

#include "kora/sip/sipx/secret_mask.h"

namespace kora {
namespace sipx {

namespace {

// The header as the stack encodes it, without its name.
std::string EncodeHeaderValue(msg_t* msg, const sip_header_t* header) {
  // Null stands for an absent header; the empty result makes ParseAddressHeader fail, and so a
  // missing From or To makes the message invalid.
  if (!header)
    return std::string();
  char buf[2048];
  const issize_t n = sip_header_e(buf, sizeof(buf), header, 0);
  // A header that does not fit the buffer is refused whole, since a cut address could still parse
  // as a different one.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf))
    return std::string();
  std::string text(buf, static_cast<size_t>(n));
  // The first colon ends the header name: "From: <sip:1001@h>" becomes " <sip:1001@h>", and
  // NameAddr::parse drops the leading blank.
  const size_t colon = text.find(':');
  if (colon != std::string::npos)
    text = text.substr(colon + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool ParseAddressHeader(msg_t* msg,
                        const sip_header_t* header,
                        NameAddr* out) {
  const std::string value = EncodeHeaderValue(msg, header);
  // The header's own parameters (tag=...) follow the closing bracket.
  return !value.empty() && NameAddr::parse(value, out) == 0;
}

}  // namespace

Message::Message() = default;
Message::Message(Message&&) = default;
Message& Message::operator=(Message&&) = default;
Message::~Message() = default;

Message::Message(const Message& other) {
  *this = other;
}

// Written by hand because `contents_` is a unique_ptr and has to be cloned. A field added to the
// class must be added here too, or copies lose it without a compile error.
Message& Message::operator=(const Message& other) {
  if (this == &other)
    return *this;
  invalid_ = other.invalid_;
  is_request_ = other.is_request_;
  is_response_ = other.is_response_;
  made_by_stack_ = other.made_by_stack_;
  method_ = other.method_;
  request_uri_ = other.request_uri_;
  status_ = other.status_;
  reason_ = other.reason_;
  call_id_ = other.call_id_;
  cseq_ = other.cseq_;
  from_ = other.from_;
  to_ = other.to_;
  to_tag_ = other.to_tag_;
  retry_after_ = other.retry_after_;
  contacts_ = other.contacts_;
  contacts_readable_ = other.contacts_readable_;
  extension_headers_ = other.extension_headers_;
  contents_ = other.contents_ ? other.contents_->clone() : nullptr;
  wire_ = other.wire_;
  return *this;
}

Message Message::Parse(std::string_view wire) {
  Message message;
  // Kept before any check, so dump() can show a refused message too.
  message.wire_.assign(wire);
  if (wire.empty() || wire.size() > kMaxWireSize)
    return message;
  msg_t* msg = msg_make(sip_default_mclass(), 0, wire.data(),
                        static_cast<ssize_t>(wire.size()));
  if (!msg)
    return message;
  message.Fill(msg);
  // A datagram cut short: its Content-Length promises more body than came,
  // and what came is no message to act on (RFC 3261, 18.3).
  const sip_t* sip = sip_object(msg);
  // Without a payload this is 0, so "Content-Length: 0" passes and any larger value marks the
  // message invalid. With Content-Length 200 and 120 bytes of body, 200 > 120 and the body is
  // dropped.
  const size_t body = sip && sip->sip_payload ? sip->sip_payload->pl_len : 0;
  if (sip && sip->sip_content_length &&
      sip->sip_content_length->l_length > body) {
    message.invalid_ = true;
    message.contents_.reset();
  }
  // Frees what `sip` points into, so it comes after the last use of it.
  msg_destroy(msg);
  return message;
}

Message Message::FromStack(msg_s* msg) {
  Message message;
  if (!msg)
    return message;
  // Scratch memory for the encoded text, which must be copied into `wire_` before the deinit below
  // frees it. `msg` itself stays with the caller.
  su_home_t home[1] = {SU_HOME_INIT(home)};
  size_t len = 0;
  char* text = msg_as_string(home, msg, nullptr, 0, &len);
  if (text)
    message.wire_.assign(text, len);
  su_home_deinit(home);
  message.Fill(msg);
  su_sockaddr_t address;
  socklen_t address_len = sizeof(address);
  // A failed lookup, an empty address and family 0 all count as having no source address.
  message.made_by_stack_ =
      msg_get_address(msg, &address, &address_len) != 0 || address_len == 0 ||
      address.su_family == 0;
  return message;
}

Message Message::LocalResponse(int status,
                               const std::string& reason,
                               const std::string& method) {
  Message message;
  // Set by hand as Fill does not run; Call-ID, CSeq, From and To stay empty although the message
  // is valid.
  message.invalid_ = false;
  message.is_response_ = true;
  message.made_by_stack_ = true;
  message.status_ = status;
  message.reason_ = reason;
  message.method_ = method;
  return message;
}

// Expects a freshly built Message: contacts and extension headers are appended and flags are only
// switched on, so a second run would mix two messages. A missing part clears `valid` but reading
// goes on.
void Message::Fill(msg_s* msg) {
  sip_t* sip = sip_object(msg);
  if (!sip)
    return;
  bool valid = !msg_has_error(msg) && !sip->sip_error;
  if (sip->sip_request) {
    is_request_ = true;
    method_ = sip->sip_request->rq_method_name
                  ? sip->sip_request->rq_method_name
                  : "";
    char buf[1024];
    if (url_e(buf, sizeof(buf), sip->sip_request->rq_url) > 0)
      request_uri_ = buf;
  } else if (sip->sip_status) {
    is_response_ = true;
    status_ = sip->sip_status->st_status;
    reason_ = sip->sip_status->st_phrase ? sip->sip_status->st_phrase : "";
  } else {
    valid = false;
  }
  if (sip->sip_call_id && sip->sip_call_id->i_id)
    call_id_ = sip->sip_call_id->i_id;
  else
    valid = false;
  if (sip->sip_cseq) {
    cseq_ = sip->sip_cseq->cs_seq;
    // Relies on `is_response_` being set above. A request keeps the method of its start line; a
    // response to "CSeq: 7 INVITE" gets INVITE.
    if (is_response_ && sip->sip_cseq->cs_method_name)
      method_ = sip->sip_cseq->cs_method_name;
  } else {
    valid = false;
  }
  if (!sip->sip_via)
    valid = false;
  // sip_header_t is a union of the stack's header types, which permits the cast. Going through the
  // encoded text puts peers' addresses under the same NameAddr checks as a caller's.
  if (!ParseAddressHeader(msg, reinterpret_cast<sip_header_t*>(sip->sip_from),
                          &from_))
    valid = false;
  if (!ParseAddressHeader(msg, reinterpret_cast<sip_header_t*>(sip->sip_to),
                          &to_))
    valid = false;
  // Taken from the stack's header because NameAddr checks the parameters after '>' but does not
  // keep them.
  if (sip->sip_to && sip->sip_to->a_tag)
    to_tag_ = sip->sip_to->a_tag;
  if (sip->sip_retry_after)
    retry_after_ = static_cast<uint32_t>(sip->sip_retry_after->af_delta);
  for (sip_contact_t* m = sip->sip_contact; m; m = m->m_next) {
    NameAddr contact;
    // "Contact: *" names no address, so it adds no entry, yet it leaves `contacts_readable_` true.
    // Other failures clear that flag without making the message invalid.
    if (ParseAddressHeader(msg, reinterpret_cast<sip_header_t*>(m), &contact))
      contacts_.push_back(contact);
    else if (!m->m_url->url_type || m->m_url->url_type != url_any)
      contacts_readable_ = false;
    // An expiry is a whole number of seconds that fits 32 bits.
    if (m->m_expires) {
      const std::string expires = m->m_expires;
      // The tests run in this order so that std::stoull sees one to ten digits and cannot throw.
      // 4294967295 passes; 4294967296 clears the flag.
      if (expires.empty() || expires.size() > 10 ||
          expires.find_first_not_of("0123456789") != std::string::npos ||
          std::stoull(expires) > 0xffffffffull)
        contacts_readable_ = false;
    }
  }
  for (sip_unknown_t* u = sip->sip_unknown; u; u = u->un_next) {
    if (!u->un_name)
      continue;
    const std::string name = u->un_name;
    const std::string value = u->un_value ? u->un_value : "";
    ExtensionHeader* entry = nullptr;
    // "X-A: 1" followed by "x-a: 2" gives one entry named "X-A" with the values 1 and 2.
    for (ExtensionHeader& e : extension_headers_) {
      if (e.name.size() == name.size() &&
          strcasecmp(e.name.c_str(), name.c_str()) == 0) {
        entry = &e;
        break;
      }
    }
    if (!entry) {
      extension_headers_.push_back({name, {}});
      // Taken after the push_back, which may move the entries.
      entry = &extension_headers_.back();
    }
    entry->values.push_back(value);
  }
  if (sip->sip_payload && sip->sip_payload->pl_len > 0) {
    // Built with its length, so a body may contain zero bytes.
    std::string data(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
    const char* type = sip->sip_content_type && sip->sip_content_type->c_type
                           ? sip->sip_content_type->c_type
                           : "application/octet-stream";
    contents_ = Contents::Make(type, std::move(data));
    if (!contents_)
      valid = false;
  }
  invalid_ = !valid;
}

const Message::ExtensionHeader* Message::findExtensionHeader(
    std::string_view name) const {
  for (const ExtensionHeader& e : extension_headers_) {
    // Stricter than the merging in Fill, which ignores case: an entry stored as "X-A" is not found
    // as "x-a".
    if (e.name == name)
      return &e;
  }
  return nullptr;
}

std::string Message::dump() const {
  return SecretMask::MaskText(wire_);
}

std::string Message::brief() const {
  std::string out;
  // Goes by the start line, not by invalid(): a request without Via still prints its method and
  // URI.
  if (is_request_) {
    out = method_ + " " + request_uri_;
  } else if (is_response_) {
    out = std::to_string(status_) + " " + reason_ + "/" + method_;
  } else {
    out = "invalid";
  }
  out += " cid=" + call_id_;
  return out;
}

}  // namespace sipx
}  // namespace kora
