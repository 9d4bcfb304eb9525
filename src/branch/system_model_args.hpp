#pragma once

#include <cstdint>
#include <optional>

#include "cli/args.hpp"

// The command line of `branch model read`: the disclosure request as a JSON body, and an
// optional time budget for Core's work. The parser only checks that the budget is a signed
// 64-bit integer; its range is the executor's to judge, so that a value out of range is
// reported with the bounds instead of as a usage error.
namespace velmora::system_model_args {

struct SystemModelReadArgs {
  args::JsonBodyArgs body;
  std::optional<std::int64_t> request_timeout_ms;

  // From the matches of the `read` word.
  static SystemModelReadArgs from(const args::Matches& matches);
};

// The `model` word with its `read` sub-command; the group alone has no page.
args::Command command();

}  // namespace velmora::system_model_args
