/*
 * Sets up the fake platform for Core interaction tests. The constructor stores a CLI credential
 * for profile "prod" that points at the fake platform's base URL. The static and const helpers
 * build the JSON answers for the session lookup, admission grants, lean Core answers and
 * stale-admission errors, and the serve_* methods register them as routes. serve_interaction
 * registers the session, numbered grants and the Core route in one call, and the grants are handed
 * out in order. runtime parses a line with the program's own command table and loads a runtime
 * against the home's system. cached_grants reads back what was written to the state file.
 */
#include "app/command_table.hpp"
#include "support/core_platform.hpp"

#include <gtest/gtest.h>

#include "cli/args.hpp"
#include "app/runtime_load.hpp"
#include "core/state.hpp"

namespace velmora::testing {

CoreHome::CoreHome() { home.store_credential("prod", platform.base_url(), CoreIds::kCliToken); }

runtime::Runtime CoreHome::runtime(std::vector<std::string> words) {
  // parse_cli expects the whole command line, program name included.
  words.insert(words.begin(), "velmora");
  auto cli = command_table::parse_cli(words);
  EXPECT_TRUE(cli.has_value());
  auto rt = runtime_load::load(*cli, "0190a0b0-0000-7000-8000-0000000000aa",
                               runtime::RuntimeOptions::from_env(home.sys), home.sys);
  // On a failed load the expectation records the error code.
  EXPECT_TRUE(rt.has_value()) << (rt ? "" : rt.error().code);
  return std::move(*rt);
}

std::int64_t CoreHome::now() const {
  // Seconds of the home's injected clock, so expiry times line up with the clock the runtime
  // reads.
  return std::chrono::duration_cast<std::chrono::seconds>(home.sys.now().time_since_epoch()).count();
}

std::string CoreHome::session_path(std::string_view name) {
  return "/api/cli/sessions/" + std::string(name);
}

std::string CoreHome::admission_path() {
  return "/api/orgs/o/projects/p/instances/i/branches/b/core/interaction";
}

std::string CoreHome::interaction_path(std::string_view route) {
  return "/v1/interaction/" + std::string(CoreIds::kBranch) + "/" + std::string(route);
}

Answer CoreHome::session_answer() {
  return Answer::json(200, std::string(R"({"data":{"cli_session":{"name":"s1","target":{)") +
                               R"("org_key":"o","project_key":"p","instance_key":"i","branch_key":"b",)" +
                               R"("org_id":"org-1","instance_id":")" + CoreIds::kInstance +
                               R"(","branch_id":")" + CoreIds::kBranch + R"("}}}})");
}

std::string CoreHome::grant_record(std::string_view token, std::int64_t expires_at) const {
  const std::string identity = std::string(R"({"instance_id":")") + CoreIds::kInstance +
                               R"(","branch_id":")" + CoreIds::kBranch + R"(","lineage_id":")" +
                               CoreIds::kLineage + R"(","incarnation_id":")" + CoreIds::kIncarnation +
                               R"("})";
  // The "base_url" field is the platform URL followed by "/", and admission_to searches for that
  // exact text. The identity object appears twice: in the target and in the claims' target.
  return std::string(R"({"token":")") + std::string(token) + R"(","expires_at":)" +
         std::to_string(expires_at) + R"(,"base_url":")" + platform.base_url() + R"(/",)" +
         R"("target":{"identity":)" + identity +
         R"(,"branch_key":"b","endpoint_id":"ep-1","endpoint_key":"core","endpoint_generation":3},)" +
         R"("claims":{"actor_id":")" + CoreIds::kActor +
         R"(","permission_version":2,"token_version":1,"policy_revision":0,"target":{"identity":)" +
         identity + R"(}},"issued_by":"platform"})";
}

Answer CoreHome::admission_answer(std::string_view token, std::int64_t expires_in) const {
  // expires_at is now() plus expires_in: with the clock at 1000 s and expires_in 600, the grant
  // ends at 1600.
  return Answer::json(200, R"({"data":)" + grant_record(token, now() + expires_in) + "}");
}

Answer CoreHome::lean_answer(std::string value) {
  Answer a = Answer::json(200, std::string(R"({"control":{"target":[")") + CoreIds::kInstance + R"(",")" +
                                   CoreIds::kLineage + R"(",")" + CoreIds::kBranch + R"(",")" +
                                   CoreIds::kIncarnation + R"("],"outcome":"committed","attempt":")" +
                                   CoreIds::kAttempt + R"("},"value":)" + value + "}");
  // This header marks the answer as the lean representation, whose body is the control block plus
  // the value.
  a.headers.emplace_back("x-velmora-representation", "lean-v1");
  return a;
}

Answer CoreHome::stale_answer(std::string_view disposition) {
  // `disposition` fills retry_disposition; all other fields of the error stay fixed.
  return Answer::json(409, std::string(R"({"error":{"code":"interaction_admission_stale",)") +
                               R"("message":"Admission is stale","details":{)" +
                               R"("recovery_protocol":"velmora.interaction-recovery.v1",)" +
                               R"("outcome":"not_started","failure_stage":"pre_execution",)" +
                               R"("retry_disposition":")" + std::string(disposition) + R"(",)" +
                               R"("attempt_id":")" + CoreIds::kAttempt + R"(","reason":"endpoint_changed"}}})");
}

Answer CoreHome::edited_admission(std::string_view from, std::string_view to) const {
  std::string record = grant_record("grant-tok-1", now() + 600);
  // Only the first occurrence of `from` is replaced.
  auto at = record.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // If the text is missing, the test fails and the record is sent unedited.
  if (at != std::string::npos) record.replace(at, from.size(), to);
  return Answer::json(200, R"({"data":)" + record + "}");
}

Answer CoreHome::admission_to(std::string_view endpoint) const {
  // The base URL with its slash first appears in the "base_url" field, so only the grant's Core
  // endpoint changes.
  return edited_admission(platform.base_url() + "/", endpoint);
}

void CoreHome::serve_interaction(std::string_view route, Answer core_answer, int admissions) {
  serve_session();
  std::vector<Answer> grants;
  // Tokens are numbered from 1: with admissions 2, the grants are "grant-tok-1" and then
  // "grant-tok-2", each valid for 600 s.
  for (int i = 1; i <= admissions; ++i) grants.push_back(admission_answer("grant-tok-" + std::to_string(i), 600));
  serve_admissions(std::move(grants));
  platform.on("POST", interaction_path(route), std::move(core_answer));
}

void CoreHome::serve_session() { platform.on("GET", session_path(), session_answer()); }

void CoreHome::serve_admissions(std::vector<Answer> answers) {
  platform.on_sequence("POST", admission_path(), std::move(answers));
}

json::Object CoreHome::cached_grants(std::string_view profile) const {
  // Reads the state file of the home's system, the same one the runtime wrote.
  auto store = state::StateStore::load(home.sys, std::nullopt);
  EXPECT_TRUE(store.has_value());
  auto file = store->read();
  EXPECT_TRUE(file.has_value());
  const state::ProfileState* p = file->profile(profile);
  // A profile missing from the state file gives an empty object.
  return p ? p->core_grants : json::Object{};
}

}  // namespace velmora::testing
