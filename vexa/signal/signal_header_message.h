// SignalHeaderMessage: reads the head of an answer from the signal server,
// which frames bare (the head is the header itself, with no message type).
// Every field reads its default when absent or when Init failed. A plain
// value used within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_SIGNAL_HEADER_MESSAGE_H_
#define VEXA_SIGNAL_SIGNAL_HEADER_MESSAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_base.h"

namespace vexa {

class SignalHeaderMessage {
 public:
  SignalHeaderMessage();
  SignalHeaderMessage(const SignalHeaderMessage&) = delete;
  SignalHeaderMessage& operator=(const SignalHeaderMessage&) = delete;
  ~SignalHeaderMessage();

  // False when the bytes do not decode (no bytes included).
  bool Init(const void* data, size_t length);

  uint32_t GetSeq() const;
  uint32_t GetCmd() const;
  uint64_t GetTinyid() const;
  int32_t GetErrorCode() const;
  // "unknown" when absent.
  std::string GetErrorReason() const;
  // Seconds during which the client must not ask again after an overload
  // answer.
  uint32_t GetOverloadNoRetryTime() const;

 private:
  scoped_refptr<mavel::pb::PbBase> head_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_HEADER_MESSAGE_H_
