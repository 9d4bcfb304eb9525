#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/correlation.hpp"
#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "core/state.hpp"
#include "core/system.hpp"
#include "net/request_context.hpp"

namespace velmora::namespace_connection {
struct Connection;  // a fetched namespace connection, kept once it was routed
}

// The context of one invocation: profile, base URL, session, namespace selection, caller
// identity and its request counter, and what later steps learn (the resolved CLI session,
// the sign-in summary, the status of the last platform answer). Loaded by the top-level flow
// (cli/runtime_load) and lent to the command that runs.
namespace velmora::runtime {

// The service endpoint used when neither "--base-url" nor the profile names one.
inline constexpr const char* kDefaultBaseUrl = state::kDefaultBaseUrl;

struct RuntimeOptions {
  std::optional<std::filesystem::path> state_dir;  // the command line never sets it
  std::chrono::seconds auth_wait{600};
  std::chrono::milliseconds http_timeout{30'000};
  bool open_browser = true;

  // Browser opening is off only when "VELMORA_CLI_NO_BROWSER" is exactly "1".
  static RuntimeOptions from_env(const system::System& sys);
};

// The CLI session named by "--session" as the platform reports it: a branch target, or a
// space (canonical UUID).
struct ResolvedCliSession {
  std::string org_id;
  std::string instance_id;
  std::string branch_id;
  std::optional<state::SessionTargetState> target;
  std::optional<std::string> space_id;
};

// The published namespace an invocation routes its Core traffic through, as checked from
// "--namespace", "--namespace-origin" and "--namespace-route".
struct NamespaceSelection {
  std::string namespace_id;          // canonical UUID
  std::vector<std::string> origins;  // ASCII serialisations, ascending byte order
  std::vector<std::string> routes;   // canonical UUIDs, ascending byte order
};

class Runtime : public request_context::RequestContext {
 public:
  std::vector<std::string> response_include;
  state::StateStore state;
  std::string request_id;
  correlation::ClientIdentity identity;
  std::string profile;
  std::string base_url;
  RuntimeOptions options;
  std::optional<std::string> session;
  std::optional<ResolvedCliSession> cli_session;
  std::optional<NamespaceSelection> namespace_selection;
  std::shared_ptr<const namespace_connection::Connection> namespace_connection;
  std::optional<json::Value> auth_bootstrap;  // the sign-in summary of this invocation
  std::shared_ptr<http::ConnectionClient> connection;  // built at load; libcurl loads on first use
  std::optional<std::uint16_t> http_status;
  system::System* sys = nullptr;
  // Signs in when the profile holds no credential. Installed by the loader, which knows the
  // sign-in flows; without it a missing credential is "auth_required".
  std::function<Result<void>(Runtime&)> sign_in;

  Runtime(state::StateStore store, system::System& system) : state(std::move(store)), sys(&system) {}

  Runtime(Runtime&&) = default;

  // The request context of the platform road.
  std::string_view base_url_text() const override { return base_url; }
  std::chrono::nanoseconds request_timeout() const override { return options.http_timeout; }
  std::shared_ptr<http::ConnectionClient> connection_client() const override { return connection; }
  // One more correlated request: advances the sequence, then builds its headers.
  correlation::Headers next_headers() override;
  void record_http_status(std::uint16_t status) override { http_status = status; }
  Result<void> ensure_auth() override;
  Result<secret::Secret> cli_bearer() override { return stored_bearer(); }

  // The credential stored for the profile, read under the lock.
  Result<std::optional<state::CredentialState>> local_credential() const;
  // Removes the profile's credential and empties its grant cache (creating the entry).
  Result<void> clear_credential() const;
  // The stored bearer token: "auth_required" without one, "auth_token_type_invalid" when
  // its type is not bearer (ASCII case-insensitive).
  Result<secret::Secret> stored_bearer() const;
  // {"status": {"auth", "base_url", "bootstrap", "profile", "session", "target"}}.
  Result<json::Value> root_status() const;

  // Accessors of the resolved CLI session; they never send anything.
  Result<state::SessionTargetState> selected_target() const;
  Result<std::optional<state::SessionTargetState>> optional_selected_target() const;
  Result<std::optional<std::tuple<std::string, std::string, std::string>>> optional_selected_scope()
      const;
  std::optional<std::string> selected_space() const;

  system::System& system() const { return *sys; }
};

// The meta of a document made once the runtime exists: its request id, the identity as it
// stands now, and the status of the last platform answer when one was recorded.
envelope::Meta meta_from_runtime(const Runtime& rt);

// The errors of the session accessors.
CliError cli_session_required();
CliError cli_session_unresolved(std::string_view session);
CliError space_session_unsupported(std::string_view session);

// The bearer rule applied to a stored credential.
Result<secret::Secret> bearer_from(const std::optional<state::CredentialState>& credential);

}  // namespace velmora::runtime
