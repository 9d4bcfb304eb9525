/*
 * Converts the program's argument tree into help's reference form and registers that converter
 * with help. reference_command walks each command and recurses into its sub-commands.
 * reference_arg copies each argument field by field. Registration passes the function rather than
 * a built tree, and also runs once during static initialisation.
 */
#include "app/help_tree.hpp"

#include "app/command_table.hpp"
#include "help/help_reference.hpp"

namespace velmora::help_tree {

using help::ArgAction;
using help::ReferenceArg;
using help::ReferenceCommand;

namespace {

// Every enumerator is mapped. The trailing return covers values outside the enumeration.
ArgAction action_of(args::Action action) {
  switch (action) {
    case args::Action::kSet: return ArgAction::kSet;
    case args::Action::kAppend: return ArgAction::kAppend;
    case args::Action::kSetTrue: return ArgAction::kSetTrue;
    case args::Action::kSetFalse: return ArgAction::kSetFalse;
    case args::Action::kCount: return ArgAction::kCount;
  }
  return ArgAction::kSet;
}

ReferenceArg reference_arg(const args::Arg& arg) {
  ReferenceArg out;
  out.id = arg.id;
  // An empty long name and a short name of 0 mean absent, so those optional fields stay unset.
  if (!arg.long_name.empty()) out.long_name = arg.long_name;
  if (arg.short_name != 0) out.short_name = arg.short_name;
  out.value_names = arg.value_names;
  out.help = arg.help;
  out.long_help = arg.long_help;
  out.action = action_of(arg.action);
  out.required = arg.required;
  out.global = arg.global;
  out.hidden = arg.hidden;
  // Hidden possible values are kept with their flag rather than dropped.
  for (const args::PossibleValue& value : arg.parser.possible_values)
    out.possible_values.push_back({value.name, value.hidden});
  out.default_values = arg.default_values;
  return out;
}

ReferenceCommand reference_command(const args::Command& command) {
  ReferenceCommand out;
  out.name = command.name;
  for (const auto& alias : command.aliases) out.aliases.push_back(alias.name);
  out.about = command.about;
  out.hidden = command.hidden;
  for (const args::Arg& arg : command.args) out.args.push_back(reference_arg(arg));
  // Recursion descends as deep as the command tree goes.
  for (const args::Command& sub : command.subcommands) out.subcommands.push_back(reference_command(sub));
  return out;
}

// Each call builds a fresh reference from command_table::root().
ReferenceCommand program_command_tree() { return reference_command(command_table::root()); }

}  // namespace

void hand_to_help() { help::set_program_tree_source(program_command_tree); }

namespace {
// Also handed over at start-up, so that help answers from the program's tree in any program
// that links the top (the tests call help directly).
[[maybe_unused]] const bool kHandedAtStart = (hand_to_help(), true);
}  // namespace

}  // namespace velmora::help_tree
