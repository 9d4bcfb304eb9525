#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.hpp"
#include "support/platform_home.hpp"

// What the end-to-end tests of commands that work in a CLI session share: the session "s1" as
// the platform answers it for a branch target, a home signed in at the fake platform that
// serves it, and the requests sent besides its lookups.
namespace velmora::testing {

inline constexpr const char* kSessionPath = "/api/cli/sessions/s1";

// The keys of a branch session's target; its ids are always "o-1", "i-1" and "b-1".
struct SessionTarget {
  std::string org_key = "acme";
  std::string project_key = "p1";
  std::string instance_key = "i1";
  std::optional<std::string> branch_key = "main";  // none: null
  std::optional<std::string> project_id;           // none: absent
};

// {"data":{"cli_session":{"target":{...}}}}
std::string session_answer(const SessionTarget& target = {});

class SessionHome : public PlatformHome {
 protected:
  // Signs in (the profile's credential "tok-secret" at the fake platform) and serves the
  // session. Optional by default: a fixture serves it to every test of a group, and those
  // refused before any request leave it.
  void sign_in_with_session(const SessionTarget& target = {}, Use use = Use::kOptional);

  // The requests other than the session lookups, in order.
  std::vector<RecordedRequest> sent_after_session();
};

}  // namespace velmora::testing
