#include "app/cli_args.hpp"

#include "api/api_args.hpp"
#include "install/update_args.hpp"

namespace velmora::cli_args {

namespace {

// The words of the sub-group whose options its own `_args` module describes
// (`install_args`); it replaces its function here with one line.
args::Command install_words() {
  args::Command install("install");
  for (const char* word : {"status", "plan", "apply", "cleanup"})
    install.subcommand(args::Command(word).mark_pending());
  return install;
}

}  // namespace

args::Command command() {
  args::Command cli("cli");
  cli.subcommand(args::Command("version").with_about(
      "Inspect this executable's build, digest and signed-release trust roots"));
  cli.subcommand(update_args::command().with_about(
      "Check or install a signed CLI release from the selected server"));
  cli.subcommand(install_words().with_about("Inspect and repair the local managed CLI installation"));
  cli.subcommand(api_args::command().with_about(
      "Send an authenticated request when no dedicated CLI command exists"));
  return cli;
}

}  // namespace velmora::cli_args
