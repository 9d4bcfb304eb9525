#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/correlation.hpp"
#include "net/http.hpp"
#include "net/request_context.hpp"
#include "support/fake_system.hpp"

namespace velmora::testing {

// A request context over a test system: what the runtime gives the platform request road,
// with a stored token the test chooses and every recorded status kept.
class PlatformContext : public request_context::RequestContext {
 public:
  explicit PlatformContext(std::string base_url) : base(std::move(base_url)) {
    identity.invocation_id = "0190a0b0-0000-7000-8000-000000000001";
    identity.command_id = "test.command";
    identity.profile = "prod";
  }

  FakeSystem system;
  std::string base;
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  std::string request_id = "0190a0b0-0000-7000-8000-0000000000aa";
  correlation::ClientIdentity identity;
  std::optional<std::string> token = "test-token";
  std::string token_type = "bearer";
  std::optional<CliError> sign_in_error;  // what ensure_auth fails with, when set
  int sign_ins = 0;
  std::vector<std::uint16_t> statuses;

  std::string_view base_url_text() const override { return base; }
  std::chrono::nanoseconds request_timeout() const override { return timeout; }
  // Built on first use, so a test sets the environment first.
  std::shared_ptr<http::ConnectionClient> connection_client() const override {
    if (!client_) client_ = *http::HttpClient::build_client(system);
    return client_;
  }
  correlation::Headers next_headers() override {
    identity.advance();
    return correlation::headers(identity, request_id);
  }
  void record_http_status(std::uint16_t status) override { statuses.push_back(status); }
  Result<void> ensure_auth() override {
    ++sign_ins;
    if (sign_in_error) return fail(*sign_in_error);
    return {};
  }
  Result<secret::Secret> cli_bearer() override {
    if (!token) return fail(CliError("auth_required", "CLI authentication is required", 401, ExitKind::kAuth));
    return secret::Secret(*token);
  }

  // A platform client with this context's base URL and budget.
  http::HttpClient client() const { return *request_context::http_client(*this); }

 private:
  mutable std::shared_ptr<http::ConnectionClient> client_;
};

}  // namespace velmora::testing
