#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/state.hpp"
#include "net/runtime.hpp"

// The owner scope of a diagnostics or usage query: an organisation, a project, an instance, a
// branch, or an endpoint of an instance (optionally below a branch). What the options leave
// out is lent by the CLI session's selected target, level by level, only while the levels
// given agree with it. Nothing here sends a request: the command resolves its session first.
namespace velmora::diagnostics_scope {

// The five scope options, each as typed.
struct DiagnosticsScopeArgs {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::optional<std::string> branch;
  std::optional<std::string> endpoint;
};

struct Org {
  std::string org;
};
struct Project {
  std::string org, project;
};
struct Instance {
  std::string org, project, instance;
};
struct Branch {
  std::string org, project, instance, branch;
};
struct Endpoint {
  std::string org, project, instance, endpoint;
  std::optional<std::string> branch;
};

// What the selected target lends to a partial set of options.
struct ScopeDefaults {
  std::string org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::optional<std::string> branch;
};

using SelectedTarget = std::function<Result<state::SessionTargetState>()>;

struct DiagnosticsScope {
  std::variant<Org, Project, Instance, Branch, Endpoint> level;

  // With no option, the selected target (its branch when `include_selected_branch` and the
  // target names one, else its instance); otherwise the scope of the deepest option given,
  // the levels above it from the options or the target. Option values are trimmed; a blank
  // one is "diagnostics_argument_invalid", a level found nowhere "diagnostics_scope_invalid";
  // the target's own errors pass through unchanged.
  static Result<DiagnosticsScope> resolve(const DiagnosticsScopeArgs& args, const runtime::Runtime& rt,
                                          bool include_selected_branch);
  // The same with the target supplied by the caller; it is asked at most once, and only when
  // a level must come from it.
  static Result<DiagnosticsScope> resolve_with(const DiagnosticsScopeArgs& args,
                                               const SelectedTarget& selected_target,
                                               bool include_selected_branch);

  // The path segments of the scope after "/api": "orgs", org, then "projects", ... as far as
  // it reaches ("endpoints", endpoint last for an endpoint scope).
  std::vector<std::string> segments() const;
};

// The level's value: the option trimmed when given, else the default, else
// "diagnostics_scope_invalid" naming the level.
Result<std::string> scope_value(std::string_view field, std::optional<std::string> given,
                                const std::optional<std::string>& fallback);

// "/api" and each segment escaped.
std::string path_of(const std::vector<std::string>& segments);

}  // namespace velmora::diagnostics_scope
