/*
 * Declares the `usage` group with its `resources` leaf and reads a parse result back into
 * `UsageResourcesArgs` by the same ids the declarations use, several of which (from_time,
 * until_time, meters, kinds, exclude_kinds) differ from the option names. The parser enforces the
 * conflicts and value sets before `usage::resources` runs; list options arrive as flat vectors.
 */
#include "ops/usage_args.hpp"

#include <initializer_list>

#include "cli/invocation.hpp"
#include "ops/usage.hpp"

namespace velmora::usage_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::PossibleValue;
using args::ValueParser;

// Builds a choice parser from bare names, in the order given.
ValueParser one_of(std::initializer_list<const char*> names) {
  std::vector<PossibleValue> values;
  for (const char* n : names) values.push_back({n, std::nullopt, false});
  return ValueParser::choice(std::move(values));
}

// Shared by --kind and --exclude-kind so both accept the same eleven kinds.
ValueParser resource_kinds() {
  return one_of({"compute", "database", "environment", "files", "filesystem", "service", "store", "pool",
                 "storage", "machine", "external"});
}

// A list option: comma-separated values, repeatable, accumulated in order.
Arg list_option(std::string name, std::string value_name) {
  return Arg::option(std::move(name), std::move(value_name)).repeatable().delimited_by(',');
}

// The scope ids --platform conflicts with; each scope option also conflicts with "platform", so
// the exclusion is declared from both sides.
const std::vector<std::string> kScopeIds = {"org", "project", "instance", "branch"};

Command resources_command() {
  Command c("resources");
  c.with_about("What resources used (CPU, memory, storage, network), by resource and meter");
  c.arg(Arg::option("org", "ORG").with_help("Organization key; alone, the organization's scope").conflicts({"platform"}));
  c.arg(Arg::option("project", "PROJECT")
            .with_help("Project key; with --org or the session's organization")
            .conflicts({"platform"}));
  c.arg(Arg::option("instance", "INSTANCE")
            .with_help("Instance key; with the session's organization and project unless given")
            .conflicts({"platform"}));
  c.arg(Arg::option("branch", "BRANCH")
            .with_help("Branch key; with the session's instance unless given")
            .conflicts({"platform"}));
  c.arg(Arg::flag("platform")
            .with_help("Every organization and Velmora's own resources (platform operators only)")
            .conflicts(kScopeIds));
  args::JsonBodyArgs::add_to(c);
  // --last excludes both ends of an explicit window, while --from and --until may be given
  // together or alone.
  c.arg(Arg::option("last", "DURATION")
            .with_help("The window up to now, such as 24h, 7d or 30d (time.last)")
            .conflicts({"from_time", "until_time"}));
  c.arg(Arg::option("from", "TIME")
            .with_id("from_time")
            .with_help("The window's start, RFC 3339 (time.from)")
            .conflicts({"last"}));
  c.arg(Arg::option("until", "TIME")
            .with_id("until_time")
            .with_help("The window's end, RFC 3339 (time.until); default now")
            .conflicts({"last"}));
  c.arg(Arg::option("bucket", "BUCKET")
            .with_parser(one_of({"hour", "day", "month"}))
            .with_help("One row per group and UTC hour, day or month; default one total per group"));
  // The parser checks only the dimension names; how many are given is left to the service.
  c.arg(list_option("group-by", "DIMENSION")
            .with_parser(one_of({"org", "project", "instance", "branch", "resource_kind", "resource", "meter", "work"}))
            .with_help("Up to three dimensions, comma-separated (group_by)"));
  // No parser: any meter name passes and the service judges it.
  c.arg(list_option("meter", "METER")
            .with_id("meters")
            .with_help("The meters to answer, comma-separated (meters); default every meter the scope reads"));
  c.arg(list_option("kind", "KIND")
            .with_id("kinds")
            .with_parser(resource_kinds())
            .with_help("Only these resource kinds, comma-separated (filter.resource_kinds)"));
  c.arg(list_option("exclude-kind", "KIND")
            .with_id("exclude_kinds")
            .with_parser(resource_kinds())
            .with_help("Leave these resource kinds out, comma-separated (a filter.exclude entry)"));
  c.arg(Arg::option("work", "WORK")
            .with_parser(one_of({"customer", "velmora"}))
            .with_help("Only the customer's own work or Velmora's own work on it (filter.work)"));
  c.arg(Arg::option("order-by", "METER").with_help("Order by one meter asked for, largest first (order_by.meter)"));
  // Refused unless --order-by is present; alone it would change nothing in the body.
  c.arg(Arg::flag("ascending").with_help("With --order-by: smallest first").requires_present({"order_by"}));
  // The parser checks only that the value fits an unsigned 32-bit integer; the 1 to 1000 range is
  // the service's.
  c.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()).with_help("Rows per page, 1 to 1000 (default 50)"));
  c.arg(Arg::option("after", "CURSOR").with_help("The previous answer's next_after, for the next page"));
  return c;
}

// An absent option yields an empty list, which `usage::body` treats as not given.
std::vector<std::string> given_values(const Matches& m, std::string_view id) {
  return m.contains(id) ? m.values(id) : std::vector<std::string>{};
}

}  // namespace

Command command() {
  Command usage("usage");
  // The leaf's runner reads the arguments and calls `usage::resources`; the group alone shows its
  // help page.
  usage.subcommand(resources_command().runs(args::run_step<UsageResourcesArgs, usage::resources>));
  usage.runs([](const args::Invocation& inv) { return usage::bare_group(inv.rt); });
  return usage;
}

// Each field reads back the id declared above; the list fields hold every value of every repeat,
// split on commas.
UsageResourcesArgs UsageResourcesArgs::from(const Matches& m) {
  UsageResourcesArgs a;
  a.org = m.value("org");
  a.project = m.value("project");
  a.instance = m.value("instance");
  a.branch = m.value("branch");
  a.platform = m.flag("platform");
  a.body = args::JsonBodyArgs::from(m);
  a.last = m.value("last");
  a.from_time = m.value("from_time");
  a.until_time = m.value("until_time");
  a.bucket = m.value("bucket");
  a.group_by = given_values(m, "group_by");
  a.meters = given_values(m, "meters");
  a.kinds = given_values(m, "kinds");
  a.exclude_kinds = given_values(m, "exclude_kinds");
  a.work = m.value("work");
  a.order_by = m.value("order_by");
  a.ascending = m.flag("ascending");
  a.limit = m.value_u32("limit");
  a.after = m.value("after");
  return a;
}

}  // namespace velmora::usage_args
