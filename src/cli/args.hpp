#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/argparse.hpp"
#include "cli/invocation.hpp"
#include "core/error.hpp"
#include "core/input.hpp"

// The command line of velmora: its tree (assembled from the table `app/command_table` hands to
// `parse_cli`), the parsed `Cli` with its global options, command id and standard-input rule,
// and the argument groups that commands embed whole.
//
// The groups add their arguments to a command (`add_to`, in field order) and read them back
// from the matches of that command (`from`); reading back cannot fail for matches the parser
// produced. They never open files, parse JSON or judge values: their readers do.
namespace velmora::args {

// The tree's building blocks, under the names the families use.
using argparse::Action;
using argparse::Arg;
using argparse::Command;
using argparse::IdFn;
using argparse::Matches;
using argparse::PossibleValue;
using argparse::StdinUse;
using argparse::ValueKind;
using argparse::ValueParser;

using argparse::Runner;

// The nine global options of the root command, in their order.
std::vector<Arg> global_options();

// One top-level command of the program: its word and the function that builds its whole
// subtree (arguments, sub-commands, ids and runners). The program's table of them lives at the
// top (app/command_table): the parser layer only reads it.
struct TopLevel {
  std::string_view word;
  Command (*build)();
};
using CommandTable = std::span<const TopLevel>;

// The root command "velmora" with its global options and every top-level command in full.
Command build_tree(CommandTable table);
// The same tree with only the top-level command `word` described below its name, which is
// all a command line that starts with that word needs: a local command does not pay for
// building every family's options. Without a word, or with one that names no top-level
// command (a line that fails or ends at the root), every top-level command is there by name
// alone: the root's own options and the names of its commands are all such a line can meet.
Command build_tree_for(CommandTable table, std::optional<std::string_view> word);

// The two trees above, built on first use and kept for the process: the matches of a parsed
// line, and the help pages, point into them.
const Command& tree_for(CommandTable table, std::optional<std::string_view> word);
const Command& whole_tree(CommandTable table);

struct Cli {
  // The nine global options, each holding the value of its deepest occurrence.
  std::vector<std::string> response_include;  // "--include"
  std::optional<std::string> profile;
  std::optional<std::string> session;
  std::optional<std::string> namespace_;  // "--namespace"
  std::vector<std::string> namespace_origins;
  std::vector<std::string> namespace_routes;
  std::optional<std::string> base_url;
  std::optional<std::string> request_id;
  std::optional<OutputFormat> output;
  // The matches of the top-level command word and everything below it; absent when the line
  // names no command.
  std::optional<Matches> command;

  // "root" without a command, else the dotted id of the chosen path ("auth.login",
  // "ops.operation.list", "cli.install").
  std::string command_id() const;
  // True when an option of the chosen command names standard input.
  bool requests_stdin() const;
};

// Parses the process arguments (program name first) against the tree of `table`. A refused
// line is the usage error "cli_usage_invalid".
Result<Cli> parse_cli(const std::vector<std::string>& argv, CommandTable table);

// "cli_usage_invalid" "CLI arguments are invalid", 400, usage, with details "kind" (what the
// parser refused) and "reason" (its message with the usage line).
CliError usage_error(const argparse::ParseError& error);

// ----- reading back -----

// A path value as given, or nothing when the option is absent.
std::optional<std::filesystem::path> path_value(const Matches& matches, std::string_view id);
// A required value; always there once the parser accepted the line.
std::string required_value(const Matches& matches, std::string_view id);
// Readers for code that serves several commands which declare different options: an option
// the command does not declare reads as absent (false, empty) instead of being a misspelled id.
std::optional<std::string> declared_value(const Matches& matches, std::string_view id);
std::vector<std::string> declared_values(const Matches& matches, std::string_view id);
bool declared_flag(const Matches& matches, std::string_view id);
std::optional<std::uint64_t> declared_u64(const Matches& matches, std::string_view id);

// ----- argument groups -----

// A JSON request body: inline, from a file, or from standard input; at most one of them.
struct JsonBodyArgs {
  std::optional<std::string> body_json;
  std::optional<std::filesystem::path> body_file;  // "-" is a file called "-"
  bool body_stdin = false;

  static void add_to(Command& command);
  static JsonBodyArgs from(const Matches& matches);
  // The inline text, else the file, else standard input when asked; none without an option.
  std::optional<input::InputSource> source() const;
};

// The one JSON object a command sends: "--body-json", else "--body-file", else standard input
// with "--body-stdin". No option: "body_required"; a value that is not an object:
// "body_invalid"; unreadable or malformed input: the errors of `input::parse`.
Result<json::Value> json_body(const JsonBodyArgs& options, const input::StdinText& stdin_text);
// The same object with the same errors, kept as its compact text: for a command that sends the
// body as given or only adds members to it.
Result<object_text::ObjectText> json_body_text(const JsonBodyArgs& options,
                                               const input::StdinText& stdin_text);

// A SQL statement batch from one of four sources.
struct BatchBodyArgs {
  std::optional<std::string> batch_json;
  std::optional<std::filesystem::path> batch_file;
  bool batch_stdin = false;
  std::optional<std::filesystem::path> batch_jsonl;  // "-" names standard input

  static void add_to(Command& command);
  static BatchBodyArgs from(const Matches& matches);
  // "--batch-stdin", or a "--batch-jsonl" path equal to "-" (see `is_stdin_path`).
  bool requests_stdin() const;
};

// One SQL statement: positional text or a file, its parameters and its lane.
struct RunArgs {
  std::optional<std::string> sql;
  std::optional<std::filesystem::path> sql_file;
  std::optional<std::string> params_json;
  bool write = false;

  static void add_to(Command& command);
  static RunArgs from(const Matches& matches);
};

// A SQL batch run.
struct RunBatchArgs {
  bool write = false;
  std::optional<std::string> metadata_json;
  BatchBodyArgs batch;

  static void add_to(Command& command);
  static RunBatchArgs from(const Matches& matches);
};

// One required positional KEY.
struct KeyArg {
  std::string key;

  static void add_to(Command& command);
  static KeyArg from(const Matches& matches);
};

}  // namespace velmora::args
