/*
 * Exercises the RTMP client functions without a network. ScriptedSocket feeds a session from
 * io_.input and logs what it sends in io_.written, so a test scripts the server's bytes beforehand
 * and compares the client's afterwards. Some tests let the session read whole chunks, while others
 * build a message and pass it straight to ZyC_RTMP_ClientPacket, skipping the chunk layer. Results
 * are judged by the written bytes, the session's fields and its last error. A second group covers
 * commands, pausing and the HTTP tunnel, with helpers that pick invokes and posts out of the log.
 */
#include "sdk/live/common/net/rtmp/rtmp.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/common/net/rtmp/xxtea.h"

namespace mavel {
namespace live {
namespace rtmp_test {
namespace {

// A socket that hands out scripted bytes and records what is written.
class ScriptedSocket : public mavel::SyncSocket {
 public:
  // Kept outside the socket because the session takes ownership of the socket; the test can still
  // script and inspect this part.
  struct Shared {
    std::string input;
    size_t pos = 0;
    std::string written;
    int end_result = -3;  // What Read answers once the script is used up.
    bool connected = false;
  };
  explicit ScriptedSocket(Shared* shared) : s_(shared) {}

  void SetTimeout(int, int, int) override {}
  bool Connect(const char*, unsigned short) override {
    s_->connected = true;
    return true;
  }
  bool IsConnected() override { return s_->connected; }
  void Close() override { s_->connected = false; }
  int Read(char* buffer, int size) override {
    // Once closed, the socket gives out nothing more, even if part of the script is left.
    if (!s_->connected)
      return -1;
    size_t left = s_->input.size() - s_->pos;
    if (left == 0)
      return s_->end_result;
    // The last piece may be shorter than asked for, so the caller has to cope with short reads.
    size_t n = left < static_cast<size_t>(size) ? left : size;
    memcpy(buffer, s_->input.data() + s_->pos, n);
    s_->pos += n;
    return static_cast<int>(n);
  }
  int Write(const char* data, int size) override {
    // Anything sent after a close is refused and does not show up in `written`.
    if (!s_->connected)
      return -1;
    s_->written.append(data, size);
    return size;
  }
  void GetNetSpeedAndBytesInflight(int*, int*) override {}
  int GetSocketDescriptor() override { return -1; }
  void SetNoDelay(bool) override {}
  void GetLastErrorInfo(unsigned long long&, unsigned int&, int&) override {}

 private:
  Shared* s_;
};

class RtmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = ZyC_RTMP_Alloc();
    ZyC_RTMP_Init(r_, 0);
    ZyC_RTMP_SetSocket(r_, std::make_unique<ScriptedSocket>(&io_));
    // Sessions begin connected, so a test can start in the middle of one. Tests of the plain
    // connect set this to false first, so that Connect is what opens the socket.
    io_.connected = true;
  }
  // Frees the session while io_, which its socket points to, still exists.
  void TearDown() override { ZyC_RTMP_Free(r_); }

  RTMP* r_ = nullptr;
  ScriptedSocket::Shared io_;
};

// Keeps the low 24 bits only. A larger timestamp has to be sent as 0xffffff followed by the real
// value from Be32.
std::string Be24(uint32_t v) {
  return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A type-0 chunk header of a message on `csid` (ids below 64).
std::string Full(int csid, uint32_t ts, uint32_t size, uint8_t type) {
  // Twelve bytes: the id, a 3-byte timestamp, a 3-byte size, the type and a zero message stream
  // id. The two top bits of the first byte are the header type, so an id below 64 leaves them at
  // 0.
  return std::string(1, static_cast<char>(csid)) + Be24(ts) + Be24(size) +
         std::string(1, static_cast<char>(type)) + std::string(4, '\0');
}

TEST(RtmpUrlTest, SplitsHostPortAppAndPlaypath) {
  // The last path segment is the playpath and what precedes it the app, so "a/b/c" splits into
  // "a/b" and "c". An mp4 file gains a prefix, ".flv" is cut off and %20 is decoded. A port of
  // 99999 is out of range and gives way to 1935, while tcUrl keeps it as written.
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    unsigned port;
    const char* app;
    const char* playpath;
    const char* tcurl;
  } const kCases[] = {
      {"rtmp://h/live/stream", true, "h", 1935, "live", "stream",
       "rtmp://h/live"},
      {"rtmp://h/a/b/c", true, "h", 1935, "a/b", "c", "rtmp://h/a/b"},
      {"rtmp://h:99999/live/s", true, "h", 1935, "live", "s",
       "rtmp://h:99999/live"},
      {"rtmp://[::1]:1936/live/s", true, "[::1]", 1936, "live", "s",
       "rtmp://[::1]:1936/live"},
      {"rtmp://h/vod/movie.mp4", true, "h", 1935, "vod", "mp4:movie", nullptr},
      {"rtmp://h/vod/clip.flv", true, "h", 1935, "vod", "clip", nullptr},
      {"rtmp://h/vod/a%20b", true, "h", 1935, "vod", "a b", nullptr},
      {"rtmps://h/live/s", true, "h", 443, "live", "s", nullptr},
      {"rtmpt://h/live/s", true, "h", 80, "live", "s", nullptr},
      {"h/live/s", false, nullptr, 0, nullptr, nullptr, nullptr},
      {"rtmp://", false, nullptr, 0, nullptr, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    RTMP* r = ZyC_RTMP_Alloc();
    ZyC_RTMP_Init(r, 0);
    EXPECT_EQ(c.ok, ZyC_RTMP_SetupURL(r, c.url, nullptr) == 1);
    if (c.ok) {
      EXPECT_EQ(c.host, r->Link.hostname);
      EXPECT_EQ(c.port, r->Link.port);
      EXPECT_EQ(c.app, r->Link.app);
      EXPECT_EQ(c.playpath, r->Link.playpath);
      // A null tcurl means that the case does not check it.
      if (c.tcurl) {
        EXPECT_EQ(c.tcurl, r->Link.tcUrl);
      }
    }
    ZyC_RTMP_Free(r);
  }
}

TEST(RtmpUrlTest, DomainNamesTheAppOptionsAndLengthLimit) {
  RTMP* r = ZyC_RTMP_Alloc();
  ZyC_RTMP_Init(r, 0);
  // Options follow the address, and the doubled space between them is accepted. The third argument
  // replaces the address only for tcUrl; the host to connect to still comes from the first.
  ASSERT_EQ(1, ZyC_RTMP_SetupURL(r, "rtmp://10.0.0.1/live/s live=1  buffer=50",
                                 "rtmp://cdn.example/app2/x"));
  EXPECT_EQ("10.0.0.1", r->Link.hostname);
  EXPECT_EQ("rtmp://cdn.example/app2", r->Link.tcUrl);
  EXPECT_TRUE(r->Link.lFlags & kZyCRTMPLfLive);
  EXPECT_EQ(50, r->m_nBufferMS);
  // An unknown option fails the whole call rather than being skipped.
  EXPECT_EQ(0, ZyC_RTMP_SetupURL(r, "rtmp://h/live/s nosuch=1", nullptr));
  // The fixed part is 14 characters long, so the total is 2049, one too many; with one character
  // less, 2048 is accepted.
  std::string long_url = "rtmp://h/live/" + std::string(2049 - 14, 'a');
  ASSERT_EQ(2049u, long_url.size());
  EXPECT_EQ(0, ZyC_RTMP_SetupURL(r, long_url.c_str(), nullptr));
  long_url.pop_back();
  EXPECT_EQ(1, ZyC_RTMP_SetupURL(r, long_url.c_str(), nullptr));
  ZyC_RTMP_Free(r);
}

TEST_F(RtmpTest, HandshakeGoesOnWhenServerAnswersVersionSix) {
  std::string s1(1536, 'x');
  // S0 with version 6, S1 and S2. S2 is filled with 'y' and does not repeat C1, which must not
  // stop the handshake either.
  io_.input = std::string(1, '\x06') + s1 + std::string(1536, 'y');
  io_.connected = false;
  ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmp://127.0.0.1/live/s", nullptr));
  ASSERT_EQ(1, ZyC_RTMP_Connect(r_, nullptr));
  // C0 and C1 take 1537 bytes and C2 another 1536; anything beyond that is the first command.
  ASSERT_GT(io_.written.size(), 1537u + 1536u);
  EXPECT_EQ('\x03', io_.written[0]);
  // C2 has to repeat S1 exactly.
  EXPECT_EQ(s1, io_.written.substr(1537, 1536));
  // The connect command follows as an invoke on chunk stream 3.
  EXPECT_EQ('\x03', io_.written[1537 + 1536]);
  EXPECT_NE(std::string::npos, io_.written.find("connect"));
}

TEST_F(RtmpTest, RtmpsFailsWithoutSendingAByte) {
  io_.connected = false;
  // The address itself is accepted; it is the connect that refuses, before the first write.
  ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmps://127.0.0.1/live/s", nullptr));
  EXPECT_EQ(0, ZyC_RTMP_Connect(r_, nullptr));
  EXPECT_TRUE(io_.written.empty());
  EXPECT_FALSE(ZyC_RTMP_IsConnected(r_));
}

TEST_F(RtmpTest, ReadsChunkIdWidthsAndExtendedTimestamps) {
  // Chunk stream 64 (two bytes), 320 (three bytes), then a message with an
  // extended timestamp followed by a type-3 chunk whose first bytes are
  // body, not a repeated timestamp.
  std::string in;
  in += std::string("\x00\x00", 2) + Be24(5) + Be24(1) + "\x08" +
        std::string(4, '\0') + "A";
  in += std::string("\x01\x00\x01", 3) + Be24(6) + Be24(1) + "\x09" +
        std::string(4, '\0') + "B";
  // With the default chunk size of 128 this body takes two chunks, 128 bytes and 12. The tail has
  // letters of its own, so four bytes lost to a supposed timestamp would show in the comparison.
  std::string body(140, 'z');
  body.replace(128, 12, "QRSTUVWXYZab");
  in += Full(5, 0xffffff, 140, 9) + Be32(0x01000000) + body.substr(0, 128);
  in += std::string("\xc5") + body.substr(128);
  io_.input = in;

  struct Expect {
    int channel;
    uint32_t ts;
    // Wide ids count from 64: bytes 0, 0 give 64, and 1, 0, 1 give 64 + 0 + 1 * 256 = 320.
    std::string body;
  } const kWant[] = {{64, 5, "A"}, {320, 6, "B"}, {5, 0x01000000, body}};
  for (const Expect& e : kWant) {
    RTMPPacket p;
    do {
      // Each call reads one chunk, so the third message needs two rounds before it is ready.
      ASSERT_EQ(1, ZyC_RTMP_ReadPacket(r_, &p));
    } while (!ZyC_RTMPPacket_IsReady(&p));
    EXPECT_EQ(e.channel, p.m_nChannel);
    EXPECT_EQ(e.ts, p.m_nTimeStamp);
    // Compared before the free below, which gives up the body.
    EXPECT_EQ(e.body, std::string(p.m_body, p.m_nBodySize));
    ZyC_RTMPPacket_Free(&p);
  }
}

TEST_F(RtmpTest, WritesChunkIdsInOneTwoOrThreeBytes) {
  struct Case {
    int channel;
    std::string basic;
  } const kCases[] = {
      {3, "\x03"},
      {64, std::string("\x00\x00", 2)},
      {320, std::string("\x01\x00\x01", 3)},
  };
  for (const Case& c : kCases) {
    io_.written.clear();
    char buf[kZyCRTMPMaxHeaderSize + 200] = {};
    RTMPPacket p;
    p.m_nChannel = c.channel;
    p.m_headerType = kZyCRTMPPacketSizeLarge;
    p.m_packetType = 9;
    // The body starts behind room for the largest header, which leaves space for one in front of
    // it.
    p.m_body = buf + kZyCRTMPMaxHeaderSize;
    p.m_nBodySize = 200;
    ASSERT_EQ(1, ZyC_RTMP_SendPacket(r_, &p, 0));
    EXPECT_EQ(c.basic, io_.written.substr(0, c.basic.size()));
    // 200 bytes in chunks of 128: one continuation header in between.
    size_t header = c.basic.size() + 11;
    // For id 64 that is 2 + 11 bytes of header, 200 of body and 2 of continuation header, 215 in
    // all.
    ASSERT_EQ(header + 200 + c.basic.size(), io_.written.size());
    std::string cont = c.basic;
    // Type 3 is marked in the two top bits of the first byte; the remaining id bytes are repeated
    // as they are.
    cont[0] = static_cast<char>(cont[0] | 0xc0);
    EXPECT_EQ(cont, io_.written.substr(header + 128, cont.size()));
  }
}

TEST_F(RtmpTest, SilenceEndsReadingWithReadFailure) {
  // Five bytes of a 12-byte header, so the reader is left waiting in the middle of it.
  io_.input = Full(3, 0, 10, 20).substr(0, 5);
  io_.end_result = -3;
  RTMPPacket p;
  EXPECT_EQ(0, ZyC_RTMP_ReadPacket(r_, &p));
  EXPECT_EQ(RTMP_ERROR_READ, RTMP_GetLastError(r_).code);
  EXPECT_FALSE(ZyC_RTMP_IsConnected(r_));
}

TEST_F(RtmpTest, UnfinishedBodiesAreCappedAcrossChunkStreams) {
  // Every chunk stream opens a 5 MiB message and sends one chunk of it.
  std::string in;
  constexpr int kStreams = 20;
  for (int id = 0; id < kStreams; ++id) {
    // Ids 3 to 22 all fit the one-byte form that Full writes.
    int csid = 3 + id;
    in += Full(csid, 0, kZyCRTMPMaxPacketSize, 9) + std::string(128, 'm');
  }
  io_.input = in;
  int read = 0;
  RTMPPacket p;
  while (ZyC_RTMP_ReadPacket(r_, &p) == 1)
    ++read;
  // Only 128 bytes of each message arrive, yet the fourth is refused: what counts is the announced
  // size, three times 5 MiB being within the bound and four times beyond it.
  EXPECT_EQ(3, read);
  EXPECT_EQ(RTMP_ERROR_READ, RTMP_GetLastError(r_).code);
  EXPECT_LE(r_->m_pendingBodyBytes, kZyCRTMPMaxPendingBodyBytes);
  // Three accepted streams and at most one record for the refused one, not one for each of the 20.
  EXPECT_LE(r_->m_inStreams.size(), 4u);
}

TEST_F(RtmpTest, ChunkStreamRecordsAreMadeOnFirstUse) {
  EXPECT_TRUE(r_->m_inStreams.empty());
  io_.input = Full(7, 0, 1, 9) + "x";
  RTMPPacket p;
  ASSERT_EQ(1, ZyC_RTMP_ReadPacket(r_, &p));
  ZyC_RTMPPacket_Free(&p);
  // Records exist only for ids that have been seen, so id 7 does not bring along those below it.
  EXPECT_EQ(1u, r_->m_inStreams.size());
}

// Builds a message that counts as fully read, ready for ZyC_RTMP_ClientPacket. `storage` has to
// hold the whole body and outlive the packet. It remains the caller's, so these packets are not
// passed to ZyC_RTMPPacket_Free.
RTMPPacket Message(uint8_t type, const std::string& body, char* storage) {
  RTMPPacket p;
  p.m_packetType = type;
  memcpy(storage, body.data(), body.size());
  p.m_body = storage;
  p.m_nBodySize = static_cast<uint32_t>(body.size());
  p.m_nBytesRead = p.m_nBodySize;
  return p;
}

TEST_F(RtmpTest, SetChunkSizeIgnoresZeroAndNegativeValues) {
  struct Case {
    uint32_t value;
    int want;
  } const kCases[] = {
      {0, 128}, {0x80000000u, 128}, {0xffffffffu, 128}, {4096, 4096}};
  for (const Case& c : kCases) {
    // Set back for each case, so that an ignored value is seen to leave 128 untouched.
    r_->m_inChunkSize = 128;
    char buf[4];
    RTMPPacket p = Message(1, Be32(c.value), buf);
    EXPECT_EQ(0, ZyC_RTMP_ClientPacket(r_, &p));
    EXPECT_EQ(c.want, r_->m_inChunkSize) << c.value;
  }
}

TEST_F(RtmpTest, AnswersPingAndTakesPeerBandwidth) {
  char buf[16];
  // Event 6 is a ping request; its value has to come back unchanged in the answer.
  RTMPPacket ping = Message(4, std::string("\x00\x06", 2) + Be32(1234), buf);
  EXPECT_EQ(0, ZyC_RTMP_ClientPacket(r_, &ping));
  // Medium header on chunk stream 2, then event 7 with the same value.
  ASSERT_EQ(8u + 6u, io_.written.size());
  EXPECT_EQ(std::string("\x00\x07", 2) + Be32(1234), io_.written.substr(8));

  RTMPPacket bw = Message(6, Be32(100000), buf);
  EXPECT_EQ(0, ZyC_RTMP_ClientPacket(r_, &bw));
  EXPECT_EQ(100000, r_->m_nClientBW);
  // The body ends after four bytes, without the limit type that would be the fifth, and the field
  // is then 255.
  EXPECT_EQ(255, r_->m_nClientBW2);
}

// A window below the minimum is raised to it, so that acknowledgements go
// at most once per half window: a window of 0 once had every read of 200
// audio messages acknowledged.
TEST_F(RtmpTest, PeerWindowsBelowTheMinimumAreRaised) {
  struct Case {
    uint8_t type;  // 5 acknowledgement window, 6 set peer bandwidth.
    uint32_t value;
    int want;
  } const kCases[] = {
      {6, 0, kZyCRTMPMinWindow},    {6, 0xfffffffbu, kZyCRTMPMinWindow},
      {6, 1000, kZyCRTMPMinWindow}, {6, 4096, 4096},
      {6, 2500000, 2500000},        {5, 0, kZyCRTMPMinWindow},
      {5, 1 << 20, 1 << 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << int{c.type} << " " << c.value);
    // The order matters: the old session's socket points into io_, so the session is freed before
    // io_ is replaced, and SetUp then connects a new one.
    TearDown();
    io_ = ScriptedSocket::Shared();
    SetUp();
    char buf[8];
    RTMPPacket bw = Message(c.type, Be32(c.value), buf);
    EXPECT_EQ(0, ZyC_RTMP_ClientPacket(r_, &bw));
    EXPECT_EQ(c.want, c.type == 6 ? r_->m_nClientBW : r_->m_nServerBW);
    if (c.type != 6)
      continue;
    // 200 audio messages of 1 KiB, each in one chunk.
    r_->m_inChunkSize = 1024;
    // Discards what setting the window may have sent, leaving only acknowledgements to be counted.
    io_.written.clear();
    r_->m_bConnected = true;
    std::string in;
    for (int i = 0; i < 200; ++i)
      in += Full(4, i * 23, 1024, 8) + std::string(1024, 'a');
    io_.input = in;
    RTMPPacket p;
    int read = 0;
    while (ZyC_RTMP_ReadPacket(r_, &p) == 1) {
      ++read;
      ZyC_RTMPPacket_Free(&p);
    }
    EXPECT_EQ(200, read);
    // An acknowledgement is a medium header of 8 bytes and a 4-byte body.
    const size_t acks = io_.written.size() / 12;
    // The input is 200 * (12 + 1024) = 207200 bytes. With a window of 4096 that allows 207200 /
    // 2048 + 1 = 102 acknowledgements, and with 2500000 just one.
    EXPECT_LE(acks, in.size() / (c.want / 2) + 1);
  }
}

// Builds an onStatus invoke: name, transaction 0, null and an object with level and code. The
// level is "error" whatever the code, so tests that expect different outcomes differ by the code
// alone.
std::string OnStatus(const char* code) {
  char buf[512];
  char* end = buf + sizeof(buf);
  AVal m = {"onStatus", 8};
  char* p = ZyC_AMF_EncodeString(buf, end, &m);
  p = ZyC_AMF_EncodeNumber(p, end, 0);
  *p++ = AMF_NULL;
  *p++ = AMF_OBJECT;
  AVal level = {"level", 5}, error = {"error", 5};
  AVal key = {"code", 4}, value = {code, static_cast<int32_t>(strlen(code))};
  p = ZyC_AMF_EncodeNamedString(p, end, &level, &error);
  p = ZyC_AMF_EncodeNamedString(p, end, &key, &value);
  *p++ = 0;
  *p++ = 0;
  *p++ = AMF_OBJECT_END;
  // Built with a length, since the encoded bytes contain zeros.
  return std::string(buf, p - buf);
}

TEST_F(RtmpTest, StreamNotFoundClosesAndConnectStreamFails) {
  std::string body = OnStatus("NetStream.Play.StreamNotFound");
  // Audio before play is dropped; the status closes the session.
  io_.input = Full(4, 0, 2, 8) + "aa" + Full(3, 0, body.size(), 20) + body;
  EXPECT_EQ(0, ZyC_RTMP_ConnectStream(r_, 0));
  EXPECT_FALSE(ZyC_RTMP_IsConnected(r_));
  // No createStream answer arrived, so no stream id was ever set.
  EXPECT_EQ(-1, r_->m_stream_id);
}

TEST_F(RtmpTest, SeekNotifyEndsTheSeek) {
  r_->m_seeking = true;
  const std::string body = OnStatus("NetStream.Seek.Notify");
  char buf[512];
  RTMPPacket p = Message(20, body, buf);
  ZyC_RTMP_ClientPacket(r_, &p);
  EXPECT_FALSE(r_->m_seeking);
  // The level says "error" here as well, but this code has to leave the session open.
  EXPECT_TRUE(ZyC_RTMP_IsConnected(r_));
}

TEST_F(RtmpTest, DeleteStreamAndFCSubscribeAreTheirOwnCommands) {
  // Any id will do; it stands for a stream that has been created.
  r_->m_stream_id = 7;
  ASSERT_EQ(1, SendDeleteStream(r_));
  EXPECT_NE(std::string::npos, io_.written.find("deleteStream"));
  EXPECT_TRUE(r_->m_methodCalls.empty());  // Not queued.
  ASSERT_EQ(1, SendFCSubscribe(r_, "cam"));
  EXPECT_NE(std::string::npos, io_.written.find("FCSubscribe"));
  ASSERT_EQ(1u, r_->m_methodCalls.size());  // Waits for its answer.
}

TEST_F(RtmpTest, AggregateStopsAtACorruptSubTag) {
  // One whole video sub-tag at 40 ms, then one that claims more than is
  // left.
  std::string tag1 = std::string("\x09") + Be24(2) + Be24(40) +
                     std::string(4, '\0') + "vv" + Be32(13);
  // Announces 500 body bytes where only two follow.
  std::string tag2 =
      std::string("\x09") + Be24(500) + Be24(80) + std::string(4, '\0') + "vv";
  char buf[64];
  RTMPPacket p = Message(22, tag1 + tag2, buf);
  // The result is 1 because the first sub-tag did bring media; the corrupt one ends the walk
  // without undoing that.
  EXPECT_EQ(1, ZyC_RTMP_ClientPacket(r_, &p));
  // Still the time of the first sub-tag: the 80 in the second header must not be taken over.
  EXPECT_EQ(40u, r_->m_mediaStamp);
}

TEST_F(RtmpTest, StreamEofSetsItsError) {
  char buf[8];
  RTMPPacket p = Message(4, std::string("\x00\x01", 2) + Be32(1), buf);
  ZyC_RTMP_ClientPacket(r_, &p);
  EXPECT_EQ(RTMP_ERROR_STREAM_EOF, RTMP_GetLastError(r_).code);
}

}  // namespace
}  // namespace rtmp_test
}  // namespace live
}  // namespace mavel

namespace mavel {
namespace live {
namespace rtmp_test {
namespace {

TEST_F(RtmpTest, ConnectResultWithSecureTokenIsAnsweredDecrypted) {
  // Longer than the 16 bytes that go into the key below, which shows that the rest plays no part.
  const std::string token = "0123456789abcdefXYZ";
  const std::string plain = "secret-12345";
  uint32_t key[4] = {};
  // Packs four bytes to a word, lowest byte first: byte 5 goes into key[1], shifted by 8.
  for (int i = 0; i < 16; ++i)
    key[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(token[i]))
                  << (8 * (i % 4));
  uint32_t v[3] = {};
  for (size_t i = 0; i < plain.size(); ++i)
    v[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(plain[i]))
                << (8 * (i % 4));
  // Encrypts in place, so v holds the cipher words from here on.
  XxteaEncrypt(v, 3, key);
  std::string hex;
  for (size_t i = 0; i < 12; ++i) {
    char b[3];
    // Reads the bytes in the same lowest-first order in which they were packed; another order
    // would not decrypt to the plain text.
    snprintf(b, sizeof(b), "%02x", (v[i / 4] >> (8 * (i % 4))) & 0xff);
    hex += b;
  }
  EXPECT_EQ(plain, DecryptSecureToken(hex, token));

  r_->Link.token = token;
  // Stands for a connect command already sent as transaction 1, which the result below answers.
  r_->m_methodCalls.push_back({"connect", 1});
  char buf[256];
  char* end = buf + sizeof(buf);
  AVal result = {"_result", 7}, name = {"secureToken", 11};
  AVal value = {hex.data(), static_cast<int32_t>(hex.size())};
  char* p = ZyC_AMF_EncodeString(buf, end, &result);
  p = ZyC_AMF_EncodeNumber(p, end, 1);
  *p++ = AMF_NULL;
  *p++ = AMF_OBJECT;
  p = ZyC_AMF_EncodeNamedString(p, end, &name, &value);
  *p++ = 0;
  *p++ = 0;
  *p++ = AMF_OBJECT_END;
  // The temporary string copies the bytes out of buf before Message writes them back into it, so
  // source and target do not overlap.
  RTMPPacket packet = Message(20, std::string(buf, p - buf), buf);
  ZyC_RTMP_ClientPacket(r_, &packet);
  const size_t at = io_.written.find("secureTokenResponse");
  ASSERT_NE(std::string::npos, at);
  // Searched from the command name onwards, so the plain text has to come after it.
  EXPECT_NE(std::string::npos, io_.written.find(plain, at));
  // Then the rest of the connect answer: createStream among it.
  EXPECT_NE(std::string::npos, io_.written.find("createStream"));
}

}  // namespace
}  // namespace rtmp_test
}  // namespace live
}  // namespace mavel

namespace mavel {
namespace live {
namespace rtmp_test {
namespace {

// The invoke names in what the client wrote, in order.
std::vector<std::string> InvokeNames(const std::string& written) {
  // Only these names are reported; any other command in the log is passed over.
  static const char* const kNames[] = {
      "releaseStream", "FCPublish",    "createStream",
      "FCSubscribe",   "set_playlist", "publish",
      "play",          "FCUnpublish",  "deleteStream"};
  std::vector<std::pair<size_t, std::string>> found;
  for (const char* name : kNames) {
    // Includes the AMF string mark and the 2-byte length, so a name matches only as a whole:
    // "play" with length 4 is not found inside "set_playlist".
    const std::string needle =
        std::string("\x02\x00", 2) + static_cast<char>(strlen(name)) + name;
    for (size_t at = written.find(needle); at != std::string::npos;
         at = written.find(needle, at + 1)) {
      found.push_back({at, name});
    }
  }
  // The search went name by name; sorting by position restores the order of sending.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& f : found)
    names.push_back(f.second);
  return names;
}

// A "_result" answer: the transaction it belongs to, null, and a number that createStream takes as
// the stream id.
std::string Result(double txn, double stream_id) {
  char buf[64];
  char* end = buf + sizeof(buf);
  AVal result = {"_result", 7};
  char* p = ZyC_AMF_EncodeString(buf, end, &result);
  p = ZyC_AMF_EncodeNumber(p, end, txn);
  *p++ = AMF_NULL;
  p = ZyC_AMF_EncodeNumber(p, end, stream_id);
  return std::string(buf, p - buf);
}

TEST_F(RtmpTest, CommandsAfterConnectAndCreateStream) {
  struct Case {
    // A live play adds FCSubscribe and a playlist adds set_playlist. Publishing announces the
    // stream before creating it, and withdraws it again on closing.
    bool publish;
    int flags;
    std::vector<std::string> want;
  } const kCases[] = {
      {false, kZyCRTMPLfLive, {"createStream", "FCSubscribe", "play"}},
      {false, kZyCRTMPLfPlst, {"createStream", "set_playlist", "play"}},
      {true,
       0,
       {"releaseStream", "FCPublish", "createStream", "publish", "FCUnpublish",
        "deleteStream"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.publish);
    ZyC_RTMP_Close(r_);
    io_.connected = true;
    // Cleared after the close, which may itself send commands on behalf of the previous case.
    io_.written.clear();
    ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmp://127.0.0.1/live/s", nullptr));
    // Replaces the flags that SetupURL left, so each case runs with exactly its own.
    r_->Link.lFlags = c.flags;
    if (c.publish)
      ZyC_RTMP_EnableWrite(r_);
    else
      r_->Link.protocol &= ~kZyCRTMPFeatureWrite;
    r_->m_methodCalls.push_back({"connect", 1});
    // Keeps the counter in step with the connect call entered by hand.
    r_->m_numInvokes = 1;
    char buf[64];
    RTMPPacket connected = Message(20, Result(1, 0), buf);
    ZyC_RTMP_ClientPacket(r_, &connected);
    int txn = 0;
    // The transaction number depends on how many commands went out before createStream, so it is
    // looked up rather than assumed.
    for (const RTMP_METHOD& m : r_->m_methodCalls) {
      if (m.name == "createStream")
        txn = m.num;
    }
    ASSERT_NE(0, txn);
    RTMPPacket created = Message(20, Result(txn, 5), buf);
    ZyC_RTMP_ClientPacket(r_, &created);
    EXPECT_EQ(5, r_->m_stream_id);
    // The last two publish commands are sent only on closing, so this has to come before the names
    // are read.
    if (c.publish)
      ZyC_RTMP_Close(r_);
    EXPECT_EQ(c.want, InvokeNames(io_.written));
  }
}

// Transaction and stream ids arrive as AMF numbers; one that no int holds
// (or NaN) matches no call and gives no stream id.
TEST_F(RtmpTest, ResultNumbersOutsideTheIntRangeMatchNothing) {
  struct Case {
    double txn;
    double stream_id;
    bool matched;
    int want_stream_id;
  } const kCases[] = {
      {1e300, 5, false, -1},
      {-1e300, 5, false, -1},
      {std::nan(""), 5, false, -1},
      {2, 1e300, true, -1},
      {2, -3e9, true, -1},
      {2, std::nan(""), true, -1},
      {2, 7, true, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.txn << " " << c.stream_id);
    // Starts each case without a stream id or waiting calls from the one before.
    ZyC_RTMP_Close(r_);
    io_.connected = true;
    ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmp://127.0.0.1/live/s", nullptr));
    r_->m_methodCalls.push_back({"createStream", 2});
    r_->m_numInvokes = 2;
    char buf[64];
    RTMPPacket created = Message(20, Result(c.txn, c.stream_id), buf);
    ZyC_RTMP_ClientPacket(r_, &created);
    // Looks for createStream by name, because handling its answer may queue further calls.
    bool waiting = false;
    for (const RTMP_METHOD& m : r_->m_methodCalls)
      waiting |= m.name == "createStream";
    EXPECT_EQ(c.matched, !waiting);
    EXPECT_EQ(c.want_stream_id, r_->m_stream_id);
  }
}

// The pause invokes in what the client wrote: (pause, milliseconds).
std::vector<std::pair<bool, double>> Pauses(const std::string& written) {
  const std::string needle = std::string("\x02\x00\x05pause", 8);
  std::vector<std::pair<bool, double>> pauses;
  for (size_t at = written.find(needle); at != std::string::npos;
       at = written.find(needle, at + 1)) {
    // The name, the transaction number (9), null (1), boolean (2), number.
    const size_t flag = at + needle.size() + 9 + 1;
    // The boolean and the number need 11 more bytes; a log that ends sooner ends the search.
    if (written.size() < flag + 2 + 9)
      break;
    // The boolean's value is one byte past its mark, and the number's eight bytes start after its
    // own mark, three past `flag`.
    pauses.push_back({written[flag + 1] != 0,
                      ZyC_AMF_DecodeNumber(written.data() + flag + 3)});
  }
  return pauses;
}

// With the buffer flag, a Buffer Empty pauses the stream at the last media
// timestamp; once the server has sent what it has (Stream EOF, then a
// second Buffer Empty, or a pause notification) the client resumes from
// there and drops what the server sends again up to that timestamp.
TEST_F(RtmpTest, BufferEmptyPausesAndResumesWithoutRepeats) {
  // A user control message: a 2-byte event and a 4-byte value, 6 bytes in all.
  const auto ctrl = [](int16_t type, uint32_t value) {
    return Full(2, 0, 6, 4) +
           std::string{static_cast<char>(type >> 8), static_cast<char>(type)} +
           Be32(value);
  };
  const auto video = [](uint32_t ts) { return Full(6, ts, 2, 9) + "vv"; };
  const std::string notify = OnStatus("NetStream.Pause.Notify");
  struct Case {
    const char* name;
    int flags;
    std::string script;
    std::vector<std::pair<bool, double>> want_pauses;
    std::vector<uint32_t> want_ts;
  } const kCases[] = {
      {"eof then buffer empty",
       kZyCRTMPLfBufx,
       video(5000) + ctrl(31, 1) + ctrl(1, 1) + ctrl(31, 1) + video(4000) +
           video(5000) + video(5040),
       {{true, 5000}, {false, 5000}},
       {5000, 5040}},
      {"pause notify",
       kZyCRTMPLfBufx,
       video(3000) + ctrl(31, 1) + Full(5, 0, notify.size(), 20) + notify +
           video(3000) + video(3040),
       {{true, 3000}, {false, 3000}},
       {3000, 3040}},
      {"without the flag",
       0,
       video(5000) + ctrl(31, 1) + ctrl(1, 1) + ctrl(31, 1) + video(4000) +
           video(5040),
       {},
       {5000, 4000, 5040}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyC_RTMP_Close(r_);
    // Assigned in place, so the session's socket, which points here, sees the new script. It
    // follows the close, which still uses the old state.
    io_ = ScriptedSocket::Shared();
    io_.connected = true;
    r_->Link.lFlags = c.flags;
    io_.input = c.script;
    std::vector<uint32_t> ts;
    RTMPPacket p;
    // Ends when the script is used up and the read fails.
    while (ZyC_RTMP_GetNextMediaPacket(r_, &p) == 1) {
      if (p.m_packetType == 9)
        ts.push_back(p.m_nTimeStamp);
      ZyC_RTMPPacket_Free(&p);
    }
    EXPECT_EQ(c.want_pauses, Pauses(io_.written));
    EXPECT_EQ(c.want_ts, ts);
    EXPECT_EQ(0, r_->m_pausing);
  }
}

std::string TunnelAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-fcs\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The bodies of the posts in what the client wrote, with their paths.
std::vector<std::pair<std::string, std::string>> TunnelPosts(
    const std::string& written) {
  std::vector<std::pair<std::string, std::string>> posts;
  size_t at = 0;
  while ((at = written.find("POST ", at)) != std::string::npos) {
    // The path lies between "POST " (5 characters) and the next space.
    const size_t path_end = written.find(' ', at + 5);
    const size_t head_end = written.find("\r\n\r\n", at);
    const size_t len_at = written.find("Content-length: ", at);
    // A post that is not complete in the log ends the list.
    if (path_end == std::string::npos || head_end == std::string::npos ||
        len_at == std::string::npos)
      break;
    // The header name as the client writes it, with its space, is 16 characters long.
    const size_t len = strtoul(written.c_str() + len_at + 16, nullptr, 10);
    posts.push_back({written.substr(at + 5, path_end - at - 5),
                     written.substr(head_end + 4, len)});
    // Jumps over the body, so bytes in it that happen to spell "POST " are not taken for a new
    // request.
    at = head_end + 4 + len;
  }
  return posts;
}

// rtmpt: the session opens the tunnel, then every write is a "send" post
// and reads take the data of the answers after their polling byte,
// polling with "idle" when no post waits for its answer.
TEST_F(RtmpTest, HttpTunnelCarriesTheHandshakeAndTheSession) {
  ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmpt://127.0.0.1:8080/live/s", nullptr));
  ASSERT_EQ(kZyCRTMPProtocolRtmpt, r_->Link.protocol);
  const std::string s0s1s2 =
      std::string(1, '\x03') + std::string(1536, 'a') + std::string(1536, 'b');
  // Only the first four bytes are sent: the number 5 as the body of the window message.
  char body[8] = {0, 0, 0, 5, 0, 0, 0, 0};
  // Answers are used up in the order of the posts. The first gives the session id that later paths
  // carry; the others start with the polling byte, which is not stream data. S2 is split over two
  // answers, so data has to be joined across them.
  io_.input = TunnelAnswer("client42\n") +
              // The answer to C0C1: S0, S1 and half of S2.
              TunnelAnswer("\x01" + s0s1s2.substr(0, 1 + 1536 + 768)) +
              // The answer to C2: the rest of S2.
              TunnelAnswer("\x01" + s0s1s2.substr(1 + 1536 + 768)) +
              // To the connect command: nothing yet; then an idle poll
              // brings a Window Acknowledgement Size.
              TunnelAnswer("\x01") +
              TunnelAnswer("\x01" + Full(2, 0, 4, 5) + std::string(body, 4));
  ASSERT_EQ(1, ZyC_RTMP_Connect1(r_, nullptr));
  RTMPPacket p;
  do {
    ASSERT_EQ(1, ZyC_RTMP_ReadPacket(r_, &p));
  } while (!ZyC_RTMPPacket_IsReady(&p));
  EXPECT_EQ(5, p.m_packetType);
  ZyC_RTMPPacket_Free(&p);

  const auto posts = TunnelPosts(io_.written);
  // One open, three sends (C0 with C1, C2, connect) and one idle poll. The number at the end of
  // the path goes on counting across sends and polls.
  ASSERT_EQ(5u, posts.size());
  EXPECT_EQ("/open/1", posts[0].first);
  // The open request carries a single zero byte.
  EXPECT_EQ(std::string(1, '\0'), posts[0].second);
  EXPECT_EQ("/send/client42/1", posts[1].first);
  EXPECT_EQ(1537u, posts[1].second.size());
  EXPECT_EQ('\x03', posts[1].second[0]);
  EXPECT_EQ("/send/client42/2", posts[2].first);
  EXPECT_EQ(s0s1s2.substr(1, 1536), posts[2].second);  // C2 echoes S1.
  EXPECT_EQ("/send/client42/3", posts[3].first);
  EXPECT_NE(std::string::npos, posts[3].second.find("connect"));
  EXPECT_EQ("/idle/client42/4", posts[4].first);
  EXPECT_NE(std::string::npos,
            io_.written.find("User-Agent: Shockwave Flash\r\n"));

  // Closing tells the server with a "close" post.
  ZyC_RTMP_Close(r_);
  const auto after = TunnelPosts(io_.written);
  ASSERT_EQ(6u, after.size());
  // A position of 0 means that the path starts with this text; the number behind it is left open.
  EXPECT_EQ(0u, after.back().first.find("/close/client42/"));
}

TEST_F(RtmpTest, HttpTunnelRefusesAnAnswerThatIsNotOk) {
  ASSERT_EQ(1, ZyC_RTMP_SetupURL(r_, "rtmpt://127.0.0.1:8080/live/s", nullptr));
  io_.input = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(0, ZyC_RTMP_Connect1(r_, nullptr));
  // The refusal comes during the tunnel's opening and is reported as a failed handshake.
  EXPECT_EQ(RTMP_ERROR_HANDSHAKE, RTMP_GetLastError(r_).code);
}

// A length that is not a plain number within the bound is refused: a
// negative or huge one once wrapped the answer's end into its own head, and
// a header merely ending in the name counted.
TEST(RtmpTunnelHeadTest, ReadsOneStrictContentLength) {
  struct Case {
    std::string in;
    // 1 is a complete head, 0 asks for more bytes and -1 refuses the answer.
    int result;
    // Length of the head with its blank line: 17 + 19 + 2 = 38 in the first case. The body need
    // not have arrived, as the second case shows.
    size_t head;
    size_t body;
  } const kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 1, 38, 5},
      {"HTTP/1.1 200 OK\r\ncontent-length:5 \r\n\r\n", 1, 38, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", -1, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\n\r\n", 1, 45, 16777216},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", -1, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", -1, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n", -1, 0,
       0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9x\r\n\r\n", -1, 0, 0},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\n\r\n", -1, 0, 0},
      {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 9\r\n\r\n", -1, 0, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", -1, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    // Set to 0 beforehand, so the cases that are not accepted also check that neither output was
    // touched.
    size_t head = 0, body = 0;
    EXPECT_EQ(c.result, ZyC_RTMP_ParseTunnelHead(c.in, &head, &body));
    EXPECT_EQ(c.head, head);
    EXPECT_EQ(c.body, body);
  }
}

}  // namespace
}  // namespace rtmp_test
}  // namespace live
}  // namespace mavel
