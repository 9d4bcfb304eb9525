/*
 * Runs the `plan`, `apply` and `status` steps of the connect workflow on an existing journal
 * directory. Each step goes through `on_journal`, which locks the directory and reads
 * "setup.json". It then checks, in order, the schema, the session's selected target, the endpoint
 * and the branch's current identity before it hands the step a `Journal`. The lock stays held
 * while the step runs.
 */
#include "branch/auth/connect/auth_connect.hpp"

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "branch/auth/connect/auth_connect_journal.hpp"
#include "branch/auth/connect/auth_connect_plan.hpp"
#include "branch/auth/connect/auth_connect_remote.hpp"
#include "net/cli_session.hpp"

namespace velmora::auth_connect {

namespace {

using auth_connect_intent::invalid;
namespace journal_files = auth_connect_journal;

// One error serves both a target mismatch and an endpoint mismatch.
CliError foreign_journal() {
  return invalid("Connect journal belongs to a different endpoint or selected target; use its "
                 "original explicit session.");
}

// Runs a step of an existing journal: locked, read, and matched to this run first. The lock
// is held until the step's result is made.
template <class Step>
Result<json::Value> on_journal(runtime::Runtime& rt, const std::filesystem::path& directory, Step step) {
  // The lock is taken before "setup.json" is read, and it lives in this frame until `step`
  // returns, so the checks and the step see the same journal contents.
  auto lock = journal_files::lock(directory);
  if (!lock) return fail(std::move(lock.error()));
  auto setup = journal_files::read(directory, "setup.json");
  if (!setup) return setup;
  if (!(auth_connect_remote::member_or_null(*setup, "schema") == json::Value("velmora.connect-app.v1")))
    return fail(invalid("Unsupported connect journal schema."));
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  // The whole stored target object must equal the resolved target's JSON; a missing "target"
  // member compares as null and fails.
  if (!(auth_connect_remote::member_or_null(*setup, "target") == target->to_json()))
    return fail(foreign_journal());
  auto endpoint = journal_files::string(*setup, "/endpoint");
  if (!endpoint) return fail(std::move(endpoint.error()));
  // The stored endpoint must match `rt.base_url` as an exact string, so the same server under a
  // different URL spelling is refused.
  if (*endpoint != rt.base_url) return fail(foreign_journal());
  auth_connect_plan::Journal journal{directory, std::move(*setup), *target,
                                     auth_connect_remote::branch_core_path(*target)};
  // A live GET of the branch core lets the stored "expected_identity" be compared with
  // "/data/head/identity", which catches a branch recreated at the same path.
  auto core = auth_connect_remote::request(rt, http::Method::kGet, journal.core_path);
  if (!core) return core;
  if (!auth_connect_remote::same_identity(json::pointer(*core, "/data/head/identity"),
                                          journal.setup.find("expected_identity")))
    return fail(invalid("Branch identity changed. Do not resume this journal against a "
                        "restored/recreated branch."));
  return step(journal);
}

}  // namespace

Result<json::Value> plan(runtime::Runtime& rt, const auth_connect_args::PlanArgs& args) {
  return on_journal(rt, args.directory.directory, [&](const auth_connect_plan::Journal& j) {
    return auth_connect_plan::plan(rt, j);
  });
}

Result<json::Value> apply(runtime::Runtime& rt, const auth_connect_args::ApplyArgs& args) {
  return on_journal(rt, args.directory.directory, [&](const auth_connect_plan::Journal& j) {
    // Only `apply` passes a user value on: the fingerprint from "--confirm", which the plan step
    // checks.
    return auth_connect_plan::apply(rt, j, args.confirm);
  });
}

Result<json::Value> status(runtime::Runtime& rt, const auth_connect_args::StatusArgs& args) {
  return on_journal(rt, args.directory.directory, [&](const auth_connect_plan::Journal& j) {
    return auth_connect_plan::status(rt, j);
  });
}

}  // namespace velmora::auth_connect
