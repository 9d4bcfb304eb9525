/*
 * Declares the `operation` command tree and turns parsed matches into the argument structs used by
 * ops/operation. Each sub-command gets its options and a runner here: run_step builds the struct
 * through its from() and passes it to the matching operation function, while `kinds` takes no
 * arguments. The keys read in each from() must match the names declared here, and are read with
 * underscores in place of the declared hyphens.
 */
#include "ops/operation_args.hpp"

#include <array>
#include <string_view>

#include "cli/invocation.hpp"
#include "cli/path_segment_arg.hpp"
#include "help/help.hpp"
#include "ops/operation.hpp"

namespace velmora::operation_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// One text filter of `list`: the option name, the placeholder for its value, and help text when
// the entry has any.
struct ListOption {
  std::string_view name;
  std::string_view value_name;
  const char* help;  // null for none
};

// The text filters of `list`, in declared order.
constexpr std::array<ListOption, 11> kTextFilters = {{
    {"state", "STATE", nullptr},
    {"operation-kind", "OPERATION_KIND", nullptr},
    {"request-id", "REQUEST_ID",
     "Exact initiating request identity, including one retained after a transport timeout"},
    {"draft-id", "DRAFT_ID",
     "Exact system-authoring draft identity recorded in operation resource references"},
    {"source-revision-id", "SOURCE_REVISION_ID",
     "Exact immutable source revision recorded by a durable authoring operation"},
    {"org-id", "ORG_ID", nullptr},
    {"project-id", "PROJECT_ID", nullptr},
    {"instance-id", "INSTANCE_ID", nullptr},
    {"instance-database-id", "INSTANCE_DATABASE_ID", nullptr},
    {"branch-id", "BRANCH_ID", nullptr},
    {"endpoint-id", "ENDPOINT_ID", nullptr},
}};

Arg text_option(const ListOption& o) {
  Arg a = Arg::option(std::string(o.name), std::string(o.value_name));
  if (o.help) a.with_help(o.help);
  return a;
}

// Options are declared in a fixed order: the eleven text filters with four more spliced in, then
// limit and offset. Limit and offset parse as unsigned 32-bit numbers to match value_u32 in
// from().
Command list_command() {
  Command list("list");
  for (std::size_t i = 0; i < kTextFilters.size(); ++i) {
    list.arg(text_option(kTextFilters[i]));
    // The flags and "--liveness" sit among the filters in the order the reference lists them.
    if (kTextFilters[i].name == "endpoint-id") {
      // The check above matches by name, so renaming or removing the endpoint-id entry drops these
      // four options from the command.
      list.arg(Arg::flag("non-terminal"));
      list.arg(Arg::option("liveness", "LIVENESS"));
      list.arg(Arg::flag("orphaned"));
      list.arg(Arg::flag("long-running"));
    }
  }
  list.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  list.arg(Arg::option("offset", "OFFSET").with_parser(ValueParser::u32()));
  list.runs(args::run_step<OperationListArgs, operation::list>);
  return list;
}

// The operation's id, used as typed as one segment of the operation's path.
Arg operation_id() {
  // Shared by `wait` and `cancel`. Because the argument is required, a missing id stops at the
  // parser before any runner starts.
  return Arg::positional("OPERATION_ID").is_required().with_parser(args::path_segment_value());
}

}  // namespace

// Absent flags read as false and every other member stays empty, so the query builder can tell an
// omitted option from an empty one.
OperationListArgs OperationListArgs::from(const Matches& m) {
  OperationListArgs a;
  a.state = m.value("state");
  a.operation_kind = m.value("operation_kind");
  a.request_id = m.value("request_id");
  a.draft_id = m.value("draft_id");
  a.source_revision_id = m.value("source_revision_id");
  a.org_id = m.value("org_id");
  a.project_id = m.value("project_id");
  a.instance_id = m.value("instance_id");
  a.instance_database_id = m.value("instance_database_id");
  a.branch_id = m.value("branch_id");
  a.endpoint_id = m.value("endpoint_id");
  a.non_terminal = m.flag("non_terminal");
  a.liveness = m.value("liveness");
  a.orphaned = m.flag("orphaned");
  a.long_running = m.flag("long_running");
  a.limit = m.value_u32("limit");
  a.offset = m.value_u32("offset");
  return a;
}

// The body options are the ones JsonBodyArgs::add_to declares on `enqueue`, so the two must stay
// paired.
OperationEnqueueArgs OperationEnqueueArgs::from(const Matches& m) { return {args::JsonBodyArgs::from(m)}; }

// Likewise, KeyArg::add_to on `show` supplies the key, which becomes the id in the operation's
// path.
OperationShowArgs OperationShowArgs::from(const Matches& m) { return {args::KeyArg::from(m).key}; }

// Timeout and interval stay empty when they are not typed; their defaults are chosen in
// WaitOptions::from_args, not here.
OperationWaitArgs OperationWaitArgs::from(const Matches& m) {
  return {args::required_value(m, "operation_id"), m.value_u64("timeout_ms"), m.value_u64("interval_ms")};
}

OperationCancelArgs OperationCancelArgs::from(const Matches& m) {
  return {args::required_value(m, "operation_id"), m.value("reason")};
}

Command command() {
  Command kinds("kinds");
  // `kinds` has no options, so its runner calls the operation without an argument struct.
  kinds.runs([](const args::Invocation& inv) { return operation::kinds(inv.rt); });

  Command enqueue("enqueue");
  args::JsonBodyArgs::add_to(enqueue);
  enqueue.runs(args::run_step<OperationEnqueueArgs, operation::enqueue>);
  Command show("show");
  args::KeyArg::add_to(show);
  show.runs(args::run_step<OperationShowArgs, operation::show>);

  Command wait("wait");
  wait.arg(operation_id());
  wait.arg(Arg::option("timeout-ms", "TIMEOUT_MS").with_parser(ValueParser::u64()));
  wait.arg(Arg::option("interval-ms", "INTERVAL_MS").with_parser(ValueParser::u64()));
  wait.runs(args::run_step<OperationWaitArgs, operation::wait>);

  Command cancel("cancel");
  cancel.arg(operation_id());
  cancel.arg(Arg::option("reason", "REASON"));
  cancel.runs(args::run_step<OperationCancelArgs, operation::cancel>);

  Command operation("operation");
  operation.subcommand(std::move(kinds));
  operation.subcommand(list_command());
  operation.subcommand(std::move(enqueue));
  operation.subcommand(std::move(show));
  operation.subcommand(std::move(wait));
  operation.subcommand(std::move(cancel));
  // Typed without a sub-command, `operation` prints its help topic and sends nothing.
  operation.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"operation"});
  });
  return operation;
}

}  // namespace velmora::operation_args
