#include "ops/machine_args.hpp"

namespace velmora::machine_args {

namespace {

using args::Arg;
using args::Command;

Arg key_arg() {
  return Arg::positional("KEY").is_required().with_help("The machine's key, such as rk7-184166-prod");
}

}  // namespace

Command command() {
  Command list("list");
  list.with_about("Every machine: its CPU, memory, storage and drive health at a glance");
  Command show("show");
  show.with_about("One machine: its summary, CPU and memory by category, and every drive");
  show.arg(key_arg());
  Command storage("storage");
  storage.with_about("One machine's storage tree, its categories and its findings");
  storage.arg(key_arg());
  storage.arg(Arg::option("depth", "N")
                  .with_parser(args::ValueParser::u32())
                  .with_help("Levels below the machine (depth 0) to answer; a node cut off keeps its figures"));

  Command machine("machine");
  machine.subcommand(std::move(list));
  machine.subcommand(std::move(show));
  machine.subcommand(std::move(storage));
  return machine;
}

MachineArgs MachineArgs::from(const args::Matches& matches) {
  const args::Matches* sub = matches.subcommand();
  if (!sub) return {};
  if (sub->name() == "list") return {MachineListArgs{}};
  std::string key = args::required_value(*sub, "key");
  if (sub->name() == "show") return {MachineKeyArgs{std::move(key)}};
  return {MachineStorageArgs{std::move(key), sub->value_u32("depth")}};
}

}  // namespace velmora::machine_args
