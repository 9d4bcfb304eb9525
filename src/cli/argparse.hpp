#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace velmora::args {
struct Invocation;
}
namespace velmora::output {
struct CommandOutput;
}

// A command line as data, and the small parser that reads it.
//
// The whole command tree is one value of `Command` nodes holding `Arg` definitions. The parser,
// the command ids, the standard-input rule and the generated command reference all read that
// one tree, so a family describes its command line once, in its `_args` module, and nowhere
// else.
//
// Parsing rules, kept in this one place:
//   - a value follows its option as the next word or is attached after "="; a next word that
//     begins with "-" (other than "-" alone) is not a value, so such a value must be attached;
//   - "--" ends the options: every later word is a positional value;
//   - a word naming a sub-command of the current command descends into it; options of a
//     command stand after its word, global options at any depth below the command that
//     declares them; for a global option the occurrences at the deepest level supply the whole
//     value of the invocation;
//   - a single-valued option or switch given twice at one level is refused; appending and
//     counting options collect every occurrence;
//   - conflicts and requirements are checked after the whole line has been read; a required
//     argument is excused while an argument that conflicts with it, or one it is required
//     unless, is present.
// The parser prints nothing: a refused line comes back as a `ParseError` with its kind and a
// rendered message that ends with a usage line.
namespace velmora::argparse {

// What an argument does with its occurrences.
enum class Action : std::uint8_t {
  kSet,       // one value, given at most once per level
  kAppend,    // values collected from every occurrence, in order
  kSetTrue,   // a switch without value
  kSetFalse,  // a switch without value that clears its setting
  kCount,     // a switch counted each time it is given
};

// How the text of a value is checked (and, for UUIDs, normalised) while parsing.
enum class ValueKind : std::uint8_t {
  kText,      // any valid UTF-8 text, the empty text included
  kPath,      // any bytes, held as given
  kUnsigned,  // decimal digits only, within [min_unsigned, max_unsigned]
  kSigned,    // an optional sign and decimal digits, within [min_signed, max_signed]
  kChoice,    // one of the possible values, exactly and case-sensitively
  kUuid,      // hyphenated, 32 hex digits, braced or "urn:uuid:"; held as lower-case hyphenated
  kCustom,    // checked by `ValueParser::check`
};

struct PossibleValue {
  std::string name;
  std::optional<std::string> help;
  bool hidden = false;  // accepted, but not listed in errors or help
};

struct ValueParser {
  ValueKind kind = ValueKind::kText;
  std::uint64_t min_unsigned = 0;
  std::uint64_t max_unsigned = UINT64_MAX;
  std::int64_t min_signed = INT64_MIN;
  std::int64_t max_signed = INT64_MAX;
  std::vector<PossibleValue> possible_values;
  // kChoice: supplies the possible values in place of `possible_values` when they come from a
  // table that is costly to read, so it is read only when a value is checked or listed, not
  // each time the command tree is built.
  const std::vector<PossibleValue>& (*possible_values_source)() = nullptr;
  // kCustom: the reason a value is refused, or nothing when it is accepted.
  std::optional<std::string> (*check)(std::string_view value) = nullptr;

  // The possible values of a choice, wherever they come from.
  const std::vector<PossibleValue>& choices() const {
    return possible_values_source ? possible_values_source() : possible_values;
  }

  static ValueParser text() { return {}; }
  static ValueParser path() { return of(ValueKind::kPath); }
  static ValueParser u32() { return unsigned_range(0, UINT32_MAX); }
  static ValueParser u64() { return of(ValueKind::kUnsigned); }
  static ValueParser unsigned_range(std::uint64_t min, std::uint64_t max) {
    ValueParser p = of(ValueKind::kUnsigned);
    p.min_unsigned = min;
    p.max_unsigned = max;
    return p;
  }
  static ValueParser i64() { return of(ValueKind::kSigned); }
  static ValueParser signed_range(std::int64_t min, std::int64_t max) {
    ValueParser p = of(ValueKind::kSigned);
    p.min_signed = min;
    p.max_signed = max;
    return p;
  }
  static ValueParser uuid() { return of(ValueKind::kUuid); }
  static ValueParser choice(std::vector<PossibleValue> values) {
    ValueParser p = of(ValueKind::kChoice);
    p.possible_values = std::move(values);
    return p;
  }
  static ValueParser choice_from(const std::vector<PossibleValue>& (*source)()) {
    ValueParser p = of(ValueKind::kChoice);
    p.possible_values_source = source;
    return p;
  }
  static ValueParser custom(std::optional<std::string> (*fn)(std::string_view)) {
    ValueParser p = of(ValueKind::kCustom);
    p.check = fn;
    return p;
  }

 private:
  static ValueParser of(ValueKind kind) {
    ValueParser p;
    p.kind = kind;
    return p;
  }
};

// Whether a given argument makes the invocation read standard input up front.
enum class StdinUse : std::uint8_t {
  kNever,
  kWhenSet,   // a switch that names standard input ("--body-stdin")
  kWhenDash,  // a path whose value "-" names standard input ("--batch-jsonl -")
};

struct Arg {
  std::string id;
  std::string long_name;  // without dashes; empty for none
  char short_name = 0;    // 0 for none; an argument with neither name is positional
  std::vector<std::string> value_names;
  std::optional<std::string> help;
  std::optional<std::string> long_help;
  Action action = Action::kSet;
  bool required = false;
  bool global = false;  // accepted at every depth below the command that declares it
  bool hidden = false;
  std::vector<std::string> conflicts_with;   // ids; checked in both directions
  std::vector<std::string> required_unless;  // ids whose presence excuses `required`
  std::vector<std::string> requires_args;    // ids that must be present when this one is
  ValueParser parser;
  std::optional<char> value_delimiter;  // one occurrence may carry several values
  std::vector<std::string> default_values;
  StdinUse stdin_use = StdinUse::kNever;
  // The value is a secret (a password): a refused word on the same command is not repeated
  // in the message, since it may be the rest of a secret typed with a blank in it.
  bool secret = false;
  // A positional whose words are taken only after "--", so they may begin with "-" and are
  // never mistaken for the command's own options.
  bool last = false;

  // "--name VALUE_NAME", id = name with "-" written as "_".
  static Arg option(std::string long_name, std::string value_name);
  // "--name" switch; its default value "false" is what the reference shows.
  static Arg flag(std::string long_name);
  // A positional argument; its id is the value name in lower case.
  static Arg positional(std::string value_name);

  bool is_positional() const { return long_name.empty() && short_name == 0; }
  bool takes_value() const { return action == Action::kSet || action == Action::kAppend; }

  // Each setter comes twice: on a named argument it returns that argument, and on a temporary
  // (`Arg::option(...).with_help(...)`) it returns the temporary as an rvalue, so the chain is
  // moved into its command instead of copied: the tree is built on every invocation.
#define VELMORA_ARG_SETTER(name, params, args, body)                    \
  Arg& name params & { body; return *this; }                             \
  Arg&& name params && { return std::move(this->name args); }
  VELMORA_ARG_SETTER(with_id, (std::string v), (std::move(v)), id = std::move(v))
  VELMORA_ARG_SETTER(with_short, (char c), (c), short_name = c)
  VELMORA_ARG_SETTER(with_help, (std::string v), (std::move(v)), help = std::move(v))
  VELMORA_ARG_SETTER(with_long_help, (std::string v), (std::move(v)), long_help = std::move(v))
  VELMORA_ARG_SETTER(with_action, (Action a), (a), set_action(a))
  VELMORA_ARG_SETTER(is_required, (), (), required = true)
  VELMORA_ARG_SETTER(is_global, (), (), global = true)
  VELMORA_ARG_SETTER(is_hidden, (), (), hidden = true)
  VELMORA_ARG_SETTER(repeatable, (), (), set_action(Action::kAppend))
  VELMORA_ARG_SETTER(conflicts, (std::vector<std::string> ids), (std::move(ids)),
                     append(conflicts_with, std::move(ids)))
  VELMORA_ARG_SETTER(required_unless_present, (std::vector<std::string> ids), (std::move(ids)),
                     required = true; append(required_unless, std::move(ids)))
  VELMORA_ARG_SETTER(requires_present, (std::vector<std::string> ids), (std::move(ids)),
                     append(requires_args, std::move(ids)))
  VELMORA_ARG_SETTER(with_parser, (ValueParser p), (std::move(p)), parser = std::move(p))
  VELMORA_ARG_SETTER(delimited_by, (char c), (c), value_delimiter = c)
  VELMORA_ARG_SETTER(with_default, (std::string v), (std::move(v)), default_values = {std::move(v)})
  VELMORA_ARG_SETTER(reads_stdin, (StdinUse use), (use), stdin_use = use)
  VELMORA_ARG_SETTER(is_secret, (), (), secret = true)
  VELMORA_ARG_SETTER(only_after_double_dash, (), (), last = true)
#undef VELMORA_ARG_SETTER

 private:
  void set_action(Action a);
  static void append(std::vector<std::string>& to, std::vector<std::string> ids);
};

class Matches;

// Supplies the command id of every invocation whose path passes through this command, given
// the matches at this command (and below) and the dotted id of the path up to and including
// it. Set only where ids differ from the dotted path.
using IdFn = std::string (*)(const Matches& at_command, std::string_view id_so_far);

// What a command does when it is the one that runs: the deepest command of the chosen path
// that has a runner (a leaf, or a group typed alone) gets the invocation. Runners are plain
// functions: they read their matches into their typed arguments, then act.
using Runner = Result<output::CommandOutput> (*)(const args::Invocation& invocation);

struct Alias {
  std::string name;
  bool visible = false;
};

struct Command {
  std::string name;
  std::vector<Alias> aliases;
  std::optional<std::string> about;
  std::optional<std::string> long_about;
  bool hidden = false;
  bool subcommand_required = false;
  // The command's own options and sub-commands are not described yet: words and options it
  // does not know are kept in `Matches::pending_words` instead of being refused. Global
  // options are still read. The family that describes the command drops this mark.
  bool pending = false;
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  IdFn id_fn = nullptr;
  Runner runner = nullptr;
  // "--output text" is accepted on this command and everything below it.
  bool text_output = false;

  Command() = default;
  explicit Command(std::string name_) : name(std::move(name_)) {}

  // As with `Arg`: a chain on a temporary command moves it into its parent.
#define VELMORA_COMMAND_SETTER(name, params, args, body)                \
  Command& name params & { body; return *this; }                         \
  Command&& name params && { return std::move(this->name args); }
  VELMORA_COMMAND_SETTER(arg, (Arg a), (std::move(a)), args.push_back(std::move(a)))
  VELMORA_COMMAND_SETTER(subcommand, (Command c), (std::move(c)), subcommands.push_back(std::move(c)))
  VELMORA_COMMAND_SETTER(with_about, (std::string v), (std::move(v)), about = std::move(v))
  VELMORA_COMMAND_SETTER(with_long_about, (std::string v), (std::move(v)), long_about = std::move(v))
  VELMORA_COMMAND_SETTER(alias, (std::string v), (std::move(v)), aliases.push_back({std::move(v), false}))
  VELMORA_COMMAND_SETTER(visible_alias, (std::string v), (std::move(v)),
                         aliases.push_back({std::move(v), true}))
  VELMORA_COMMAND_SETTER(is_hidden, (), (), hidden = true)
  VELMORA_COMMAND_SETTER(require_subcommand, (), (), subcommand_required = true)
  VELMORA_COMMAND_SETTER(mark_pending, (), (), pending = true)
  VELMORA_COMMAND_SETTER(with_id_fn, (IdFn fn), (fn), id_fn = fn)
  VELMORA_COMMAND_SETTER(runs, (Runner fn), (fn), runner = fn)
  VELMORA_COMMAND_SETTER(accepts_text_output, (), (), text_output = true)
#undef VELMORA_COMMAND_SETTER

  // The sub-command named `word` (its name or any alias), or null.
  const Command* find_subcommand(std::string_view word) const;
  const Arg* find_arg(std::string_view id) const;
};

// What the parser read for one command of the chosen path: its arguments and, below it, the
// matches of the chosen sub-command. Immutable once parsed.
class Matches {
 public:
  explicit Matches(const Command& command) : command_(&command) {}

  const Command& command() const { return *command_; }
  const std::string& name() const { return command_->name; }

  // Given on the command line (a default value does not count).
  bool contains(std::string_view id) const;
  // The first value given, else the first default value.
  std::optional<std::string> value(std::string_view id) const;
  // Every value given, in order, else the default values.
  std::vector<std::string> values(std::string_view id) const;
  // A switch: true when given (for kSetFalse: false when given).
  bool flag(std::string_view id) const;
  std::size_t count(std::string_view id) const;
  // Typed reads of values the parser has already checked; nothing when absent.
  std::optional<std::uint64_t> value_u64(std::string_view id) const;
  std::optional<std::int64_t> value_i64(std::string_view id) const;
  // For an option whose parser bounds it to 32 bits (ValueParser::u32 or a narrower range).
  std::optional<std::uint32_t> value_u32(std::string_view id) const;

  // The definition of `id` here: the command's own argument, or a global option of a command
  // above it; null when the command has no such argument.
  const Arg* declared(std::string_view id) const;

  const Matches* subcommand() const { return sub_.get(); }
  std::string_view subcommand_name() const;
  // The deepest matches of the chosen path (this one when no sub-command was given).
  const Matches& leaf() const;
  // The command words of the path from this command down, declared names (not aliases).
  std::vector<std::string> path() const;
  // Words a pending command kept, in order, exactly as given.
  const std::vector<std::string>& pending_words() const { return pending_; }

 private:
  friend class Parser;
  struct Entry {
    std::vector<std::string> values;
    std::size_t occurrences = 0;
    std::size_t first_index = 0;  // position on the command line, for messages
  };
  const Entry* entry(std::string_view id) const;

  // Reading an id the command does not declare is a programming error: it would read as absent.
  void check_declared(std::string_view id) const;

  const Command* command_;
  std::vector<const Arg*> inherited_;  // global options declared above this command
  std::map<std::string, Entry, std::less<>> entries_;
  std::shared_ptr<const Matches> sub_;
  std::vector<std::string> pending_;
};

// While on, reading an option id that the command does not declare aborts the process with a
// message naming it (a misspelled id would otherwise read as absent). On in debug builds; the
// test binary turns it on.
void set_strict_ids(bool on);

// What the parser refused.
enum class ErrorKind : std::uint8_t {
  kUnknownArgument,
  kUnrecognizedSubcommand,
  kMissingSubcommand,
  kMissingRequiredArgument,
  kArgumentConflict,
  kMissingValue,
  kInvalidValue,
  kTooManyValues,
  kInvalidUtf8,
};

// "unknown_argument", "argument_conflict", ...
std::string_view error_kind_name(ErrorKind kind);

struct ParseError {
  ErrorKind kind;
  // "error: <what>", an empty line and "Usage: ..." with a final line feed.
  std::string message;
  // The position in the arguments of the word being read when the line was refused, the only
  // word the message may repeat; 0 when it was refused after every word was read.
  std::size_t word = 0;
};

// Parses the arguments (program name first, not read) against the tree. `secret_words` are the
// positions in `argv` of words that hold a secret value (a password, or "--password=..."): a
// message that would repeat such a word shows "<redacted>" in place of the value instead.
std::expected<Matches, ParseError> parse(const Command& root, const std::vector<std::string>& argv,
                                         const std::vector<std::size_t>& secret_words = {});

// The dotted command id of the path that starts at `first` (a top-level command's matches):
// each command word with "-" written as "_", unless a command on the path has its own `IdFn`,
// which then supplies the id.
std::string command_id(const Matches& first);

// True when an argument given on the path that starts at `first` names standard input.
bool requests_stdin(const Matches& first);

// Compares a path with "-" component by component, as a path: "-" and "-/" name standard
// input; "./-" and "/-" name files.
bool is_stdin_path(std::string_view path);

// The arguments a command accepts, as the command reference lists them: its own in declaration
// order, then the global options of the commands above it, nearest command first. `path` runs
// from the root to the command.
std::vector<const Arg*> args_with_globals(const std::vector<const Command*>& path);

}  // namespace velmora::argparse
