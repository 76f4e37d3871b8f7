/*
 * Exercises Value and its DictionaryValue and ListValue forms: construction, moves, clones, typed
 * access, dotted paths, iteration, merging and the checks that end the process. Many tests start
 * from the small nested tree built by MakeTree and list its keys with Keys, so a change to either
 * affects several expectations. Two styles of access are kept apart throughout: the Find and GetAs
 * forms report a wrong type to the caller, while the plain Get forms treat it as a fatal error.
 */
#include "base/values.h"

#include <stdint.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace mav_base {
namespace {

// The keys of a dictionary in iteration order.
std::vector<std::string> Keys(const Value& dict) {
  std::vector<std::string> keys;
  for (const auto& item : dict.DictItems())
    keys.push_back(item.first);
  return keys;
}

// {"a": {"b": {"c": 1}, "": {"e": 2}}, "s": "text", "l": [1]}
Value MakeTree() {
  // The tree is built from the inside out, because a child is moved into its parent and has to be
  // complete by then.
  Value c(Value::Type::DICTIONARY);
  c.SetIntKey("c", 1);
  Value e(Value::Type::DICTIONARY);
  e.SetIntKey("e", 2);
  Value a(Value::Type::DICTIONARY);
  a.SetKey("b", std::move(c));
  a.SetKey("", std::move(e));
  Value root(Value::Type::DICTIONARY);
  root.SetKey("a", std::move(a));
  root.SetStringKey("s", "text");
  Value list(Value::Type::LIST);
  list.Append(1);
  root.SetKey("l", std::move(list));
  return root;
}

TEST(ValueTest, TypeNamesPrintAsTheirNumbers) {
  struct Case {
    int number;
    const char* name;
  };
  // The numbers are part of what is checked, so inserting or reordering a type breaks this table.
  // 12 is the first number past the last type; it and 255 must print as invalid instead of reading
  // past the known names.
  const Case kCases[] = {
      {0, "null"},
      {1, "boolean"},
      {2, "integer"},
      {3, "uint32_t"},
      {4, "int64_t"},
      {5, "uint64_t"},
      {6, "float"},
      {7, "double"},
      {8, "string"},
      {9, "binary"},
      {10, "dictionary"},
      {11, "list"},
      {12, "Invalid Type (index = 12)"},
      {255, "Invalid Type (index = 255)"},
  };
  for (const auto& c : kCases) {
    std::ostringstream out;
    out << static_cast<Value::Type>(c.number);
    EXPECT_EQ(c.name, out.str()) << c.number;
  }
}

TEST(ValueTest, ConstructorsPickTheType) {
  const uint8_t bytes[] = {1, 2, 3};
  std::vector<Value> items;
  items.emplace_back(1);
  struct Case {
    Value value;
    Value::Type type;
  };
  // The literal's type picks the constructor. Both 7ll and int64_t{7} are listed because int64_t
  // is long on some platforms and long long on others, and each spelling must find an exact match.
  // The C string row matters because a pointer converts to bool more readily than to a string
  // class, which would give BOOLEAN.
  Case cases[] = {
      {Value(), Value::Type::NONE},
      {Value(true), Value::Type::BOOLEAN},
      {Value(-7), Value::Type::INTEGER},
      {Value(7u), Value::Type::UINT32},
      {Value(7ll), Value::Type::INT64},
      {Value(int64_t{7}), Value::Type::INT64},
      {Value(7ull), Value::Type::UINT64},
      {Value(uint64_t{7}), Value::Type::UINT64},
      {Value(0.5), Value::Type::DOUBLE},
      {Value("c string"), Value::Type::STRING},
      {Value(std::string("moved")), Value::Type::STRING},
      {Value(StringPiece("view")), Value::Type::STRING},
      {Value(span<const uint8_t>(bytes)), Value::Type::BINARY},
      {Value(Value::DictStorage()), Value::Type::DICTIONARY},
      {Value(span<const Value>(items)), Value::Type::LIST},
      {Value(Value::ListStorage()), Value::Type::LIST},
      {Value(Value::Type::FLOAT), Value::Type::FLOAT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.type, c.value.type()) << c.type;
}

TEST(ValueTest, TypeConstructorGivesEmptyPayload) {
  EXPECT_EQ("", Value(Value::Type::STRING).GetString());
  EXPECT_EQ(0, Value(Value::Type::INTEGER).GetInt());
  EXPECT_EQ(0.0, Value(Value::Type::DOUBLE).GetDouble());
  EXPECT_FALSE(Value(Value::Type::BOOLEAN).GetBool());
  EXPECT_TRUE(Value(Value::Type::LIST).GetList().empty());
  EXPECT_TRUE(Value(Value::Type::DICTIONARY).DictEmpty());
  EXPECT_TRUE(Value(Value::Type::BINARY).GetBlob().empty());
  // The cast selects the C string constructor, which has to accept null and still make a string
  // value.
  EXPECT_EQ("", Value(static_cast<const char*>(nullptr)).GetString());
}

TEST(ValueTest, NonFiniteDoublesAreStoredAsZero) {
  // NaN and both infinities have no JSON form, and storing them as zero keeps them out of the
  // tree. The large finite 1e308 below must pass through unchanged.
  const double kCases[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double d : kCases) {
    EXPECT_EQ(0.0, Value(d).GetDouble()) << d;
    EXPECT_EQ(0.0, Value(d).Clone().GetDouble()) << d;
  }
  EXPECT_EQ(1e308, Value(1e308).GetDouble());
}

TEST(ValueTest, MovedFromContainersKeepTypeAndBecomeEmpty) {
  const uint8_t bytes[] = {9, 8};
  // Long enough to need heap storage, so the move is tested on an allocated buffer and not just on
  // characters kept inside the string object.
  Value str("some text that is longer than the small buffer");
  Value blob{span<const uint8_t>(bytes)};
  Value dict = MakeTree();
  Value list(Value::Type::LIST);
  list.Append(1);

  Value str2(std::move(str));
  Value blob2(std::move(blob));
  Value dict2(std::move(dict));
  Value list2(std::move(list));

  // The sources are read after the move on purpose. The standard leaves a moved-from string valid
  // but unspecified; Value is held to more, namely the same type with nothing in it.
  EXPECT_TRUE(str.is_string());
  EXPECT_EQ("", str.GetString());
  EXPECT_TRUE(blob.is_blob());
  EXPECT_TRUE(blob.GetBlob().empty());
  EXPECT_TRUE(dict.is_dict());
  EXPECT_TRUE(dict.DictEmpty());
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(list.GetList().empty());

  EXPECT_EQ("some text that is longer than the small buffer", str2.GetString());
  EXPECT_EQ(2u, blob2.GetBlob().size());
  EXPECT_EQ(std::vector<std::string>({"a", "l", "s"}), Keys(dict2));
  EXPECT_EQ(1u, list2.GetList().size());
}

TEST(ValueTest, MoveAssignmentFromOwnSubtree) {
  Value root = MakeTree();
  // The source lives inside the target's own tree.
  root = std::move(*root.FindKey("a"));
  EXPECT_EQ(std::vector<std::string>({"", "b"}), Keys(root));
  EXPECT_EQ(1, root.FindPath("b.c")->GetInt());

  Value list(Value::Type::LIST);
  list.Append(Value("x"));
  // The same hazard with a list, where the target also changes its type from list to string.
  list = std::move(list.GetList()[0]);
  EXPECT_EQ("x", list.GetString());
}

TEST(ValueTest, CloneIsDeep) {
  const Value original = MakeTree();
  Value copy = original.Clone();
  // The writes go to a nested dictionary, a nested list and a top-level string, so a clone that
  // shared storage at one of these places would change the original too.
  copy.FindPath("a.b")->SetIntKey("c", 5);
  copy.FindListKey("l")->Append(2);
  copy.SetStringKey("s", "changed");

  EXPECT_EQ(1, original.FindPath("a.b.c")->GetInt());
  EXPECT_EQ(1u, original.FindListKey("l")->GetList().size());
  EXPECT_EQ("text", *original.FindStringKey("s"));
  EXPECT_EQ(5, copy.FindPath("a.b.c")->GetInt());
  EXPECT_EQ(2u, copy.FindListKey("l")->GetList().size());

  Value f(Value::Type::DICTIONARY);
  f.SetFloatKey("f", 1.5f);
  EXPECT_EQ(1.5f, f.Clone().FindKey("f")->GetFloat());
}

TEST(ValueTest, NumericAccessorsWidenAsTheTypeSays) {
  struct Case {
    Value value;
    int64_t as_int64;
    uint64_t as_uint64;
  };
  // For 4000000000 the signed 32-bit reading is 4000000000 - 4294967296 = -294967296. Widened to
  // 64 bits and read as unsigned, that is 2^64 - 294967296 = 18446744073414584320, not 4000000000.
  Case cases[] = {
      // The 32-bit kinds widen as signed 32-bit values.
      {Value(4000000000u), -294967296, 18446744073414584320ull},
      {Value(-1), -1, 18446744073709551615ull},
      {Value(static_cast<long long>(std::numeric_limits<int64_t>::min())),
       std::numeric_limits<int64_t>::min(), 9223372036854775808ull},
      {Value(18446744073709551615ull), -1, 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.as_int64, c.value.GetInt64()) << c.value.type();
    EXPECT_EQ(c.as_uint64, c.value.GetUint64()) << c.value.type();
  }
  // Without widening, the 32 bits come back as they are: 4000000000 is unchanged and -1 reads as
  // 4294967295.
  EXPECT_EQ(4000000000u, Value(4000000000u).GetUint32());
  EXPECT_EQ(4294967295u, Value(-1).GetUint32());
  EXPECT_EQ(3.0, Value(3).GetDouble());
}

TEST(ValueTest, FindKeyFormsReportOtherTypesAsAbsent) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetIntKey("int", 7);
  // The values are chosen to lie outside the next smaller type: 4000000000 is above the int
  // maximum, 2^40 needs more than 32 bits, and the uint64 value is the largest there is.
  dict.SetUint32Key("uint32", 4000000000u);
  dict.SetInt64Key("int64", int64_t{1} << 40);
  dict.SetUint64Key("uint64", 18446744073709551615ull);
  dict.SetKey("double", Value(2.5));
  dict.SetBoolKey("bool", true);
  dict.SetStringKey("string", "s");
  dict.SetFloatKey("float", 0.25f);

  // FindIntKey: integer only.
  EXPECT_EQ(7, dict.FindIntKey("int"));
  EXPECT_FALSE(dict.FindIntKey("int64").has_value());
  EXPECT_FALSE(dict.FindIntKey("uint32").has_value());
  EXPECT_FALSE(dict.FindIntKey("double").has_value());
  // A missing key and a key of another type give the same empty result, so a caller cannot tell
  // them apart with this form.
  EXPECT_FALSE(dict.FindIntKey("missing").has_value());

  // FindInt64Key / FindUint64Key: the four integer kinds, widened.
  EXPECT_EQ(7, dict.FindInt64Key("int"));
  // The Find form follows the same sign rule as GetInt64, so a large uint32 comes out negative
  // here as well.
  EXPECT_EQ(-294967296, dict.FindInt64Key("uint32"));
  EXPECT_EQ(int64_t{1} << 40, dict.FindInt64Key("int64"));
  EXPECT_EQ(-1, dict.FindInt64Key("uint64"));
  EXPECT_EQ(18446744073709551615ull, dict.FindUint64Key("uint64"));
  EXPECT_FALSE(dict.FindInt64Key("double").has_value());
  EXPECT_FALSE(dict.FindUint64Key("string").has_value());

  // FindDoubleKey: double, or integer converted; nothing else.
  EXPECT_EQ(2.5, dict.FindDoubleKey("double"));
  EXPECT_EQ(7.0, dict.FindDoubleKey("int"));
  // Even a float is refused, although it would convert to double without loss; the lookup goes by
  // the stored type and not by whether the value would fit.
  EXPECT_FALSE(dict.FindDoubleKey("uint32").has_value());
  EXPECT_FALSE(dict.FindDoubleKey("float").has_value());

  EXPECT_EQ(true, dict.FindBoolKey("bool"));
  EXPECT_FALSE(dict.FindBoolKey("int").has_value());
  ASSERT_TRUE(dict.FindStringKey("string"));
  EXPECT_EQ("s", *dict.FindStringKey("string"));
  // Strings, dictionaries and lists are returned as pointers into the dictionary, so absence is a
  // null pointer here and not an empty optional.
  EXPECT_EQ(nullptr, dict.FindStringKey("int"));
  EXPECT_EQ(nullptr, dict.FindDictKey("string"));
  EXPECT_EQ(nullptr, dict.FindListKey("string"));
  // FindKeyOfType compares the stored type exactly: the entry that FindInt64Key widens above is
  // not found as INT64.
  EXPECT_EQ(nullptr, dict.FindKeyOfType("int", Value::Type::INT64));
  EXPECT_NE(nullptr, dict.FindKeyOfType("int", Value::Type::INTEGER));
  EXPECT_EQ(Value::Type::FLOAT, dict.FindKey("float")->type());
  EXPECT_EQ(Value::Type::UINT32, dict.FindKey("uint32")->type());
  EXPECT_EQ(Value::Type::INT64, dict.FindKey("int64")->type());
  EXPECT_EQ(Value::Type::UINT64, dict.FindKey("uint64")->type());
}

TEST(ValueTest, SetKeyReplacesInPlaceAndReturnsTheStoredValue) {
  Value dict(Value::Type::DICTIONARY);
  // The Set forms return the address of the value as stored, the same one FindKey gives. The
  // pointer is taken anew after the replacement and not carried over from the first call.
  Value* stored = dict.SetKey("k", Value(1));
  EXPECT_EQ(stored, dict.FindKey("k"));
  stored = dict.SetStringKey("k", std::string("two"));
  EXPECT_EQ(stored, dict.FindKey("k"));
  EXPECT_EQ("two", stored->GetString());
  EXPECT_EQ(std::vector<std::string>({"k"}), Keys(dict));

  // Other entries keep their addresses when keys come and go.
  Value* z = dict.SetIntKey("z", 26);
  // Ten keys, "a" to "j", all sort before "z" and push its entry along. Its value keeps its
  // address because the storage holds each value through its own unique_ptr, so just the pointers
  // move.
  for (char c = 'a'; c < 'k'; ++c)
    dict.SetIntKey(std::string(1, c), c);
  EXPECT_EQ(z, dict.FindKey("z"));
  // The result says whether something was removed, which is why the second call returns false.
  EXPECT_TRUE(dict.RemoveKey("a"));
  EXPECT_FALSE(dict.RemoveKey("a"));
  EXPECT_EQ(z, dict.FindKey("z"));
  EXPECT_EQ(26, z->GetInt());

  // A replacement may come from the subtree it replaces.
  Value root = MakeTree();
  // The new value lies inside the "a" it replaces, so it must be taken out before the old "a" is
  // destroyed. The level "b" disappears, and 1 is then found at "a.c".
  root.SetKey("a", std::move(*root.FindPath("a.b")));
  EXPECT_EQ(1, root.FindPath("a.c")->GetInt());
}

TEST(ValueTest, FindPathWalksDottedParts) {
  const Value root = MakeTree();
  struct Case {
    const char* path;
    // The integer found, or -1 for null; 0 for "the root itself".
    int expected;
  };
  // "a..e" splits into "a", the empty key and "e", which leads to 2. A path that still has parts
  // left when it reaches a string or a list gives null; in particular "0" is not taken as a list
  // index.
  const Case kCases[] = {
      {"a.b.c", 1},  {"a.b.c.", 1},  // A final '.' is ignored.
      {"a..e", 2},                   // Two dots look up the empty key.
      {"a.b.x", -1},                 // Missing.
      {"s.x", -1},                   // Through a string.
      {"l.0", -1},                   // Through a list.
      {"x", -1},
  };
  for (const auto& c : kCases) {
    const Value* found = root.FindPath(c.path);
    if (c.expected < 0) {
      EXPECT_EQ(nullptr, found) << c.path;
    } else {
      ASSERT_NE(nullptr, found) << c.path;
      EXPECT_EQ(c.expected, found->GetInt()) << c.path;
    }
  }
  // An empty path gives the root itself. It is checked apart from the table because the root is
  // not an integer.
  EXPECT_EQ(&root, root.FindPath(""));
  EXPECT_EQ(root.FindPath("a"), root.FindPath("a."));
  EXPECT_TRUE(root.FindPath("a.")->is_dict());
}

TEST(ValueTest, DictItemsAreInByteOrder) {
  Value dict(Value::Type::DICTIONARY);
  // Added out of order. Bytes compare as unsigned: capitals (0x41) come before small letters
  // (0x61), a prefix before the longer key, and 0xC3 last. With signed chars 0xC3 would be
  // negative and sort ahead of the letters.
  const char* const kKeys[] = {"a", "\xC3\xA9", "B", "", "aa", "A", "b"};
  for (const char* key : kKeys)
    dict.SetBoolKey(key, true);
  EXPECT_EQ(
      std::vector<std::string>({"", "A", "B", "a", "aa", "b", "\xC3\xA9"}),
      Keys(dict));

  // Mutable iteration reaches the stored values.
  for (auto item : dict.DictItems())
    item.second = Value(static_cast<int>(item.first.size()));
  // The loop variable is a copy, but its second member is a reference, so the assignment reached
  // the dictionary. Lengths count bytes, hence 2 for the single accented letter as well.
  EXPECT_EQ(2, dict.FindKey("aa")->GetInt());
  EXPECT_EQ(2, dict.FindKey("\xC3\xA9")->GetInt());
}

// The mutable and the const iterator are one template: both step either
// way, and only the mutable one reaches the values for writing.
TEST(ValueTest, DictIteratorsStepBothWays) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetIntKey("a", 1);
  dict.SetIntKey("b", 2);
  dict.SetIntKey("c", 3);
  // A generic lambda, so the same steps run on both kinds of iterator. The walk goes forward over
  // a, b and c to the end, then back again to the beginning.
  auto walk = [](auto items) {
    ASSERT_EQ(3u, items.size());
    ASSERT_FALSE(items.empty());
    auto it = items.begin();
    // Postfix ++ must return the old position: "before" stays on "a" while "it" moves to "b".
    auto before = it++;
    EXPECT_EQ("a", before->first);
    EXPECT_EQ("b", it->first);
    EXPECT_EQ(3, (*++it).second.GetInt());
    EXPECT_TRUE(++it == items.end());
    // Here "it" stands at the end, so postfix -- hands back the end and leaves "it" on "c", the
    // last entry.
    before = it--;
    EXPECT_TRUE(before == items.end());
    EXPECT_TRUE(it != items.end());
    EXPECT_EQ("c", it->first);
    EXPECT_EQ(2, (--it)->second.GetInt());
    EXPECT_TRUE(--it == items.begin());
  };
  walk(dict.DictItems());
  walk(std::as_const(dict).DictItems());

  // Checked at compile time: write access comes from the constness of the dictionary, not from
  // that of the iterator.
  static_assert(
      std::is_same_v<decltype((*dict.DictItems().begin()).second), Value&>);
  static_assert(std::is_same_v<
                decltype((*std::as_const(dict).DictItems().begin()).second),
                const Value&>);
  static_assert(std::bidirectional_iterator<detail::dict_iterator>);
  static_assert(std::bidirectional_iterator<detail::const_dict_iterator>);
}

TEST(ValueTest, DictStorageFromPairsKeepsFirstOfEqualKeys) {
  for (size_t n : {3u, 40u}) {  // Below and above the insertion-sort size.
    Value::DictStorage::container_type items;
    for (size_t i = 0; i < n; ++i) {
      // Keys run downwards modulo 7, so the input is unsorted. With n = 3 they are 3, 2, 1 and all
      // distinct. With n = 40 they start 5, 4, 3, 2, 1, 0, 6 and then repeat, so the values 0 to 6
      // must survive and the later 33 pairs must go.
      items.emplace_back(std::to_string((n - i) % 7),
                         std::make_unique<Value>(static_cast<int>(i)));
    }
    Value dict{Value::DictStorage(std::move(items))};
    std::vector<std::string> keys = Keys(dict);
    // Lookups in a sorted store depend on this order, and among equal keys the sort must keep the
    // input order, or a later pair could win.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << n;
    EXPECT_EQ(std::min<size_t>(n, 7), keys.size()) << n;
    // The first pair with a key is the one of the smallest index.
    for (const auto& item : dict.DictItems()) {
      // Searches upwards and stops at the first match, which is the pair that should have been
      // kept.
      for (size_t i = 0; i < n; ++i) {
        if (std::to_string((n - i) % 7) == item.first) {
          EXPECT_EQ(static_cast<int>(i), item.second.GetInt()) << n;
          break;
        }
      }
    }
  }
}

TEST(ValueTest, MergeDictionaryMergesNestedDictionaries) {
  Value target(Value::Type::DICTIONARY);
  target.SetIntKey("w", 0);
  // SetKey returns the stored value, so the nested dictionary can be filled after it has been put
  // in place.
  target.SetKey("x", Value(Value::Type::DICTIONARY))->SetIntKey("z", 2);
  target.SetKey("v", Value(Value::Type::DICTIONARY))->SetIntKey("keep", 1);

  Value source(Value::Type::DICTIONARY);
  source.SetKey("x", Value(Value::Type::DICTIONARY))->SetIntKey("y", 1);
  // A dictionary replaces a scalar, and a scalar a dictionary.
  source.SetKey("w", Value(Value::Type::DICTIONARY))->SetIntKey("n", 3);
  source.SetStringKey("v", "flat");

  // "x" is a dictionary on both sides, so its entries are joined into y and z. For "w" and "v" the
  // types differ and the source wins outright, which also drops "keep".
  target.MergeDictionary(&source);
  EXPECT_EQ(std::vector<std::string>({"v", "w", "x"}), Keys(target));
  EXPECT_EQ(std::vector<std::string>({"y", "z"}), Keys(*target.FindKey("x")));
  EXPECT_EQ(1, target.FindPath("x.y")->GetInt());
  EXPECT_EQ(2, target.FindPath("x.z")->GetInt());
  EXPECT_EQ(3, target.FindPath("w.n")->GetInt());
  EXPECT_EQ("flat", *target.FindStringKey("v"));

  // The merged-in entries are clones.
  source.FindKey("x")->SetIntKey("y", 100);
  EXPECT_EQ(1, target.FindPath("x.y")->GetInt());
}

TEST(ValueTest, LooseGettersNeverEndTheProcess) {
  const Value b(true);
  const Value i(5);
  const Value s("str");
  Value d(Value::Type::DICTIONARY);
  bool out_bool = false;
  int out_int = 0;
  std::string out_string;
  const DictionaryValue* out_dict = nullptr;

  EXPECT_TRUE(b.GetAsBoolean(&out_bool));
  EXPECT_TRUE(out_bool);
  EXPECT_FALSE(i.GetAsBoolean(&out_bool));
  EXPECT_TRUE(i.GetAsInteger(&out_int));
  EXPECT_EQ(5, out_int);
  // The type must match exactly: a uint32 or int64 holding 5 is refused although the number would
  // fit an int.
  EXPECT_FALSE(Value(5u).GetAsInteger(&out_int));
  EXPECT_FALSE(Value(5ll).GetAsInteger(nullptr));
  EXPECT_TRUE(s.GetAsString(&out_string));
  EXPECT_EQ("str", out_string);
  EXPECT_FALSE(i.GetAsString(&out_string));
  // A failed call leaves the output as it was, so the text from the earlier success is still
  // there.
  EXPECT_EQ("str", out_string);
  // The cast selects the const overload. The pointer handed out is the value itself and not a
  // copy.
  EXPECT_TRUE(static_cast<const Value&>(d).GetAsDictionary(&out_dict));
  EXPECT_EQ(&d, out_dict);
  EXPECT_FALSE(s.GetAsDictionary(&out_dict));
  // A null output is allowed even when the type matches, so the call can serve as a pure type
  // test. The cast is there to choose between the overloads.
  EXPECT_TRUE(d.GetAsDictionary(static_cast<DictionaryValue**>(nullptr)));
}

TEST(ValueTest, ListAppendForms) {
  Value list(Value::Type::LIST);
  list.Append(1);
  // The long long and int64_t forms must both be stored as INT64, whichever of the two spellings
  // the platform uses for int64_t.
  list.Append(2ll);
  list.Append(int64_t{3});
  list.Append(Value("four"));
  ASSERT_EQ(4u, list.GetList().size());
  EXPECT_TRUE(list.GetList()[0].is_int());
  EXPECT_TRUE(list.GetList()[1].is_int64());
  EXPECT_TRUE(list.GetList()[2].is_int64());
  EXPECT_EQ("four", list.GetList()[3].GetString());
  // AsListValue gives another view of the same object, so changes made through it are changes to
  // the list.
  EXPECT_EQ(&list, &Value::AsListValue(list));
}

TEST(DictionaryValueTest, SetExpandsPathsReplacingNonDictionaries) {
  DictionaryValue dict;
  // Sets up a string where the next path needs a dictionary; Set replaces it, and the old text is
  // lost.
  dict.SetString("a", "a string");
  Value* stored = dict.Set("a.b.c", std::make_unique<Value>(3));
  EXPECT_EQ(stored, dict.FindPath("a.b.c"));
  EXPECT_TRUE(dict.FindKey("a")->is_dict());
  EXPECT_EQ(std::vector<std::string>({"b"}), Keys(*dict.FindKey("a")));

  // Existing dictionaries on the way are kept.
  dict.Set("a.b.d", std::make_unique<Value>(4));
  EXPECT_EQ(3, dict.FindPath("a.b.c")->GetInt());
  EXPECT_EQ(4, dict.FindPath("a.b.d")->GetInt());

  // The last part is not expanded further; an empty last part is a key.
  dict.SetWithoutPathExpansion("x.y", std::make_unique<Value>(5));
  // HasKey looks up the whole text as one key and does not split it at the dot.
  EXPECT_TRUE(dict.HasKey("x.y"));
  EXPECT_FALSE(dict.HasKey("x"));
  // Set and FindPath treat a final dot differently: Set makes an entry with an empty key under
  // "e", while FindPath ignores the dot and would return "e" itself. That is why the check goes
  // through FindKey twice.
  dict.Set("e.", std::make_unique<Value>(6));
  EXPECT_EQ(6, dict.FindKey("e")->FindKey("")->GetInt());

  // SetDictionary and SetList expand the path as Set does and return the stored child in its own
  // type. "p" is created by the first call and kept by the second.
  DictionaryValue* sub =
      dict.SetDictionary("p.q", std::make_unique<DictionaryValue>());
  EXPECT_EQ(sub, dict.FindPath("p.q"));
  ListValue* list = dict.SetList("p.r", std::make_unique<ListValue>());
  EXPECT_EQ(list, dict.FindPath("p.r"));

  dict.Clear();
  EXPECT_TRUE(dict.DictEmpty());
}

TEST(DictionaryValueTest, PathGettersCheckTypes) {
  DictionaryValue dict;
  dict.Set("a.flag", std::make_unique<Value>(true));
  dict.Set("a.n", std::make_unique<Value>(9));
  dict.SetString("a.s", "text");
  dict.SetList("a.l", std::make_unique<ListValue>());

  const Value* any = nullptr;
  bool flag = false;
  int n = 0;
  std::string s;
  const DictionaryValue* sub = nullptr;
  const ListValue* list = nullptr;
  EXPECT_TRUE(dict.Get("a.n", &any));
  // The path getters return false for a missing entry and for one of the wrong type alike.
  EXPECT_FALSE(dict.Get("a.missing", &any));
  EXPECT_TRUE(dict.GetBoolean("a.flag", &flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(dict.GetBoolean("a.n", &flag));
  EXPECT_TRUE(dict.GetInteger("a.n", &n));
  EXPECT_EQ(9, n);
  EXPECT_FALSE(dict.GetInteger("a.s", &n));
  EXPECT_TRUE(dict.GetString("a.s", &s));
  EXPECT_EQ("text", s);
  EXPECT_TRUE(dict.GetDictionary("a", &sub));
  EXPECT_FALSE(dict.GetDictionary("a.l", &sub));
  EXPECT_TRUE(dict.GetList("a.l", &list));
  EXPECT_FALSE(dict.GetList("a", &list));
  // The path runs on through the string at "a.s", which must count as not found and not as a fatal
  // type error.
  EXPECT_FALSE(dict.GetList("a.s.x", &list));
}

TEST(ListValueTest, GetDictionaryEraseAndAppend) {
  ListValue list;
  list.Append(std::make_unique<DictionaryValue>());
  list.AppendString("two");
  list.Append(3);

  const DictionaryValue* dict = nullptr;
  EXPECT_TRUE(list.GetDictionary(0, &dict));
  EXPECT_EQ(&list.GetList()[0], dict);
  EXPECT_FALSE(list.GetDictionary(1, &dict));
  // Index 3 is one past the last of three elements; it is reported as false and not read.
  EXPECT_FALSE(list.GetDictionary(3, &dict));

  std::unique_ptr<Value> erased;
  // Erase moves the element out into the given pointer and returns the position after it. From
  // dictionary, "two", 3 it removes "two", so the result stands on 3.
  auto next = list.Erase(list.GetList().begin() + 1, &erased);
  ASSERT_TRUE(erased);
  EXPECT_EQ("two", erased->GetString());
  EXPECT_EQ(3, next->GetInt());
  // With a null output the element is simply destroyed. The iterator is taken from the result
  // again, because erasing from a list shifts the elements behind.
  next = list.Erase(list.GetList().begin(), nullptr);
  EXPECT_EQ(3, next->GetInt());
  EXPECT_EQ(1u, list.GetList().size());

  // The source values are const, so the list has to be filled with clones of them.
  const Value items[] = {Value(1), Value("x")};
  ListValue copy{span<const Value>(items)};
  EXPECT_EQ(2u, copy.GetList().size());
  copy.Clear();
  EXPECT_TRUE(copy.GetList().empty());
}

TEST(ValueTest, ToUniquePtrValueMovesOntoTheHeap) {
  // The temporary tree is moved into a heap Value owned by the returned pointer, nested entries
  // included.
  std::unique_ptr<Value> heap = ToUniquePtrValue(MakeTree());
  EXPECT_EQ(1, heap->FindPath("a.b.c")->GetInt());
}

TEST(ValueDeathTest, WrongTypesEndTheProcess) {
  Value dict(Value::Type::DICTIONARY);
  Value list(Value::Type::LIST);
  const Value str("s");
  // EXPECT_DEATH runs the statement in a child process, so the values here stay usable for the
  // next line. The text is a regular expression, which is why the parentheses are escaped.
  EXPECT_DEATH(str.GetInt(), "Check failed: is_int\\(\\)");
  EXPECT_DEATH(str.GetBool(), "Check failed: is_bool\\(\\)");
  EXPECT_DEATH(str.GetUint32(), "Check failed: is_int\\(\\) \\|\\| is_uint32");
  EXPECT_DEATH(Value(1.0).GetFloat(), "Check failed: is_float\\(\\)");
  // Getters that accept several types end in a general failure, so the message names no expected
  // type.
  EXPECT_DEATH(str.GetInt64(), "Check failed: false");
  // GetDouble converts an integer but not a uint32, the same split that FindDoubleKey makes; there
  // the result is empty, here it is fatal.
  EXPECT_DEATH(Value(1u).GetDouble(), "Check failed: false");
  EXPECT_DEATH(Value(1).GetString(), "Check failed: is_string\\(\\)");
  EXPECT_DEATH(str.GetList(), "Check failed: is_list\\(\\)");
  EXPECT_DEATH(Value::AsListValue(dict), "Check failed: val.is_list\\(\\)");
  EXPECT_DEATH(dict.Append(1), "Check failed: is_list\\(\\)");
  // The Find forms on a value that is not a dictionary.
  EXPECT_DEATH(list.FindKey("k"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.FindIntKey("k"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.FindPath("a.b"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.SetIntKey("k", 1), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.RemoveKey("k"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.DictItems(), "Check failed: is_dict\\(\\)");
  // Both sides of a merge are checked. This line has a wrong target with a good source, the next
  // one the reverse, and the messages tell them apart.
  EXPECT_DEATH(list.MergeDictionary(&dict), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(dict.MergeDictionary(&list),
               "Check failed: dictionary->is_dict\\(\\)");
}

TEST(ValueDeathTest, ListIterationIsBounded) {
  Value list(Value::Type::LIST);
  list.Append(1);
  const Value& const_list = list;
  // Taken through the const list, whose iterators know their end and check it on every
  // dereference. The end itself is a valid position to hold but not to read.
  auto end = const_list.GetList().end();
  EXPECT_DEATH((void)*end, "Check failed: current_ != end_");
}

}  // namespace
}  // namespace mav_base
