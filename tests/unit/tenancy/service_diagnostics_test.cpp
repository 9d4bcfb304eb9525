/*
 * Tests the local checks on log and readiness paths used by service inspection, and the
 * GuestCommand values (argv plus timeout) built by logs_command and doctor_command. The assertions
 * show user values sitting in argv entries of their own, after a fixed script.
 */
#include "tenancy/service_diagnostics.hpp"

#include <gtest/gtest.h>

// The local checks and guest commands of service inspection.
namespace velmora::service_diagnostics::service_diagnostics_test {
namespace {

// A log path must be absolute and lie under "/var/log/". "/var/log" itself, "/var/logs", a ".."
// segment, a relative path and an embedded NUL (kept in the string by the s suffix) are refused,
// while "..x" is an ordinary name. A health path must start with a single "/" and carry no query,
// fragment or line break.
TEST(ServiceDiagnostics, LogAndHealthPathRules) {
  using namespace std::string_literals;
  const std::pair<std::string, bool> log_paths[] = {
      {"/var/log/", true},          {"/var/log/app/x.log", true}, {"/var/log", false},
      {"/var/logs/x", false},       {"/var/log/app/../x", false}, {"var/log/x", false},
      {"/var/log/a\0b"s, false},    {"/var/log/..x", true},
  };
  for (const auto& [path, ok] : log_paths) {
    auto r = check_log_path(path);
    EXPECT_EQ(r.has_value(), ok) << path;
    if (!r) { EXPECT_EQ(r.error().code, "service_log_path_invalid"); }
  }
  const std::pair<std::string, bool> health_paths[] = {
      {"/", true},        {"/health", true},   {"", false},         {"health", false},
      {"//evil", false},  {"/h?x=1", false},   {"/h#f", false},     {"/h\r\nX: y", false},
  };
  for (const auto& [path, ok] : health_paths) {
    auto r = check_health_path(path);
    EXPECT_EQ(r.has_value(), ok) << path;
    if (!r) { EXPECT_EQ(r.error().message, "Choose a relative readiness path without query or fragment"); }
  }
}

TEST(ServiceDiagnostics, GuestCommandsPassValuesAsArguments) {
  // The path with a space and ";rm" comes through unchanged as the last argument, which the script
  // reads as "$3". The timeout is the seconds value times 1000 plus 2000: 15 gives 17000, 30 gives
  // 32000 and 1 gives 3000.
  GuestCommand tail = logs_command({"/var/log/a b;rm", 100, false, 15});
  EXPECT_EQ(tail.timeout_ms, 17000u);
  EXPECT_EQ(json::write_compact(tail.argv),
            R"(["sh","-c","tail -n \"$2\" -- \"$3\"","service-logs","15","100","/var/log/a b;rm"])");
  EXPECT_EQ(tail.argv.as_array()[2].as_string().size(), 20u);

  GuestCommand follow = logs_command({"/var/log/x", 1000, true, 30});
  EXPECT_EQ(follow.timeout_ms, 32000u);
  EXPECT_EQ(follow.argv.as_array()[2].as_string().size(), 113u);
  EXPECT_EQ(follow.argv.as_array()[4].as_string(), "30");
  EXPECT_EQ(logs_command({"/var/log/x", 1, true, 1}).timeout_ms, 3000u);

  GuestCommand probe = doctor_command(8080, "/ready");
  EXPECT_EQ(probe.timeout_ms, 5000u);
  ASSERT_EQ(probe.argv.size(), 4u);
  EXPECT_EQ(probe.argv.as_array()[0].as_string(), "python3");
  EXPECT_EQ(probe.argv.as_array()[2].as_string().size(), 287u);
  EXPECT_EQ(probe.argv.as_array()[3].as_string(), "http://127.0.0.1:8080/ready");
}

}  // namespace
}  // namespace velmora::service_diagnostics::service_diagnostics_test
