/*
 * Tests the `branch compute` command: the memory grammar of `parse_memory`, the bounds the parser
 * puts on the `resources set` options, the command ids, and the JSON body built by `set_body`.
 * Every parse builds a small velmora/branch tree around `command()` and returns the matches from
 * `branch` down. `set_with` appends the required reason and idempotency key, so each case names
 * only the settings it is testing.
 */
#include "branch/compute_resources.hpp"

#include <gtest/gtest.h>

#include "cli/argparse.hpp"
#include "support/words.hpp"

// The memory grammar, the `set` options and the body of a change.
namespace velmora::compute_resources::compute_resources_test {
namespace {

using testing::joined;
using testing::Words;

// Refusal text for input outside the grammar.
constexpr const char* kForm = "Use positive integer bytes, MiB or GiB (for example 6GiB or 6144MiB)";
// Refusal text for zero or for a value too large for a signed 64-bit count.
constexpr const char* kRange = "Memory must be positive and fit in a signed 64-bit byte count";

// Accepted input is decimal digits followed by nothing, B, MiB or GiB, matched case-sensitively;
// signs, spaces, fractions and other units are refused, while leading zeros are allowed.
TEST(ComputeResources, MemoryGrammar) {
  struct Case {
    const char* text;
    std::int64_t bytes;    // when accepted
    const char* refusal;   // when refused
  };
  // 8589934591GiB is (2^33−1)·2^30 = 2^63−2^30 and fits, while 8589934592GiB is exactly 2^63 and
  // overflows; digit runs too long even for 64 unsigned bits are still range errors, not form
  // errors.
  const Case table[] = {
      {"6GiB", 6LL << 30, nullptr},
      {"6144MiB", 6LL << 30, nullptr},
      {"512", 512, nullptr},
      {"512B", 512, nullptr},
      {"0001MiB", 1 << 20, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"9223372036854775807B", INT64_MAX, nullptr},
      {"8589934591GiB", 8589934591LL << 30, nullptr},
      {"0", 0, kRange},
      {"0GiB", 0, kRange},
      {"9223372036854775808", 0, kRange},
      {"8589934592GiB", 0, kRange},
      {"18446744073709551616", 0, kRange},
      {"99999999999999999999999GiB", 0, kRange},
      {"6gib", 0, kForm},
      {"6 GiB", 0, kForm},
      {"+6GiB", 0, kForm},
      {"-6", 0, kForm},
      {"6KiB", 0, kForm},
      {"1.5GiB", 0, kForm},
      {"6GiBB", 0, kForm},
      {"6BiB", 0, kForm},
      {"GiB", 0, kForm},
      {"MiB", 0, kForm},
      {"B", 0, kForm},
      {"", 0, kForm},
      {" 6", 0, kForm},
  };
  // Each row either parses to its byte count or is refused with its exact message.
  for (const auto& c : table) {
    auto parsed = parse_memory(c.text);
    if (c.refusal) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.refusal) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, c.bytes) << c.text;
    }
  }
}

const args::Command& tree() {
  // Built once as a static so the parsed matches never outlive the command tree they point into.
  static const args::Command root = [] {
    args::Command r("velmora");
    args::Command branch("branch");
    branch.subcommand(command());
    r.subcommand(std::move(branch));
    return r;
  }();
  return root;
}

// The matches of `branch compute ...`, from the `branch` word down, or the parser's message.
std::expected<argparse::Matches, std::string> parse(Words words) {
  // Tests give only the words after "branch compute", and the leading words are added here.
  words.insert(words.begin(), {"velmora", "branch", "compute"});
  auto m = argparse::parse(tree(), words);
  if (!m) return std::unexpected(m.error().message);
  // Returns the matches below the root, which start at "branch".
  return *m->subcommand();
}

// Every set needs an audit reason and an idempotency key in UUID form.
const Words kKeyed = {"--reason", "r", "--idempotency-key", "0190a3f2-1c2b-7d4e-8f60-123456789abc"};

Words set_with(Words options) {
  Words words = {"resources", "set"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), kKeyed.begin(), kKeyed.end());
  return words;
}

TEST(ComputeResources, OptionBoundsAreUsageErrors) {
  // CPU reservation and limit accept 1..=64000, weight accepts 1..=10000, memory uses the grammar
  // above, and missing required options are named one at a time.
  const std::pair<Words, const char*> refused[] = {
      {set_with({"--cpu-reservation", "0"}), "0 is not in 1..=64000"},
      {set_with({"--cpu-reservation", "64001"}), "64001 is not in 1..=64000"},
      {set_with({"--cpu-limit", "64001"}), "64001 is not in 1..=64000"},
      {set_with({"--cpu-weight", "10001"}), "10001 is not in 1..=10000"},
      {set_with({"--memory", "6KiB"}), kForm},
      {set_with({"--memory", "0"}), kRange},
      {{"resources", "set", "--memory", "1"}, "--reason"},
      {{"resources", "set", "--memory", "1", "--reason", "r"}, "--idempotency-key"},
      {{"resources", "set", "--memory", "1", "--reason", "r", "--idempotency-key", "nope"},
       "invalid UUID"},
  };
  for (const auto& [words, reason] : refused) {
    auto parsed = parse(words);
    ASSERT_FALSE(parsed) << joined(words);
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << parsed.error();
  }
  // The bound values themselves are accepted.
  for (Words accepted : {set_with({"--cpu-reservation", "64000"}), set_with({"--cpu-limit", "1"}),
                         set_with({"--cpu-weight", "10000"})})
    EXPECT_TRUE(parse(accepted)) << joined(accepted);
}

TEST(ComputeResources, CommandIds) {
  const std::pair<Words, const char*> table[] = {
      {{}, "branch.compute"},
      {{"resources"}, "branch.compute.resources"},
      {{"resources", "show"}, "branch.compute.resources.show"},
      {set_with({"--memory", "1"}), "branch.compute.resources.set"},
  };
  for (const auto& [words, id] : table) {
    auto parsed = parse(words);
    ASSERT_TRUE(parsed) << joined(words);
    EXPECT_EQ(argparse::command_id(*parsed), id);
  }
}

// Gives the body as JSON, "code: message" when set_body refuses, or "parse error".
std::string body_of(const Words& words) {
  auto parsed = parse(words);
  if (!parsed) return "parse error";
  auto body = set_body(SetArgs::from(parsed->leaf()));
  return body ? json::write_compact(*body) : body.error().code + ": " + body.error().message;
}

TEST(ComputeResources, SetBody) {
  EXPECT_EQ(body_of(set_with({"--cpu-weight", "200"})),
            R"({"cpu_weight":200,"idempotency_key":"0190a3f2-1c2b-7d4e-8f60-123456789abc",)"
            R"("reason":"r"})");
  // 6GiB becomes 6·2^30 = 6442450944 bytes, the reason keeps its spaces, and the braced upper-case
  // key is sent in lower-case hyphenated form.
  EXPECT_EQ(body_of({"resources", "set", "--memory", "6GiB", "--cpu-reservation", "500",
                     "--cpu-limit", "2000", "--cpu-weight", "1", "--reason", "  grow it ",
                     "--idempotency-key", "{0190A3F2-1C2B-7D4E-8F60-123456789ABC}"}),
            R"({"cpu_limit_millicores":2000,"cpu_reservation_millicores":500,"cpu_weight":1,)"
            R"("idempotency_key":"0190a3f2-1c2b-7d4e-8f60-123456789abc",)"
            R"("memory_limit_bytes":6442450944,"reason":"  grow it "})");
  // The reason is checked before the settings.
  EXPECT_EQ(body_of({"resources", "set", "--memory", "1", "--reason", " \t ", "--idempotency-key",
                     "0190a3f2-1c2b-7d4e-8f60-123456789abc"}),
            "reason_required: Provide a non-empty audit reason");
  // The reason is refused even when no setting is given at all.
  EXPECT_EQ(body_of({"resources", "set", "--reason", " ", "--idempotency-key",
                     "0190a3f2-1c2b-7d4e-8f60-123456789abc"}),
            "reason_required: Provide a non-empty audit reason");
  // A set with no setting is refused, because omitted settings stay as they are.
  EXPECT_EQ(body_of(set_with({})),
            "allocation_required: Provide --memory, --cpu-reservation, --cpu-limit or "
            "--cpu-weight; omitted settings are preserved");
}

}  // namespace
}  // namespace velmora::compute_resources::compute_resources_test
