#pragma once

#include <filesystem>
#include <string>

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

  static PrepareArgs from(const args::Matches& prepare);
};

struct ReviseArgs {
  DirectoryArgs directory;
  std::filesystem::path next_directory;
  std::string next_directory_text;
  std::string version;
  args::JsonBodyArgs body;  // the successor intent

  static ReviseArgs from(const args::Matches& revise);
};

struct PlanArgs {
  DirectoryArgs directory;

  static PlanArgs from(const args::Matches& plan);
};

struct ApplyArgs {
  DirectoryArgs directory;
  std::string confirm;  // the reviewed plan fingerprint

  static ApplyArgs from(const args::Matches& apply);
};

struct StatusArgs {
  DirectoryArgs directory;

  static StatusArgs from(const args::Matches& status);
};

// The `connect` command with its five verbs and their runners, to mount below `branch auth`;
// typed alone it prints the help page "connect-app".
args::Command command();

}  // namespace velmora::auth_connect_args
