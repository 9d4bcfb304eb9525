#include "branch/iam_args.hpp"

namespace velmora::iam_args {

args::Command command() {
  args::Command resolve("resolve-platform-principals");
  resolve.with_about("Resolve platform members to identities of the session's branch");
  resolve.arg(args::Arg::option("principal", "PRINCIPALS")
                  .repeatable()
                  .is_required()
                  .with_parser(args::ValueParser::uuid())
                  .with_help("A platform principal UUID; give the option once per principal"));

  args::Command iam("iam");
  iam.with_about("Identity and access on the session's branch");
  iam.subcommand(args::Command("current-principal")
                     .with_about("Show who a fresh admission admits you as on the session's branch"));
  iam.subcommand(std::move(resolve));
  return iam;
}

IamArgs IamArgs::from(const args::Matches& matches) {
  IamArgs parsed;
  const args::Matches* sub = matches.subcommand();
  if (!sub) return parsed;
  if (sub->name() == "current-principal") {
    parsed.command = CurrentPrincipalArgs{};
  } else {
    // The parser keeps UUIDs in canonical form.
    parsed.command = ResolvePlatformPrincipalsArgs{sub->values("principal")};
  }
  return parsed;
}

std::string IamArgs::command_id() const {
  if (!command) return "iam";
  return std::holds_alternative<CurrentPrincipalArgs>(*command) ? "iam.current_principal"
                                                                 : "iam.resolve_platform_principals";
}

}  // namespace velmora::iam_args
