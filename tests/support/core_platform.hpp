#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/runtime.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"

// A branch with a Core engine on the fake platform: a signed-in home whose profile points at
// the fake platform, the CLI session "s1" on a branch target, admissions below that branch and
// Core interactions on the same loopback server, which plays the Core endpoint.
namespace velmora::testing {

struct CoreIds {
  static constexpr const char* kInstance = "11111111-1111-4111-8111-111111111111";
  static constexpr const char* kBranch = "22222222-2222-4222-8222-222222222222";
  static constexpr const char* kLineage = "33333333-3333-4333-8333-333333333333";
  static constexpr const char* kIncarnation = "4444abcd-4444-4444-8444-44444444abcd";
  static constexpr const char* kActor = "55555555-5555-4555-8555-555555555555";
  static constexpr const char* kAttempt = "66666666-6666-4666-8666-666666666666";
  static constexpr const char* kCliToken = "tok-secret";
};

class CoreHome {
 public:
  CoreHome();

  Home home;
  FakePlatform platform;

  // The runtime of `velmora <words>` (global options only), loaded as an invocation would.
  runtime::Runtime runtime(std::vector<std::string> words = {"--session", "s1"});

  // Wall-clock seconds of the injected clock.
  std::int64_t now() const;

  static std::string session_path(std::string_view name = "s1");
  static std::string admission_path();
  static std::string interaction_path(std::string_view route);

  // The session answer of a branch target (org "o", project "p", instance "i", branch "b").
  static Answer session_answer();
  // A grant record (the admission answer's "data") as JSON text.
  std::string grant_record(std::string_view token, std::int64_t expires_at) const;
  Answer admission_answer(std::string_view token, std::int64_t expires_in) const;
  // A committed lean answer for the branch, with the given value.
  static Answer lean_answer(std::string value = R"({"rows":[]})");
  // Core's 409 stale-admission answer.
  static Answer stale_answer(std::string_view disposition = "renew_admission_once");

  // A grant record of "grant-tok-1", usable for 600 s, with one text replaced.
  Answer edited_admission(std::string_view from, std::string_view to) const;
  // The same grant, sending Core requests to `endpoint` (a base URL ending in "/") instead of
  // the fake platform.
  Answer admission_to(std::string_view endpoint) const;

  // Registers the session lookup and admissions answered in order.
  void serve_session();
  void serve_admissions(std::vector<Answer> answers);
  // The session, `admissions` grants ("grant-tok-1", "grant-tok-2", ...) and Core's answer on
  // the route.
  void serve_interaction(std::string_view route, Answer core_answer, int admissions = 1);

  // The grants cached for the profile, from the state file.
  json::Object cached_grants(std::string_view profile = "prod") const;
};

}  // namespace velmora::testing
