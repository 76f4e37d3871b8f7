/*
 * Checks dialog sets and their factory mainly through the lines they print to stdout, so the exact
 * texts and their order matter. One test builds a set and a dialog directly; another plays a
 * caller over a raw UDP socket against a running stack, from INVITE to ACK; the last asks a set
 * for its profile. Output is captured before the objects under test print and read once they are
 * done.
 */
#include "kora/sip/basic_app_dialog_set.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"
#include "kora/testing/https_fake_peer.h"

namespace kora {
namespace {

// Counts occurrences that do not overlap: each hit moves the search past its own text. `line` must
// not be empty, or the position would never advance.
size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t pos = 0; (pos = text.find(line, pos)) != std::string::npos;
       pos += line.size())
    ++n;
  return n;
}

TEST(BasicAppDialogSetTest, NamesTheSetAndMarksItsLifeOnce) {
  ::testing::internal::CaptureStdout();
  {
    BasicAppDialogSet set("UAC(UNREGISTRATION)");
    EXPECT_EQ(set.getAppDialogName(), "UAC(UNREGISTRATION)");
    EXPECT_FALSE(set.getIsDestroy());
    // Declared after the set, the dialog is destroyed first when the block ends; the order of the
    // two "destroyed" lines below rests on that.
    auto dialog = set.createAppDialog(sipx::Message());
    EXPECT_EQ(dialog->name(), "UAC(UNREGISTRATION)");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "UAC(UNREGISTRATION): BasicAppDialogSet: created.\n"
            "UAC(UNREGISTRATION): BasicAppDialog: created.\n"
            "UAC(UNREGISTRATION): BasicAppDialog: destroyed.\n"
            "UAC(UNREGISTRATION): BasicAppDialogSet: destroyed.\n");
}

// An INVITE arriving at the stack gets a set and a dialog from the factory;
// without an invite-session handler the stack refuses the call.
TEST(BasicAppDialogSetTest, IncomingInviteMakesAUasSet) {
  const int port = testing::HttpsFakePeer::PickFreePort();
  ASSERT_GT(port, 0);
  sipx::Profile profile;
  BasicAppDialogSetFactory factory;
  sipx::Stack::Options options;
  options.bind_address = "127.0.0.1";
  options.bind_port = static_cast<uint16_t>(port);
  options.system_roots_file = "";
  ::testing::internal::CaptureStdout();
  auto stack = std::make_unique<sipx::Stack>(options, &profile, &factory);
  ASSERT_TRUE(stack->waitUntilStarted(5000));

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `local` is still zero, so the system picks one; getsockname() then reads it back
  // for the Via, From and Contact headers.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  socklen_t len = sizeof(local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  const std::string me = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  // Each recv() gives up after five seconds, so a silent stack fails the test instead of hanging
  // it.
  timeval timeout = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  const std::string target = "sip:1001@127.0.0.1:" + std::to_string(port);
  // Shared by the INVITE and its ACK. The ACK for a refusal belongs to the INVITE's transaction
  // and so must repeat its Via branch, Call-ID and From tag.
  const std::string common =
      "Via: SIP/2.0/UDP " + me + ";branch=z9hG4bKinv1\r\n"
      "Max-Forwards: 70\r\n"
      "From: <sip:2002@" + me + ">;tag=caller\r\n"
      "To: <" + target + ">\r\n"
      "Call-ID: incoming-1\r\n";
  const std::string invite = "INVITE " + target + " SIP/2.0\r\n" + common +
                             "CSeq: 1 INVITE\r\n"
                             "Contact: <sip:2002@" + me + ">\r\n"
                             "Content-Length: 0\r\n\r\n";
  ASSERT_GT(sendto(fd, invite.data(), invite.size(), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            0);
  int final_status = 0;
  std::string to_header;
  // Skips provisional answers (below 200) and reads at most five datagrams while waiting for the
  // final one.
  for (int i = 0; i < 5 && final_status < 200; ++i) {
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    ASSERT_GT(n, 0) << "no answer";
    const sipx::Message answer =
        sipx::Message::Parse(std::string(buf, static_cast<size_t>(n)));
    final_status = answer.statusCode();
    if (final_status >= 200)
      to_header = "To: <" + target + ">;tag=" + answer.toTag() + "\r\n";
  }
  EXPECT_EQ(final_status, 480);
  std::string ack = "ACK " + target + " SIP/2.0\r\n" + common;
  // Replaces the whole To line with the one carrying the stack's tag. The length runs from "To: <"
  // to the next line end, plus 2 for the CRLF itself, because `to_header` brings its own.
  ack.replace(ack.find("To: <"), ack.find("\r\n", ack.find("To: <")) + 2 -
                                     ack.find("To: <"),
              to_header);
  ack += "CSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n";
  sendto(fd, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&to),
         sizeof(to));
  close(fd);
  // The stack is destroyed before the captured text is read, so that lines printed while it goes
  // down are counted too.
  stack.reset();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Count(out, "UAS(INVITE): BasicAppDialogSet: created.\n"), 1u)
      << out;
  EXPECT_EQ(Count(out, "UAS(INVITE): BasicAppDialog: created.\n"), 1u);
  EXPECT_EQ(Count(out, "UAS(INVITE): BasicAppDialog: destroyed.\n"), 1u);
  EXPECT_EQ(Count(out, "UAS(INVITE): BasicAppDialogSet: destroyed.\n"), 1u);
  // The colon keeps the two texts apart: "BasicAppDialog: created" does not occur inside
  // "BasicAppDialogSet: created".
  EXPECT_LT(out.find("BasicAppDialogSet: created"),
            out.find("BasicAppDialog: created"));
  // The set is asked once for the profile of the request that made it.
  const std::string profile_line =
      "UAS(INVITE): BasicAppDialogSet: UAS UserProfile requested for msg: "
      "INVITE " +
      target + " cid=incoming-1\n";
  EXPECT_EQ(Count(out, profile_line), 1u) << out;
  EXPECT_LT(out.find("BasicAppDialogSet: created"), out.find(profile_line));
}

// A set hands back the profile it is given: the one the stack serves.
TEST(BasicAppDialogSetTest, UasProfileIsTheMasterProfile) {
  sipx::Profile master;
  BasicAppDialogSet set("UAS(MESSAGE)");
  ::testing::internal::CaptureStdout();
  // A default-constructed message is no valid SIP message and has no Call-ID, hence "invalid cid="
  // with nothing after it.
  EXPECT_EQ(set.selectUASUserProfile(sipx::Message(), &master), &master);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "UAS(MESSAGE): BasicAppDialogSet: UAS UserProfile requested for "
            "msg: invalid cid=\n");
}

}  // namespace
}  // namespace kora
