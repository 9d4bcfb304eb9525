/*
 * Declares the `diagnostics` command tree and reads its parsed values back into the argument
 * structs. `leaf` builds each sub-command from a positional id, the five scope options and, for
 * the query-style ones, every filter in `kFilterOptions`; `command` then attaches `sends<Args,
 * Build>` to it as its runner. The ids given to options here are the ids the `from` functions
 * read, and `filters_from` relies on each filter being registered with its `field` as id. Renaming
 * an id therefore means changing both sides.
 */
#include "ops/diagnostics/diagnostics_args.hpp"

#include "cli/invocation.hpp"
#include "core/ascii.hpp"
#include "ops/diagnostics/diagnostics.hpp"

namespace velmora::diagnostics_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// The positional id; REQUEST_ID reads back as "target_request_id", apart from the
// "--diagnostics-request" filter.
Arg positional_id(const char* value_name) {
  Arg a = Arg::positional(value_name).is_required();
  // `DiagnosticsRequestArgs::from` reads the id under "target_request_id", so this rename and that
  // read must change together.
  if (a.id == "request_id") a.with_id("target_request_id");
  return a;
}

void add_scope(Command& c) {
  // The value names are the levels upper-cased ("org" gives ORG); `scope_from` reads the values
  // back under the same level words.
  for (const char* level : {"org", "project", "instance", "branch", "endpoint"})
    c.arg(Arg::option(level, ascii::to_upper(level)));
}

void add_filters(Command& c) {
  for (const auto& f : kFilterOptions) {
    // The id is the filter's `field`, not its long name, so "--diagnostics-request" is read back
    // as "diagnostics_request_id" and "--from" as "from_time".
    Arg a = Arg::option(std::string(f.long_name), ascii::to_upper(f.field)).with_id(std::string(f.field));
    // Only the limit is parsed as a number, which is why `filters_from` reads it with `value_u32`
    // and leaves its text slot empty.
    if (f.field == "limit") a.with_parser(ValueParser::u32());
    if (f.field == "platform_operation_id")
      a.with_help("Match the durable platform coordinator operation, not the Core operation");
    c.arg(std::move(a));
  }
}

// A sub-command with an optional positional id, the scope options, then the filters.
Command leaf(const char* word, const char* id_value_name, bool filters) {
  Command c(word);
  if (id_value_name) c.arg(positional_id(id_value_name));
  add_scope(c);
  if (filters) add_filters(c);
  return c;
}

Command request_command() {
  Command c = leaf("request", "REQUEST_ID", false);
  // The json default is repeated in `DiagnosticsRequestArgs::from`, so an absent value still
  // yields json.
  c.arg(Arg::option("format", "FORMAT")
            .with_parser(ValueParser::choice({{"json", {}, false}, {"text", {}, false}}))
            .with_default("json"));
  return c;
}

Command profile_arm_command() {
  Command c = leaf("profile-arm", nullptr, false);
  c.arg(Arg::option("mode", "MODE")
            .with_parser(ValueParser::choice({{"enhanced", {}, false}, {"deep", {}, false}}))
            .is_required());
  // `profile-arm` takes no filters, so these options, named like the "--operation-key" and
  // "--principal-id" filters, cannot clash with them; `from` reads them as "operation_key" and
  // "principal_id".
  c.arg(Arg::option("operation-key", "OPERATION_KEY"));
  c.arg(Arg::option("principal-id", "PRINCIPAL_ID"));
  c.arg(Arg::option("expected-head-file", "PATH").with_parser(ValueParser::path()));
  c.arg(Arg::option("source-attempt-id", "SOURCE_ATTEMPT_ID"));
  c.arg(Arg::flag("capture-input"));
  // The 600-second and 262144-byte defaults are repeated in `DiagnosticsProfileArmArgs::from` and
  // in the struct's initialisers; keep all three in step.
  c.arg(Arg::option("expires-in", "EXPIRES_IN_SECONDS")
            .with_id("expires_in_seconds")
            .with_parser(ValueParser::u32())
            .with_default("600"));
  c.arg(Arg::option("input-byte-limit", "INPUT_BYTE_LIMIT").with_parser(ValueParser::u32()).with_default("262144"));
  return c;
}

Command profile_execute_command() {
  Command c = leaf("profile-execute", "SESSION_ID", false);
  // Adds the JSON body options, which `DiagnosticsProfileExecuteArgs::from` reads back with
  // `JsonBodyArgs::from`.
  args::JsonBodyArgs::add_to(c);
  return c;
}

DiagnosticsScopeArgs scope_from(const Matches& m) {
  // Aggregate initialisation fills `DiagnosticsScopeArgs` in member order, so reordering either
  // list swaps levels.
  return {m.value("org"), m.value("project"), m.value("instance"), m.value("branch"), m.value("endpoint")};
}

DiagnosticsFilterArgs filters_from(const Matches& m) {
  DiagnosticsFilterArgs f;
  // Index `i` matches `kFilterOptions[i]`, which `query_filters` relies on to pair each text with
  // its query key.
  for (std::size_t i = 0; i < kFilterOptions.size(); ++i)
    if (i != kLimitFilter) f.texts[i] = m.value(kFilterOptions[i].field);
  f.limit = m.value_u32("limit");
  return f;
}

}  // namespace

DiagnosticsRequestArgs DiagnosticsRequestArgs::from(const Matches& m) {
  return {args::required_value(m, "target_request_id"), scope_from(m), m.value("format").value_or("json")};
}

DiagnosticsQueryArgs DiagnosticsQueryArgs::from(const Matches& m) { return {scope_from(m), filters_from(m)}; }

DiagnosticsEventArgs DiagnosticsEventArgs::from(const Matches& m) {
  return {args::required_value(m, "event_id"), scope_from(m), filters_from(m)};
}

DiagnosticsAttemptArgs DiagnosticsAttemptArgs::from(const Matches& m) {
  return {args::required_value(m, "attempt_id"), scope_from(m), filters_from(m)};
}

DiagnosticsProfileSessionArgs DiagnosticsProfileSessionArgs::from(const Matches& m) {
  return {args::required_value(m, "session_id"), scope_from(m)};
}

DiagnosticsProfileExecuteArgs DiagnosticsProfileExecuteArgs::from(const Matches& m) {
  return {args::required_value(m, "session_id"), scope_from(m), args::JsonBodyArgs::from(m)};
}

DiagnosticsProfileArmArgs DiagnosticsProfileArmArgs::from(const Matches& m) {
  DiagnosticsProfileArmArgs a;
  a.scope = scope_from(m);
  a.mode = args::required_value(m, "mode");
  a.operation_key = m.value("operation_key");
  a.principal_id = m.value("principal_id");
  a.expected_head_file = args::path_value(m, "expected_head_file");
  a.source_attempt_id = m.value("source_attempt_id");
  a.capture_input = m.flag("capture_input");
  a.expires_in_seconds = m.value_u32("expires_in_seconds").value_or(600);
  a.input_byte_limit = m.value_u32("input_byte_limit").value_or(262144);
  return a;
}

args::Command command() {
  using diagnostics::sends;
  Command diagnostics("diagnostics");
  // Each runner pairs the struct whose `from` matches the sub-command's options with its builder;
  // "profile" reuses the attempt args, and "profile-session" and "profile-cancel" share the
  // session args.
  diagnostics.subcommand(request_command().runs(sends<DiagnosticsRequestArgs, diagnostics::request_lookup>));
  diagnostics.subcommand(
      leaf("timeline", nullptr, true).runs(sends<DiagnosticsQueryArgs, diagnostics::timeline_request>));
  diagnostics.subcommand(leaf("errors", nullptr, true).runs(sends<DiagnosticsQueryArgs, diagnostics::errors_request>));
  diagnostics.subcommand(
      leaf("event", "EVENT_ID", true).runs(sends<DiagnosticsEventArgs, diagnostics::event_request>));
  diagnostics.subcommand(
      leaf("attempt", "ATTEMPT_ID", true).runs(sends<DiagnosticsAttemptArgs, diagnostics::attempt_request>));
  diagnostics.subcommand(
      leaf("profile", "ATTEMPT_ID", true).runs(sends<DiagnosticsAttemptArgs, diagnostics::profile_request>));
  diagnostics.subcommand(
      profile_arm_command().runs(sends<DiagnosticsProfileArmArgs, diagnostics::profile_arm_request>));
  diagnostics.subcommand(leaf("profile-session", "SESSION_ID", false)
                             .runs(sends<DiagnosticsProfileSessionArgs, diagnostics::profile_session_request>));
  diagnostics.subcommand(leaf("profile-cancel", "SESSION_ID", false)
                             .runs(sends<DiagnosticsProfileSessionArgs, diagnostics::profile_cancel_request>));
  diagnostics.subcommand(
      profile_execute_command().runs(sends<DiagnosticsProfileExecuteArgs, diagnostics::profile_execute_request>));
  // Runs when `diagnostics` is typed without a sub-command.
  diagnostics.runs(diagnostics::bare_group);
  return diagnostics;
}

}  // namespace velmora::diagnostics_args
