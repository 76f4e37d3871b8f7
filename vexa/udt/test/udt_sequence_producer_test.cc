/*
 * Checks the raw, FEC and mixed counters of UdtSequenceProducer by the numbers it returns: their
 * start per type, the shift by an advance, and the wrap at 32 bits.
 */
#include "vexa/udt/udt_sequence_producer.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(UdtSequenceProducerTest, CountersPerStreamType) {
  UdtSequenceProducer producer;
  for (int type : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(producer.NextRawSequence(type), 1u);
    EXPECT_EQ(producer.NextRawSequence(type), 2u);
    EXPECT_EQ(producer.NextFecSequence(type), 1u);
    EXPECT_EQ(producer.NextMixedSequence(type), 1u);
  }
  // Other types have no counters.
  for (int type : {0, 5, 6, 8, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(producer.NextRawSequence(type), 0u);
    EXPECT_EQ(producer.NextFecSequence(type), 0u);
    EXPECT_EQ(producer.NextMixedSequence(type), 0u);
    producer.AdvanceSequence(type);
  }
  // The first loop left this counter at 2, so 3 shows that the calls with other types did not
  // touch it.
  EXPECT_EQ(producer.NextRawSequence(2), 3u);
}

TEST(UdtSequenceProducerTest, AdvanceAddsFiftyToOneTypeOnly) {
  UdtSequenceProducer producer;
  for (int i = 0; i < 3; ++i)
    producer.NextMixedSequence(1);
  producer.NextRawSequence(1);
  producer.AdvanceSequence(1);
  // The advance takes mixed from 3 to 53, raw from 1 to 51 and FEC from 0 to 50; the next number
  // is one higher.
  EXPECT_EQ(producer.NextMixedSequence(1), 54u);
  EXPECT_EQ(producer.NextRawSequence(1), 52u);
  EXPECT_EQ(producer.NextFecSequence(1), 51u);
  EXPECT_EQ(producer.NextMixedSequence(7), 1u);
}

TEST(UdtSequenceProducerTest, CountersWrap) {
  UdtSequenceProducer producer;
  // 85,899,345 advances of 50 bring the counters to 2^32 - 46.
  for (int i = 0; i < 85899345; ++i)
    producer.AdvanceSequence(3);
  EXPECT_EQ(producer.NextMixedSequence(3), 4294967251u);
  producer.AdvanceSequence(3);
  // 4294967251 + 50 is 5 modulo 2^32, so the next is 6; raw was not stepped before and stays one
  // behind.
  EXPECT_EQ(producer.NextMixedSequence(3), 6u);
  EXPECT_EQ(producer.NextRawSequence(3), 5u);
}

}  // namespace
}  // namespace vexa
