#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `branch auth`: the Auth service of the session's branch (contract,
// applications, doctors, delivery secrets, federation) and the connect workflow.
//
// Each command declares its words and arguments beside its runner, which names the request
// the command stands for (`branch_auth`) and, for a set or rotate, the reader of its
// write-only value. Command ids ("branch.auth.delivery_secret.set") and the standard-input
// rule ("--body-stdin", "--value-stdin") follow from the tree. `connect` brings its own runners.
namespace velmora::branch_auth_args {

// A write-only value: from a file or from standard input (the parser refuses both).
struct ValueArgs {
  std::optional<std::filesystem::path> value_file;
  bool value_stdin = false;
};

// What a command read from its own matches; each reads only the options its command declares.
struct BranchAuthArgs {
  // APPLICATION_KEY, ENDPOINT_KEY or CONNECTION_KEY as typed, and the id of the one the command
  // declares ("application_key"); both empty when it takes no key.
  std::string key;
  std::string key_field;
  args::JsonBodyArgs body;  // doctor, federation instructions and doctor, callback-endpoint put
  ValueArgs value;          // delivery-secret and federation credential set and rotate
  std::optional<std::string> confirm;  // sealing-key repair

  static BranchAuthArgs from(const args::Matches& matches);
};

// The `auth` command with its whole tree, to mount below `branch`.
args::Command command();

}  // namespace velmora::branch_auth_args
