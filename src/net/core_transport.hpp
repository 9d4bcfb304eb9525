#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/core_grant.hpp"
#include "net/passthrough.hpp"
#include "net/runtime.hpp"
#include "net/url.hpp"

// Interactions with a branch's Core engine: admitted by a grant, posted to the grant's Core
// endpoint in the lean answer form, checked so that a success really is a committed result
// for the admitted branch incarnation, and passed through as Core sent them. Every doubtful
// end is an error that says the outcome is unknown and that the client never retries it; the
// one automatic retry is a single re-admission when Core reports the admission stale.
namespace velmora::core_transport {

// An answer of Core: its status and body text ("json" is not filled: the body is passed on as
// received, and parsed only where it is checked).
using CoreAnswer = passthrough::RawApiResponse;

// The largest answer body read: 9 MiB.
inline constexpr std::size_t kAnswerLimit = 9 * 1024 * 1024;

// Who judges a success's body. kWhole: the transport, which refuses anything but the whole
// lean form. kCallerReadsValue: a body that is not JSON, or has no "value", goes back to a
// caller that reads the value itself and names what is missing in its own words; a body with
// a value must still be the committed result of the admitted target, so nothing the transport
// would refuse ever reaches the caller as a success.
enum class SuccessCheck : std::uint8_t { kWhole, kCallerReadsValue };

// One whole interaction: the idempotency-key rule, the route's channel, admission, sending,
// and one re-admission and re-send when Core says the admission is stale.
Result<CoreAnswer> raw_with_options(const std::optional<json::Value>& limits, runtime::Runtime& rt,
                                    std::string_view route, std::string_view lane,
                                    const json::Value& body, const std::vector<std::string>& includes,
                                    const std::optional<std::string>& idempotency_key,
                                    SuccessCheck check = SuccessCheck::kWhole);

// One request with one grant.
Result<CoreAnswer> send(runtime::Runtime& rt, const core_grant::Grant& grant, std::string_view route,
                        const json::Value& body, const std::vector<std::string>& includes,
                        const std::optional<std::string>& idempotency_key,
                        SuccessCheck check = SuccessCheck::kWhole);

// A committed result of the admitted incarnation: "control" with the target in the order
// instance, lineage, branch, incarnation, the outcome "committed" and a UUID attempt id; and a
// "value" member, null allowed.
bool is_lean_answer(const json::Value& doc, const namespace_connection::Identity& identity);

// True for Core's 409 "interaction_admission_stale" answer of the recovery protocol that
// asks for one renewed admission.
bool refresh_admission(const CoreAnswer& answer);

// A Core endpoint: "https" with any host, or "http" to localhost, 127.0.0.1 or [::1]; no user
// information, query or fragment; the path exactly "/".
Result<url::Url> validate_base_url(std::string_view text);

// An error after which the interaction may have taken effect: exit kind 5, details "outcome"
// "unknown" and "retry_disposition" "never_automatic".
CliError uncertain(std::string code, std::string message, std::uint16_t status);

// The printed form of an answer: a JSON body exactly as received, any other body replaced by
// a "core_response_not_json" error that never shows it. The exit kind follows the status (0
// below 400, 3 for 401 and 403, 5 otherwise), except that the error printed for a body that
// is not JSON is never a success: below 400 it takes 5.
output::CommandOutput interaction_output(const CoreAnswer& answer);
// The same for an answer that ended a command short of a result of its own (a module written,
// a pack saved): the answer is printed, but the command failed, so it never exits 0.
output::CommandOutput unfinished_output(const CoreAnswer& answer);

// The entry points of the commands.
Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view route,
                                      std::string_view lane, const json::Value& body);
Result<output::CommandOutput> execute_with_idempotency(const std::optional<json::Value>& limits,
                                                       runtime::Runtime& rt, std::string_view route,
                                                       std::string_view lane, const json::Value& body,
                                                       const std::optional<std::string>& idempotency_key);
Result<output::CommandOutput> execute_with_limits(const std::optional<json::Value>& limits,
                                                  runtime::Runtime& rt, std::string_view route,
                                                  std::string_view lane, const json::Value& body);
// The answer itself, for callers that read it themselves.
Result<CoreAnswer> raw_with_detail(runtime::Runtime& rt, std::string_view route, std::string_view lane,
                                   const json::Value& body, const std::vector<std::string>& includes,
                                   SuccessCheck check = SuccessCheck::kWhole);

// {"identity": {"kind": "current", "operation_key": key}, "input": input}: the body of an
// Exec invocation of an installed operation.
json::Value exec_body(std::string_view operation_key, json::Value input);

// Installed operations called on the "exec" route under the identity kind "current".
namespace native_facade {

Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view lane,
                                      std::string_view operation_key, const json::Value& input,
                                      const std::optional<std::string>& idempotency_key);

// A branch filesystem request {"operation", "input", "request_id"}: the operation gets the
// "filesystem." prefix unless it has it, a string "request_id" becomes the idempotency key.
Result<output::CommandOutput> filesystems(runtime::Runtime& rt, std::string_view lane,
                                          const json::Value& request);

// "filesystem_input_invalid" (400, kind 1).
CliError invalid_request();

}  // namespace native_facade

// The two fixed Knowledge publication calls, on the "write" lane.
Result<output::CommandOutput> knowledge_publish(runtime::Runtime& rt, const json::Value& input);
Result<output::CommandOutput> knowledge_reconcile(runtime::Runtime& rt);

}  // namespace velmora::core_transport
