/*
 * Tests the small helpers: UTC timestamp text, version-7 UUIDs, white-space trimming and
 * branch-key checks, opening a verification address in a browser, and correlation headers. The
 * browser test swaps in RecordingSystem, so no process starts; each accepted address lands in its
 * argv log and each refused one leaves that log unchanged. Expected error details and result
 * objects are checked as compact JSON text, so member order and escaping count.
 */
#include <gtest/gtest.h>

#include "core/browser.hpp"
#include "core/correlation.hpp"
#include "core/ids.hpp"
#include "core/keys.hpp"

namespace velmora::small_helpers_test {
namespace {

using namespace std::chrono;

TEST(Timestamp, FractionOnlyWhenNotZeroWithTrailingZerosTrimmed) {
  // The base has no fraction, so the first check shows the fraction left out entirely; 500 ms
  // prints as ".5" after trailing zeros go, while 5 ns keeps all nine digits.
  sys_time<nanoseconds> base = sys_days{year{2026} / 12 / 12} + hours(6) + minutes(7) + seconds(8);
  EXPECT_EQ(ids::timestamp(base), "2026-12-12T06:07:08Z");
  EXPECT_EQ(ids::timestamp(base + nanoseconds(5)), "2026-12-12T06:07:08.000000005Z");
  EXPECT_EQ(ids::timestamp(base + milliseconds(500)), "2026-12-12T06:07:08.5Z");
  EXPECT_EQ(ids::timestamp(base + microseconds(123)), "2026-12-12T06:07:08.000123Z");
  EXPECT_EQ(ids::timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(Uuid, VersionSevenCarriesTheMillisecondsAndIsCanonical) {
  // 0x0123456789AB milliseconds fill the 48-bit time field, giving the first twelve hex digits;
  // position 14 is the version digit and position 19 the variant digit, which must be 8, 9, a or
  // b.
  auto at = system_clock::time_point{milliseconds(0x0123456789AB)};
  std::string id = ids::new_uuid_at(at);
  EXPECT_TRUE(ids::is_canonical_uuid(id)) << id;
  EXPECT_EQ(id.substr(0, 13), "01234567-89ab");
  EXPECT_EQ(id[14], '7');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(ids::new_uuid(), ids::new_uuid());
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  // White space is removed from both ends, whether one byte or a multi-byte sequence, but the
  // space inside "a b" stays.
  EXPECT_EQ(keys::trim(" \t\xC2\xA0" "a b\xE2\x80\x80\xE3\x80\x80\n"), "a b");
  EXPECT_EQ(keys::trim("\xE2\x80\xAF\xE2\x81\x9F"), "");
  // Bytes that only begin like a white-space character are kept.
  EXPECT_EQ(keys::trim("\xE2\x80" "A"), "\xE2\x80" "A");
  // A partial sequence counts as white space neither at the start nor in the middle.
  EXPECT_EQ(keys::trim("A\xE2\x80" "A"), "A\xE2\x80" "A");
  EXPECT_EQ(keys::trim("\xE2\x80\x8B"), "\xE2\x80\x8B");  // U+200B is not white space
}

TEST(BranchKey, AcceptsAndRefuses) {
  EXPECT_EQ(*keys::branch_key("branch", "a"), "a");
  EXPECT_EQ(*keys::branch_key("branch", "  main_2 \n"), "main_2");
  // One letter plus 62 more is 63 characters, the longest accepted; the 64-character case below is
  // refused.
  EXPECT_TRUE(keys::branch_key("branch", "a" + std::string(62, 'b')));
  for (const std::string& bad : std::vector<std::string>{"", "1a", "_a", "aB", "a-b", "a" + std::string(63, 'b')}) {
    auto r = keys::branch_key("source", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, "branch_key_invalid");
    EXPECT_EQ(error::exit_code(r.error().exit_kind), 2);
    // The details name the field passed in and hold the trimmed value, quoted with the same
    // escaping as the writer.
    EXPECT_EQ(json::write_compact(*r.error().details),
              R"({"expected":"^[a-z][a-z0-9_]{0,62}$","field":"source","value":)" +
                  json::quote(keys::trim(bad)) + "}");
  }
  // The list check stops at the first bad key, so only "Bad1" is reported.
  auto many = keys::branch_keys("b", {"ok", "Bad1", "Bad2"});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().detail("value")->as_string(), "Bad1");
}

// Records each argv instead of starting a process; setting spawn_error makes every later spawn
// fail with that text.
class RecordingSystem : public system::ProcessSystem {
 public:
  std::vector<std::vector<std::string>> spawned;
  std::optional<std::string> spawn_error;
  std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) override {
    if (spawn_error) return std::unexpected(*spawn_error);
    spawned.push_back(argv);
    return {};
  }
};

TEST(Browser, OpensOnlySafeAddressesAndNeverFails) {
  RecordingSystem sys;
  auto disabled = browser::open_verification_url("https://x.example/a", false, sys);
  EXPECT_EQ(json::write_compact(disabled.to_json()),
            R"({"attempted":false,"opened":false,"reason":"disabled"})");

  auto opened = browser::open_verification_url("https://x.example/a?c=1", true, sys);
  EXPECT_EQ(json::write_compact(opened.to_json()), R"({"attempted":true,"opened":true})");
  ASSERT_EQ(sys.spawned.size(), 1u);
  // The address is passed unchanged as the second argv entry, query string included.
  EXPECT_EQ(sys.spawned[0][1], "https://x.example/a?c=1");

  // Refused are other schemes, plain http to a host that is not loopback, text that starts like an
  // option, an empty host, a space, and a host that only begins like a loopback address.
  for (const char* unsafe : {"file:///etc/passwd", "http://evil.example/", "-a https://x",
                             "javascript:alert(1)", "https://", "https://x y", "http://127.0.0.1.evil/"}) {
    auto r = browser::open_verification_url(unsafe, true, sys);
    EXPECT_FALSE(r.attempted) << unsafe;
    EXPECT_EQ(r.reason, "unsafe_url") << unsafe;
  }
  EXPECT_TRUE(browser::is_openable_url("http://127.0.0.1:8080/verify"));
  EXPECT_TRUE(browser::is_openable_url("http://localhost/verify"));
  EXPECT_TRUE(browser::is_openable_url("http://[::1]:9/v"));
  // Neither the refused addresses nor the is_openable_url checks started anything.
  EXPECT_EQ(sys.spawned.size(), 1u);

  // A spawn failure is reported in the result, not as an error: attempted is true, opened is
  // false, and the reason is the system's text.
  sys.spawn_error = "No such file or directory";
  auto failed = browser::open_verification_url("https://x.example/", true, sys);
  EXPECT_TRUE(failed.attempted);
  EXPECT_FALSE(failed.opened);
  EXPECT_EQ(failed.reason, "No such file or directory");
}

TEST(Correlation, HeadersInOrderWithTheValueRule) {
  correlation::ClientIdentity id;
  id.invocation_id = "inv";
  id.command_id = "auth.status";
  id.profile = "prod";
  id.request_sequence = 1;
  auto h = correlation::headers(id, "req\tid");
  std::vector<std::string> names;
  for (auto& [n, v] : h) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "x-request-id", "x-velmora-client-kind", "x-velmora-client-name",
                       "x-velmora-client-version", "x-velmora-client-invocation-id",
                       "x-velmora-client-request-id", "x-velmora-client-request-sequence",
                       "x-velmora-client-command-id", "x-velmora-client-operator-mode",
                       "x-velmora-client-profile"}));
  EXPECT_EQ(h[0].second, "req\tid");

  // A newline in the request id drops both headers that carry it, leaving 10 - 2 = 8.
  auto broken = correlation::headers(id, "req\nid");
  for (auto& [n, v] : broken) {
    EXPECT_NE(n, "x-request-id");
    EXPECT_NE(n, "x-velmora-client-request-id");
  }
  EXPECT_EQ(broken.size(), 8u);

  // Advancing at the uint32 maximum keeps the sequence there instead of wrapping to zero.
  id.request_sequence = 4294967295u;
  id.advance();
  EXPECT_EQ(id.request_sequence, 4294967295u);
  id.profile.reset();
  // With no profile, its member is left out of the JSON, giving 7 members.
  EXPECT_EQ(id.to_json().size(), 7u);
}

}  // namespace
}  // namespace velmora::small_helpers_test
