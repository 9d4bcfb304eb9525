/*
 * Tests reading JSON input from an inline string, a file or standard-input text, and the error
 * code, exit code and details each failure carries. It also checks that a body kept as text prints
 * as the parsed tree would, and that reads stop at a byte limit. Further tests cover JSONL
 * numbering by line and the helpers that trim required text and push optional fields and limits
 * into a body.
 */
#include "core/input.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/file_read.hpp"
#include "support/temp_dir.hpp"

namespace velmora::input::input_test {
namespace {

namespace fs = std::filesystem;

// Adds a write helper that stores content in binary mode under the directory and returns the full
// path as a string.
struct TempDir : test_support::TempDir {
  std::string write(const std::string& name, const std::string& content) {
    std::ofstream(*this / name, std::ios::binary) << content;
    return (*this / name).string();
  }
};

// An empty string stands for no details, so errors with and without details compare directly.
std::string details(const CliError& e) { return e.details ? json::write_compact(*e.details) : ""; }

TEST(JsonInput, SourcesAndTheirErrors) {
  TempDir dir;
  std::string good = dir.write("good.json", "{\"a\": 1}");
  std::string bad = dir.write("bad.json", "{\"a\": ");
  std::string latin1 = dir.write("latin1.json", "\"caf\xE9\"");

  struct Case {
    InputSource source;
    StdinText stdin_text;
    std::string code;  // empty: parses
    int exit_code;
  };
  // A directory, a missing file and a file holding a byte that is not valid UTF-8 get
  // json_input_read_failed. Unparseable text gets json_input_invalid, and both exit with 3.
  const Case cases[] = {
      {Inline{"  [1, 2]  "}, std::nullopt, "", 0},
      {File{good}, std::nullopt, "", 0},
      {Stdin{}, std::string("{}"), "", 0},
      {Stdin{}, std::string(""), "json_input_invalid", 3},
      {Stdin{}, std::nullopt, "json_input_invalid", 3},  // nothing read behaves as empty
      {Inline{"{"}, std::nullopt, "json_input_invalid", 3},
      {File{bad}, std::nullopt, "json_input_invalid", 3},
      {File{dir.path().string()}, std::nullopt, "json_input_read_failed", 3},
      {File{(dir / "missing.json").string()}, std::nullopt, "json_input_read_failed", 3},
      {File{latin1}, std::nullopt, "json_input_read_failed", 3},
  };
  for (const auto& c : cases) {
    auto v = parse(c.source, c.stdin_text);
    if (c.code.empty()) {
      EXPECT_TRUE(v) << source_name(c.source);
      continue;
    }
    ASSERT_FALSE(v) << source_name(c.source);
    EXPECT_EQ(v.error().code, c.code);
    EXPECT_EQ(error::exit_code(v.error().exit_kind), c.exit_code);
    // Parse failures name the source and a reason, while read failures name the path and a reason
    // instead.
    if (c.code == "json_input_invalid") {
      EXPECT_EQ(v.error().detail("source")->as_string(), source_name(c.source));
      EXPECT_TRUE(v.error().detail("reason"));
    } else {
      EXPECT_TRUE(v.error().detail("path") && v.error().detail("reason"));
    }
  }
}

TEST(JsonInput, RequiredAndOptionalObjects) {
  // No source at all is a usage error, exit 2, whose reason names the three body flags. A
  // non-object body gets the invalid code with no details, and an absent optional object becomes
  // {}.
  auto missing = parse_required_object(std::nullopt, std::nullopt, "body_required", "Body is required",
                                       "body_invalid", "Body must be an object");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "body_required");
  EXPECT_EQ(details(missing.error()), R"({"reason":"provide --body-json, --body-file, or --body-stdin"})");
  EXPECT_EQ(error::exit_code(missing.error().exit_kind), 2);

  auto array = parse_required_object(InputSource{Inline{" [] "}}, std::nullopt, "m", "M",
                                     "body_invalid", "Body must be an object");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().code, "body_invalid");
  EXPECT_FALSE(array.error().details);

  auto empty = parse_optional_object(std::nullopt, std::nullopt, "c", "M");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::write_compact(*empty), "{}");
}

// A body sent as given is carried as text, yet it is the same bytes and the same errors as
// the tree it replaces.
TEST(JsonInput, ABodyAsTextIsWhatTheTreeWouldPrint) {
  TempDir dir;
  // Large enough for the rewrite to take its large objects and arrays key first.
  std::string members, items;
  // 7919 shares no factor with 4000, so the keys m0 to m3999 each appear once, in scrambled order.
  // The trailing m17 then repeats a key.
  for (int i = 0; i < 4000; ++i) {
    std::string n = std::to_string((i * 7919) % 4000);
    members += (i ? ",\n  \"m" : "\"m") + n + "\": {\"z\": [" + n + ", \"\\u00e9\"], \"a\": {}}";
    items += (i ? ", {\"y\": " : "{\"y\": ") + n + ", \"x\": \"" + n + "\"}";
  }
  const std::string texts[] = {
      "{" + members + ", \"m17\": 0}",
      "[" + items + "]",
      " { \"b\" : [1, 2.50, -0e1], \"a\": {\"z\": null, \"y\": true} } ",
      R"({"k":1,"k":2,"a":"\u00e9\/\u0001\ud83d\ude00"})",
      R"({"\u0062":1,"a":2,"b":3})",
      "\"text\"",
      "null",
      "",
      "{\"a\": 1,}",
      "[1, 2",
      "\n\n  {\"a\" 1}",
      "\"\\ud800\"",
  };
  int n = 0;
  for (const auto& text : texts) {
    std::string file = dir.write("body-" + std::to_string(n++) + ".json", text);
    // Each text is tried as inline, file and stdin, holding every source to the same result.
    for (const InputSource& source : {InputSource{Inline{text}}, InputSource{File{file}}, InputSource{Stdin{}}}) {
      auto tree = parse(source, text);
      auto body = parse_body(source, text);
      ASSERT_EQ(tree.has_value(), body.has_value()) << text;
      if (tree) {
        // A null value means the body is held as text, not a tree, yet its compact form must match
        // the tree's.
        EXPECT_EQ(body->value(), nullptr) << text;
        EXPECT_EQ(body->compact(), json::write_compact(*tree)) << text;
        continue;
      }
      EXPECT_EQ(body.error().code, tree.error().code) << text;
      EXPECT_EQ(details(body.error()), details(tree.error())) << text;
      EXPECT_EQ(body.error().exit_kind, tree.error().exit_kind) << text;
    }
  }
}

// A device or a pipe may never end: what is read is bounded, and the refusal is the caller's
// input error.
TEST(JsonInput, InputLargerThanTheLimitIsRefused) {
  TempDir dir;
  std::string big = dir.write("big.json", "[" + std::string(4096, ' ') + "]");
  for (const std::string& path : {big, std::string("/dev/zero")}) {
    // big.json is 4098 bytes, so a limit of 1024 refuses it while a limit of 4098 reads it.
    // /dev/zero never ends and must still be cut off.
    auto text = read_text_file(path, 1024);
    ASSERT_FALSE(text) << path;
    EXPECT_EQ(text.error().code, "json_input_too_large");
    EXPECT_EQ(error::exit_code(text.error().exit_kind), 3);
    EXPECT_EQ(details(text.error()),
              R"({"limit_bytes":1024,"path":")" + path + R"(","reason":"larger than the limit of 1024 bytes"})");
  }
  EXPECT_TRUE(read_text_file(big, 4098));  // exactly the limit is read

  // Standard input is read the same way; a pipe holds the bytes without a reader.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string chunk(20000, 'x');
  ASSERT_EQ(write(fds[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  // Closing the write end lets the reader see the end after 20000 bytes, above the 10000 limit, so
  // the read reports too_large.
  close(fds[1]);
  auto piped = file_read::read_all(fds[0], {.max_bytes = 10000});
  close(fds[0]);
  ASSERT_FALSE(piped);
  EXPECT_TRUE(piped.error().too_large);
}

TEST(JsonLines, NumbersEveryLineAndStopsAtTheFirstBadOne) {
  auto bad = parse_jsonl_objects(InputSource{Stdin{}}, std::string("\n{\"a\":1}\r\n\n[]\n"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "JSONL batch lines must be JSON objects");
  EXPECT_EQ(details(bad.error()), R"({"line":4,"reason":"line must be an object","source":"stdin"})");

  auto syntax = parse_jsonl_objects(InputSource{Inline{"{}\n{\"a\":}\n"}}, std::nullopt);
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().message, "JSONL input is invalid");
  EXPECT_EQ(syntax.error().detail("line")->as_u64(), 2u);

  // Blank and whitespace-only lines are skipped and add no objects.
  EXPECT_EQ(parse_jsonl_objects(InputSource{Inline{"{\"a\":1}\n\n"}}, std::nullopt)->size(), 1u);
  EXPECT_EQ(parse_jsonl_objects(InputSource{Inline{"\n  \n"}}, std::nullopt)->size(), 0u);
}

TEST(TextValues, TrimmedRequiredAndLimits) {
  // Trimming removes both the ASCII spaces and the trailing UTF-8 no-break space.
  EXPECT_EQ(*required_text("c", "m", "name", "  x \xC2\xA0"), "x");
  auto blank = required_text("name_invalid", "Name is invalid", "name", " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(details(blank.error()), R"({"field":"name","reason":"must not be empty"})");

  json::Value body = json::Value::object();
  // Optional text is trimmed before it is stored, and a missing value adds no key.
  ASSERT_TRUE(push_optional_text(body, "c", "m", "title", std::string(" t ")));
  ASSERT_TRUE(push_optional_text(body, "c", "m", "other", std::nullopt));
  for (std::uint32_t ok : {1u, 500u}) ASSERT_TRUE(push_limit(body, ok, 1, 500, "c", "m", "r"));
  for (std::uint32_t out : {0u, 501u}) {
    auto r = push_limit(body, out, 1, 500, "limit_invalid", "m", "must be between 1 and 500");
    ASSERT_FALSE(r);
    EXPECT_EQ(details(r.error()), R"({"field":"limit","reason":"must be between 1 and 500"})");
  }
  // Refused limits leave the body unchanged, so the last accepted value, 500, is what remains.
  EXPECT_EQ(json::write_compact(body), R"({"limit":500,"title":"t"})");
}

}  // namespace
}  // namespace velmora::input::input_test
