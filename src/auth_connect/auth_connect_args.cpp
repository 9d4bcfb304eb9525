#include "auth_connect/auth_connect_args.hpp"

namespace velmora::auth_connect_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;

Arg path_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(args::ValueParser::path())
      .is_required();
}

Command verb(std::string name, std::string about) {
  Command c(std::move(name));
  c.with_about(std::move(about));
  c.arg(path_option("directory", "DIRECTORY"));
  return c;
}

DirectoryArgs directory_from(const Matches& m) {
  std::string text = args::required_value(m, "directory");
  return {std::filesystem::path(text), text};
}

}  // namespace

args::Command command() {
  Command prepare = verb("prepare",
                         "Inspect the selected branch and save credential-free setup artifacts. "
                         "No remote writes");
  args::JsonBodyArgs::add_to(prepare);

  Command revise = verb("revise",
                        "Prepare a reviewed successor using this journal's existing "
                        "bundle/record/ownership IDs");
  revise.arg(path_option("next-directory", "NEXT_DIRECTORY"));
  revise.arg(Arg::option("version", "VERSION").is_required());
  args::JsonBodyArgs::add_to(revise);

  Command plan = verb("plan",
                      "Verify/publish the saved bundle and prepare a normal composition plan. "
                      "Does not apply it");

  Command apply = verb("apply",
                       "Apply only the explicitly reviewed plan fingerprint; retain operation "
                       "identity on retry");
  apply.arg(Arg::option("confirm", "CONFIRM")
                .is_required()
                .with_help("Exact fingerprint returned by connect plan, after reviewing all "
                           "effects/acknowledgements"));

  Command status = verb("status",
                        "Inspect the saved operation and current Auth configuration without "
                        "changing either");

  Command connect("connect");
  connect.subcommand(std::move(prepare));
  connect.subcommand(std::move(revise));
  connect.subcommand(std::move(plan));
  connect.subcommand(std::move(apply));
  connect.subcommand(std::move(status));
  return connect;
}

ConnectArgs ConnectArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  if (!sub) return {};
  const Matches& m = *sub;
  if (m.name() == "prepare") return {PrepareArgs{directory_from(m), args::JsonBodyArgs::from(m)}};
  if (m.name() == "revise") {
    std::string next = args::required_value(m, "next_directory");
    return {ReviseArgs{directory_from(m), std::filesystem::path(next), next,
                       args::required_value(m, "version"), args::JsonBodyArgs::from(m)}};
  }
  if (m.name() == "plan") return {PlanArgs{directory_from(m)}};
  if (m.name() == "apply") return {ApplyArgs{directory_from(m), args::required_value(m, "confirm")}};
  return {StatusArgs{directory_from(m)}};
}

}  // namespace velmora::auth_connect_args
