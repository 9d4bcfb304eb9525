// The sentences of `velmora help` beside its tables, held as the page states them: the notes
// under the table "What a run prints" (the codes, exit codes, keys and numbers they give, the
// commands that groups run), with the legend's entries they lean on, and the list of "Navigate
// the help" that says how every command group given alone answers; and the README's sentences
// that give an exit code or a key or say what a run prints.
// Each value is read from the text as it stands and carried out, so that the text cannot change
// without a test failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/command_table.hpp"
#include "core/json.hpp"
#include "support/code_spans.hpp"
#include "support/core_platform.hpp"
#include "support/ontology_branch.hpp"
#include "support/printed_table.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

namespace velmora::root_page_test {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::CoreHome;
using testing::joined;
using testing::Use;
using testing::Words;

std::string root_page() {
  CoreHome core;
  testing::Run help = core.home.run({"help"});
  EXPECT_EQ(help.exit_code, 0);
  return help.text;
}

// The README with its lines joined.
std::string readme() {
  return testing::prose(testing::read_file(fs::path(VELMORA_SOURCE_DIR) / "README.md"));
}

// The items of the Markdown list in `text` whose marker stands after `indent`, each with its
// lines joined by one blank; the lines of an item are those indented below its marker.
std::vector<std::string> list_items(std::string_view text, std::string_view indent) {
  const std::string marker = std::string(indent) + "- ";
  const std::string inside = std::string(indent) + "  ";
  std::vector<std::string> items;
  bool open = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with(marker)) {
      items.emplace_back(line.substr(marker.size()));
      open = true;
    } else if (open && line.starts_with(inside) && !line.substr(inside.size()).starts_with("- ")) {
      std::string_view rest = line;
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      items.back().append(" ").append(rest);
    } else {
      open = false;
    }
  }
  return items;
}

// The one item that starts with `lead`; empty, with a failure, when there is none or more.
std::string item(const std::vector<std::string>& items, std::string_view lead) {
  const auto n = std::ranges::count_if(items, [&](const std::string& i) { return i.starts_with(lead); });
  EXPECT_EQ(n, 1) << "items starting with: " << lead;
  for (const std::string& i : items)
    if (n == 1 && i.starts_with(lead)) return i;
  return {};
}

Words words_of(const std::string& name) {
  Words words;
  std::string word;
  for (char c : name + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// "`GROUP` runs `COMMAND`".
const std::regex kRuns("`([^`]+)` runs `([^`]+)`");

// Whether the group `group`, given alone, runs the very runner of `command`.
void expect_runs(const std::string& group, const std::string& command) {
  auto runner = [](const std::string& name) {
    Words line = words_of(name);
    line.insert(line.begin(), "velmora");
    auto cli = command_table::parse_cli(line);
    EXPECT_TRUE(cli.has_value()) << name;
    return cli ? cli->command->leaf().command().runner : nullptr;
  };
  EXPECT_NE(runner(group), nullptr) << group;
  EXPECT_EQ(runner(group), runner(command)) << "`" << group << "` does not run `" << command << "`";
}

// ----- Navigate the help -----

// Every group of the tree by its words: a command with commands below it.
void groups_below(const args::Command& command, const std::string& path, std::vector<std::string>& out) {
  for (const args::Command& sub : command.subcommands) {
    if (sub.subcommands.empty()) continue;
    const std::string name = path.empty() ? sub.name : path + " " + sub.name;
    out.push_back(name);
    groups_below(sub, name, out);
  }
}

const args::Command& node(const std::string& group) {
  const args::Command* at = &command_table::root();
  for (const std::string& word : words_of(group)) at = at->find_subcommand(word);
  return *at;
}

bool below(const std::string& group, const std::string& parent) { return group.starts_with(parent + " "); }

std::string last_word(const std::string& group) { return group.substr(group.rfind(' ') + 1); }

// The groups a phrase names, by their words. A name in backticks is one group ("velmora "
// before it is the program; "`a b | c`" is `a b` and `a c`); phrases name several: "`X` and its
// groups", "the `W` groups of `X`" and "their `W` groups" (of the names before it). "the [other
// |resource ]groups of `X` [and `Y`]" means every group below X that no other name takes: X goes
// to `rest_below`, for the caller to fill last. "(such as ...)" gives examples, and `--session`
// is no group.
std::vector<std::string> groups_named(std::string phrase, const std::vector<std::string>& groups,
                                      std::vector<std::string>& rest_below) {
  std::vector<std::string> names;
  std::smatch m;
  phrase = std::regex_replace(phrase, std::regex(R"(\(such as [^)]*\))"), "");
  while (std::regex_search(phrase, m, std::regex(R"(the `([^`]+)` groups of `([^`]+)`)"))) {
    for (const std::string& g : groups)
      if (below(g, m[2]) && last_word(g) == m[1].str()) names.push_back(g);
    phrase = m.prefix().str() + m.suffix().str();
  }
  while (std::regex_search(phrase, m, std::regex(R"(`([^`]+)` and its groups)"))) {
    names.push_back(m[1]);
    for (const std::string& g : groups)
      if (below(g, m[1])) names.push_back(g);
    phrase = m.prefix().str() + m.suffix().str();
  }
  while (std::regex_search(phrase, m, std::regex(R"(the (?:other |resource )?groups of `([^`]+)`(?: and `([^`]+)`)?)"))) {
    for (std::size_t i = 1; i < m.size(); ++i)
      if (m[i].matched) rest_below.push_back(m[i]);
    phrase = m.prefix().str() + m.suffix().str();
  }
  std::optional<std::string> theirs;
  std::size_t before = phrase.size();
  if (std::regex_search(phrase, m, std::regex(R"(their `([^`]+)` groups)"))) {
    theirs = m[1];
    before = m.prefix().length();
    phrase = m.prefix().str() + m.suffix().str();
  }
  for (const testing::CodeSpan& span : testing::code_spans(phrase)) {
    if (span.text == "--session") continue;
    const Words words = words_of(span.text.starts_with("velmora ") ? span.text.substr(8) : span.text);
    const std::size_t bar = std::ranges::find(words, "|") - words.begin();
    std::vector<std::string> spelled = {joined(words)};
    if (bar < words.size()) {  // "a b | c | d": the words before the last one are shared
      spelled.clear();
      const std::string stem = joined(Words(words.begin(), words.begin() + static_cast<long>(bar) - 1));
      for (std::size_t i = bar - 1; i < words.size(); i += 2) spelled.push_back(stem + " " + words[i]);
    }
    for (const std::string& name : spelled) {
      names.push_back(name);
      if (theirs && span.offset < before) names.push_back(name + " " + *theirs);
    }
  }
  return names;
}

// Where the list names a group: the way it answers (the text before the item's colon), the
// clause that names it, and whether the clause says it first needs `--session`.
struct Named {
  std::string way;
  std::string clause;
  bool session = false;
  std::string runs;   // the command it runs, for the way "a command"
  std::string shows;  // the group whose reference it shows, for the way of a reference
};

// Reads the list's names (`groups_named`): each way of answering is the text before its item's
// colon, and its clauses are separated by "; ".
std::map<std::string, Named> named_groups(const std::vector<std::string>& ways,
                                          const std::vector<std::string>& groups) {
  std::map<std::string, Named> named;
  std::vector<std::pair<std::string, Named>> rest_below;  // the groups-of phrases, filled last
  auto name = [&](const std::string& group, const Named& where) {
    EXPECT_TRUE(std::ranges::find(groups, group) != groups.end()) << "`" << group << "` is no group";
    EXPECT_FALSE(named.contains(group)) << "`" << group << "` is named twice";
    named.emplace(group, where);
  };
  for (const std::string& text : ways) {
    const std::size_t colon = text.find(": ");
    EXPECT_NE(colon, std::string::npos) << text;
    if (colon == std::string::npos) continue;
    std::string rest = text.substr(colon + 2);
    for (std::size_t from = 0; from <= rest.size();) {
      std::size_t end = rest.find("; ", from);
      if (end == std::string::npos) end = rest.size();
      std::string clause = rest.substr(from, end - from);
      from = end + 2;
      while (!clause.empty() && (clause.back() == ';' || clause.back() == '.')) clause.pop_back();
      Named where{text.substr(0, colon), clause, clause.ends_with("first need `--session`"), {}};
      std::smatch m;
      // A reference: "its own for NAMES" or "that of `X` for NAMES".
      if (std::regex_search(clause, m, std::regex(R"(^that of `([^`]+)` for )"))) {
        where.shows = m[1];
        clause = m.suffix();
      } else if (clause.starts_with("its own for ")) {
        where.shows = "its own";
        clause.erase(0, std::string_view("its own for ").size());
      }
      if (where.way == "a command") {
        for (auto it = std::sregex_iterator(clause.begin(), clause.end(), kRuns);
             it != std::sregex_iterator(); ++it) {
          Named runs = where;
          runs.runs = (*it)[2];
          name((*it)[1], runs);
        }
        continue;
      }
      std::vector<std::string> parents;
      for (const std::string& group : groups_named(clause, groups, parents)) name(group, where);
      for (const std::string& parent : parents) rest_below.emplace_back(parent, where);
    }
  }
  for (const auto& [parent, where] : rest_below)
    for (const std::string& g : groups)
      if (below(g, parent) && !named.contains(g)) named.emplace(g, where);
  return named;
}

// How a group given alone answers, held against the way the list gives for it.
void expect_answers(const std::string& group, const Named& where) {
  SCOPED_TRACE(group + ": " + where.way + ": " + where.clause);
  if (where.way == "a command") {
    expect_runs(group, where.runs);
    return;
  }
  CoreHome core;
  core.platform.on("GET", CoreHome::session_path(), CoreHome::session_answer(), Use::kOptional);
  Words words = words_of(group);
  if (where.session) {
    testing::Run bare = core.home.run(words);
    EXPECT_NE(bare.exit_code, 0) << bare.text;
    EXPECT_NE(bare.find({"error"}), nullptr) << "answers without `--session`: " << bare.text.substr(0, 200);
    words.insert(words.begin(), {"--session", "s1"});
  }
  const testing::Run r = core.home.run(words);
  const bool markdown = r.doc.is_null() && r.text.starts_with("# ");
  const bool reference = r.text.find("Page kind: `command_usage`") != std::string::npos;
  std::smatch m;
  if (where.way == "a command reference, with its group's page where there is one") {
    EXPECT_TRUE(markdown && reference) << r.text.substr(0, 200);
    const std::string shown = where.shows == "its own" ? group : where.shows;
    EXPECT_FALSE(where.shows.empty()) << "whose reference it shows";
    EXPECT_TRUE(r.text.starts_with("# velmora " + shown + "\n")) << r.text.substr(0, 200);
    EXPECT_EQ(r.exit_code, 0);
  } else if (where.way == "a page") {
    EXPECT_TRUE(markdown && !reference) << r.text.substr(0, 200);
    EXPECT_EQ(r.exit_code, 0);
  } else if (std::regex_match(where.way, m, std::regex(R"re("([a-z_]+)" \(exit code (\d+)\))re"))) {
    EXPECT_EQ(r.at({"error", "code"}), m[1].str()) << r.text;
    EXPECT_EQ(std::to_string(r.exit_code), m[2].str());
  } else if (std::regex_match(where.way, m, std::regex(R"(a usage error \(exit code (\d+)\))"))) {
    std::smatch page;
    if (std::regex_search(where.clause, page, std::regex(R"re(there is no page "([^"]+)" \(exit code (\d+)\))re"))) {
      EXPECT_TRUE(markdown) << r.text.substr(0, 200);
      EXPECT_NE(r.text.find("`" + page[1].str() + "` does not exist"), std::string::npos) << r.text;
      EXPECT_EQ(std::to_string(r.exit_code), page[2].str());
    } else {
      EXPECT_EQ(r.at({"error", "code"}), "cli_usage_invalid") << r.text;
      EXPECT_EQ(std::to_string(r.exit_code), m[1].str());
      if (where.clause.find("which list their sub-commands") != std::string::npos) {
        std::string listed;
        for (const args::Command& sub : node(group).subcommands)
          if (!sub.hidden) listed += (listed.empty() ? "" : ", ") + sub.name;
        EXPECT_NE(r.at({"error", "details", "reason"}).find("[subcommands: " + listed + "]"), std::string::npos)
            << listed << " in " << r.text;
      }
    }
  } else {
    ADD_FAILURE() << "a way the test does not know: " << where.way;
  }
}

TEST(RootPage, EveryGroupGivenAloneAnswersAsNavigateTheHelpSays) {
  const std::string page = root_page();
  const std::string lead = "- A command group given alone answers in one of these ways:\n";
  const std::size_t start = page.find(lead);
  ASSERT_NE(start, std::string::npos);
  const std::string list = page.substr(start + lead.size(), page.find("\n\n", start) - start - lead.size());
  const std::vector<std::string> ways = list_items(list, "  ");
  ASSERT_FALSE(ways.empty());

  std::vector<std::string> groups;
  groups_below(command_table::root(), "", groups);
  const std::map<std::string, Named> named = named_groups(ways, groups);
  for (const std::string& group : groups) {
    auto it = named.find(group);
    if (it == named.end()) {
      ADD_FAILURE() << "the list does not name `" << group << "`";
      continue;
    }
    expect_answers(group, it->second);
  }
}

// ----- the notes under the table -----

std::vector<std::string> table_notes(const std::string& page) {
  const std::size_t table = page.find("\n| run |", page.find("### What a run prints"));
  std::size_t from = page.find("\n\n", table);
  const std::size_t to = page.find("### Exit codes", from);
  EXPECT_TRUE(table != std::string::npos && from != std::string::npos && to != std::string::npos);
  if (to == std::string::npos) return {};
  return list_items(std::string_view(page).substr(from + 2, to - from - 2), "");
}

// A row of the table by its bold name: its cells by column.
std::map<std::string, std::string> table_row(const std::string& page, const std::string& name) {
  const testing::PageTable table = testing::table_after(page, "### What a run prints");
  std::map<std::string, std::string> cells;
  for (const auto& [label, row] : table.rows)
    if (label.starts_with("**" + name + "**"))
      for (std::size_t i = 0; i < row.size() && i < table.columns.size(); ++i) cells[table.columns[i]] = row[i];
  EXPECT_FALSE(cells.empty()) << "no row " << name;
  return cells;
}

TEST(RootPage, GroupsThatRunACommandRunIt) {
  const std::string note = item(table_notes(root_page()), "The other groups given alone run a command");
  int pairs = 0;
  for (auto it = std::sregex_iterator(note.begin(), note.end(), kRuns);
       it != std::sregex_iterator(); ++it, ++pairs)
    expect_runs((*it)[1], (*it)[2]);
  EXPECT_GT(pairs, 0) << note;
}

TEST(RootPage, AuthStatusReportsARefusedCredentialAsTheNoteSays) {
  const std::string note = item(table_notes(root_page()), "`auth status` reports");
  const std::smatch m = testing::sentence(
      note, R"re(refuses with (\d+) or (\d+) as "([a-z_]+)" in its "data", with exit code (\d+))re");
  ASSERT_EQ(m.size(), 5u);
  for (const std::string& status : {m[1].str(), m[2].str()}) {
    CoreHome core;
    core.platform.on("GET", "/api/me",
                     Answer::json(std::stoi(status), R"({"error":{"code":"refused","message":"Refused"}})"));
    testing::Run r = core.home.run({"auth", "status"});
    EXPECT_EQ(r.at({"data", "auth", "status"}), m[3].str()) << r.text;
    EXPECT_EQ(std::to_string(r.exit_code), m[4].str()) << r.text;
  }
}

// A waited environment command: `start` on an environment, submitted and read back as "c-1".
const std::string kEnvironment = "0190a0b0-0000-7000-8000-0000000000e1";
const std::string kCommands = "/api/orgs/o/projects/p/instances/i/environments/" + kEnvironment + "/commands";
const std::string kCommandStatus = kCommands + "/c-1";

// Runs the waited command, its status read answered by `reads` in turn (those after the wait
// ends are offered, not required).
testing::Run run_waited(CoreHome& core, std::vector<Answer> reads, Use use = Use::kOptional) {
  core.platform.on("GET", CoreHome::session_path(), CoreHome::session_answer());
  core.platform.on("POST", kCommands, Answer::json(202, R"({"data":{"command":{"id":"c-1","state":"queued"}}})"));
  core.platform.on_sequence("GET", kCommandStatus, std::move(reads), use);
  return core.home.run({"--session", "s1", "tenancy", "instance", "environments", "start", kEnvironment,
                        "--operation-id", "0190a0b0-0000-7000-8000-0000000000f1", "--expected-revision", "4",
                        "--wait"});
}

TEST(RootPage, AWaitedEnvironmentCommandReadsAsTheNoteSays) {
  const std::string page = root_page();
  const std::string note = item(table_notes(page), "A waited environment command");
  const std::smatch pace = testing::sentence(note, R"(every (\d+) ms, at most (\d+) times)");
  const std::smatch pending = testing::sentence(
      note, R"re(a command still pending after the (\w+) read fails with "([a-z_]+)" \(exit code (\d+)\))re");
  const std::smatch other = testing::sentence(note, R"(Any other answer fails as in the (\w+) row)");
  ASSERT_TRUE(pace.size() == 3 && pending.size() == 4 && other.size() == 2);
  EXPECT_EQ(pending[1], "last") << "a sentence the test does not know: " << note;

  CoreHome core;
  const std::size_t reads = std::stoul(pace[2]);
  const Answer running = Answer::json(200, R"({"data":{"command":{"state":"running"}}})");
  testing::Run r = run_waited(core, std::vector<Answer>(reads, running), Use::kRequired);
  EXPECT_EQ(r.at({"error", "code"}), pending[2].str()) << r.text;
  EXPECT_EQ(std::to_string(r.exit_code), pending[3].str());
  EXPECT_EQ(core.platform.count("GET", kCommandStatus), reads);
  const std::vector<std::chrono::nanoseconds> pauses(reads, std::chrono::milliseconds(std::stoi(pace[1])));
  EXPECT_EQ(core.home.sys.sleeps, pauses);
  // The README gives the same pace.
  const std::string text = readme();
  const std::smatch polled = testing::sentence(text, R"(polled every (\d+) ms at most (\d+) times)");
  ASSERT_EQ(polled.size(), 3u);
  EXPECT_EQ(polled[1], pace[1]);
  EXPECT_EQ(polled[2], pace[2]);

  // Every other answer: the cells of the row the note names.
  std::map<std::string, std::string> waited = table_row(page, "waited environments");
  std::map<std::string, std::string> named = table_row(page, other[1]);
  waited.erase("JSON, below 400");
  named.erase("JSON, below 400");
  EXPECT_EQ(waited, named);
}

// Which read ends the wait, and what it prints: the answer that the legend's "its result" and
// the note name, printed as the waited row's result; an answer at the note's status or above
// fails as the row the note names, and the note says whether an answer without a command or
// without a state ends the wait or fails it.
TEST(RootPage, AWaitedEnvironmentCommandEndsAsTheNoteSays) {
  const std::string page = root_page();
  const std::string text = testing::prose(page);
  const std::string note = item(table_notes(page), "A waited environment command");
  const std::smatch result =
      testing::sentence(text, R"(for a waited environment command, the ([a-z' ]+) that (\w+) the wait;)");
  const std::smatch ends = testing::sentence(note, R"(prints the (\w+) JSON answer below (\d+) in which the command is no )"
                                            R"(longer pending: one without a command or without a state (\w+) the wait)");
  const std::smatch other = testing::sentence(note, R"(Any other answer fails as in the (\w+) row)");
  ASSERT_TRUE(result.size() == 3 && ends.size() == 4 && other.size() == 2);
  EXPECT_TRUE(result[1] == "read of the command's status" && result[2] == "ends")
      << "a sentence the test does not know: " << result[0];
  EXPECT_EQ(ends[1], "first") << "a sentence the test does not know: " << note;
  EXPECT_TRUE(ends[3] == "ends" || ends[3] == "fails") << "a sentence the test does not know: " << note;
  const int below = std::stoi(ends[2]);

  std::optional<testing::PrintedCase> printed;
  for (const testing::PrintedCase& c : testing::cases_of(table_row(page, "waited environments")["JSON, below 400"]))
    if (c.selector == "its result") printed = c;
  const std::vector<testing::PrintedCase> failed =
      testing::cases_of(table_row(page, other[1])["JSON, other 400 or more"]);
  ASSERT_TRUE(printed && failed.size() == 1);

  const Answer running = Answer::json(200, R"({"data": {"command": {"state": "running"}}})");
  const Answer done = Answer::json(below - 98, R"({"data": {"command": {"state": "succeeded", "exit": 0}}})");
  const Answer later = Answer::json(200, R"({"data": {"command": {"state": "failed"}}})");
  // How a run ends: it prints the read `printed`, fails as the row the note names, or fails.
  enum class End { kPrints, kFailsAsTheRow, kFails };
  const End bare = ends[3] == "ends" ? End::kPrints : End::kFails;
  struct Case {
    std::string name;
    std::vector<Answer> reads;
    End end;
    std::size_t printed = 0;
  };
  const std::vector<Case> cases = {
      {"the first read no longer pending", {running, done, later}, End::kPrints, 1},
      {"no command", {Answer::json(200, R"({"data": {}})"), later}, bare},
      {"no state", {Answer::json(200, R"({"data": {"command": {"exit": 1}}})"), later}, bare},
      {"at the note's status", {Answer::json(below + 9, R"({"data": {"command": {"state": "succeeded"}}})")},
       End::kFailsAsTheRow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHome core;
    testing::Run r = run_waited(core, c.reads);
    if (c.end == End::kPrints) {
      testing::expect_printed(*printed, r, &c.reads[c.printed]);
      EXPECT_EQ(std::to_string(r.exit_code), printed->exit);
      EXPECT_EQ(core.platform.count("GET", kCommandStatus), c.printed + 1);
    } else if (c.end == End::kFailsAsTheRow) {
      testing::expect_printed(failed.front(), r, &c.reads.front());
      EXPECT_EQ(std::to_string(r.exit_code), failed.front().exit);
    } else {
      EXPECT_NE(r.exit_code, 0) << r.text;
      EXPECT_NE(r.find({"error", "code"}), nullptr) << r.text;
    }
  }
}

// ----- the hint of `branch knowledge` -----

// What a text says `branch knowledge` adds its hint to: the "error" of a Core answer outside
// one class of statuses, whose "code" is `denied`, or is `for_knowledge` with a text at
// `key_path` that begins with `prefix`.
struct HintRule {
  std::string hint;    // the member added
  std::string member;  // the member of the answer it is added to
  int unhinted = 0;    // the class of statuses without a hint: 2 for "2xx"
  std::string denied;
  std::string for_knowledge;
  std::vector<std::string> key_path;
  std::string prefix;
};

// The keys of a path written "a"."b"."c".
std::vector<std::string> keys_of(const std::string& written) {
  std::vector<std::string> keys;
  const std::regex key(R"re("([^"]+)")re");
  for (auto it = std::sregex_iterator(written.begin(), written.end(), key); it != std::sregex_iterator(); ++it)
    keys.push_back((*it)[1]);
  return keys;
}

// An answer of Core whose "error" has `code`, with `key` at `path` unless the path is empty,
// written over several lines so that the answer as sent is not the answer compacted.
Answer core_error(int status, const std::string& code, const std::vector<std::string>& path = {},
                  const std::string& key = "") {
  json::Value doc(json::Object{{"error", json::Value(json::Object{{"message", "No"}, {"code", code}})}});
  json::Value* at = &doc;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!at->find(path[i])) at->set(path[i], json::Value::object());
    at = at->find(path[i]);
  }
  if (!path.empty()) at->set(path.back(), key);
  return Answer::json(status, json::write_pretty(doc));
}

// A Core answer given to `branch knowledge`, and whether the rule says it gets the hint.
struct HintRun {
  std::string name;
  Answer answer;
  bool hinted = false;
  testing::Run run;
};

// The rule carried out: at each of `statuses`, both codes it names, with a key that begins with
// the prefix (and with the prefix alone) where the code asks for one; at `plain`, the code that
// asks for one without it, with the key elsewhere (a key of the path left out) or with a key
// that begins otherwise (the prefix's last character changed).
std::vector<HintRun> hint_runs(const HintRule& rule, const std::set<int>& statuses, int plain) {
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>, std::string, bool>> answers;
  answers.emplace_back(rule.denied, rule.denied, std::vector<std::string>{}, "", true);
  const std::string& code = rule.for_knowledge;
  answers.emplace_back(code + " with its key", code, rule.key_path, rule.prefix + "read", true);
  answers.emplace_back(code + " with the prefix alone", code, rule.key_path, rule.prefix, true);
  answers.emplace_back(code + " without its key", code, std::vector<std::string>{}, "", false);
  for (std::size_t left_out = 0; left_out + 1 < rule.key_path.size(); ++left_out) {
    std::vector<std::string> elsewhere = rule.key_path;
    elsewhere.erase(elsewhere.begin() + static_cast<long>(left_out));
    answers.emplace_back(code + " with its key elsewhere", code, elsewhere, rule.prefix + "read", false);
  }
  std::string otherwise = rule.prefix;
  if (!otherwise.empty()) otherwise.back() = otherwise.back() == '_' ? '-' : '_';
  answers.emplace_back(code + " with a key that begins otherwise", code, rule.key_path, otherwise + "read", false);

  std::vector<HintRun> runs;
  for (const auto& [name, code, path, key, with_hint] : answers)
    for (int status : with_hint ? statuses : std::set<int>{plain}) {
      HintRun h{name + " " + std::to_string(status), core_error(status, code, path, key),
                with_hint && status / 100 != rule.unhinted, {}};
      CoreHome core;
      core.serve_interaction("exec", h.answer);
      h.run = core.home.run({"--session", "s1", "branch", "knowledge", "read", "doc-1"});
      runs.push_back(std::move(h));
    }
  return runs;
}

// The hint is where the rule says, a text for people, and nowhere else.
void expect_hint(const HintRule& rule, const HintRun& h) {
  const json::Value* hint = h.run.find({rule.member, rule.hint});
  if (h.hinted) {
    EXPECT_TRUE(hint && hint->is_string() && !hint->as_string().empty()) << h.run.text;
  } else {
    EXPECT_EQ(h.run.text.find(json::quote(rule.hint)), std::string::npos) << h.run.text;
  }
}

// The run printed the answer in `form` with a `hint` added to its `member`: the hint, as one
// member of the text, taken out, the rest is the answer in that form.
void expect_printed_with_hint(const std::string& form, const std::string& hint, const std::string& member,
                              const HintRun& h) {
  const json::Value* added = h.run.find({member, hint});
  ASSERT_NE(added, nullptr) << h.run.text;
  std::string rest = h.run.text;
  const std::string pair = json::quote(hint) + ":" + json::write_compact(*added);
  const std::size_t at = rest.find(pair);
  ASSERT_NE(at, std::string::npos) << h.run.text;
  if (at > 0 && rest[at - 1] == ',') {
    rest.erase(at - 1, pair.size() + 1);
  } else {
    rest.erase(at, pair.size() + (rest[at + pair.size()] == ',' ? 1 : 0));
  }
  auto doc = json::parse(rest);
  ASSERT_TRUE(doc.has_value()) << rest;
  testing::expect_printed({"", form, rest.ends_with('\n'), ""}, {rest, h.run.exit_code, std::move(*doc)}, &h.answer);
}

// The exit code of a hinted answer as the row "Core with hints" gives it in the status's column.
std::string hinted_exit(const std::string& page, int status) {
  const std::string column = status < 400                    ? "JSON, below 400"
                             : status == 401 || status == 403 ? "JSON, 401 or 403"
                                                              : "JSON, other 400 or more";
  for (const testing::PrintedCase& c : testing::cases_of(table_row(page, "Core with hints")[column]))
    if (c.selector == "with a hint") return c.exit;
  ADD_FAILURE() << "no case \"with a hint\" in the column " << column;
  return "";
}

// The note carried out, and the legend's "with a hint" and "compacted with its hint" with it.
TEST(RootPage, BranchKnowledgeAddsItsHintAsTheNoteSays) {
  const std::string page = root_page();
  const std::string text = testing::prose(page);
  const std::string note = item(table_notes(page), "`branch knowledge` adds a");
  const std::smatch added = testing::sentence(note, R"re(adds a "(\w+)" to the "(\w+)" of a Core answer outside (\d)xx )re"
                                             R"re(that denies the operation \("([a-z_]+)"\))re");
  const std::smatch knowledge = testing::sentence(note, R"re(\("([a-z_]+)" for a Knowledge operation, one whose )re"
                                                 R"re(((?:"\w+"\.)*"\w+") is a text that begins with "([^"]+)"\))re");
  const std::smatch prints = testing::sentence(note, R"re(and prints that answer ([a-z +]+), with the exit code of its )re"
                                              R"re(status: (\d+) for a (\d)xx answer\.)re");
  const std::smatch plain = testing::sentence(note, R"re(A (\d+) "([a-z_]+)" without that key, or whose key begins )re"
                                             R"re(otherwise, is printed ([a-z +]+), without a hint\.)re");
  const std::smatch legend = testing::sentence(text, R"re(with a hint: an "error" of Core whose "code" is "([a-z_]+)", or )re"
                                              R"re("([a-z_]+)" for a Knowledge operation, one whose ((?:"\w+"\.)*"\w+") )re"
                                              R"re(is a text that begins with "([^"]+)";)re");
  const std::smatch form =
      testing::sentence(text, R"re(compacted with its hint: ([a-z +]+), with a "(\w+)" for people added to its "(\w+)";)re");
  ASSERT_TRUE(added.size() == 5 && knowledge.size() == 4 && prints.size() == 4 && plain.size() == 4 &&
              legend.size() == 5 && form.size() == 4);
  const HintRule rule{added[1], added[2], std::stoi(added[3]), added[4], knowledge[1], keys_of(knowledge[2]),
                      knowledge[3]};
  EXPECT_EQ(plain[2], rule.for_knowledge);
  // The legend's "with a hint" names the answers the note names.
  EXPECT_EQ(legend[1], rule.denied);
  EXPECT_EQ(legend[2], rule.for_knowledge);
  EXPECT_EQ(keys_of(legend[3]), rule.key_path);
  EXPECT_EQ(legend[4], rule.prefix);

  const int redirect = std::stoi(prints[3]);
  const int without_key = std::stoi(plain[1]);
  int redirects = 0;  // hinted answers of the class the note gives an exit code for
  for (const HintRun& h : hint_runs(rule, {rule.unhinted * 100 + 2, redirect * 100 + 2, 403, 404}, without_key)) {
    SCOPED_TRACE(h.name);
    expect_hint(rule, h);
    if (h.hinted) {
      expect_printed_with_hint(prints[1], rule.hint, rule.member, h);
      expect_printed_with_hint(form[1], form[2], form[3], h);
      const bool redirected = h.answer.status / 100 == redirect;
      redirects += redirected ? 1 : 0;
      EXPECT_EQ(std::to_string(h.run.exit_code), redirected ? prints[2].str() : hinted_exit(page, h.answer.status));
    } else if (h.answer.status == without_key) {
      testing::expect_printed({"", plain[3], true, ""}, h.run, &h.answer);
    }
  }
  EXPECT_GT(redirects, 0) << "the note gives an exit code for answers it adds no hint to: " << prints[0];
}

// The commands that write a file print the envelope of what they wrote, and a Core answer that
// stops them never ends with the exit code the note excludes, nor leaves a file behind.
TEST(RootPage, CommandsThatWriteAFileNeverEndWellOnAFailedAnswer) {
  const std::string note = item(table_notes(root_page()), "`branch ontology generate` without `--check`");
  const std::smatch never = testing::sentence(note, R"(never with exit code (\d+))");
  ASSERT_EQ(never.size(), 2u);
  const std::vector<Answer> stops = {Answer::json(302, R"({"moved":true})"), Answer::json(200, R"({"z":1})"),
                                     Answer::json(404, R"({"error":{"code":"gone","message":"Gone"}})"),
                                     Answer::empty(500)};
  for (const Answer& answer : stops) {
    SCOPED_TRACE(std::to_string(answer.status) + " " + answer.body);
    for (const Words& words : {Words{"query", "constraints", "--request-json", "{}"},
                               Words{"query", "pack", "--object", "O", "--query"}}) {
      test_support::TempDir dir;
      CoreHome core;
      core.serve_interaction("query/constraints", answer);
      Words line = {"--session", "s1", "branch"};
      line.insert(line.end(), words.begin(), words.end());
      line.insert(line.end(), {"--output-file", (dir / "pack.json").string()});
      testing::Run r = core.home.run(line);
      EXPECT_NE(std::to_string(r.exit_code), never[1].str()) << joined(line) << " printed " << r.text;
      EXPECT_FALSE(fs::exists(dir / "pack.json"));
    }
    testing::OntologyBranch branch;
    branch.index_answer = std::make_shared<Answer>(answer);
    const fs::path out = branch.files / "schema.ts";
    testing::Run r = branch.generate({"--entry", "app", "--out", out.string()});
    EXPECT_NE(std::to_string(r.exit_code), never[1].str()) << r.text;
    EXPECT_FALSE(fs::exists(out));
  }
  testing::OntologyBranch branch;
  testing::Run wrote = branch.generate({"--entry", "app", "--out", (branch.files / "schema.ts").string()});
  testing::expect_printed({"", "envelope", true, ""}, wrote, nullptr);
}

// ----- the README -----

// The text of `text` between `from` and the next `to`, with a failure when either is missing.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t start = text.find(from);
  const std::size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
  EXPECT_TRUE(start != std::string::npos && end != std::string::npos) << from << " ... " << to;
  if (end == std::string::npos) return {};
  return text.substr(start + from.size(), end - start - from.size());
}

// The groups a README phrase names (`groups_named`), each of them a group of the tree.
std::vector<std::string> readme_groups(const std::string& phrase) {
  std::vector<std::string> groups;
  groups_below(command_table::root(), "", groups);
  std::vector<std::string> rest_below;
  const std::vector<std::string> names = groups_named(phrase, groups, rest_below);
  EXPECT_TRUE(rest_below.empty()) << phrase;
  for (const std::string& name : names)
    EXPECT_TRUE(std::ranges::find(groups, name) != groups.end()) << "`" << name << "` is no group";
  return names;
}

TEST(Readme, GroupsGivenAloneAnswerAsItSays) {
  const std::string text = between(readme(), "Most command groups given alone print their reference or page, but not all: ",
                                   "`velmora help` lists them all.");
  // "... run their status or list command;"
  for (const std::string& group : readme_groups(between(text, "", " run their status or list command"))) {
    const std::string status = group + " status";
    expect_runs(group, command_table::parse_cli(words_of("velmora " + status)) ? status : group + " list");
  }
  const std::smatch unimplemented =
      testing::sentence(text, R"re(; ([^;]*) answer "([a-z_]+)" \(exit code (\d+)\))re");
  const std::smatch usage = testing::sentence(text, R"re(; ([^;]*) are usage errors \(exit code (\d+)\))re");
  ASSERT_TRUE(unimplemented.size() == 4 && usage.size() == 3);
  for (const auto& [phrase, code, exit] : {std::tuple{unimplemented[1].str(), unimplemented[2].str(), unimplemented[3].str()},
                                           std::tuple{usage[1].str(), std::string("cli_usage_invalid"), usage[2].str()}}) {
    for (const std::string& group : readme_groups(phrase)) {
      SCOPED_TRACE(group);
      CoreHome core;
      testing::Run r = core.home.run(words_of(group));
      EXPECT_EQ(r.at({"error", "code"}), code) << r.text;
      EXPECT_EQ(std::to_string(r.exit_code), exit);
    }
  }
}

TEST(Readme, HelpPrintsAsItSays) {
  const std::string text = readme();
  const std::smatch forms = testing::sentence(
      text, R"re(in (\w+) \(`velmora help \.\.\. --json` gives a page or a search as (\w+), and `--help` or `-h` after `help` changes nothing; elsewhere `--help` is always (\w+), also with `--json`\))re");
  ASSERT_EQ(forms.size(), 4u);
  auto run = [](const Words& words) {
    CoreHome core;
    return core.home.run(words);
  };
  // A form as the table of `velmora help` names it: "JSON" is the help's own JSON.
  auto expect_form = [&](const std::string& form, const Words& words) {
    SCOPED_TRACE(joined(words));
    testing::Run r = run(words);
    EXPECT_EQ(r.exit_code, 0) << r.text.substr(0, 200);
    testing::expect_printed({"", form == "JSON" ? "own JSON" : form, true, "0"}, r, nullptr);
  };
  expect_form(forms[1], {"help", "operation"});
  expect_form(forms[1], {"help", "search", "upload", "file"});
  expect_form(forms[2], {"help", "operation", "--json"});
  expect_form(forms[2], {"help", "search", "upload", "--json"});
  for (const Words& words : {Words{"help", "--json"}, Words{"help", "operation"}, Words{"help", "search", "upload", "--json"}})
    for (const char* asked : {"--help", "-h"}) {
      Words with = words;
      with.insert(with.begin() + 1, asked);
      EXPECT_EQ(run(with).text, run(words).text) << joined(with);
    }
  for (const Words& words : {Words{"branch", "list", "--help"}, Words{"branch", "list", "--help", "--json"},
                             Words{"--help", "--json"}, Words{"branch", "-h", "--json"}})
    expect_form(forms[3], words);
}

TEST(Readme, ExitCodesOfRunsAreAsItSays) {
  const std::string text = readme();
  {  // `--strict`: the exit code on drift.
    const std::smatch strict = testing::sentence(text, R"re(\(`--strict`: exit code (\d+) on drift\))re");
    ASSERT_EQ(strict.size(), 2u);
    testing::OntologyBranch branch;
    const std::string out = (branch.files / "schema.ts").string();
    ASSERT_EQ(branch.generate({"--entry", "app", "--out", out}).exit_code, 0);
    *branch.description = "An order, changed";
    testing::Run r = branch.generate({"--entry", "app", "--out", out, "--check", "--strict"});
    EXPECT_EQ(std::to_string(r.exit_code), strict[1].str()) << r.text;
  }
  {  // `-V` after a command word.
    const std::smatch late = testing::sentence(text, R"re(\(`velmora ([^`]+)` is a usage error\))re");
    ASSERT_EQ(late.size(), 2u);
    CoreHome core;
    testing::Run r = core.home.run(words_of(late[1]));
    EXPECT_EQ(r.at({"error", "code"}), "cli_usage_invalid") << r.text;
    EXPECT_EQ(r.exit_code, 2);
  }
  {  // A wait: its default budget, and the exit code of an operation that failed or was cancelled.
    const std::smatch wait = testing::sentence(
        text, R"re(\(`--timeout-ms`, (\d+) s by default\) until it is terminal, and exits (\d+) when it failed or was cancelled)re");
    ASSERT_EQ(wait.size(), 3u);
    for (const char* state : {"failed", "cancelled"}) {
      CoreHome core;
      core.platform.on("GET", "/api/operations/op-1",
                       Answer::json(200, std::string(R"({"data":{"operation":{"state":")") + state + "\"}}}"));
      testing::Run r = core.home.run({"ops", "operation", "wait", "op-1"});
      EXPECT_EQ(std::to_string(r.exit_code), wait[2].str()) << r.text;
    }
    CoreHome core;
    core.platform.on("GET", "/api/operations/op-1", Answer::json(200, R"({"data":{"operation":{"state":"running"}}})"));
    testing::Run r = core.home.run({"ops", "operation", "wait", "op-1"});
    EXPECT_EQ(r.at({"error", "details", "timeout_ms"}), std::to_string(std::stoul(wait[1]) * 1000)) << r.text;
  }
}

TEST(Readme, BranchKnowledgeAddsItsHintAsItSays) {
  const std::string text = readme();
  const std::smatch m = testing::sentence(
      text, R"re(with a "(\w+)" added to the "(\w+)" of a Core answer outside (\d)xx when the operation is denied )re"
            R"re(\("([a-z_]+)"\) or, as when Knowledge is not installed, not found \("([a-z_]+)"\) with an )re"
            R"re(((?:"\w+"\.)*"\w+") that begins with "([^"]+)")re");
  ASSERT_EQ(m.size(), 8u);
  const HintRule rule{m[1], m[2], std::stoi(m[3]), m[4], m[5], keys_of(m[6]), m[7]};
  for (const HintRun& h : hint_runs(rule, {202, 302, 403, 404}, 404)) {
    SCOPED_TRACE(h.name);
    expect_hint(rule, h);
  }
}

}  // namespace
}  // namespace velmora::root_page_test
