// The field codec against protoc-generated code for a message of the same
// shape: build + size + encode, and decode + read every field. Also the cost
// of copying a copy-on-write buffer. Allocations are counted by the shared
// counter that replaces the global operator new.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/pb_encoder.h"
#include "pb_bench.pb.h"

namespace {

using mavel::pb::PbBase;
using mavel::pb::PbDecoder;
using mavel::pb::PbEncoder;

// The values both sides write; strings long enough to leave the small-string
// buffer where a real message's would.
const std::string kToken = "tk_3f9a8c7e6d5b4a39281706f5e4d3c2b1";
const std::string kRoomName = "weekly-sync-room";
const std::string kPayload(64, '\x5a');
const std::string kTag1 = "speaker";
const std::string kTag2 = "moderator-on-duty";
const std::string kRegion = "eu-central";
const std::string kMidName = "camera-front-hd";
const std::string kLabel = "layer-2";

class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State* state)
      : state_(state), start_(mav_bench::AllocationCount()) {}
  ~AllocationCounter() {
    state_->counters["allocs"] = benchmark::Counter(
        static_cast<double>(mav_bench::AllocationCount() - start_),
        benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State* state_;
  uint64_t start_;
};

scoped_refptr<PbEncoder> BuildCodecMessage() {
  scoped_refptr<PbEncoder> top = mav_base::MakeRefCounted<PbEncoder>();
  top->SetInt32(1, 123456);
  top->SetInt64(2, 1700000000123);
  top->SetUInt32(3, 88001);
  top->SetUInt64(4, 9000000000001);
  top->SetBool(5, true);
  top->SetBool(6, false);
  top->SetVarints(7, 0xCAFEBABE, mavel::pb::kTypeFixed32);
  top->SetVarints(8, 0x0102030405060708, mavel::pb::kTypeFixed64);
  top->SetString(9, kToken);
  top->SetString(10, kRoomName);
  top->SetBytes(11, kPayload.data(), kPayload.size());
  top->SetInt32(12, -42);
  top->SetUInt32(13, 1500000);
  top->SetUInt32(14, 30);
  scoped_refptr<PbBase> mid = top->SetMessage(15);
  mid->SetUInt32(1, 7);
  mid->SetString(2, kMidName);
  scoped_refptr<PbBase> leaf = mid->SetMessage(3);
  leaf->SetInt32(1, 2);
  leaf->SetUInt64(2, 77777777);
  leaf->SetString(3, kLabel);
  leaf->SetBool(4, true);
  mid->SetInt64(4, 10);
  mid->SetInt64(4, -20);
  mid->SetInt64(4, 30);
  mid->SetVarints(5, 0xDEADBEEF, mavel::pb::kTypeFixed32);
  top->SetUInt32(16, 1);
  top->SetUInt32(16, 2);
  top->SetUInt32(16, 3);
  top->SetString(17, kTag1);
  top->SetString(17, kTag2);
  top->SetInt64(18, -5000);
  top->SetString(19, kRegion);
  top->SetUInt32(20, 0x15);
  return top;
}

void BuildGeneratedMessage(pb_bench::Top* top) {
  top->set_seq(123456);
  top->set_timestamp(1700000000123);
  top->set_room(88001);
  top->set_user(9000000000001);
  top->set_audio(true);
  top->set_video(false);
  top->set_ssrc(0xCAFEBABE);
  top->set_nonce(0x0102030405060708);
  top->set_token(kToken);
  top->set_room_name(kRoomName);
  top->set_payload(kPayload);
  top->set_offset(-42);
  top->set_bitrate(1500000);
  top->set_fps(30);
  pb_bench::Mid* mid = top->mutable_mid();
  mid->set_id(7);
  mid->set_name(kMidName);
  pb_bench::Leaf* leaf = mid->mutable_leaf();
  leaf->set_level(2);
  leaf->set_id(77777777);
  leaf->set_label(kLabel);
  leaf->set_active(true);
  mid->add_samples(10);
  mid->add_samples(-20);
  mid->add_samples(30);
  mid->set_crc(0xDEADBEEF);
  top->add_codes(1);
  top->add_codes(2);
  top->add_codes(3);
  top->add_tags(kTag1);
  top->add_tags(kTag2);
  top->set_delta(-5000);
  top->set_region(kRegion);
  top->set_flags(0x15);
}

std::string EncodedMessage() {
  scoped_refptr<PbEncoder> top = BuildCodecMessage();
  std::string out(top->BytesSize(), '\0');
  top->Encode(reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

void BM_CodecEncode(benchmark::State& state) {
  AllocationCounter counter(&state);
  size_t bytes = 0;
  for (auto _ : state) {
    scoped_refptr<PbEncoder> top = BuildCodecMessage();
    std::string out(top->BytesSize(), '\0');
    top->Encode(reinterpret_cast<uint8_t*>(out.data()), out.size());
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CodecEncode)->Apply(mav_bench::FixedIterations);

void BM_GeneratedEncode(benchmark::State& state) {
  AllocationCounter counter(&state);
  size_t bytes = 0;
  for (auto _ : state) {
    pb_bench::Top top;
    BuildGeneratedMessage(&top);
    std::string out;
    top.SerializeToString(&out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GeneratedEncode)->Apply(mav_bench::FixedIterations);

// Decoding and reading every field, as a consumer does.
void BM_CodecDecode(benchmark::State& state) {
  const std::string wire = EncodedMessage();
  AllocationCounter counter(&state);
  for (auto _ : state) {
    scoped_refptr<PbDecoder> top = mav_base::MakeRefCounted<PbDecoder>();
    top->Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    int64_t sum = 0;
    for (int32_t tag = 1; tag <= 8; ++tag)
      sum += top->GetVarints(tag);
    sum += top->GetString(9).size() + top->GetString(10).size() +
           top->GetString(11).size();
    for (int32_t tag = 12; tag <= 14; ++tag)
      sum += top->GetVarints(tag);
    scoped_refptr<PbBase> mid = top->GetMessage(15);
    sum += mid->GetVarints(1) + mid->GetString(2).size();
    scoped_refptr<PbBase> leaf = mid->GetMessage(3);
    sum += leaf->GetVarints(1) + leaf->GetVarints(2) +
           leaf->GetString(3).size() + leaf->GetBool(4);
    for (int i = 0; i < mid->GetRepeatUInt32Count(4); ++i)
      sum += mid->GetRepeatUInt32(4, i);
    sum += mid->GetVarints(5);
    for (int i = 0; i < top->GetRepeatUInt32Count(16); ++i)
      sum += top->GetRepeatUInt32(16, i);
    for (int i = 0; i < top->GetRepeatStringCount(17); ++i)
      sum += top->GetRepeatString(17, i).size();
    sum +=
        top->GetVarints(18) + top->GetString(19).size() + top->GetVarints(20);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_CodecDecode)->Apply(mav_bench::FixedIterations);

void BM_GeneratedDecode(benchmark::State& state) {
  const std::string wire = EncodedMessage();
  AllocationCounter counter(&state);
  for (auto _ : state) {
    pb_bench::Top top;
    top.ParseFromArray(wire.data(), static_cast<int>(wire.size()));
    int64_t sum = top.seq() + top.timestamp() + top.room() + top.user() +
                  top.audio() + top.video() + top.ssrc() + top.nonce();
    sum += top.token().size() + top.room_name().size() + top.payload().size();
    sum += top.offset() + top.bitrate() + top.fps();
    const pb_bench::Mid& mid = top.mid();
    sum += mid.id() + mid.name().size();
    const pb_bench::Leaf& leaf = mid.leaf();
    sum += leaf.level() + leaf.id() + leaf.label().size() + leaf.active();
    for (int64_t s : mid.samples())
      sum += s;
    sum += mid.crc();
    for (uint32_t c : top.codes())
      sum += c;
    for (const std::string& t : top.tags())
      sum += t.size();
    sum += top.delta() + top.region().size() + top.flags();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GeneratedDecode)->Apply(mav_bench::FixedIterations);

// Parsing alone: the codec parses the top level only and nested messages on
// demand, the generated code everything.
void BM_CodecParseOnly(benchmark::State& state) {
  const std::string wire = EncodedMessage();
  AllocationCounter counter(&state);
  for (auto _ : state) {
    scoped_refptr<PbDecoder> top = mav_base::MakeRefCounted<PbDecoder>();
    benchmark::DoNotOptimize(top->Decode(
        reinterpret_cast<const uint8_t*>(wire.data()), wire.size()));
  }
}
BENCHMARK(BM_CodecParseOnly)->Apply(mav_bench::FixedIterations);

void BM_GeneratedParseOnly(benchmark::State& state) {
  const std::string wire = EncodedMessage();
  AllocationCounter counter(&state);
  for (auto _ : state) {
    pb_bench::Top top;
    benchmark::DoNotOptimize(
        top.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
  }
}
BENCHMARK(BM_GeneratedParseOnly)->Apply(mav_bench::FixedIterations);

// A copy and its release: one atomic increment and one decrement.
void BM_CopyOnWriteBufferCopy(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer original(kPayload);
  AllocationCounter counter(&state);
  for (auto _ : state) {
    mavel::CopyOnWriteBuffer copy(original);
    benchmark::DoNotOptimize(copy.cdata());
  }
}
BENCHMARK(BM_CopyOnWriteBufferCopy)->Apply(mav_bench::FixedIterations);

// The floor: a bare atomic increment and decrement.
void BM_AtomicIncrementDecrement(benchmark::State& state) {
  std::atomic<int32_t> count{1};
  for (auto _ : state) {
    count.fetch_add(1);
    benchmark::DoNotOptimize(count.fetch_sub(1));
  }
}
BENCHMARK(BM_AtomicIncrementDecrement)->Apply(mav_bench::FixedIterations);

}  // namespace

BENCHMARK_MAIN();
