#include "ops/ops_args.hpp"


namespace velmora::ops_args {

namespace {

// The four branches below, until their own `_args` modules (`operation_args`,
// `diagnostics_args`, `usage_args`, `machine_args`) describe them: the sub-command words with
// the shared groups they embed; the commands whose options are not described yet are pending.

args::Command pending_leaf(const char* word) { return args::Command(word).mark_pending(); }

args::Command operation_words() {
  args::Command enqueue("enqueue");
  args::JsonBodyArgs::add_to(enqueue);
  args::Command show("show");
  args::KeyArg::add_to(show);

  args::Command operation("operation");
  operation.subcommand(args::Command("kinds"));
  operation.subcommand(pending_leaf("list"));
  operation.subcommand(std::move(enqueue));
  operation.subcommand(std::move(show));
  operation.subcommand(pending_leaf("wait"));
  operation.subcommand(pending_leaf("cancel"));
  return operation;
}

args::Command diagnostics_words() {
  args::Command diagnostics("diagnostics");
  for (const char* word : {"request", "timeline", "errors", "event", "attempt", "profile",
                           "profile-arm", "profile-session", "profile-cancel"})
    diagnostics.subcommand(pending_leaf(word));
  args::Command execute = pending_leaf("profile-execute");
  args::JsonBodyArgs::add_to(execute);
  diagnostics.subcommand(std::move(execute));
  return diagnostics;
}

args::Command usage_words() {
  args::Command resources = pending_leaf("resources");
  args::JsonBodyArgs::add_to(resources);
  args::Command usage("usage");
  usage.subcommand(std::move(resources));
  return usage;
}

args::Command machine_words() {
  args::Command machine("machine");
  for (const char* word : {"list", "show", "storage"}) machine.subcommand(pending_leaf(word));
  return machine;
}

}  // namespace

args::Command command() {
  args::Command ops("ops");
  ops.subcommand(operation_words());
  ops.subcommand(diagnostics_words());
  ops.subcommand(usage_words().with_about("Resource usage: what resources used, by resource and meter"));
  ops.subcommand(machine_words().accepts_text_output().with_about(
      "Machines: what each machine Velmora runs on has and uses (platform operators)"));
  return ops;
}

}  // namespace velmora::ops_args
