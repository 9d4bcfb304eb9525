/*
 * Builds the `api` command with its `request` sub-command, and turns parsed matches into ApiArgs.
 * One runner on the `api` word handles both `api` alone and `api request`.
 */
#include "api/api_args.hpp"

#include "api/api.hpp"
#include "net/runtime.hpp"

namespace velmora::api_args {

using args::Arg;
using args::Command;

Command command() {
  Command request("request");
  request.arg(Arg::positional("METHOD").is_required());
  request.arg(Arg::positional("PATH").is_required());
  // Adds the shared JSON body options that JsonBodyArgs::from reads back.
  args::JsonBodyArgs::add_to(request);
  request.arg(Arg::option("query-json", "QUERY_JSON"));
  request.arg(Arg::option("header", "NAME:VALUE").repeatable());

  Command api("api");
  api.subcommand(std::move(request));
  // One runner for `api` alone (not implemented) and `api request`.
  api.runs(args::run_step<ApiArgs, api::execute>);
  return api;
}

ApiArgs ApiArgs::from(const args::Matches& matches) {
  const args::Matches* sub = matches.subcommand();
  // With no sub-command matched, `request` stays empty and api::execute reports not-implemented.
  if (!sub) return {};
  const args::Matches& m = *sub;
  args::JsonBodyArgs body = args::JsonBodyArgs::from(m);
  // The aggregate order must follow the fields of ApiRequestArgs. A missing --header gives an
  // empty list.
  ApiRequestArgs a{args::required_value(m, "method"), args::required_value(m, "path"), std::move(body.body_json),
                   std::move(body.body_file), body.body_stdin, m.value("query_json"),
                   m.contains("header") ? m.values("header") : std::vector<std::string>{}};
  return {std::move(a)};
}

}  // namespace velmora::api_args
