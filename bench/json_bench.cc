// Parsing and writing a few MB of JSON with the base layer's reader and
// writer, next to nlohmann-json on the same text. Three inputs, generated
// with a fixed seed: string-heavy, number-heavy and deeply nested. Parse
// timings include destroying the tree. Allocations are counted by the shared
// counter that replaces the global operator new.
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/values.h"
#include "bench/common/allocation_counter.h"

namespace {

// --- Inputs ------------------------------------------------------------------

constexpr size_t kTargetSize = 4 << 20;

// Some words hold multi-byte UTF-8, so the inputs are not pure ASCII. A hex escape takes in every
// hex digit that follows it, which is why two entries are split into adjacent literals: joined up,
// the "42" or "e" would be read as part of the escape. Those pairs have no comma between them and
// form one word each.
const char* const kWords[] = {
    "alpha",
    "bravo",
    "charlie",
    "delta",
    "echo",
    "foxtrot",
    "golf",
    "hotel",
    "india",
    "juliet",
    "kilo",
    "lima",
    "media",
    "stream",
    "packet",
    "frame",
    "channel",
    "session",
    "room",
    "agent",
    "queue",
    "ticket",
    "customer",
    "latency",
    "caf\xC3\xA9",
    "na\xC3\xAFve",
    "\xE2\x82\xAC"
    "42",
    "\xE4\xBC\x9A\xE8\xAE\xAE",
    "\xE9\x80\x9A\xE8\xAF\x9D",
    "\xF0\x9F\x93\x9E",
    "stra\xC3\x9F"
    "e",
};

std::string RandomWord(std::mt19937* rng) {
  return kWords[(*rng)() % std::size(kWords)];
}

// Appends between min_words and max_words words, both ends included. The result is meant to be
// pasted between quotes in JSON text, so the escapes are written in their escaped form: "\\n" adds
// a backslash and an n, not a line break. Four of the 40 switch outcomes add one, so about one
// word in ten is followed by an escape.
std::string RandomSentence(std::mt19937* rng, int min_words, int max_words) {
  std::uniform_int_distribution<int> count(min_words, max_words);
  std::string text;
  const int n = count(*rng);
  for (int i = 0; i < n; ++i) {
    if (i)
      text += ' ';
    text += RandomWord(rng);
    // Now and then an escape.
    switch ((*rng)() % 40) {
      case 0:
        text += "\\n";
        break;
      case 1:
        text += "\\\"quoted\\\"";
        break;
      case 2:
        text += "\\u00e9";
        break;
      case 3:
        text += "\\t";
        break;
      default:
        break;
    }
  }
  return text;
}

// Builds a list of records until the text reaches 4194304 bytes. The size is tested before a
// record is begun, so the last record is always complete and the text ends a little over the
// target.
std::string StringHeavy() {
  std::mt19937 rng(20240601);
  std::string json = "[";
  for (int record = 0; json.size() < kTargetSize; ++record) {
    if (record)
      json += ',';
    // One draw per statement, so the text does not depend on the order in
    // which a compiler evaluates operands.
    json += "{\"id\":\"rec-";
    json += std::to_string(record);
    json += "\",\"name\":\"";
    json += RandomSentence(&rng, 2, 4);
    json += "\",\"text\":\"";
    json += RandomSentence(&rng, 10, 40);
    json += "\",\"lang\":\"";
    json += RandomWord(&rng);
    json += "\",\"tags\":[";
    // Zero to five tags; zero gives an empty list, which is valid input too.
    const int tags = static_cast<int>(rng() % 6);
    for (int t = 0; t < tags; ++t) {
      if (t)
        json += ',';
      json += '"';
      json += RandomWord(&rng);
      json += '"';
    }
    json += "]}";
  }
  json += "]";
  return json;
}

// Each row is an object with a counter and a list of 40 numbers, each drawn from one of five
// spellings with equal chance, so that integer and floating-point paths are mixed within a list.
std::string NumberHeavy() {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> small(-1000, 100000);
  // Up to 2^60 in magnitude, beyond the 2^53 up to which a double holds every integer exactly, but
  // still within int64_t.
  std::uniform_int_distribution<int64_t> big(-(int64_t{1} << 60),
                                             int64_t{1} << 60);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::string json = "[";
  char buffer[64];
  for (int row = 0; json.size() < kTargetSize; ++row) {
    if (row)
      json += ',';
    json += "{\"t\":" + std::to_string(1700000000000 + row) + ",\"v\":[";
    for (int i = 0; i < 40; ++i) {
      if (i)
        json += ',';
      switch (rng() % 5) {
        case 0:
          json += std::to_string(small(rng));
          break;
        case 1:
          json += std::to_string(big(rng));
          break;
        case 2:
          snprintf(buffer, sizeof(buffer), "%.6f", real(rng));
          json += buffer;
          break;
        case 3:
          // Dividing by 1e6 brings the mantissa to between -1 and 1, so the values run from about
          // 1e-30 to 1e30 in size, such as -0.482e17.
          snprintf(buffer, sizeof(buffer), "%.3fe%d", real(rng) / 1e6,
                   exponent(rng));
          json += buffer;
          break;
        default:
          // Seventeen significant digits are enough to identify any double exactly, which makes
          // these the longest fractions to convert.
          snprintf(buffer, sizeof(buffer), "%.17g", real(rng));
          json += buffer;
          break;
      }
    }
    json += "]}";
  }
  json += "]";
  return json;
}

// Writes one value nested depth containers deep. Each level draws a list or an object, recurses
// for its first member, then adds a small sibling and closes. With depth 2 the result may be
// {"k2":[417,true],"n":35}: an object, a list, then the number at depth 0. The recursion goes as
// deep as the nesting.
void AppendNested(std::mt19937* rng, int depth, std::string* json) {
  if (depth == 0) {
    *json += std::to_string((*rng)() % 1000);
    return;
  }
  if ((*rng)() % 2) {
    *json += "{\"k" + std::to_string(depth) + "\":";
    AppendNested(rng, depth - 1, json);
    *json += ",\"n\":" + std::to_string((*rng)() % 100) + "}";
  } else {
    *json += "[";
    AppendNested(rng, depth - 1, json);
    *json += ",true]";
  }
}

// The drawn depth counts containers, so a record at the upper limit of 190 makes 191 levels with
// the root list. Raising that limit, or wrapping the records in further containers, uses up the
// margin to 200.
std::string DeeplyNested() {
  std::mt19937 rng(99);
  // The root list is one level: the deepest record stays below the
  // reader's limit of 200.
  std::uniform_int_distribution<int> depth(40, 190);
  std::string json = "[";
  for (int record = 0; json.size() < kTargetSize; ++record) {
    if (record)
      json += ',';
    AppendNested(&rng, depth(rng), &json);
  }
  json += "]";
  return json;
}

// All three texts are generated on the first call, whichever is asked for, and are kept until the
// process ends, so the references returned stay valid. The benchmarks call this before their loops
// to keep generation out of the timing. which must be 0 to 2.
const std::string& Input(int which) {
  static const std::string* const kInputs[] = {
      new std::string(StringHeavy()),
      new std::string(NumberHeavy()),
      new std::string(DeeplyNested()),
  };
  return *kInputs[which];
}

// Indexed by the same argument as kInputs, so the two orders must match.
const char* const kInputNames[] = {"strings", "numbers", "nested"};

// --- Tree sizes --------------------------------------------------------------

size_t CountValues(const mav_base::Value& value) {
  // Counts the value itself and everything below it, containers included but dictionary keys not:
  // [1,{"a":2}] gives 4.
  size_t count = 1;
  if (value.is_list()) {
    for (const mav_base::Value& item : value.GetList())
      count += CountValues(item);
  } else if (value.is_dict()) {
    for (const auto& item : value.DictItems())
      count += CountValues(item.second);
  }
  return count;
}

size_t CountValues(const nlohmann::json& value) {
  size_t count = 1;
  if (value.is_structured()) {
    // Iterating over an nlohmann object yields its values without the keys, so this count follows
    // the same rule as the one above and allocs_per_value can be compared between the two parsers.
    for (const auto& item : value)
      count += CountValues(item);
  }
  return count;
}

// --- Benchmarks --------------------------------------------------------------

void BM_ParseMav(benchmark::State& state) {
  const std::string& text = Input(state.range(0));
  state.SetLabel(kInputNames[state.range(0)]);
  // Parsed once before the loop just for the count; the temporary tree lives until the end of this
  // statement.
  const size_t values = CountValues(*mav_base::JSONReader::Read(text));
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = mav_bench::AllocationCount();
    mav_base::Optional<mav_base::Value> value =
        mav_base::JSONReader::Read(text);
    // Read before value goes out of scope, and overwritten on each pass, so the counter reported
    // comes from the last parse alone.
    allocations = mav_bench::AllocationCount() - before;
    CHECK(value.has_value());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["values"] = static_cast<double>(values);
  state.counters["allocs_per_value"] =
      static_cast<double>(allocations) / static_cast<double>(values);
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = Input(state.range(0));
  state.SetLabel(kInputNames[state.range(0)]);
  const size_t values = CountValues(nlohmann::json::parse(text));
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = mav_bench::AllocationCount();
    // parse() throws on malformed text, so no check of the result is needed here.
    nlohmann::json value = nlohmann::json::parse(text);
    allocations = mav_bench::AllocationCount() - before;
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["values"] = static_cast<double>(values);
  state.counters["allocs_per_value"] =
      static_cast<double>(allocations) / static_cast<double>(values);
}

// The writers' rates count the input text, so that both sides are measured
// on the same tree (their outputs differ in how doubles are spelt).
void BM_WriteMav(benchmark::State& state) {
  const std::string& text = Input(state.range(0));
  const mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(text);
  CHECK(value.has_value());
  state.SetLabel(kInputNames[state.range(0)]);
  size_t output_bytes = 0;
  for (auto _ : state) {
    // A new string for each pass, so the cost of growing the output is part of the timing.
    std::string out;
    CHECK(mav_base::JSONWriter::Write(*value, &out));
    output_bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["output_bytes"] = static_cast<double>(output_bytes);
}

void BM_WriteNlohmann(benchmark::State& state) {
  const std::string& text = Input(state.range(0));
  const nlohmann::json value = nlohmann::json::parse(text);
  state.SetLabel(kInputNames[state.range(0)]);
  size_t output_bytes = 0;
  for (auto _ : state) {
    // dump() without arguments writes compact JSON, with no indentation or line breaks.
    std::string out = value.dump();
    output_bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["output_bytes"] = static_cast<double>(output_bytes);
}

// The range 0 to 2 covers the indices of kInputs and kInputNames; a further input needs an entry
// in both arrays and a wider range in these four lines.
BENCHMARK(BM_ParseMav)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMav)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
