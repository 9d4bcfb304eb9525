#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "cli/args.hpp"

// The command line of `branch auth connect`: five verbs over one journal directory.
namespace velmora::auth_connect_args {

// The journal directory; a relative path is taken from the working directory.
struct DirectoryArgs {
  std::filesystem::path directory;
  // The path exactly as typed, for the result document.
  std::string directory_text;
};

struct PrepareArgs {
  DirectoryArgs directory;
  args::JsonBodyArgs body;  // the intent
};

struct ReviseArgs {
  DirectoryArgs directory;
  std::filesystem::path next_directory;
  std::string next_directory_text;
  std::string version;
  args::JsonBodyArgs body;  // the successor intent
};

struct PlanArgs {
  DirectoryArgs directory;
};

struct ApplyArgs {
  DirectoryArgs directory;
  std::string confirm;  // the reviewed plan fingerprint
};

struct StatusArgs {
  DirectoryArgs directory;
};

using ConnectCommand = std::variant<PrepareArgs, ReviseArgs, PlanArgs, ApplyArgs, StatusArgs>;

struct ConnectArgs {
  std::optional<ConnectCommand> command;  // absent for a bare `connect`

  // From the matches of the `connect` word.
  static ConnectArgs from(const args::Matches& matches);
};

// The `connect` command with its five verbs, to mount below `branch auth`.
args::Command command();

}  // namespace velmora::auth_connect_args
