#include "core/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/read_file.hpp"

namespace velmora::json::json_test {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

const fs::path kSuite = fs::path(VELMORA_TESTDATA) / "JSONTestSuite";

// Our choice for the implementation-defined cases: numbers are kept as their text, so every
// well-formed number is accepted whatever its size; anything that is not well-formed UTF-8
// (lone surrogates included, escaped or not), a byte-order mark, and nesting deeper than our
// bound are refused.
bool accepts_implementation_defined(const std::string& name) {
  return name.rfind("i_number_", 0) == 0;
}

// A clone alone passes its tests: the suite and its licence are copied into the repository.
TEST(JsonConformance, TheSuiteLivesInTheRepositoryWithItsLicence) {
  auto suite = fs::weakly_canonical(kSuite).string();
  auto source = fs::weakly_canonical(VELMORA_SOURCE_DIR).string() + "/";
  EXPECT_EQ(suite.rfind(source, 0), 0u) << suite;
  EXPECT_TRUE(fs::exists(kSuite / "LICENSE"));
}

TEST(JsonConformance, ParsingSuite) {
  ASSERT_TRUE(fs::exists(kSuite / "test_parsing")) << kSuite;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    std::string name = entry.path().filename().string();
    std::string text = read_file(entry.path());
    auto parsed = parse(text);
    bool expect_ok = name[0] == 'y' || (name[0] == 'i' && accepts_implementation_defined(name));
    EXPECT_EQ(parsed.has_value(), expect_ok) << name;
    if (!parsed) { EXPECT_FALSE(parsed.error().message.empty()) << name; }
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

TEST(JsonConformance, TransformSuitePrintsBack) {
  struct Case {
    const char* file;
    std::optional<std::string> printed;  // nullopt: refused
  };
  const Case cases[] = {
      {"number_-9223372036854775808.json", "[-9223372036854775808]"},
      {"number_-9223372036854775809.json", "[-9223372036854775809]"},
      {"number_1.0.json", "[1.0]"},
      {"number_1.000000000000000005.json", "[1.000000000000000005]"},
      {"number_10000000000000000999.json", "[10000000000000000999]"},
      {"number_1e-999.json", "[1E-999]"},
      {"number_1e6.json", "[1E6]"},
      {"number_9223372036854775808.json", "[9223372036854775808]"},
      // Keys are written in byte order: the decomposed form sorts first.
      {"object_key_nfc_nfd.json", "{\"e\xCC\x81\":\"NFD\",\"\xC3\xA9\":\"NFC\"}"},
      {"object_key_nfd_nfc.json", "{\"e\xCC\x81\":\"NFD\",\"\xC3\xA9\":\"NFC\"}"},
      // Without duplicate rejection the last occurrence wins.
      {"object_same_key_different_values.json", R"({"a":2})"},
      {"object_same_key_unclear_values.json", R"({"a":-0})"},
      {"string_with_escaped_NULL.json", R"(["A\u0000B"])"},
      {"string_1_escaped_invalid_codepoint.json", std::nullopt},
      {"string_1_invalid_codepoint.json", std::nullopt},
      {"string_3_escaped_invalid_codepoints.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse(read_file(kSuite / "test_transform" / c.file));
    if (!c.printed) {
      EXPECT_FALSE(parsed.has_value()) << c.file;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.file << ": " << parsed.error().to_string();
    EXPECT_EQ(write_compact(*parsed), *c.printed) << c.file;
  }
}

TEST(Json, NumbersKeepTheirText) {
  for (const char* text : {"12345678901234567890123", "1.10", "1", "1.0", "-0", "1e400", "0.1e-7"}) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(write_compact(*v), text);
  }
  EXPECT_FALSE(*parse("1") == *parse("1.0"));
  EXPECT_EQ(parse("18446744073709551615")->as_u64(), 18446744073709551615u);
  EXPECT_FALSE(parse("18446744073709551616")->as_u64());
  EXPECT_FALSE(parse("1.5")->as_i64());
}

TEST(Json, ReaderErrorsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"{\"a\": 1,", 1, 8},             // truncated
      {"{\n  \"a\": tru }", 2, 11},     // bad literal
      {"[1, 2] x", 1, 8},               // text after the root
      {"\"\xC3\x28\"", 1, 2},           // invalid UTF-8
      {"", 1, 0},                       // empty input
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().line, c.line) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v.error().column, c.column) << c.text << ": " << v.error().to_string();
  }
}

TEST(Json, DuplicateMembersRefusedWhenAsked) {
  ParseOptions strict;
  strict.reject_duplicate_members = true;
  auto v = parse("{\"a\":1,\n\"a\":2}", strict);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().line, 2u);
  EXPECT_NE(v.error().message.find("duplicate"), std::string::npos);
  EXPECT_TRUE(parse("{\"a\":{\"b\":1},\"b\":{\"b\":2}}", strict));
}

// Members are held sorted, one per key, whatever order they were read or added in.
TEST(Json, ObjectMembersStayInKeyOrderOncePerKey) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2,"c":3})", R"({"a":2,"b":1,"c":3})"},
      {R"({"k":1,"a":0,"k":2,"k":3})", R"({"a":0,"k":3})"},
      {R"({"":1,"\u00e9":2,"z":3,"Z":4,"\u0000":5})", R"({"":1,"\u0000":5,"Z":4,"z":3,"é":2})"},
      {R"({"a":{"y":1,"x":2,"y":3},"a":[{"q":1,"p":2}]})", R"({"a":[{"p":2,"q":1}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_compact(*parse(c.text)), c.printed) << c.text;

  // Past the count where a large object is counted ahead, in and out of order.
  for (bool reversed : {false, true}) {
    std::string text = "{";
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back(std::string("m").append(std::to_string(10000 + (reversed ? 2999 - i : i))));
    for (const auto& key : keys) text += "\"" + key + "\":[\"}\\\"\",{\"a\":[1,2]}],";
    text += "\"m10005\":0}";
    auto v = parse(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 3000u);
    const Object& o = v->as_object();
    EXPECT_TRUE(std::is_sorted(o.begin(), o.end(), [](const Member& a, const Member& b) { return a.first < b.first; }));
    EXPECT_EQ(*o.find("m10005")->second.as_u64(), 0u);
    EXPECT_EQ(write_compact(o.find("m12999")->second), R"(["}\"",{"a":[1,2]}])");
  }

  Object o{{"b", 1}, {"a", 2}, {"b", 3}};  // the first of a repeated key, as a map would keep
  EXPECT_EQ(write_compact(Value(o)), R"({"a":2,"b":1})");
  EXPECT_FALSE(o.emplace("a", 9).second);
  EXPECT_TRUE(o.emplace("c", 4).second);
  EXPECT_FALSE(o.insert_or_assign("a", 5).second);
  o["0"] = true;
  o["ab"];
  EXPECT_EQ(o.erase("b"), 1u);
  EXPECT_EQ(o.erase("b"), 0u);
  EXPECT_EQ(write_compact(Value(o)), R"({"0":true,"a":5,"ab":null,"c":4})");
  EXPECT_TRUE(o.contains("ab") && !o.contains("b") && o.count("c") == 1);
  EXPECT_EQ(o.at("c"), Value(4));
  EXPECT_EQ(o, (Object{{"c", 4}, {"ab", nullptr}, {"a", 5}, {"0", true}}));

  // A reader that refuses repeated keys reports the first repetition it meets, as it goes.
  ParseOptions strict;
  strict.reject_duplicate_members = true;
  EXPECT_EQ(parse(R"({"a":{"x":1,"x":2},"a":3})", strict).error().to_string(),
            "duplicate member `x` at line 1 column 13");
  EXPECT_EQ(parse(R"({"a":1,"a":2,"b":})", strict).error().to_string(),
            "duplicate member `a` at line 1 column 8");
}

TEST(Json, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message.find("deep"), std::string::npos);
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok));
  EXPECT_FALSE(parse("[" + ok + "]"));
}

TEST(Json, WritersEscapeOnlyWhatJsonRequires) {
  Value v = Object{{"s", Value("caf\xC3\xA9 \"q\" \\ \t\n\x01\x1f/")}};
  EXPECT_EQ(write_compact(v), "{\"s\":\"caf\xC3\xA9 \\\"q\\\" \\\\ \\t\\n\\u0001\\u001f/\"}");
}

TEST(Json, WritersPrintUtf8EvenForBytesThatAreNot) {
  // Each maximal ill-formed part becomes one U+FFFD; well-formed characters stay.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(quote("a\xFF" "b"), "\"a" + r + "b\"");
  EXPECT_EQ(quote("\xE2\x82" "x\xC3\xA9"), "\"" + r + "x\xC3\xA9\"");
  EXPECT_EQ(quote("\xED\xA0\x80"), "\"" + r + r + r + "\"");  // a surrogate is no character
  EXPECT_EQ(quote("\xF0\x9F\x98"), "\"" + r + "\"");  // cut short at the end
  Value v = Object{{"p\xFF", Value("/tmp/\xC0\x80\"")}};
  std::string printed = write_compact(v);
  EXPECT_EQ(printed, "{\"p" + r + "\":\"/tmp/" + r + r + "\\\"\"}");
  EXPECT_TRUE(parse(printed).has_value());
  EXPECT_EQ(lossy_utf8("a\xFF" "b\xE2\x82"), "a" + r + "b" + r);
}

TEST(Json, Utf8CheckFindsASequenceWhereverTheAsciiRunBeforeItEnds) {
  // ASCII is passed over in steps of several bytes: a sequence is judged the same at every
  // offset into such a step, and at the very end of the text.
  struct Case {
    std::string sequence;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true}, {"\xFF", false},
      {"\xC3", false},         {"\xED\xA0\x80", false},    {"\xC0\x80", false},
  };
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 70; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
        const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << before << " " << after;
      }
    }
  }
  // A text that ends where a step of ASCII ends is not read past: the byte behind it is not
  // part of it.
  for (std::size_t length : {8, 32, 64, 72}) {
    const std::string buffer = std::string(length, 'a') + "\xFF";
    EXPECT_TRUE(is_valid_utf8(std::string_view(buffer.data(), length))) << length;
  }
}

TEST(Json, ObjectsWriteInByteOrderAndRecordsInDeclaredOrder) {
  Value o = Object{};
  o.set("b", 1);
  o.set("a", 2);
  o.set("B", 3);
  EXPECT_EQ(write_compact(o), R"({"B":3,"a":2,"b":1})");
  Value r = Value::record({{"z", 1}, {"a", Value::array()}, {"m", Object{}}});
  EXPECT_EQ(write_compact(r), R"({"z":1,"a":[],"m":{}})");
  EXPECT_EQ(write_pretty(r), "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {}\n}");
  Value nested = Object{{"list", Value(Array{1, "x"})}};
  EXPECT_EQ(write_pretty(nested), "{\n  \"list\": [\n    1,\n    \"x\"\n  ]\n}");
  ASSERT_NE(r.find("m"), nullptr);
  EXPECT_TRUE(r.find("m")->is_object());
}

TEST(Json, CopiesDoNotShareMutations) {
  Value a = Object{{"k", 1}};
  Value b = a;
  b.set("k", 2);
  EXPECT_EQ(write_compact(a), R"({"k":1})");
  EXPECT_EQ(write_compact(b), R"({"k":2})");
}

TEST(Json, PointerLookup) {
  auto doc = parse(R"({"data":{"a/b":1,"m~n":2,"list":[10,{"k":"v"}],"":3}})");
  ASSERT_TRUE(doc);
  auto at = [&](std::string_view p) {
    const Value* v = pointer(*doc, p);
    return v ? write_compact(*v) : std::string("none");
  };
  EXPECT_EQ(at(""), write_compact(*doc));
  EXPECT_EQ(at("/data/a~1b"), "1");
  EXPECT_EQ(at("/data/m~0n"), "2");
  EXPECT_EQ(at("/data/list/0"), "10");
  EXPECT_EQ(at("/data/list/1/k"), "\"v\"");
  EXPECT_EQ(at("/data/"), "3");
  for (const char* nothing : {"data", "/nope", "/data/list/2", "/data/list/01", "/data/list/-",
                              "/data/list/x", "/data/a~2b", "/data/m~", "/data/list/0/k",
                              "/data/list/99999999999999999999"})
    EXPECT_EQ(at(nothing), "none") << nothing;
}

TEST(Json, PointerTokensNameTheirOwnMember) {
  auto doc = parse(R"({"a/b":1,"a":{"b":2},"~1":3,"/":4,"~":5,"a~1b":6,"~0/":7,"":8})");
  ASSERT_TRUE(doc);
  for (const auto& [key, member] : doc->members()) {
    const Value* v = pointer(*doc, "/" + pointer_token(*key));
    ASSERT_NE(v, nullptr) << *key;
    EXPECT_EQ(*v, *member) << *key;
  }
  EXPECT_EQ(pointer_token("~/a~1/"), "~0~1a~01~1");
}

}  // namespace
}  // namespace velmora::json::json_test
