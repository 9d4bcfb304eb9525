/*
 * Turns the five scope options of a diagnostics or usage command into one owner scope, and that
 * scope into an API path. resolve wraps resolve_with with a lambda over the runtime's selected
 * target. needs_target decides whether any level must be lent. If so, the target is asked once and
 * defaults_from checks the given values and works out what it lends. The deepest option then picks
 * the variant, upper_levels fills the levels above it through scope_value, and segments and
 * path_of build "/api/orgs/...".
 */
#include "ops/diagnostics_scope.hpp"

#include <array>
#include <utility>

#include "core/input.hpp"
#include "net/transport.hpp"

namespace velmora::diagnostics_scope {

namespace {

constexpr const char* kArgCode = "diagnostics_argument_invalid";
constexpr const char* kArgMessage = "Diagnostics argument is invalid";

Result<std::string> checked(std::string_view field, const std::string& value) {
  return input::required_text(kArgCode, kArgMessage, field, value);
}

// True when a level above the deepest option given must come from the selected target.
bool needs_target(const DiagnosticsScopeArgs& a) {
  // With no organisation given, it must be lent, whatever else was given.
  if (!a.org) return true;
  // An instance or branch without a project lends the project, e.g. --org a --instance i.
  if ((a.instance || a.branch) && !a.project) return true;
  // A branch needs an instance above it: --org a --project p --branch b reads the instance from
  // the target.
  if (a.branch && !a.instance) return true;
  // An endpoint needs a project and an instance. Its branch alone never asks the target, so with
  // org, project and instance all given no branch is lent.
  if (a.endpoint && (!a.project || !a.instance)) return true;
  return false;
}

// Example: the target is acme/web/i1 on main, and the options are --project api --branch dev. Org
// agrees and project is lent as web, but api differs, so instance and branch stay empty and the
// branch scope later fails with "instance is required".
Result<ScopeDefaults> defaults_from(const DiagnosticsScopeArgs& a, const state::SessionTargetState& target) {
  // Given values are checked in order before they are compared with the target.
  std::optional<std::string> org, project, instance;
  if (a.org) {
    auto v = checked("org", *a.org);
    if (!v) return fail(std::move(v.error()));
    org = std::move(*v);
  }
  if (a.project) {
    auto v = checked("project", *a.project);
    if (!v) return fail(std::move(v.error()));
    project = std::move(*v);
  }
  if (a.instance) {
    auto v = checked("instance", *a.instance);
    if (!v) return fail(std::move(v.error()));
    instance = std::move(*v);
  }
  // Agreement is a chain: once a given level differs from the target, nothing deeper is lent. The
  // comparison uses the checked values.
  const bool org_agrees = !org || *org == target.org;
  const bool project_agrees = org_agrees && (!project || *project == target.project);
  const bool instance_agrees = project_agrees && (!instance || *instance == target.instance);
  // The org is lent unconditionally; a given org wins in scope_value, so a differing one never
  // uses it.
  ScopeDefaults d{target.org, std::nullopt, std::nullopt, std::nullopt};
  if (org_agrees) d.project = target.project;
  if (project_agrees) d.instance = target.instance;
  if (instance_agrees) d.branch = target.branch;
  return d;
}

}  // namespace

namespace {

// The organisation, project and instance above the deepest option, the first `count` of them,
// each from its option or else from the target's defaults.
Result<std::array<std::string, 3>> upper_levels(const DiagnosticsScopeArgs& a,
                                                const std::optional<ScopeDefaults>& d, int count) {
  // `given` refers to the caller's option. `fallback` holds a copy of the lent value, which is
  // empty when nothing was lent.
  struct Level {
    const char* field;
    const std::optional<std::string>& given;
    std::optional<std::string> fallback;
  };
  const Level levels[] = {
      {"org", a.org, d ? std::optional<std::string>(d->org) : std::nullopt},
      {"project", a.project, d ? d->project : std::nullopt},
      {"instance", a.instance, d ? d->instance : std::nullopt},
  };
  std::array<std::string, 3> out;
  // The first level found nowhere stops the loop with its error; slots past `count` stay empty.
  for (int i = 0; i < count; ++i) {
    auto value = scope_value(levels[i].field, levels[i].given, levels[i].fallback);
    if (!value) return fail(std::move(value.error()));
    out[static_cast<std::size_t>(i)] = std::move(*value);
  }
  return out;
}

}  // namespace

Result<std::string> scope_value(std::string_view field, std::optional<std::string> given,
                                const std::optional<std::string>& fallback) {
  // A given value wins even over a fallback, and only it is checked; a lent value is returned as
  // the target gave it.
  if (given) return checked(field, *given);
  if (fallback) return *fallback;
  return fail(CliError("diagnostics_scope_invalid", "Diagnostics scope is invalid", 400, ExitKind::kUsage)
                  .with_detail("field", std::string(field))
                  .with_detail("reason", "is required"));
}

Result<DiagnosticsScope> DiagnosticsScope::resolve(const DiagnosticsScopeArgs& args,
                                                   const runtime::Runtime& rt,
                                                   bool include_selected_branch) {
  return resolve_with(args, [&rt] { return rt.selected_target(); }, include_selected_branch);
}

Result<DiagnosticsScope> DiagnosticsScope::resolve_with(const DiagnosticsScopeArgs& a,
                                                        const SelectedTarget& selected_target,
                                                        bool include_selected_branch) {
  if (!a.org && !a.project && !a.instance && !a.branch && !a.endpoint) {
    auto target = selected_target();
    if (!target) return fail(std::move(target.error()));
    if (include_selected_branch && target->branch)
      return DiagnosticsScope{Branch{target->org, target->project, target->instance, *target->branch}};
    return DiagnosticsScope{Instance{target->org, target->project, target->instance}};
  }

  std::optional<ScopeDefaults> defaults;
  // When this is false, every level that upper_levels reads below is given, so the target is never
  // asked and `defaults` stays empty.
  if (needs_target(a)) {
    auto target = selected_target();
    if (!target) return fail(std::move(target.error()));
    auto d = defaults_from(a, *target);
    if (!d) return fail(std::move(d.error()));
    defaults = std::move(*d);
  }

  // The deepest option given sets the level; the levels above it come next, in order.
  if (a.endpoint) {
    auto endpoint = checked("endpoint", *a.endpoint);
    if (!endpoint) return fail(std::move(endpoint.error()));
    auto upper = upper_levels(a, defaults, 3);
    if (!upper) return fail(std::move(upper.error()));
    auto branch = input::optional_text(kArgCode, kArgMessage, "branch", a.branch);
    if (!branch) return fail(std::move(branch.error()));
    // A given branch wins. Otherwise the target's branch is used, present only when the target was
    // asked and org, project and instance all agreed with it.
    std::optional<std::string> b = *branch ? std::move(*branch) : (defaults ? defaults->branch : std::nullopt);
    auto& [org, project, instance] = *upper;
    return DiagnosticsScope{Endpoint{std::move(org), std::move(project), std::move(instance),
                                     std::move(*endpoint), std::move(b)}};
  }
  if (a.branch) {
    auto branch = checked("branch", *a.branch);
    if (!branch) return fail(std::move(branch.error()));
    auto upper = upper_levels(a, defaults, 3);
    if (!upper) return fail(std::move(upper.error()));
    auto& [org, project, instance] = *upper;
    return DiagnosticsScope{Branch{std::move(org), std::move(project), std::move(instance), std::move(*branch)}};
  }
  if (a.instance) {
    auto instance = checked("instance", *a.instance);
    if (!instance) return fail(std::move(instance.error()));
    auto upper = upper_levels(a, defaults, 2);
    if (!upper) return fail(std::move(upper.error()));
    return DiagnosticsScope{Instance{std::move((*upper)[0]), std::move((*upper)[1]), std::move(*instance)}};
  }
  if (a.project) {
    auto project = checked("project", *a.project);
    if (!project) return fail(std::move(project.error()));
    auto upper = upper_levels(a, defaults, 1);
    if (!upper) return fail(std::move(upper.error()));
    return DiagnosticsScope{Project{std::move((*upper)[0]), std::move(*project)}};
  }
  auto org = checked("org", *a.org);
  if (!org) return fail(std::move(org.error()));
  return DiagnosticsScope{Org{std::move(*org)}};
}

// Example: endpoint e of acme/web/i1 on branch main gives orgs, acme, projects, web, instances,
// i1, branches, main, endpoints, e; without a branch the branches pair is skipped.
std::vector<std::string> DiagnosticsScope::segments() const {
  struct Visitor {
    std::vector<std::string> operator()(const Org& s) const { return {"orgs", s.org}; }
    std::vector<std::string> operator()(const Project& s) const {
      return {"orgs", s.org, "projects", s.project};
    }
    std::vector<std::string> operator()(const Instance& s) const {
      return {"orgs", s.org, "projects", s.project, "instances", s.instance};
    }
    std::vector<std::string> operator()(const Branch& s) const {
      return {"orgs", s.org, "projects", s.project, "instances", s.instance, "branches", s.branch};
    }
    std::vector<std::string> operator()(const Endpoint& s) const {
      std::vector<std::string> out{"orgs", s.org, "projects", s.project, "instances", s.instance};
      if (s.branch) out.insert(out.end(), {"branches", *s.branch});
      out.insert(out.end(), {"endpoints", s.endpoint});
      return out;
    }
  };
  return std::visit(Visitor{}, level);
}

// Appends "/" and the escaped form of each segment to "/api"; an empty list gives "/api" alone.
std::string path_of(const std::vector<std::string>& segments) {
  std::string path = "/api";
  for (const auto& s : segments) {
    path += '/';
    path += transport::path_segment(s);
  }
  return path;
}

}  // namespace velmora::diagnostics_scope
