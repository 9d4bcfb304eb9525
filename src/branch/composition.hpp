#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "branch/composition_args.hpp"
#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/passthrough.hpp"
#include "net/runtime.hpp"

// `branch composition`: what the session's branch is made of, and the two-step change process
// in which the service prepares a plan as a durable Core operation that is then applied,
// reviewed or abandoned. Every sub-command is one platform request below the branch's Core
// path, passed through as the platform answered; `plan` also waits, boundedly, for the
// preparation, telling the user on standard error how to reconnect.
namespace velmora::composition {

// The executors of the sub-commands. Operation ids and bodies are checked before the session
// is resolved.

// `show`, `model`, `foundation`, `planning-capacity`: a GET of the suffix below the Core path.
Result<output::CommandOutput> read(runtime::Runtime& rt, std::string_view suffix);

// `bootstrap`: an empty object posted; it changes the composition.
Result<output::CommandOutput> bootstrap(runtime::Runtime& rt);

// `check-consumers`, `resolve` and `upgrade-foundation`: the body options posted as one JSON
// value. A request that changes the composition drops the session's cached admissions first.
Result<output::CommandOutput> post_body(runtime::Runtime& rt, std::string_view suffix,
                                        const args::JsonBodyArgs& body,
                                        const input::StdinText& stdin_text,
                                        bool changes_composition);

// `planning-status`: the plan's status in the representation asked for.
Result<output::CommandOutput> plan_status(runtime::Runtime& rt,
                                          const composition_args::PlanningStatusArgs& args);

// `cancel-plan`.
Result<output::CommandOutput> cancel_plan(runtime::Runtime& rt,
                                          const composition_args::OperationIdArgs& args);

// `status` ("") and `detail` ("/detail") of an operation.
Result<output::CommandOutput> operation(runtime::Runtime& rt,
                                        const composition_args::OperationIdArgs& args,
                                        std::string_view suffix);

// `apply`, `review` and `abandon`: the body posted on the operation's path and the word;
// applying changes the composition.
Result<output::CommandOutput> decide(runtime::Runtime& rt,
                                     const composition_args::OperationBodyArgs& args,
                                     std::string_view word, const input::StdinText& stdin_text);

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
