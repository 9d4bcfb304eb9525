#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "branch/composition_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"
#include "net/passthrough.hpp"

// `branch composition`: what the session's branch is made of, and the two-step change process
// in which the service prepares a plan as a durable Core operation that is then applied,
// reviewed or abandoned. Every sub-command is one platform request below the branch's Core
// path, passed through as the platform answered; `plan` also waits, boundedly, for the
// preparation, telling the user on standard error how to reconnect.
namespace velmora::composition {

// Runs one `branch composition` invocation: the help page of the bare group, or the
// sub-command. Operation ids and bodies are checked before the session is resolved.
Result<output::CommandOutput> execute(runtime::Runtime& rt,
                                      const composition_args::CompositionArgs& args,
                                      const input::StdinText& stdin_text);

// Queues the plan request once and, unless "--no-wait", polls its planning status every
// second for at most 900 s; prints the last answer received.
Result<output::CommandOutput> plan(runtime::Runtime& rt,
                                   const composition_args::PlanningArgs& args,
                                   const input::StdinText& stdin_text);

// "/planning/{id}{suffix}" and "/operations/{id}{suffix}": the id must be a UUID in one of its
// text forms and travels exactly as typed, escaped as one path segment
// ("operation_id_invalid" otherwise).
Result<std::string> planning_path(std::string_view operation_id, std::string_view suffix);
Result<std::string> operation_path(std::string_view operation_id, std::string_view suffix);

// The text at "/data/planning/status" of the answer, when it is a string.
std::optional<std::string> planning_status(const passthrough::RawApiResponse& answer);

// "x-velmora-plan-representation: receipt-v1" for the view "receipt-v1"; nothing otherwise.
http::HeaderMap representation_headers(std::string_view view);

}  // namespace velmora::composition
