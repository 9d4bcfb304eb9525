#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/state.hpp"
#include "core/system.hpp"
#include "net/core_transport.hpp"
#include "net/runtime.hpp"

// Ontology discovery: the fixed conversation with the selected branch that gathers what a
// typed schema module needs (the entities it discloses and their descriptions, the global
// methods, method hints and method descriptions, and the reverse of every to-many traversal)
// and assembles the schema document.
//
// Every ontology answer must carry the binding and target of the first one; any drift, gap or
// inconsistency ends discovery with "ontology_discovery_invalid" and no document. A Core
// answer that is not a success ends it too and is handed back whole for printing. The one
// automatic retry is the wait for an unavailable interaction target.
namespace velmora::discovery {

using Answer = core_transport::CoreAnswer;

inline constexpr std::size_t kPageLimit = 100;
inline constexpr std::size_t kModelChunk = 32;
// Paths asked for per traversal probe.
inline constexpr std::size_t kPathLimit = 20;
// Attempts of one interaction while its target is unavailable, and the pause between them.
inline constexpr int kAttempts = 24;
inline constexpr std::chrono::seconds kRetryPause{5};
// Method hint pages read at most.
inline constexpr std::size_t kHintPages = 100;
// Index pages read at most: each must bring new entities, and 100 000 entities is far beyond
// any real model, so a branch that keeps announcing more is refused rather than followed on.
inline constexpr std::size_t kIndexPages = 1000;

// How discovery talks to the branch: one interaction (route, lane, body) answered by Core,
// and the machine's clock and sleep.
struct Channel {
  std::function<Result<Answer>(std::string_view route, std::string_view lane,
                               const json::Value& body)>
      send;
  system::System* sys = nullptr;
};

struct Inputs {
  std::string entry;
  std::optional<std::string> write_entry;
  state::SessionTargetState target;  // the session's selected target
};

// The answer that ended discovery, to be printed as Core gave it.
struct FailedAnswer {
  Answer answer;
};

// The schema document, or the answer that ended discovery.
using Outcome = std::variant<json::Value, FailedAnswer>;

// The identity check: the binding has text "composition" and "ontology", and the answer's
// "value"."binding" and "control"."target" equal the ones of the first answer.
Result<void> same_discovery(const json::Value& answer, const json::Value& binding,
                            const json::Value& target);

// The steps of every path of a paths answer, in path order, then step order.
std::vector<const json::Value*> steps(const json::Value& answer);

// The whole conversation over a channel.
Result<Outcome> run(const Channel& channel, const Inputs& inputs);

// Resolves the session named by "--session", takes its target and holds the conversation
// through the Core interaction transport.
Result<Outcome> discover(runtime::Runtime& rt, std::string entry,
                         std::optional<std::string> write_entry);

}  // namespace velmora::discovery
