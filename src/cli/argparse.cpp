/*
 * A command-line parser. Command and Arg describe a tree of sub-commands and options, Parser walks
 * argv once against that tree, and the resulting Matches chain (one per command level, linked
 * through sub_) answers reads by option id. Parsing pushes a Level for each sub-command word and
 * records option and positional occurrences into that level's entries, filing global options
 * apart. It then copies globals down, validates every level and links the levels. Values are
 * checked as they are recorded, messages name arguments through display and hide words that may be
 * secret, and reading an undeclared id aborts when strict ids are on.
 */
#include "cli/argparse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"

namespace velmora::argparse {

namespace {

// For example, "max-objects" becomes "max_objects". Both option ids and command-id segments use
// this form.
std::string id_from_name(std::string_view name) {
  std::string id(name);
  std::replace(id.begin(), id.end(), '-', '_');
  return id;
}

using ascii::to_lower;
using ascii::to_upper;

// A refused argument can always be named in the (JSON) message.
std::string lossy(std::string_view s) { return json::lossy_utf8(s); }

// An argument without a value name is shown by its id in capitals.
std::string value_name_of(const Arg& a) {
  return a.value_names.empty() ? to_upper(a.id) : a.value_names.front();
}

// How an argument is named in messages: "--profile <PROFILE>", "--write", "<NAME>".
std::string display(const Arg& a) {
  std::string out;
  // A long name wins over a short one. Only an argument with neither is shown as a positional.
  if (!a.long_name.empty()) out = "--" + a.long_name;
  else if (a.short_name != 0) out = std::string("-") + a.short_name;
  else return "<" + value_name_of(a) + ">";
  if (a.takes_value()) out += " <" + value_name_of(a) + ">";
  return out;
}

// Jaro similarity of two words, 0 (nothing alike) to 1 (equal): the share of characters they
// have in common near the same place, less half the common ones that stand out of order.
double jaro(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters match only within reach of the same position: half the longer length less one, or 0
  // for words of up to three characters. For "brwse" against "browse", reach is 2.
  const std::size_t reach = std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  std::size_t common = 0;
  // Each character of `a` claims the first unclaimed equal character of `b` within reach. The
  // flags keep any character from matching twice.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > reach ? i - reach : 0;
    const std::size_t to = std::min(b.size(), i + reach + 1);
    for (std::size_t j = from; j < to; ++j) {
      if (b_hit[j] || a[i] != b[j]) continue;
      a_hit[i] = b_hit[j] = true;
      ++common;
      break;
    }
  }
  if (common == 0) return 0.0;
  std::size_t out_of_order = 0;
  // Walks both sets of matched characters in order and counts the pairs that differ.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j++]) ++out_of_order;
  }
  // For example, "brwse" and "browse" share five letters in the same order, giving (5/5 + 5/6 +
  // 5/5) / 3 ≈ 0.94, well above the bar.
  const double m = static_cast<double>(common);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(out_of_order) / 2.0) / m) / 3.0;
}

// The known name most like a mistyped word, when one is alike enough to be what was meant.
// The bar is the one command-line parsers commonly use for their "did you mean" tips.
std::optional<std::string> closest(std::string_view typed, const std::vector<std::string>& known) {
  // A score must beat 0.7 strictly. On equal scores, the name that comes earlier in `known` is
  // kept.
  constexpr double kAlikeEnough = 0.7;
  std::optional<std::string> best;
  double best_score = kAlikeEnough;
  for (const std::string& name : known) {
    const double score = jaro(typed, name);
    if (score > best_score) {
      best_score = score;
      best = name;
    }
  }
  return best;
}

template <class T>
std::optional<T> parse_integer(std::string_view text) {
  // The whole text must be the number: empty text, trailing characters or a value out of T's range
  // give nullopt. A leading '+' is dropped for signed types only, since from_chars does not accept
  // it.
  if (text.empty()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (text.front() == '+') text.remove_prefix(1);
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string visible_choices(const ValueParser& p) {
  std::string out;
  for (const auto& v : p.choices()) {
    if (v.hidden) continue;
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

// A refusal: the error kind to report and the full message, which already names the value and the
// argument.
struct ValueError {
  ErrorKind kind;
  std::string what;
};

// Checks one value of an argument; returns the value as it is held (UUIDs normalised).
std::expected<std::string, ValueError> check_value(const Arg& a, std::string_view value) {
  const ValueParser& p = a.parser;
  // Paths are kept as given, before any UTF-8 check, so a path may hold any bytes.
  if (p.kind == ValueKind::kPath) return std::string(value);
  bool utf8 = json::is_valid_utf8(value);
  // Only text arguments report invalid UTF-8 as its own error kind. Every other kind refuses it as
  // an invalid value.
  if (!utf8 && p.kind == ValueKind::kText)
    return std::unexpected(ValueError{ErrorKind::kInvalidUtf8,
                                      "invalid UTF-8 was detected in one or more arguments"});
  auto refused = [&](std::string reason) {
    std::string what = "invalid value '" + lossy(value) + "' for '" + display(a) + "'";
    if (!reason.empty()) what += ": " + reason;
    return std::unexpected(ValueError{ErrorKind::kInvalidValue, std::move(what)});
  };
  if (!utf8) return refused("invalid UTF-8");
  switch (p.kind) {
    case ValueKind::kText:
    case ValueKind::kPath:
      return std::string(value);
    case ValueKind::kUnsigned: {
      bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
      // Sign and emptiness are checked first, so "-1", "+1" and "" read as not a whole number.
      // Only an all-digit value can overflow, for example twenty nines.
      auto n = digits ? parse_integer<std::uint64_t>(value) : std::nullopt;
      if (!n) return refused(digits ? "number too large" : "not a whole number without sign");
      // Bounds are inclusive. With 1..=100, "0" and "101" are refused and "100" is kept.
      if (*n < p.min_unsigned || *n > p.max_unsigned)
        return refused(std::string(value) + " is not in " + std::to_string(p.min_unsigned) +
                       "..=" + std::to_string(p.max_unsigned));
      return std::string(value);
    }
    case ValueKind::kSigned: {
      auto n = parse_integer<std::int64_t>(value);
      if (!n) return refused("not a whole number in range");
      if (*n < p.min_signed || *n > p.max_signed)
        return refused(std::string(value) + " is not in " + std::to_string(p.min_signed) + "..=" +
                       std::to_string(p.max_signed));
      return std::string(value);
    }
    case ValueKind::kChoice: {
      // The value must equal a choice name exactly. Hidden choices are accepted even though
      // visible_choices leaves them out of the list.
      for (const auto& v : p.choices())
        if (v.name == value) return std::string(value);
      auto e = refused("");
      e.error().what += "\n  [possible values: " + visible_choices(p) + "]";
      return e;
    }
    case ValueKind::kUuid: {
      auto uuid = ids::parse_uuid(value);
      if (!uuid) return refused("invalid UUID");
      // The held value is the one parse_uuid returns, not the typed text.
      return *uuid;
    }
    case ValueKind::kCustom: {
      // A check returns a reason to refuse, or nothing to accept. With no check set, every value
      // is kept.
      if (p.check) {
        if (auto reason = p.check(value)) return refused(*reason);
      }
      return std::string(value);
    }
  }
  return std::string(value);
}

}  // namespace

// ----- definitions -----

Arg Arg::option(std::string long_name, std::string value_name) {
  Arg a;
  a.id = id_from_name(long_name);
  a.long_name = std::move(long_name);
  a.value_names.push_back(std::move(value_name));
  return a;
}

Arg Arg::flag(std::string long_name) {
  Arg a;
  a.id = id_from_name(long_name);
  a.long_name = std::move(long_name);
  a.set_action(Action::kSetTrue);
  return a;
}

Arg Arg::positional(std::string value_name) {
  Arg a;
  // For example, "DOCUMENT_KEY" is read as "document_key" and "QUERY" as "query".
  a.id = to_lower(value_name);
  a.value_names.push_back(std::move(value_name));
  return a;
}

void Arg::set_action(Action a) {
  action = a;
  // Switches carry the default value a reader sees when they are absent.
  if (a == Action::kSetTrue) default_values = {"false"};
  else if (a == Action::kSetFalse) default_values = {"true"};
  else if (a == Action::kCount) default_values = {"0"};
}

void Arg::append(std::vector<std::string>& to, std::vector<std::string> ids) {
  to.insert(to.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

// Aliases match whether visible or not, and hidden sub-commands are found too. Tips only ever
// offer the visible ones.
const Command* Command::find_subcommand(std::string_view word) const {
  for (const auto& c : subcommands) {
    if (c.name == word) return &c;
    for (const auto& alias : c.aliases)
      if (alias.name == word) return &c;
  }
  return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

// ----- matches -----

namespace {
#ifdef NDEBUG
// Strict ids start on only in builds without NDEBUG, and set_strict_ids changes this at run time.
bool g_strict_ids = false;
#else
bool g_strict_ids = true;
#endif
}  // namespace

void set_strict_ids(bool on) { g_strict_ids = on; }

// Globals of the levels above count as declared here, because push_level copied them into
// inherited_.
const Arg* Matches::declared(std::string_view id) const {
  if (const Arg* a = command_->find_arg(id)) return a;
  for (const Arg* a : inherited_)
    if (a->id == id) return a;
  return nullptr;
}

void Matches::check_declared(std::string_view id) const {
  // A command whose options are not described yet keeps its words instead.
  if (!g_strict_ids || command_->pending || declared(id)) return;
  std::fprintf(stderr, "velmora: command \"%s\" reads option id \"%.*s\" it does not declare\n",
               command_->name.c_str(), static_cast<int>(id.size()), id.data());
  // Aborts rather than returning a default, so a reader asking for an id its command never
  // declared fails at once.
  std::abort();
}

const Matches::Entry* Matches::entry(std::string_view id) const {
  check_declared(id);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool Matches::contains(std::string_view id) const {
  const Entry* e = entry(id);
  return e && e->occurrences > 0;
}

std::optional<std::string> Matches::value(std::string_view id) const {
  auto all = values(id);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// Given values win. Otherwise the declared argument's defaults are returned, such as "false" for
// an absent set-true switch. An id known nowhere yields nothing.
std::vector<std::string> Matches::values(std::string_view id) const {
  if (const Entry* e = entry(id); e && e->occurrences > 0) return e->values;
  if (const Arg* a = declared(id)) return a->default_values;
  return {};
}

// Goes by presence, not by the stored value. A set-false switch reads false when given and true
// when absent. Any other argument reads true when given.
bool Matches::flag(std::string_view id) const {
  const Arg* a = declared(id);
  bool clears = a && a->action == Action::kSetFalse;
  return contains(id) ? !clears : clears;
}

std::size_t Matches::count(std::string_view id) const {
  const Entry* e = entry(id);
  return e ? e->occurrences : 0;
}

// Parses the first given value or the first default. Anything that is not a plain number gives
// nullopt.
std::optional<std::uint64_t> Matches::value_u64(std::string_view id) const {
  auto v = value(id);
  return v ? parse_integer<std::uint64_t>(*v) : std::nullopt;
}

std::optional<std::uint32_t> Matches::value_u32(std::string_view id) const {
  auto v = value_u64(id);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int64_t> Matches::value_i64(std::string_view id) const {
  auto v = value(id);
  return v ? parse_integer<std::int64_t>(*v) : std::nullopt;
}

std::string_view Matches::subcommand_name() const {
  return sub_ ? std::string_view(sub_->name()) : std::string_view();
}

// Follows sub_ to the deepest matched command. A level with no sub-command returns itself.
const Matches& Matches::leaf() const {
  const Matches* m = this;
  while (m->sub_) m = m->sub_.get();
  return *m;
}

std::vector<std::string> Matches::path() const {
  std::vector<std::string> out;
  for (const Matches* m = this; m; m = m->sub_.get()) out.push_back(m->name());
  return out;
}

// ----- parser -----

class Parser {
 public:
  Parser(const Command& root, const std::vector<std::string>& argv,
         const std::vector<std::size_t>& secret_words)
      : argv_(argv), secret_words_(secret_words) {
    // The root command becomes level 0. argv[0] is never read, because run starts at index 1.
    push_level(root);
  }

  std::expected<Matches, ParseError> run() {
    // Each word is classified once. After "--" every word is positional. Otherwise the checks are,
    // in order: "--" itself, long options, short options (a lone "-" is a plain word), then
    // sub-command words and positionals. The first refused word ends the parse.
    for (index_ = 1; index_ < argv_.size(); ++index_) {
      const std::string& word = argv_[index_];
      std::optional<ParseError> failed;
      if (options_ended_) failed = positional(word);
      else if (word == "--") failed = end_options(word);
      else if (word.starts_with("--")) failed = long_option(word);
      else if (word.size() > 1 && word.front() == '-') failed = short_option(word);
      else failed = command_word(word);
      if (failed) return std::unexpected(std::move(*failed));
    }
    // Globals are copied down before validation, so required and conflict checks on the declaring
    // level see values given deeper.
    resolve_globals();
    for (std::size_t i = 0; i < levels_.size(); ++i)
      if (auto failed = validate(i)) return std::unexpected(std::move(*failed));
    // Levels are linked only once all of them are parsed. The root Matches is returned, and it
    // reaches the deeper levels through the shared sub_ pointers.
    for (std::size_t i = levels_.size() - 1; i > 0; --i) levels_[i - 1].m->sub_ = levels_[i].m;
    return *levels_.front().m;
  }

 private:
  // One matched command: its definition, the Matches being filled, its positionals in declaration
  // order, and the next positional slot to fill.
  struct Level {
    const Command* cmd;
    std::shared_ptr<Matches> m;
    std::vector<const Arg*> positionals;
    std::size_t next_positional = 0;
  };
  // Where an option word points: its definition, and for a global option the level that
  // declares it.
  struct Found {
    const Arg* arg;
    std::optional<std::size_t> global_level;
  };
  using GlobalKey = std::pair<std::size_t, std::string>;

  void push_level(const Command& cmd) {
    // A level inherits what the level above inherited plus that level's own globals, so each level
    // sees the globals of every ancestor.
    Level level{&cmd, std::make_shared<Matches>(cmd), {}, 0};
    if (!levels_.empty()) {
      const Matches& above = *levels_.back().m;
      level.m->inherited_ = above.inherited_;
      for (const auto& a : above.command().args)
        if (a.global) level.m->inherited_.push_back(&a);
    }
    for (const auto& a : cmd.args)
      if (a.is_positional()) level.positionals.push_back(&a);
    levels_.push_back(std::move(level));
  }

  Level& current() { return levels_.back(); }

  // The word index is reported only while a word is being read. Errors raised after the loop, by
  // validate, report 0.
  ParseError error(ErrorKind kind, std::string what, std::size_t level) const {
    return ParseError{kind, "error: " + what + "\n\nUsage: " + usage(level) + "\n",
                      index_ < argv_.size() ? index_ : 0};
  }
  ParseError error(ErrorKind kind, std::string what) const {
    return error(kind, std::move(what), levels_.size() - 1);
  }
  // A refused word with a tip naming the known word it most resembles, if any.
  ParseError error_with_tip(ErrorKind kind, std::string what, std::optional<std::string> tip) const {
    if (tip) what += "\n\n  tip: " + *tip;
    return error(kind, std::move(what));
  }

  // A tip may be given only where the refused word may be shown: a word that could be part of
  // a secret is not compared with anything.
  bool may_suggest() const {
    const auto& args = current_command().args;
    return !reading_secret() &&
           std::none_of(args.begin(), args.end(), [](const Arg& a) { return a.secret; });
  }

  std::optional<std::string> similar_subcommand(std::string_view word) const {
    if (!may_suggest()) return std::nullopt;
    std::vector<std::string> known;
    for (const Command& sub : current_command().subcommands) {
      if (sub.hidden) continue;
      known.push_back(sub.name);
      for (const Alias& alias : sub.aliases)
        if (alias.visible) known.push_back(alias.name);
    }
    auto best = closest(word, known);
    if (!best) return std::nullopt;
    return "a similar subcommand exists: '" + *best + "'";
  }

  std::optional<std::string> similar_option(std::string_view name) const {
    if (!may_suggest()) return std::nullopt;
    std::vector<std::string> known;
    auto add = [&](const Arg& a) {
      if (!a.hidden && !a.long_name.empty()) known.push_back(a.long_name);
    };
    for (const Arg& a : current_command().args) add(a);
    // Globals of ancestors are offered too, nearest level first.
    for (std::size_t lvl = levels_.size() - 1; lvl-- > 0;)
      for (const Arg& a : levels_[lvl].cmd->args)
        if (a.global) add(a);
    auto best = closest(name, known);
    if (!best) return std::nullopt;
    return "a similar argument exists: '--" + *best + "'";
  }

  // Builds, for example, "<names> [OPTIONS] --object <OBJECT> <NAME>... [COMMAND]". "[OPTIONS]"
  // appears when any visible optional option exists here or any visible global exists above.
  // Required options, positionals, "[ARGS]..." for pending commands and the sub-command marker
  // follow.
  std::string usage(std::size_t level) const {
    std::string out;
    for (std::size_t i = 0; i <= level; ++i) {
      if (i > 0) out += ' ';
      out += levels_[i].cmd->name;
    }
    const Command& cmd = *levels_[level].cmd;
    bool optional_options = false;
    std::string required;
    for (const auto& a : cmd.args) {
      if (a.hidden || a.is_positional()) continue;
      if (a.required) required += " " + display(a);
      else optional_options = true;
    }
    for (std::size_t i = 0; i < level && !optional_options; ++i)
      for (const auto& a : levels_[i].cmd->args)
        if (a.global && !a.hidden) optional_options = true;
    if (optional_options) out += " [OPTIONS]";
    out += required;
    for (const Arg* p : levels_[level].positionals) {
      if (p->hidden) continue;
      std::string name = value_name_of(*p);
      out += p->required ? " <" + name + ">" : " [" + name + "]";
      if (p->action == Action::kAppend) out += "...";
    }
    if (cmd.pending) out += " [ARGS]...";
    if (!cmd.subcommands.empty()) out += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return out;
  }

  std::optional<Found> find_option(std::string_view long_name, char short_name) const {
    auto named = [&](const Arg& a) {
      return long_name.empty() ? a.short_name == short_name && short_name != 0
                               : a.long_name == long_name;
    };
    // The current level is searched first, then each level above for a global with that name. The
    // first match wins.
    std::size_t here = levels_.size() - 1;
    for (const auto& a : levels_[here].cmd->args) {
      if (a.is_positional() || !named(a)) continue;
      if (a.global) return Found{&a, here};
      // A local option that shares its id with a global one above is that global option.
      if (auto g = global_by_id(a.id, here)) return g;
      return Found{&a, std::nullopt};
    }
    for (std::size_t lvl = here; lvl-- > 0;)
      for (const auto& a : levels_[lvl].cmd->args)
        if (a.global && !a.is_positional() && named(a)) return Found{&a, lvl};
    return std::nullopt;
  }

  // Searches only the levels above `below`, nearest first.
  std::optional<Found> global_by_id(std::string_view id, std::size_t below) const {
    for (std::size_t lvl = below; lvl-- > 0;)
      for (const auto& a : levels_[lvl].cmd->args)
        if (a.global && a.id == id) return Found{&a, lvl};
    return std::nullopt;
  }

  // A refused word as the message names it: quoted, or left out on a command that takes a
  // secret. Every refused word (or attached value) comes from the word being read.
  std::string quoted(std::string_view word) const {
    const auto& args = current_command().args;
    if (std::any_of(args.begin(), args.end(), [](const Arg& a) { return a.secret; }))
      return "(not shown next to a secret option)";
    if (reading_secret()) {
      // "--password=x" keeps its option name; a bare value is hidden whole.
      auto eq = word.find('=');
      bool option_word = word.starts_with("-") && eq != std::string_view::npos;
      return "'" + (option_word ? lossy(word.substr(0, eq + 1)) : std::string()) + "<redacted>'";
    }
    return "'" + lossy(word) + "'";
  }

  // The positions listed in secret_words_ are indexes into argv.
  bool reading_secret() const { return std::ranges::find(secret_words_, index_) != secret_words_.end(); }

  const Command& current_command() const { return *levels_.back().cmd; }

  // A pending command keeps the words it cannot place, unparsed, in pending_ for its own reader.
  std::optional<ParseError> keep_pending(const std::string& word) {
    current().m->pending_.push_back(word);
    return std::nullopt;
  }

  std::optional<ParseError> end_options(const std::string& word) {
    options_ended_ = true;
    // A pending command also keeps "--" itself, so its reader can see where options ended.
    if (current().cmd->pending) return keep_pending(word);
    return std::nullopt;
  }

  std::optional<ParseError> long_option(const std::string& word) {
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string_view> attached;
    // Splits at the first '=', so "--body-json=a=b" names body-json with the value "a=b".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      attached = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    auto found = find_option(body, 0);
    if (!found) {
      if (current().cmd->pending) return keep_pending(word);
      return error_with_tip(ErrorKind::kUnknownArgument,
                            "unexpected argument " + quoted(word) + " found", similar_option(body));
    }
    return option_occurrence(*found, attached);
  }

  std::optional<ParseError> short_option(const std::string& word) {
    // Only the letter after '-' names the option, and the rest of the word, minus one leading '=',
    // is its attached value. So "-ab" is not two switches: if -a takes no value, "b" is refused as
    // an unexpected value.
    auto found = find_option({}, word[1]);
    if (!found) {
      if (current().cmd->pending) return keep_pending(word);
      return error(ErrorKind::kUnknownArgument, "unexpected argument " + quoted(word) + " found");
    }
    std::optional<std::string_view> attached;
    if (word.size() > 2) {
      std::string_view rest = std::string_view(word).substr(2);
      if (rest.front() == '=') rest.remove_prefix(1);
      attached = rest;
    }
    return option_occurrence(*found, attached);
  }

  std::optional<ParseError> option_occurrence(const Found& found,
                                              std::optional<std::string_view> attached) {
    const Arg& a = *found.arg;
    std::optional<std::string> value;
    if (a.takes_value()) {
      if (attached) {
        value = std::string(*attached);
      } else if (index_ + 1 < argv_.size() &&
                 (!argv_[index_ + 1].starts_with('-') || argv_[index_ + 1] == "-")) {
        value = argv_[++index_];
      } else {
        return error(ErrorKind::kMissingValue,
                     "a value is required for '" + display(a) + "' but none was supplied");
      }
    } else if (attached) {
      return error(ErrorKind::kTooManyValues, "unexpected value " + quoted(*attached) + " for '" +
                                                  display(a) + "' found; no more were expected");
    }
    // A global occurrence is filed under its declaring level and id, per level where it was given,
    // and resolve_globals later picks one. A local occurrence goes straight into this level's
    // entries.
    Matches::Entry& e = found.global_level
                            ? global_hits_[{*found.global_level, a.id}][levels_.size() - 1]
                            : current().m->entries_[a.id];
    return record(a, e, value);
  }

  std::optional<ParseError> record(const Arg& a, Matches::Entry& e,
                                   const std::optional<std::string>& value) {
    // These three actions may occur only once per entry. Every other action may repeat.
    bool single = a.action == Action::kSet || a.action == Action::kSetTrue ||
                  a.action == Action::kSetFalse;
    if (single && e.occurrences > 0)
      return error(ErrorKind::kArgumentConflict,
                   "the argument '" + display(a) + "' cannot be used multiple times");
    if (value) {
      std::vector<std::string_view> segments;
      std::string_view rest = *value;
      // Each piece is checked and stored on its own. For example, "a,,b" gives "a", "" and "b",
      // and a trailing comma adds an empty last piece.
      if (a.value_delimiter) {
        for (std::size_t cut; (cut = rest.find(*a.value_delimiter)) != std::string_view::npos;) {
          segments.push_back(rest.substr(0, cut));
          rest.remove_prefix(cut + 1);
        }
      }
      segments.push_back(rest);
      for (auto segment : segments) {
        auto checked = check_value(a, segment);
        // A refused secret value is never echoed; the message shows only the argument's display
        // name.
        if (!checked && reading_secret())
          return error(checked.error().kind, "invalid value '<redacted>' for '" + display(a) + "'");
        if (!checked) return error(checked.error().kind, std::move(checked.error().what));
        e.values.push_back(std::move(*checked));
      }
    } else if (a.action == Action::kSetTrue) {
      e.values = {"true"};
    } else if (a.action == Action::kSetFalse) {
      e.values = {"false"};
    }
    // first_index records the word where the argument first appeared, and validate orders
    // conflicts by it.
    if (e.occurrences++ == 0) e.first_index = index_;
    return std::nullopt;
  }

  std::optional<ParseError> command_word(const std::string& word) {
    // Before "--", sub-command names and aliases are tried ahead of positionals. A positional
    // value equal to a sub-command name therefore enters that sub-command.
    if (const Command* sub = current().cmd->find_subcommand(word)) {
      push_level(*sub);
      return std::nullopt;
    }
    return positional(word);
  }

  std::optional<ParseError> positional(const std::string& word) {
    Level& level = current();
    if (level.next_positional < level.positionals.size()) {
      const Arg& a = *level.positionals[level.next_positional];
      // A positional marked last may be filled only after "--".
      if (a.last && !options_ended_)
        return error(ErrorKind::kUnknownArgument,
                     "unexpected argument " + quoted(word) + " found; give " +
                         value_name_of(a) + " after '--'");
      // An append positional stays current and takes every further word. Any other positional
      // moves on to the next slot.
      if (a.action != Action::kAppend) ++level.next_positional;
      return record(a, level.m->entries_[a.id], word);
    }
    if (level.cmd->pending) return keep_pending(word);
    // Extra words on a command with sub-commands are reported as an unrecognized sub-command, with
    // a tip. After "--", they are plain unexpected arguments.
    if (!level.cmd->subcommands.empty() && !options_ended_)
      return error_with_tip(ErrorKind::kUnrecognizedSubcommand,
                            "unrecognized subcommand " + quoted(word), similar_subcommand(word));
    return error(ErrorKind::kUnknownArgument, "unexpected argument " + quoted(word) + " found");
  }

  // The deepest level that gave a global option supplies its whole value, which every level
  // from the declaring command down then reads.
  void resolve_globals() {
    for (auto& [key, by_level] : global_hits_) {
      // by_level is ordered by level, so rbegin is the deepest. For example, "--x 1 sub --x 2"
      // leaves every level from the declaring one down holding only "2". Each level keeps its own
      // entry, so giving a global once per level is not a repeat.
      const Matches::Entry& deepest = by_level.rbegin()->second;
      for (std::size_t lvl = key.first; lvl < levels_.size(); ++lvl)
        levels_[lvl].m->entries_[key.second] = deepest;
    }
  }

  std::optional<ParseError> validate(std::size_t level) const {
    const Level& l = levels_[level];
    const Command& cmd = *l.cmd;
    const Matches& m = *l.m;
    bool has_sub = level + 1 < levels_.size();
    // A missing sub-command is excused only for a pending command that kept a word not starting
    // with '-'.
    if (cmd.subcommand_required && !has_sub) {
      bool pending_word = std::any_of(m.pending_.begin(), m.pending_.end(),
                                      [](const std::string& w) { return !w.starts_with('-'); });
      if (!(cmd.pending && pending_word)) {
        std::string names;
        for (const auto& s : cmd.subcommands) {
          if (s.hidden) continue;
          names += names.empty() ? s.name : ", " + s.name;
        }
        std::string what = "'" + usage_path(level) + "' requires a subcommand but one was not provided";
        if (!names.empty()) what += "\n  [subcommands: " + names + "]";
        return error(ErrorKind::kMissingSubcommand, std::move(what), level);
      }
    }

    std::vector<const Arg*> present;
    for (const auto& a : cmd.args)
      if (m.contains(a.id)) present.push_back(&a);
    // Sorting by first appearance makes a conflict message name the earlier argument first.
    std::sort(present.begin(), present.end(), [&](const Arg* x, const Arg* y) {
      return m.entry(x->id)->first_index < m.entry(y->id)->first_index;
    });
    auto conflict = [](const Arg& x, const Arg& y) {
      return std::ranges::find(x.conflicts_with, y.id) != x.conflicts_with.end() ||
             std::ranges::find(y.conflicts_with, x.id) != y.conflicts_with.end();
    };
    for (std::size_t i = 0; i < present.size(); ++i)
      for (std::size_t j = i + 1; j < present.size(); ++j)
        if (conflict(*present[i], *present[j]))
          return error(ErrorKind::kArgumentConflict,
                       "the argument '" + display(*present[i]) + "' cannot be used with '" +
                           display(*present[j]) + "'",
                       level);

    std::string missing;
    for (const auto& a : cmd.args) {
      if (!a.required || m.contains(a.id)) continue;
      // A required argument is excused when it conflicts with one that was given, such as one of
      // add_source's exclusive sources. It is also excused when an id in its required_unless list
      // is present.
      bool excused = std::ranges::any_of(present, [&](const Arg* p) { return conflict(a, *p); }) ||
                     std::ranges::any_of(a.required_unless,
                                         [&](const std::string& id) { return m.contains(id); });
      if (!excused) missing += "\n  " + display(a);
    }
    // An argument's requires_args apply only when that argument is given. Only ids this command
    // declares are named in the message.
    for (const Arg* p : present)
      for (const auto& id : p->requires_args)
        if (!m.contains(id))
          if (const Arg* needed = cmd.find_arg(id)) missing += "\n  " + display(*needed);
    if (!missing.empty())
      return error(ErrorKind::kMissingRequiredArgument,
                   "the following required arguments were not provided:" + missing, level);
    return std::nullopt;
  }

  std::string usage_path(std::size_t level) const {
    std::string out;
    for (std::size_t i = 0; i <= level; ++i) out += (i ? " " : "") + levels_[i].cmd->name;
    return out;
  }

  const std::vector<std::string>& argv_;
  const std::vector<std::size_t>& secret_words_;
  std::size_t index_ = 1;
  bool options_ended_ = false;
  std::vector<Level> levels_;
  std::map<GlobalKey, std::map<std::size_t, Matches::Entry>> global_hits_;
};

std::expected<Matches, ParseError> parse(const Command& root, const std::vector<std::string>& argv,
                                         const std::vector<std::size_t>& secret_words) {
  return Parser(root, argv, secret_words).run();
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUnknownArgument: return "unknown_argument";
    case ErrorKind::kUnrecognizedSubcommand: return "unrecognized_subcommand";
    case ErrorKind::kMissingSubcommand: return "missing_subcommand";
    case ErrorKind::kMissingRequiredArgument: return "missing_required_argument";
    case ErrorKind::kArgumentConflict: return "argument_conflict";
    case ErrorKind::kMissingValue: return "missing_value";
    case ErrorKind::kInvalidValue: return "invalid_value";
    case ErrorKind::kTooManyValues: return "too_many_values";
    case ErrorKind::kInvalidUtf8: return "invalid_utf8";
  }
  return "unknown";
}

std::string command_id(const Matches& first) {
  std::string id;
  // Names are joined with '.' after hyphens become underscores. The first level with an id_fn gets
  // the id so far and decides the result from there.
  for (const Matches* m = &first; m; m = m->subcommand()) {
    if (!id.empty()) id += '.';
    id += id_from_name(m->name());
    if (m->command().id_fn) return m->command().id_fn(*m, id);
  }
  return id;
}

bool requests_stdin(const Matches& first) {
  for (const Matches* m = &first; m; m = m->subcommand()) {
    for (const auto& a : m->command().args) {
      // A when-set argument asks for stdin when it is given and reads true. A when-dash argument
      // asks when any of its values passes is_stdin_path.
      if (a.stdin_use == StdinUse::kWhenSet && m->contains(a.id) && m->flag(a.id)) return true;
      if (a.stdin_use == StdinUse::kWhenDash && m->contains(a.id))
        for (const auto& v : m->values(a.id))
          if (is_stdin_path(v)) return true;
    }
  }
  return false;
}

std::vector<const Arg*> args_with_globals(const std::vector<const Command*>& path) {
  std::vector<const Arg*> out;
  if (path.empty()) return out;
  // The last command's own arguments come first, then the globals of each level above, nearest
  // first.
  for (const auto& a : path.back()->args) out.push_back(&a);
  for (std::size_t lvl = path.size() - 1; lvl-- > 0;)
    for (const auto& a : path[lvl]->args)
      if (a.global) out.push_back(&a);
  return out;
}

bool is_stdin_path(std::string_view path) {
  // Absolute paths and empty text never name stdin.
  if (path.empty() || path.front() == '/') return false;
  std::vector<std::string_view> components;
  std::size_t index = 0;
  while (true) {
    std::size_t cut = path.find('/');
    std::string_view component = path.substr(0, cut);
    // "." counts only in front, as the current directory; empty components are repeated separators.
    if (!component.empty() && (component != "." || index == 0)) components.push_back(component);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
    ++index;
  }
  // Only a single "-" component may remain. "-", "-/" and "-/." qualify. "./-" and "a/-" do not,
  // because a leading "." is kept as a component while later "." and empty components are dropped.
  return components.size() == 1 && components.front() == "-";
}

}  // namespace velmora::argparse
