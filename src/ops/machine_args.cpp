/*
 * Assembles the `ops machine` command tree and reads each leaf's matched values. Each leaf is
 * bound at compile time, through run_view, to its argument type, request builder and text
 * renderer, so one line ties parsing, building and rendering together.
 */
#include "ops/machine_args.hpp"

#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "ops/machine.hpp"
#include "ops/machine_render.hpp"

namespace velmora::machine_args {

namespace {

using args::Arg;
using args::Command;

// Shared by show and storage; both from functions read it back as "key".
Arg key_arg() {
  return Arg::positional("KEY").is_required().with_help("The machine's key, such as rk7-184166-prod");
}

}  // namespace

Command command() {
  using machine::run_view;
  Command list("list");
  list.runs(run_view<MachineListArgs, machine::list_request, machine_render::render_list>);
  list.with_about("Every machine: its CPU, memory, storage and drive health at a glance");
  Command show("show");
  show.with_about("One machine: its summary, CPU and memory by category, and every drive");
  show.arg(key_arg());
  show.runs(run_view<MachineKeyArgs, machine::show_request, machine_render::render_show>);
  Command storage("storage");
  storage.with_about("One machine's storage tree, its categories and its findings");
  storage.arg(key_arg());
  storage.runs(run_view<MachineStorageArgs, machine::storage_request, machine_render::render_storage>);
  // Parsed as an unsigned 32-bit value, so a negative or non-numeric depth fails while the line is
  // parsed.
  storage.arg(Arg::option("depth", "N")
                  .with_parser(args::ValueParser::u32())
                  .with_help("Levels below the machine (depth 0) to answer; a node cut off keeps its figures"));

  Command machine("machine");
  machine.subcommand(std::move(list));
  machine.subcommand(std::move(show));
  machine.subcommand(std::move(storage));
  // Typed without a subcommand, `machine` prints the ops machine help topic.
  machine.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"ops", "machine"});
  });
  return machine;
}

MachineKeyArgs MachineKeyArgs::from(const args::Matches& m) { return {args::required_value(m, "key")}; }

MachineStorageArgs MachineStorageArgs::from(const args::Matches& m) {
  // Without --depth the optional stays empty and storage_request sends no query.
  return {args::required_value(m, "key"), m.value_u32("depth")};
}

}  // namespace velmora::machine_args
