/*
 * Builds the platform's JSON answer for session "s1" from a SessionTarget, and lets SessionHome
 * sign in, serve that answer at kSessionPath and list the other requests sent.
 */
#include "support/session_home.hpp"

#include <utility>

namespace velmora::testing {

namespace {

std::string text_or_null(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "null";
}

}  // namespace

std::string session_answer(const SessionTarget& target) {
  // Keys are written between quotes as they stand, so they must hold no quote or backslash.
  std::string out = R"({"data":{"cli_session":{"target":{"org_key":")" + target.org_key +
                    R"(","project_key":")" + target.project_key + R"(","instance_key":")" +
                    target.instance_key + R"(","branch_key":)" + text_or_null(target.branch_key) +
                    R"(,"org_id":"o-1","instance_id":"i-1","branch_id":"b-1")";
  if (target.project_id) out += R"(,"project_id":")" + *target.project_id + "\"";
  return out + "}}}}";
}

void SessionHome::sign_in_with_session(const SessionTarget& target, Use use) {
  sign_in();
  platform.on("GET", kSessionPath, Answer::json(200, session_answer(target)), use);
}

std::vector<RecordedRequest> SessionHome::sent_after_session() {
  std::vector<RecordedRequest> out;
  // Requests are filtered by path alone, so every method sent to kSessionPath is left out.
  for (auto& r : platform.requests())
    if (r.path != kSessionPath) out.push_back(std::move(r));
  return out;
}

}  // namespace velmora::testing
