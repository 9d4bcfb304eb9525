#include "app/command_table.hpp"

#include <algorithm>

#include "app/builtin_commands.hpp"
#include "app/maintenance_args.hpp"
#include "auth/auth_args.hpp"
#include "branch/branch_args.hpp"
#include "filesystem/filesystem_args.hpp"
#include "help/help_args.hpp"
#include "knowledge/knowledge_args.hpp"
#include "ops/ops_args.hpp"
#include "session/session_args.hpp"
#include "system/system_args.hpp"
#include "tenancy/tenancy_args.hpp"

namespace velmora::command_table {

namespace {

// One line per top-level command, in the order of the tree. A family's command line lives in
// its own folder, as a function that returns the family's `args::Command` with a runner on
// each command that runs (and on each group that answers when typed alone). To add a family,
// write that folder and put its function on its line below; nothing else changes.
constexpr args::TopLevel kTopLevel[] = {
    {"auth", auth_args::command},
    {"session", session_args::command},
    {"tenancy", tenancy_args::command},
    {"filesystem", filesystem_args::command},
    {"branch", branch_args::command},
    {"system", system_args::command},
    {"knowledge", knowledge_args::command},
    {"ops", ops_args::command},
    {"cli", maintenance_args::command},
    {"help", builtin_commands::help},
};

}  // namespace

args::CommandTable table() { return kTopLevel; }

const args::Command& root() { return args::whole_tree(table()); }

const args::Command& root_for(std::string_view word) { return args::tree_for(table(), word); }

Result<args::Cli> parse_cli(const std::vector<std::string>& argv) {
  return args::parse_cli(argv, table());
}

}  // namespace velmora::command_table
