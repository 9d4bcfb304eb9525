/*
 * Tests the command lines of `branch gateway`, `invoke`, `interaction` and `model`. Each line goes
 * through the shared test helpers under the word "branch" and yields a command id or a parser
 * error kind. The argument records read back from the chosen leaf keep every text exactly as
 * typed. `BranchInvokeArgs::to_gateway` rewrites an invoke line into the gateway execute record
 * that the matching full gateway line would give.
 */
#include "branch/gateway_args.hpp"

#include <gtest/gtest.h>

#include "branch/branch_args.hpp"
#include "branch/composition_args.hpp"
#include "branch/system_model_args.hpp"
#include "cli/args.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The command lines of `branch gateway`, `invoke`, `interaction` and `model`: what parses,
// what is a usage error, and the records read back.
namespace velmora::gateway_args::gateway_args_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

// The word that leads every line under test.
const Words kBranch = {"branch"};

std::string outcome(const Words& words) { return testing::line_outcome(kBranch, words); }

// The matches of the command that runs for the words.
argparse::Matches group(const Words& words) { return testing::chosen_leaf(kBranch, words).value(); }

// The smallest valid execute line: surface kind, surface key and action are all required.
const Words kExecute = {"gateway", "execute", "--surface-kind", "sql", "--surface-key", "k",
                        "--action", "read"};

// Appends options to the minimal execute line.
Words execute_with(std::initializer_list<std::string> more) {
  Words words = kExecute;
  words.insert(words.end(), more);
  return words;
}

TEST(GatewayArgs, WhatParses) {
  const std::pair<Words, const char*> table[] = {
      {{"gateway"}, "branch.gateway"},
      {kExecute, "branch.gateway.execute"},
      {{"gateway", "execute", "--surface-kind", "anything", "--surface-key", "k", "--action", "a"},
       "branch.gateway.execute"},
      {execute_with({"--input-stdin"}), "branch.gateway.execute stdin"},
      {execute_with({"--input-file", "-"}), "branch.gateway.execute"},
      {{"gateway", "execute", "--surface-key", "k", "--action", "read"},
       "error:missing_required_argument"},
      {{"gateway", "execute", "--surface-kind", "sql", "--action", "read"},
       "error:missing_required_argument"},
      {{"gateway", "execute", "--surface-kind", "sql", "--surface-key", "k"},
       "error:missing_required_argument"},
      {execute_with({"--input-json", "{}", "--input-file", "f"}), "error:argument_conflict"},
      {execute_with({"--input-json", "{}", "--input-stdin"}), "error:argument_conflict"},
      {execute_with({"--input-file", "f", "--input-stdin"}), "error:argument_conflict"},
      {execute_with({"--system", "notes"}), "error:unknown_argument"},

      {{"invoke", "orders.place"}, "branch.invoke"},
      {{"invoke", "orders.place", "--input-stdin"}, "branch.invoke stdin"},
      {{"invoke"}, "error:missing_required_argument"},
      {{"invoke", "add", "--surface-kind", "sql"}, "error:unknown_argument"},
      {{"invoke", "add", "--input-json", "{}", "--input-stdin"}, "error:argument_conflict"},
      {{"invoke", "add", "--input-file", "f", "--input-json", "{}"}, "error:argument_conflict"},

      {{"interaction", "sql"}, "branch.interaction.sql"},
      {{"interaction", "subscriptions/deliveries", "--body-stdin"},
       "branch.interaction.subscriptions/deliveries stdin"},
      {{"interaction", "exec", "--lane", "privileged"}, "branch.interaction.exec"},
      {{"interaction", "SQL"}, "error:invalid_value"},
      {{"interaction", "sql/"}, "error:invalid_value"},
      {{"interaction", "sql", "--lane", "admin"}, "error:invalid_value"},
      {{"interaction"}, "error:missing_required_argument"},
      {{"interaction", "sql", "--body-json", "{}", "--body-file", "f"}, "error:argument_conflict"},

      {{"model"}, "branch.model"},
      {{"model", "read", "--body-stdin"}, "branch.model.read stdin"},
      {{"model", "read", "--request-timeout-ms=-1"}, "branch.model.read"},
      {{"model", "read", "--request-timeout-ms", "1e3"}, "error:invalid_value"},
      {{"model", "read", "--request-timeout-ms", "ten"}, "error:invalid_value"},
      {{"model", "read", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(GatewayArgs, InvokeIsTheOperationFormOfAGatewayRequest) {
  auto invoke = BranchInvokeArgs::from(group(
      {"invoke", "add", "--system", "notes", "--idempotency-key", "key-0001", "--input-file",
       "in.json", "--limits-json", "5", "--execution-lane", "read",
       "--operation-definition-file", "def.json"}));
  // The invoke key becomes the surface key under kind "operation" and action "invoke", --system
  // fills surface_system, and the request options carry over as given.
  const GatewayExecuteArgs e = invoke.to_gateway();
  EXPECT_EQ(e.surface_kind, "operation");
  EXPECT_EQ(e.surface_key, "add");
  EXPECT_EQ(e.surface_system, "notes");
  EXPECT_EQ(e.action, "invoke");
  EXPECT_EQ(e.idempotency_key, "key-0001");
  EXPECT_EQ(e.request.input_file, std::filesystem::path("in.json"));
  EXPECT_FALSE(e.request.input_json);
  EXPECT_FALSE(e.request.input_stdin);
  EXPECT_EQ(e.request.limits_json, "5");
  EXPECT_EQ(e.request.execution_lane, "read");
  EXPECT_EQ(e.request.operation_definition_file, std::filesystem::path("def.json"));

  // The same options typed as a gateway request read back to the same record.
  auto typed = GatewayExecuteArgs::from(group(
      {"gateway", "execute", "--surface-kind", "operation", "--surface-key", "add",
       "--surface-system", "notes", "--action", "invoke", "--idempotency-key", "key-0001",
       "--input-file", "in.json", "--limits-json", "5", "--execution-lane", "read",
       "--operation-definition-file", "def.json"}));
  // The record from the typed gateway line agrees on the fields that invoke fills in.
  EXPECT_EQ(typed.surface_key, e.surface_key);
  EXPECT_EQ(typed.surface_system, e.surface_system);
  EXPECT_EQ(typed.request.operation_definition_file, e.request.operation_definition_file);

  EXPECT_EQ(group({"gateway"}).name(), "gateway");
}

// No trimming or case folding happens at parse time, and an empty surface key is accepted.
TEST(GatewayArgs, TextsAreKeptAsTyped) {
  auto e = GatewayExecuteArgs::from(group({"gateway", "execute", "--surface-kind", " SQL ",
                                           "--surface-key", "", "--action", "Read",
                                           "--input-json", " {} "}));
  EXPECT_EQ(e.surface_kind, " SQL ");
  EXPECT_EQ(e.surface_key, "");
  EXPECT_EQ(e.action, "Read");
  EXPECT_EQ(e.request.input_json, " {} ");
}

TEST(InteractionArgs, RouteLaneKeyAndBody) {
  auto defaults = composition_args::InteractionArgs::from(group({"interaction", "query/explain"}));
  EXPECT_EQ(defaults.channel, "query/explain");
  // An interaction line without options uses the read lane, no key and no body source.
  EXPECT_EQ(defaults.lane, "read");
  EXPECT_FALSE(defaults.idempotency_key);
  EXPECT_FALSE(defaults.body.source());

  auto given = composition_args::InteractionArgs::from(
      group({"interaction", "exec", "--lane", "write", "--idempotency-key", "abcd1234",
             "--body-file", "b.json"}));
  EXPECT_EQ(given.lane, "write");
  EXPECT_EQ(given.idempotency_key, "abcd1234");
  EXPECT_EQ(given.body.body_file, std::filesystem::path("b.json"));
}

// The usage line, the argument list of the reference and its JSON follow this order.
TEST(InteractionArgs, DeclaresKeyThenChannelThenLaneThenBody) {
  // Collects the declared argument ids in declaration order.
  std::vector<std::string> ids;
  for (const auto& a : composition_args::interaction_command().args) ids.push_back(a.id);
  EXPECT_EQ(ids, (Words{"idempotency_key", "channel", "lane", "body_json", "body_file", "body_stdin"}));
}

TEST(SystemModelArgs, ReadAndItsBudget) {
  EXPECT_EQ(group({"model"}).name(), "model");
  auto read = system_model_args::SystemModelReadArgs::from(
      group({"model", "read", "--request-timeout-ms=-5", "--body-json", "{}"}));
  // The negative budget is kept as typed.
  EXPECT_EQ(read.request_timeout_ms, -5);
  EXPECT_EQ(read.body.body_json, "{}");
  auto bare = system_model_args::SystemModelReadArgs::from(group({"model", "read"}));
  // Without the option there is no budget value at all, rather than a default one.
  EXPECT_FALSE(bare.request_timeout_ms);
}

}  // namespace
}  // namespace velmora::gateway_args::gateway_args_test
