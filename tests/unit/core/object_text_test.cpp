/*
 * Checks that a body kept as text (parse_optional_object_text, ObjectText::set, into_body) gives
 * the same bytes or the same error as parsing a json::Value, setting members on it and writing it
 * compactly. SendsWhatTheValueRoadSentFromEverySource feeds each case body to both routes three
 * ways: inline, from a file in a temporary directory, and as standard-input text. The other tests
 * cover ObjectText lookups, repeated sets, emptiness and the required-body error. They also check
 * is_compact, which accepts only text equal to write_compact of its own parse and reports where
 * the top-level keys start.
 */
#include "core/object_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/input.hpp"
#include "support/temp_dir.hpp"

// A body kept as text and extended must send what the value road sent: parse, set the members,
// write compactly; and refuse what it refused, with the same error.
namespace velmora::object_text::object_text_test {
namespace {

namespace fs = std::filesystem;

using Members = std::vector<std::pair<std::string, json::Value>>;

// Code, message and compact details are joined with spaces, so two errors compare equal only when
// all three agree; an absent details leaves the same trailing space on both sides.
std::string error_text(const CliError& e) {
  return e.code + " " + e.message + " " + (e.details ? json::write_compact(*e.details) : "");
}

// The bytes the value road sends, or its error.
std::string by_tree(const input::InputSource& source, const input::StdinText& stdin_text,
                    const Members& members) {
  auto body = input::parse_optional_object(source, stdin_text, "body_invalid", "Body must be an object");
  if (!body) return error_text(body.error());
  // Members are set in list order, so a key that is repeated, or already in the body, ends with
  // the value given last.
  for (const auto& [key, value] : members) body->set(key, value);
  return json::Body(std::move(*body)).compact();
}

// The bytes the text road sends, or its error.
std::string by_text(const input::InputSource& source, const input::StdinText& stdin_text,
                    const Members& members) {
  auto body = input::parse_optional_object_text(source, stdin_text, "body_invalid",
                                                "Body must be an object");
  if (!body) return error_text(body.error());
  for (const auto& [key, value] : members) body->set(key, value);
  // into_body consumes the ObjectText; the empty value() check confirms the body stayed as text,
  // so the comparison exercises the text writer and not a rebuilt tree.
  auto sent = std::move(*body).into_body();
  EXPECT_FALSE(sent.value()) << "a body held as text";
  return sent.compact();
}

struct Case {
  const char* body;
  Members members;
};

// Cases above the refused group must parse as objects on both routes; those below must fail on
// both with identical code, message and details.
const Case kCases[] = {
    {R"({})", {}},
    {R"({})", {{"b", 1}, {"a", "x"}, {"c", json::Value()}}},
    {R"({"m":1})", {{"z", true}, {"a", false}, {"n", 2}}},
    {R"({"a":1,"c":3})", {{"b", 2}}},
    {R"({"a":1,"c":3})", {{"a", "one"}, {"c", json::Object{{"k", 1}}}, {"d", 4}, {"0", 0}}},
    // Already there: the value is replaced where it stands.
    {R"({"branch_key":"other","extra":1})", {{"branch_key", "preview"}, {"display_name", "Draft"}}},
    {R"({"big":{"x":[1,2,{"y":"}"}]},"small":0})", {{"big", 1}, {"c", 2}}},
    // White space, members out of order, repeated keys (the last one counts), escapes.
    {" \n\t{ \"b\" : 1 ,\r\n \"a\" : [ 1 , 2 ] }\n ", {{"c", 3}}},
    {R"({"k":1,"k":2,"j":0})", {{"k2", "x"}}},
    {R"({"k":1,"k":2})", {{"k", 3}}},
    {R"({"\u0041":"\u00e9\/\u001f","A":"later","\"q":"\t"})", {{"B", "\n"}, {"\"", "quote"}}},
    {R"({"a\"b":1,"a#":2})", {{"a!", 0}, {"a\"", 1}}},
    {R"({"caf\u00e9":1,"cafe":2})", {{"café", 3}, {"cafd", 4}}},
    {R"({"n":[1.50,-0,1E+2,2e-3],"t":true,"f":false,"z":null})", {{"m", 1.5}}},
    {R"({"deep":{"b":{"d":1,"c":2},"a":[{"y":1,"x":2}]}})", {{"deep", "flat"}}},
    {R"({"deep":{"b":{"c":1,"d":2},"a":[{"x":1,"y":2}]}})", {{"e", json::Array{1, "2"}}}},
    {R"({"s":"line\nbreak","u":"\ud83d\ude00"})", {{"t", "\x01"}}},
    {R"({"x":{}})", {{"x", json::Value::object()}, {"y", json::Array{}}}},
    // Refused, with the same errors.
    {R"([])", {{"a", 1}}},
    {R"("text")", {}},
    {R"(null)", {}},
    {R"({"a":1,})", {}},
    {R"({"a":1} x)", {}},
    {R"({"a":"\q"})", {}},
    {"", {}},
    {"  \n", {}},
    {"{\"a\":\"\xff\"}", {}},
};

TEST(ObjectText, SendsWhatTheValueRoadSentFromEverySource) {
  test_support::TempDir dir;
  int n = 0;
  for (const Case& c : kCases) {
    const std::string path = (dir / std::to_string(n++)).string();
    // Binary mode keeps bytes such as \xff and \r\n unchanged, so the file carries the same bytes
    // as the inline and stdin copies.
    std::ofstream(path, std::ios::binary) << c.body;
    const input::InputSource sources[] = {input::Inline{c.body}, input::File{path}, input::Stdin{}};
    for (const auto& source : sources) {
      // The same stdin_text is passed to both routes, so a Stdin source reads identical text on
      // each.
      const input::StdinText stdin_text = std::string(c.body);
      EXPECT_EQ(by_text(source, stdin_text, c.members), by_tree(source, stdin_text, c.members))
          << input::source_name(source) << ": " << c.body;
    }
  }
}

TEST(ObjectText, MembersLookedUpAndSetAgain) {
  auto body = input::parse_optional_object_text(input::Inline{R"({"b":1,"a\u0062c":2})"},
                                                std::nullopt, "body_invalid", "x");
  ASSERT_TRUE(body);
  EXPECT_FALSE(body->empty());
  EXPECT_TRUE(body->contains("b"));
  EXPECT_TRUE(body->contains("abc"));
  // "a" is only a prefix of "abc" and must not match it.
  EXPECT_FALSE(body->contains("a"));
  // A member's value is read from its text: the last, the first, none.
  EXPECT_EQ(json::write_compact(*body->find("abc")), "2");
  EXPECT_EQ(json::write_compact(*body->find("b")), "1");
  EXPECT_FALSE(body->find("a"));
  body->set("a", 1);
  body->set("a", 2);
  body->set("b", 3);
  body->set("b", 4);
  EXPECT_TRUE(body->contains("a"));
  EXPECT_EQ(json::write_compact(*body->find("b")), "4");
  // Each key was set twice but appears once with its last value; keys come out in byte order, and
  // the escaped key is written decoded as abc.
  EXPECT_EQ(std::move(*body).into_body().compact(), R"({"a":2,"abc":2,"b":4})");
  auto nested = input::parse_optional_object_text(
      input::Inline{R"({ "z": {"y": [1, "\u00e9"]}, "id": "a\"b" })"}, std::nullopt, "body_invalid", "x");
  ASSERT_TRUE(nested);
  EXPECT_EQ(json::write_compact(*nested->find("z")), R"({"y":[1,"é"]})");
  EXPECT_EQ(nested->find("id")->as_string(), "a\"b");

  EXPECT_EQ(std::move(ObjectText()).into_body().compact(), "{}");
  // Empty until a member is set, whether the object came from text or from nothing.
  ObjectText fresh;
  EXPECT_TRUE(fresh.empty());
  fresh.set("k", nullptr);
  EXPECT_FALSE(fresh.empty());
  auto braces = input::parse_optional_object_text(input::Inline{" { } "}, std::nullopt,
                                                  "body_invalid", "x");
  ASSERT_TRUE(braces);
  EXPECT_TRUE(braces->empty());
  // With no source, the stdin text "[1]" is not read, and the result is an empty object that
  // writes as {}.
  auto none = input::parse_optional_object_text(std::nullopt, std::string("[1]"), "body_invalid", "x");
  ASSERT_TRUE(none);
  EXPECT_EQ(std::move(*none).into_body().compact(), "{}");
  // The required variant reports the first code and message, with details naming the three body
  // options.
  auto missing = input::parse_required_object_text(std::nullopt, std::nullopt, "body_required",
                                                   "A body is required", "body_invalid", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()),
            R"(body_required A body is required {"reason":"provide --body-json, --body-file, or --body-stdin"})");
}

// Each accepted text equals write_compact of its own parse, so is_compact holds exactly when no
// rewriting is needed.
TEST(ObjectText, CompactFormIsRecognised) {
  for (const char* yes : {"{}", R"({"a":1,"b":[1,{"c":null}]})", R"({"\"":1,"a":"\u001f\n"})",
                          R"(["x",{"a":{}}])", "1.50", R"("\\")",
                          R"({"a\"":1,"a#":2})"}) {
    std::vector<std::size_t> keys;
    EXPECT_TRUE(is_compact(yes, &keys)) << yes;
    EXPECT_EQ(json::write_compact(*json::parse(yes)), yes);
  }
  for (const char* no : {"{ }", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({"a":[1, 2]})",
                         R"({"a":"\/"})", R"({"a":"\u00e9"})", R"({"a":"\u000a"})", R"({"a":"\u001F"})",
                         R"({"a#":2,"a\"":1})", "{}\n", R"({"a":1 })"}) {
    EXPECT_FALSE(is_compact(no)) << no;
    EXPECT_NE(json::write_compact(*json::parse(no)), no);
  }
  std::vector<std::size_t> keys;
  ASSERT_TRUE(is_compact(R"({"a":{"x":1},"b":2})", &keys));
  // Offsets are those of each top-level key's opening quote: "a" at 1, "b" at 13 in
  // {"a":{"x":1},"b":2}; the nested "x" is not recorded.
  EXPECT_EQ(keys, (std::vector<std::size_t>{1, 13}));
}

}  // namespace
}  // namespace velmora::object_text::object_text_test
