/*
 * Dispatches the five verbs of the connect workflow. `prepare` and `revise` go straight to their
 * own modules. `plan`, `apply` and `status` each pass through on_journal, which locks the journal
 * directory and reads its setup.json. It then checks the schema, the selected target, the endpoint
 * and the branch's live identity against that setup, and only then calls the step with a Journal
 * built from it. Every verb's result is wrapped as a JSON output document.
 */
#include "auth_connect/auth_connect.hpp"

#include "auth_connect/auth_connect_intent.hpp"
#include "auth_connect/auth_connect_journal.hpp"
#include "auth_connect/auth_connect_plan.hpp"
#include "auth_connect/auth_connect_prepare.hpp"
#include "auth_connect/auth_connect_remote.hpp"
#include "auth_connect/auth_connect_revision.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"

namespace velmora::auth_connect {

namespace {

using auth_connect_intent::invalid;
namespace journal_files = auth_connect_journal;

// Shared by the target mismatch and the endpoint mismatch, so both end with the same error and
// message.
CliError foreign_journal() {
  return invalid("Connect journal belongs to a different endpoint or selected target; use its "
                 "original explicit session.");
}

// Runs a step of an existing journal: locked, read, and matched to this run first. The lock
// is held until the step's result is made.
template <class Step>
Result<json::Value> on_journal(runtime::Runtime& rt, const std::filesystem::path& directory, Step step) {
  // The lock object lives until this function returns, so `step` in the last line still runs under
  // it. A failure to take the lock ends the run before setup.json is read.
  auto lock = journal_files::lock(directory);
  if (!lock) return fail(std::move(lock.error()));
  auto setup = journal_files::read(directory, "setup.json");
  if (!setup) return setup;
  // Compared with one exact value: a setup with no schema member reads as null and fails here just
  // like any other schema string.
  if (!(auth_connect_remote::member_or_null(*setup, "schema") == json::Value("velmora.connect-app.v1")))
    return fail(invalid("Unsupported connect journal schema."));
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  // The saved target is compared as JSON with the target this session resolves to now. Any
  // difference in any member counts as a journal made for another selection.
  if (!(auth_connect_remote::member_or_null(*setup, "target") == target->to_json()))
    return fail(foreign_journal());
  auto endpoint = journal_files::string(*setup, "/endpoint");
  if (!endpoint) return fail(std::move(endpoint.error()));
  // A plain string comparison with the runtime's base URL, so any difference in spelling is
  // refused too.
  if (*endpoint != rt.base_url) return fail(foreign_journal());
  auth_connect_plan::Journal journal{directory, std::move(*setup), *target,
                                     auth_connect_remote::branch_core_path(*target)};
  // A live GET of the branch's core resource. Its head identity must match expected_identity from
  // the setup, so a branch deleted and recreated under the same path is caught before the step
  // runs.
  auto core = auth_connect_remote::request(rt, http::Method::kGet, journal.core_path);
  if (!core) return core;
  if (!auth_connect_remote::same_identity(json::pointer(*core, "/data/head/identity"),
                                          journal.setup.find("expected_identity")))
    return fail(invalid("Branch identity changed. Do not resume this journal against a "
                        "restored/recreated branch."));
  return step(journal);
}

}  // namespace

Result<output::CommandOutput> execute(runtime::Runtime& rt, const auth_connect_args::ConnectArgs& args,
                                      const input::StdinText& stdin_text) {
  // Tested first, because the dereferences below need a present command.
  if (!args.command) return help::render_topic({"connect-app"});
  using namespace auth_connect_args;
  if (const auto* prepare = std::get_if<PrepareArgs>(&*args.command))
    return args::json_output(auth_connect_prepare::prepare(rt, *prepare, stdin_text));
  if (const auto* revise = std::get_if<ReviseArgs>(&*args.command))
    return args::json_output(auth_connect_revision::revise(rt, *revise, stdin_text));
  if (const auto* plan = std::get_if<PlanArgs>(&*args.command))
    return args::json_output(on_journal(rt, plan->directory.directory, [&](const auth_connect_plan::Journal& j) {
      return auth_connect_plan::plan(rt, j);
    }));
  if (const auto* apply = std::get_if<ApplyArgs>(&*args.command))
    return args::json_output(on_journal(rt, apply->directory.directory, [&](const auth_connect_plan::Journal& j) {
      return auth_connect_plan::apply(rt, j, apply->confirm);
    }));
  // Unchecked std::get: the four other alternatives are tested above, so StatusArgs is the only
  // one left here.
  const auto& status = std::get<StatusArgs>(*args.command);
  return args::json_output(on_journal(rt, status.directory.directory, [&](const auth_connect_plan::Journal& j) {
    return auth_connect_plan::status(rt, j);
  }));
}

}  // namespace velmora::auth_connect
