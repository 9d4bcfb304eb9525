#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "ops/diagnostics_scope.hpp"

// The command line of `ops diagnostics`: ten sub-commands over the retained request evidence
// of an organisation, project, instance, branch or endpoint scope. The parser only collects
// values; the request builders trim and judge them.
namespace velmora::diagnostics_args {

using diagnostics_scope::DiagnosticsScopeArgs;

// One filter option: its parse id, its option name and the query key it is sent under.
struct FilterOption {
  std::string_view field;
  std::string_view long_name;
  std::string_view query_key;
};

// The 28 filters, in the order they are declared and checked.
inline constexpr std::array<FilterOption, 28> kFilterOptions = {{
    {"from_time", "from", "from"},
    {"to_time", "to", "to"},
    {"limit", "limit", "limit"},
    {"channel", "channel", "channel"},
    {"subsystem", "subsystem", "subsystem"},
    {"operation_key", "operation-key", "operation_key"},
    {"operation_id", "operation-id", "operation_id"},
    {"platform_operation_id", "platform-operation-id", "platform_operation_id"},
    {"operation_kind", "operation-kind", "operation_kind"},
    {"event_type", "event-type", "event_type"},
    {"status", "status", "status"},
    {"severity", "severity", "severity"},
    {"diagnostics_request_id", "diagnostics-request", "request_id"},
    {"principal_id", "principal-id", "principal_id"},
    {"actor_principal_id", "actor-principal-id", "actor_principal_id"},
    {"effective_principal_id", "effective-principal-id", "effective_principal_id"},
    {"platform_principal_id", "platform-principal-id", "platform_principal_id"},
    {"query_id", "query-id", "query_id"},
    {"client_kind", "client-kind", "client_kind"},
    {"client_name", "client-name", "client_name"},
    {"client_version", "client-version", "client_version"},
    {"client_session", "client-session", "client_session"},
    {"client_profile", "client-profile", "client_profile"},
    {"client_request_id", "client-request-id", "client_request_id"},
    {"client_invocation_id", "client-invocation-id", "client_invocation_id"},
    {"client_request_sequence", "client-request-sequence", "client_request_sequence"},
    {"client_command_id", "client-command-id", "client_command_id"},
    {"client_operator_mode", "client-operator-mode", "client_operator_mode"},
}};
// "--limit" is the one number among them.
inline constexpr std::size_t kLimitFilter = 2;

// The filters as given: `texts[i]` is the value of `kFilterOptions[i]` (the limit's slot is
// never filled; the limit has its own field).
struct DiagnosticsFilterArgs {
  std::array<std::optional<std::string>, kFilterOptions.size()> texts;
  std::optional<std::uint32_t> limit;
};

struct DiagnosticsRequestArgs {
  std::string target_request_id;
  DiagnosticsScopeArgs scope;
  std::string format = "json";  // "json" or "text"

  static DiagnosticsRequestArgs from(const args::Matches& matches);
};

// `timeline` and `errors`.
struct DiagnosticsQueryArgs {
  DiagnosticsScopeArgs scope;
  DiagnosticsFilterArgs filters;

  static DiagnosticsQueryArgs from(const args::Matches& matches);
};

struct DiagnosticsEventArgs {
  std::string event_id;
  DiagnosticsScopeArgs scope;
  DiagnosticsFilterArgs filters;

  static DiagnosticsEventArgs from(const args::Matches& matches);
};

// `attempt` and `profile`.
struct DiagnosticsAttemptArgs {
  std::string attempt_id;
  DiagnosticsScopeArgs scope;
  DiagnosticsFilterArgs filters;

  static DiagnosticsAttemptArgs from(const args::Matches& matches);
};

struct DiagnosticsProfileArmArgs {
  DiagnosticsScopeArgs scope;
  std::string mode;  // "enhanced" or "deep"
  std::optional<std::string> operation_key;
  std::optional<std::string> principal_id;
  std::optional<std::filesystem::path> expected_head_file;
  std::optional<std::string> source_attempt_id;
  bool capture_input = false;
  std::uint32_t expires_in_seconds = 600;
  std::uint32_t input_byte_limit = 262144;

  static DiagnosticsProfileArmArgs from(const args::Matches& matches);
};

// `profile-session` and `profile-cancel`.
struct DiagnosticsProfileSessionArgs {
  std::string session_id;
  DiagnosticsScopeArgs scope;

  static DiagnosticsProfileSessionArgs from(const args::Matches& matches);
};

struct DiagnosticsProfileExecuteArgs {
  std::string session_id;
  DiagnosticsScopeArgs scope;
  args::JsonBodyArgs body;

  static DiagnosticsProfileExecuteArgs from(const args::Matches& matches);
};

// The `diagnostics` command with its ten sub-commands, each with its runner; the group typed
// alone has one too. Ids follow the words ("ops.diagnostics.profile_arm").
args::Command command();

}  // namespace velmora::diagnostics_args
