/*
 * Tests that the machine request builders produce the expected API path and an optional depth
 * query, and that machine_key refuses keys that are blank or consist only of dots. Refusals carry
 * the same code, message, usage exit kind and "key" field, and differ only in the reason detail.
 */
#include "ops/machine.hpp"

#include <gtest/gtest.h>

// The machine views' requests and key checks.
namespace velmora::machine::machine_test {
namespace {

using namespace machine_args;

TEST(MachineRequest, PathsAndTheDepthQuery) {
  struct Case {
    Result<platform_request::PlatformRequest> request;
    const char* path;
    const char* query;
  };
  // Keys are trimmed and "/" is percent-encoded. The depth query is present only when a depth is
  // given, including 0 and the largest 32-bit value.
  const Case cases[] = {
      {list_request({}), "/api/platform/machines", "none"},
      {show_request({" k1 "}), "/api/platform/machines/k1", "none"},
      {show_request({"a/b"}), "/api/platform/machines/a%2Fb", "none"},
      {storage_request({"k1", std::nullopt}), "/api/platform/machines/k1/storage", "none"},
      {storage_request({"k1", 0u}), "/api/platform/machines/k1/storage", R"({"depth":0})"},
      {storage_request({"k1", 4294967295u}), "/api/platform/machines/k1/storage", R"({"depth":4294967295})"},
  };
  for (const auto& c : cases) {
    const auto& r = c.request;
    ASSERT_TRUE(r.has_value()) << c.path;
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->query ? json::write_compact(*r->query) : "none", c.query);
  }
}

TEST(MachineRequest, KeysThatNameNoMachineAreRefused) {
  struct Case {
    Result<platform_request::PlatformRequest> request;
    const char* reason;
  };
  // " .. " is refused after trimming. A blank key gets its own "must not be empty" reason.
  const Case cases[] = {
      {show_request({"."}), "must name a machine"},
      {storage_request({" .. ", 1u}), "must name a machine"},
      {show_request({"   "}), "must not be empty"},
      {storage_request({"", std::nullopt}), "must not be empty"},
  };
  for (const auto& c : cases) {
    const auto& r = c.request;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "machine_argument_invalid");
    EXPECT_EQ(r.error().message, "Machine argument is invalid");
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(r.error().detail("field")->as_string(), "key");
    EXPECT_EQ(r.error().detail("reason")->as_string(), c.reason);
  }
  // "..." is accepted, so only the single and double dot are refused as names.
  EXPECT_EQ(*machine_key("..."), "...");
}

}  // namespace
}  // namespace velmora::machine::machine_test
