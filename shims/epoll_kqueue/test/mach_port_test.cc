/*
 * Exercises the Mach port calls through real messages that carry a header and no body, so each one
 * is told apart by its id alone. The helpers allocate and release rights, send, receive, and poll
 * a port through a kqueue. The tests build on them: one round trip, ordering across threads,
 * blocking on a full queue, release of a waiting receiver, and a table of refused calls. Each test
 * makes its own ports, and those that drain a queue finish by checking that nothing is left in it.
 */
#include "shims/epoll_kqueue/mach_port.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shims/epoll_kqueue/kqueue.h"

namespace zy_shim {
namespace {

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only stand in a function returning
// void. A failed allocation is therefore recorded while the test runs on.
mach_port_t NewPort(mach_port_right_t right) {
  mach_port_t name = MACH_PORT_NULL;
  EXPECT_EQ(KERN_SUCCESS, mach_port_allocate(mach_task_self(), right, &name));
  return name;
}

// Gives up one reference through a delta of -1. For a receive right this ends the port itself:
// later sends to the name are refused and a blocked receiver is released.
void Destroy(mach_port_t name, mach_port_right_t right) {
  EXPECT_EQ(KERN_SUCCESS,
            mach_port_mod_refs(mach_task_self(), name, right, -1));
}

// Returns the code unchecked, so the same helper serves both sends that must succeed and sends
// that must be refused. The default disposition makes a send-once right from the receive right
// during the call, so no test has to hold a send right beforehand.
mach_msg_return_t SendTo(
    mach_port_t port,
    mach_msg_id_t id = 0,
    mach_msg_type_name_t disposition = MACH_MSG_TYPE_MAKE_SEND_ONCE) {
  mach_msg_header_t header = {};
  header.msgh_bits = MACH_MSGH_BITS(disposition, 0);
  header.msgh_size = sizeof(header);
  header.msgh_remote_port = port;
  header.msgh_id = id;
  return mach_msg_send(&header);
}

// The wake-up pump's receive buffer: a header and room for the trailer.
struct Buffer {
  mach_msg_header_t header;
  mach_msg_trailer_t trailer;
};

mach_msg_return_t ReceiveFrom(mach_port_t port, Buffer* buffer) {
  *buffer = {};
  // On entry the size is the capacity of the whole buffer, trailer included; after a receive the
  // same field holds the size of the message without its trailer.
  buffer->header.msgh_size = sizeof(*buffer);
  buffer->header.msgh_local_port = port;
  return mach_msg_receive(&buffer->header);
}

// Whether a message waits on `port`, asked of a kqueue without waiting.
bool HasMessage(mach_port_t port) {
  // A fresh kqueue for each question means no earlier registration can affect the answer. One
  // kevent64 call both adds the filter and polls it.
  const int kq = kqueue();
  kevent64_s change = {};
  change.ident = port;
  change.filter = EVFILT_MACHPORT;
  change.flags = EV_ADD;
  kevent64_s event;
  const int n =
      kevent64(kq, &change, 1, &event, 1, KEVENT_FLAG_IMMEDIATE, nullptr);
  close(kq);
  // A failed registration also comes back as one event, marked EV_ERROR, so the count alone would
  // mistake it for a message. The event is uninitialised unless n is 1, hence the order of the two
  // tests.
  return n == 1 && !(event.flags & EV_ERROR);
}

TEST(MachPortTest, HeaderOnlyMessageRoundTrip) {
  const mach_port_t port = NewPort(MACH_PORT_RIGHT_RECEIVE);
  ASSERT_EQ(MACH_MSG_SUCCESS, SendTo(port, 42));
  Buffer buffer;
  ASSERT_EQ(MACH_MSG_SUCCESS, ReceiveFrom(port, &buffer));
  EXPECT_EQ(sizeof(mach_msg_header_t), buffer.header.msgh_size);
  EXPECT_EQ(port, buffer.header.msgh_local_port);
  // The sender named no reply port, so there is nobody to answer.
  EXPECT_EQ(MACH_PORT_NULL, buffer.header.msgh_remote_port);
  EXPECT_EQ(42, buffer.header.msgh_id);
  // On receipt the destination right moves to the local half of the bits, and the "make"
  // disposition used by the sender shows as the send-once right it produced.
  EXPECT_EQ(MACH_MSG_TYPE_PORT_SEND_ONCE,
            MACH_MSGH_BITS_LOCAL(buffer.header.msgh_bits));
  EXPECT_EQ(sizeof(mach_msg_trailer_t), buffer.trailer.msgh_trailer_size);
  EXPECT_FALSE(HasMessage(port));
  Destroy(port, MACH_PORT_RIGHT_RECEIVE);
}

TEST(MachPortTest, MessagesArriveInOrderFromManySenders) {
  const mach_port_t port = NewPort(MACH_PORT_RIGHT_RECEIVE);
  constexpr int kSenders = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([port, s] {
      // The id packs sender and sequence: 3150 is message 150 of sender 3. This works only while
      // kEach stays at or below 1000.
      for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(MACH_MSG_SUCCESS, SendTo(port, s * 1000 + i));
    });
  }
  // Holds the sequence number expected next from each sender. Messages of different senders may
  // interleave freely; only the order within one sender is checked.
  std::vector<int> next(kSenders, 0);
  // Receiving has to come before the joins: a full queue holds its senders, so joining first could
  // wait forever.
  for (int n = 0; n < kSenders * kEach; ++n) {
    Buffer buffer;
    ASSERT_EQ(MACH_MSG_SUCCESS, ReceiveFrom(port, &buffer));
    const int sender = buffer.header.msgh_id / 1000;
    EXPECT_EQ(next[sender]++, buffer.header.msgh_id % 1000);
  }
  for (auto& sender : senders)
    sender.join();
  EXPECT_FALSE(HasMessage(port));
  Destroy(port, MACH_PORT_RIGHT_RECEIVE);
}

TEST(MachPortTest, FullQueueHoldsTheSenderUntilReceive) {
  const mach_port_t port = NewPort(MACH_PORT_RIGHT_RECEIVE);
  // Fills the queue exactly to its limit with ids from 0, so that the next send is the first that
  // has to wait.
  for (int i = 0; i < MACH_PORT_QLIMIT_DEFAULT; ++i)
    ASSERT_EQ(MACH_MSG_SUCCESS, SendTo(port, i));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_EQ(MACH_MSG_SUCCESS, SendTo(port, MACH_PORT_QLIMIT_DEFAULT));
    sent.store(true);
  });
  // Gives the sender time to reach its blocked send. A slow start cannot fail the test falsely,
  // since the flag is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(sent.load());
  Buffer buffer;
  ASSERT_EQ(MACH_MSG_SUCCESS, ReceiveFrom(port, &buffer));
  EXPECT_EQ(0, buffer.header.msgh_id);
  // The single receive above freed one place, which is all the held send needs to finish.
  sender.join();
  EXPECT_TRUE(sent.load());
  // What remains is the rest of the first batch followed by the held message, whose id equals the
  // limit and which must come last.
  for (int i = 1; i <= MACH_PORT_QLIMIT_DEFAULT; ++i) {
    ASSERT_EQ(MACH_MSG_SUCCESS, ReceiveFrom(port, &buffer));
    EXPECT_EQ(i, buffer.header.msgh_id);
  }
  EXPECT_FALSE(HasMessage(port));
  Destroy(port, MACH_PORT_RIGHT_RECEIVE);
}

TEST(MachPortTest, DestroyedRightReleasesWaitersAndRefusesSends) {
  const mach_port_t port = NewPort(MACH_PORT_RIGHT_RECEIVE);
  // Written by the receiver thread and read only after the join, which orders the two accesses
  // without an atomic.
  mach_msg_return_t received = MACH_MSG_SUCCESS;
  std::thread receiver([&] {
    Buffer buffer;
    received = ReceiveFrom(port, &buffer);
  });
  // Makes it likely that the receiver is already waiting when the right goes; the check below
  // accepts either order.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Destroy(port, MACH_PORT_RIGHT_RECEIVE);
  receiver.join();
  // Destroyed while waiting, or before the receive found the name.
  EXPECT_TRUE(received == MACH_RCV_PORT_DIED ||
              received == MACH_RCV_INVALID_NAME)
      << mach_error_string(received);
  EXPECT_EQ(MACH_SEND_INVALID_DEST, SendTo(port));
}

TEST(MachPortTest, RefusedCallsAnswerTheirCodes) {
  const mach_port_t port = NewPort(MACH_PORT_RIGHT_RECEIVE);
  const mach_port_t set = NewPort(MACH_PORT_RIGHT_PORT_SET);
  // Allocated after the other two and destroyed at once, so neither of those allocations can be
  // given its name again.
  const mach_port_t gone = NewPort(MACH_PORT_RIGHT_RECEIVE);
  Destroy(gone, MACH_PORT_RIGHT_RECEIVE);
  // This first insertion must succeed for the "insert a member twice" case to meet a duplicate.
  ASSERT_EQ(KERN_SUCCESS, mach_port_insert_member(mach_task_self(), port, set));
  const ipc_space_t self = mach_task_self();
  struct Case {
    const char* name;
    std::function<kern_return_t()> call;
    kern_return_t expected;
  };
  // The cases run in order on the same three names, and none of them is expected to remove the
  // port or the set, so later cases can still rely on both.
  const Case kCases[] = {
      {"allocate a send right",
       [&] {
         mach_port_t name;
         return mach_port_allocate(self, MACH_PORT_RIGHT_SEND, &name);
       },
       KERN_INVALID_VALUE},
      {"allocate in another task",
       [&] {
         mach_port_t name;
         // Any value other than the caller's own task name will do here.
         return mach_port_allocate(self + 1, MACH_PORT_RIGHT_RECEIVE, &name);
       },
       KERN_INVALID_TASK},
      {"insert a member twice",
       [&] { return mach_port_insert_member(self, port, set); },
       KERN_ALREADY_IN_SET},
      {"insert a set into a right",
       [&] { return mach_port_insert_member(self, set, port); },
       KERN_INVALID_RIGHT},
      {"insert a destroyed right",
       [&] { return mach_port_insert_member(self, gone, set); },
       KERN_INVALID_NAME},
      {"destroy a set as a receive right",
       [&] {
         return mach_port_mod_refs(self, set, MACH_PORT_RIGHT_RECEIVE, -1);
       },
       KERN_INVALID_RIGHT},
      {"destroy twice",
       [&] {
         return mach_port_mod_refs(self, gone, MACH_PORT_RIGHT_RECEIVE, -1);
       },
       KERN_INVALID_NAME},
      {"add receive references",
       [&] {
         return mach_port_mod_refs(self, port, MACH_PORT_RIGHT_RECEIVE, 1);
       },
       KERN_INVALID_VALUE},
      {"no-op delta",
       [&] {
         return mach_port_mod_refs(self, port, MACH_PORT_RIGHT_RECEIVE, 0);
       },
       KERN_SUCCESS},
      {"deallocate a name without send rights",
       [&] { return mach_port_deallocate(self, port); }, KERN_INVALID_RIGHT},
      {"deallocate the null name",
       [&] { return mach_port_deallocate(self, MACH_PORT_NULL); },
       KERN_SUCCESS},
      {"deallocate a destroyed name",
       [&] { return mach_port_deallocate(self, gone); }, KERN_INVALID_NAME},
      {"send to a port set", [&] { return SendTo(set); },
       MACH_SEND_INVALID_DEST},
      {"send to a destroyed right", [&] { return SendTo(gone); },
       MACH_SEND_INVALID_DEST},
      {"send with a send right nobody holds",
       [&] { return SendTo(port, 0, MACH_MSG_TYPE_COPY_SEND); },
       MACH_SEND_INVALID_DEST},
      {"send with a reply port",
       [&] {
         // The destination is valid and would be accepted by itself; only the reply half makes
         // this send fail.
         mach_msg_header_t header = {};
         header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND_ONCE,
                                           MACH_MSG_TYPE_MAKE_SEND_ONCE);
         header.msgh_size = sizeof(header);
         header.msgh_remote_port = port;
         header.msgh_local_port = port;
         return mach_msg_send(&header);
       },
       MACH_SEND_INVALID_REPLY},
      {"send less than a header",
       [&] {
         mach_msg_header_t header = {};
         header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND_ONCE, 0);
         header.msgh_size = 8;
         header.msgh_remote_port = port;
         return mach_msg_send(&header);
       },
       MACH_SEND_MSG_TOO_SMALL},
      {"receive from a port set",
       [&] {
         Buffer buffer;
         return ReceiveFrom(set, &buffer);
       },
       MACH_RCV_INVALID_NAME},
      {"receive without room for the trailer",
       [&] {
         // A message must be queued first, or the receive would have nothing to find too large.
         // The buffer then offers room for the header but none for the trailer.
         EXPECT_EQ(MACH_MSG_SUCCESS, SendTo(port));
         mach_msg_header_t header = {};
         header.msgh_size = sizeof(header);
         header.msgh_local_port = port;
         return mach_msg_receive(&header);
       },
       MACH_RCV_TOO_LARGE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const kern_return_t result = c.call();
    EXPECT_EQ(c.expected, result) << mach_error_string(result);
    // Each expected code must also have a text of its own; the check after the loop confirms that
    // this string is the fallback for unknown codes.
    EXPECT_STRNE("unknown error code", mach_error_string(result));
  }
  // The message too large for its buffer was dropped, not left behind.
  EXPECT_FALSE(HasMessage(port));
  EXPECT_STREQ("unknown error code", mach_error_string(12345));
  Destroy(port, MACH_PORT_RIGHT_RECEIVE);
  Destroy(set, MACH_PORT_RIGHT_PORT_SET);
}

}  // namespace
}  // namespace zy_shim
