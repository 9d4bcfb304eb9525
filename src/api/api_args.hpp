#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"

// The command line of `cli api request METHOD PATH`: one platform request of the user's
// choosing, with an optional body, query and extra headers, all kept as typed.
namespace velmora::api_args {

struct ApiRequestArgs {
  std::string method;
  std::string path;
  std::optional<std::string> body_json;
  std::optional<std::filesystem::path> body_file;
  bool body_stdin = false;
  std::optional<std::string> query_json;
  std::vector<std::string> headers;  // "NAME:VALUE", in the order given
};

struct ApiArgs {
  std::optional<ApiRequestArgs> request;  // absent for a bare `cli api`

  // From the matches of the `api` word.
  static ApiArgs from(const args::Matches& matches);
};

// The `api` command with its one sub-command, `request`, and their runner.
args::Command command();

}  // namespace velmora::api_args
