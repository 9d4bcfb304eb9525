#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "branch/composition_args.hpp"
#include "branch/gateway_args.hpp"
#include "branch/system_model_args.hpp"
#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// The branch commands that send one Core interaction built from the command line: SQL runs
// and batches, gateway requests and invocations of authored operations, raw interactions and
// the System Model read.
//
// Each command is split in two: a builder that checks every input locally, in the order the
// command states, and gives the interaction ready to send; and the send, through the Core
// interaction transport, which resolves the session, admits, posts and renders Core's answer.
// So a bad input never resolves a session or sends anything.
namespace velmora::gateway {

// One Core interaction, checked and ready to send.
struct Interaction {
  std::string route;
  std::string lane;
  json::Value body;
  std::optional<json::Value> limits;           // the admission's "limits", when given
  std::optional<std::string> idempotency_key;  // the transport judges it against the route
};

// The statement text of `branch sql run`: exactly one of the positional text and the file
// ("sql_source_required"); the file read whole as UTF-8 ("sql_file_read_failed"); not empty
// or white space only ("sql_required"). Given back untrimmed.
Result<std::string> read_sql(const std::optional<std::string>& sql,
                             const std::optional<std::filesystem::path>& sql_file);

// ----- builders -----

// {"parameters", "sql"} on route "sql".
Result<Interaction> run_interaction(const args::RunArgs& args);
// The batch object, or {"statements"} from JSON lines, on route "batch".
Result<Interaction> batch_interaction(const args::RunBatchArgs& args,
                                      const input::StdinText& stdin_text);
// The surface's route, lane and body, the limits and the key.
Result<Interaction> gateway_interaction(const gateway_args::GatewayExecuteArgs& args,
                                        const input::StdinText& stdin_text);
// The user's object on the chosen route and lane.
Result<Interaction> raw_interaction(const composition_args::InteractionArgs& args,
                                    const input::StdinText& stdin_text);
// The disclosure request on the read lane, with Core limits when a time budget is given.
Result<Interaction> model_read_interaction(const system_model_args::SystemModelReadArgs& args,
                                           const input::StdinText& stdin_text);

// ----- executors -----

// Sends one interaction and gives Core's rendered answer.
Result<output::CommandOutput> send(runtime::Runtime& rt, const Interaction& interaction);

// `branch gateway execute`, and `branch invoke` in its gateway form.
Result<output::CommandOutput> execute(runtime::Runtime& rt,
                                      const gateway_args::GatewayExecuteArgs& args,
                                      const input::StdinText& stdin_text);
Result<output::CommandOutput> execute_run(runtime::Runtime& rt, const args::RunArgs& args);
Result<output::CommandOutput> execute_run_batch(runtime::Runtime& rt,
                                                const args::RunBatchArgs& args,
                                                const input::StdinText& stdin_text);
Result<output::CommandOutput> execute_interaction(runtime::Runtime& rt,
                                                  const composition_args::InteractionArgs& args,
                                                  const input::StdinText& stdin_text);
Result<output::CommandOutput> execute_system_model_read(
    runtime::Runtime& rt, const system_model_args::SystemModelReadArgs& args,
    const input::StdinText& stdin_text);

}  // namespace velmora::gateway
