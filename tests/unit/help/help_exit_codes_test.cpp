// The exit codes that help pages and the README give for named error codes, against the exit
// kinds the program builds those errors with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "help/help_corpus.hpp"
#include "support/read_file.hpp"

namespace velmora::help::help_exit_codes_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// A documented pairing: the error code a text names and the exit code it gives for it.
struct Claim {
  std::string where;
  std::string code;
  int exit = 0;
};

bool is_code_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// A quoted snake_case word with at least one "_": the shape of every error code, and unlike the
// JSON keys ("data", "error") that prose quotes too.
std::optional<std::string> quoted_code(std::string_view text, std::size_t open) {
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view word = text.substr(open + 1, close - open - 1);
  if (word.empty() || word.front() < 'a' || word.front() > 'z') return std::nullopt;
  if (word.find('_') == std::string_view::npos) return std::nullopt;
  if (!std::ranges::all_of(word, is_code_char)) return std::nullopt;
  return std::string(word);
}

std::optional<int> leading_number(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > 3) return std::nullopt;
  return std::stoi(std::string(text.substr(0, n)));
}

// Claims in prose: a code followed, within the same clause, by "exit code N", "exits N" or
// "exits with code N" ("fails with "x" (exit code 2)", "("x" otherwise, exit code 2)").
void prose_claims(const std::string& where, std::string text, std::vector<Claim>& out) {
  std::ranges::replace(text, '\n', ' ');
  constexpr std::size_t kReach = 70;
  for (std::size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
    auto code = quoted_code(text, open);
    if (!code) continue;
    const std::size_t from = open + code->size() + 2;
    std::size_t to = std::min(text.size(), from + kReach);
    to = std::min({to, text.find('"', from), text.find(". ", from)});
    const std::string_view clause = std::string_view(text).substr(from, to - from);
    for (std::string_view lead : {"exit code ", "exits with code ", "exits "}) {
      const std::size_t at = clause.find(lead);
      if (at == std::string_view::npos) continue;
      if (auto n = leading_number(clause.substr(at + lead.size()))) {
        out.push_back({where, *code, *n});
        break;
      }
    }
    open = from - 1;
  }
}

// Claims in tables: a row of two cells, one holding exactly one code and the other a number.
void table_claims(const std::string& where, std::string_view text, std::vector<Claim>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    start = end + 1;
    if (!row.starts_with('|') || !row.ends_with('|')) continue;
    std::vector<std::string_view> cells;
    for (std::size_t at = 1; at < row.size();) {
      const std::size_t bar = row.find('|', at);
      std::string_view cell = row.substr(at, bar - at);
      while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
      while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
      cells.push_back(cell);
      at = bar + 1;
    }
    if (cells.size() != 2) continue;
    for (int number_cell = 0; number_cell < 2; ++number_cell) {
      auto n = leading_number(cells[number_cell]);
      if (!n || std::to_string(*n) != cells[number_cell]) continue;
      std::string_view other = cells[1 - number_cell];
      std::vector<std::string> codes;
      for (std::size_t open = other.find('"'); open != std::string_view::npos;
           open = other.find('"', open + 1)) {
        if (auto code = quoted_code(other, open)) codes.push_back(*code);
        open = other.find('"', open + 1);
        if (open == std::string_view::npos) break;
      }
      if (codes.size() == 1) out.push_back({where, codes.front(), *n});
    }
  }
}

constexpr std::pair<std::string_view, ExitKind> kKinds[] = {
    {"ExitKind::kSuccess", ExitKind::kSuccess},   {"ExitKind::kUsage", ExitKind::kUsage},
    {"ExitKind::kInput", ExitKind::kInput},       {"ExitKind::kAuth", ExitKind::kAuth},
    {"ExitKind::kTransport", ExitKind::kTransport}, {"ExitKind::kRemote", ExitKind::kRemote},
    {"ExitKind::kNotImplemented", ExitKind::kNotImplemented},
    {"ExitKind::kInternal", ExitKind::kInternal},
};

void add_kinds(std::string_view text, std::set<int>& exits) {
  for (const auto& [name, kind] : kKinds)
    if (text.find(name) != std::string_view::npos) exits.insert(error::exit_code(kind));
}

// A source file, and the same text with what its string and character literals hold and its
// comments blanked out: the same length, so that a place in one is the place in the other, and
// a ';', a brace or an exit kind in a message or a comment is not read as code.
struct Source {
  std::string text;
  std::string code;
};

bool is_name_char(char c) { return is_code_char(c) || (c >= 'A' && c <= 'Z'); }

Source scanned(std::string text) {
  std::string code = text;
  auto blank = [&code](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < std::min(to, code.size()); ++k)
      if (code[k] != '\n') code[k] = ' ';
  };
  const std::string_view t = text;
  for (std::size_t i = 0; i < t.size();) {
    if (t.substr(i).starts_with("//")) {
      const std::size_t end = std::min(t.find('\n', i), t.size());
      blank(i, end);
      i = end;
    } else if (t.substr(i).starts_with("/*")) {
      const std::size_t close = t.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? t.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (t.substr(i).starts_with("R\"") && (i == 0 || !is_name_char(t[i - 1]) || t[i - 1] == '8' ||
                                                  t[i - 1] == 'u' || t[i - 1] == 'U' || t[i - 1] == 'L')) {
      // R"delimiter( ... )delimiter"
      const std::size_t open = t.find('(', i + 2);
      if (open == std::string_view::npos) break;
      const std::string close = ")" + std::string(t.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = std::min(t.find(close, open + 1), t.size());
      blank(open + 1, end);
      i = end + close.size();
    } else if (t[i] == '"' || (t[i] == '\'' && (i == 0 || !is_name_char(t[i - 1])))) {
      // A ' after a digit or a letter separates digits (30'000).
      std::size_t end = i + 1;
      while (end < t.size() && t[end] != t[i] && t[end] != '\n') end += t[end] == '\\' ? 2 : 1;
      blank(i + 1, end);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return {std::move(text), std::move(code)};
}

// The program's sources, read once.
const std::vector<Source>& sources() {
  static const std::vector<Source> all = [] {
    std::vector<Source> scanned_sources;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "src")) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp"))
        scanned_sources.push_back(scanned(read_file(entry.path())));
    }
    return scanned_sources;
  }();
  return all;
}

// The exit codes a source builds an error code with: the exit kinds named in the statement that
// holds the code's literal, or, when the literal is handed to a helper (`usage("code", ...)`),
// in the body of that helper when it names exactly one. Literals and comments are no code: a
// statement ends at the ';' after the literal that is not in a message, and a literal in a
// comment builds nothing.
void add_exits_built_with(const Source& source, const std::string& code, std::set<int>& exits) {
  const std::string literal = "\"" + code + "\"";
  const std::string_view text = source.code;
  for (std::size_t at = source.text.find(literal); at != std::string::npos; at = source.text.find(literal, at + 1)) {
    if (text[at] != '"' || text[at + literal.size() - 1] != '"') continue;  // in a comment or another literal
    const std::size_t begin = text.find_last_of(";{}", at) + 1;
    const std::size_t end = std::min(text.find(';', at), text.size());
    std::set<int> here;
    add_kinds(text.substr(begin, end - begin), here);
    if (!here.empty()) {
      exits.insert(here.begin(), here.end());
      continue;
    }
    // The identifier just before "(" that opens the call holding the literal.
    std::string_view lead = text.substr(begin, at - begin);
    while (!lead.empty() && (lead.back() == ' ' || lead.back() == '\n')) lead.remove_suffix(1);
    if (!lead.ends_with('(')) continue;
    lead.remove_suffix(1);
    std::size_t name_start = lead.size();
    while (name_start > 0 && is_name_char(lead[name_start - 1])) --name_start;
    const std::string name(lead.substr(name_start));
    if (name.empty()) continue;
    for (std::string_view returns : {"CliError ", "auto "}) {
      const std::size_t def = text.find(std::string(returns) + name + "(");
      if (def == std::string::npos) continue;
      const std::size_t body = text.find('{', def);
      const std::size_t body_end = text.find("\n}", body);
      if (body == std::string::npos || body_end == std::string::npos) continue;
      std::set<int> helper;
      add_kinds(text.substr(body, body_end - body), helper);
      if (helper.size() == 1) exits.insert(*helper.begin());
      break;
    }
  }
}

// The exit codes the program builds an error code with; empty when the code is put together or
// passed on in a way this reading does not follow.
std::set<int> exits_built_with(const std::string& code) {
  std::set<int> exits;
  for (const Source& source : sources()) add_exits_built_with(source, code, exits);
  return exits;
}

TEST(HelpExitCodes, ClaimsAreFoundInProseAndTables) {
  std::vector<Claim> claims;
  prose_claims("t", "It fails with \"branch_key_invalid\" (exit code 2) and nothing is sent.", claims);
  prose_claims("t", "(\"release_fingerprint_invalid\" otherwise, exit code 2). Also \"data\" exit code 0.",
               claims);
  prose_claims("t", "fails with \"a_b\". Later text exits 3.", claims);
  prose_claims("t", "a \"jsonl_input_invalid\" and names\nthe line (exit code 3)", claims);
  table_claims("t", "| outcome | exit code |\n|---|---|\n| ran out: error \"op_timeout\" with the last state | 6 |\n"
                    "| 69 | \"stale_binding\" |\n| \"a_b\" and \"c_d\" | 2 |\n", claims);
  std::vector<std::string> found;
  for (const Claim& c : claims) found.push_back(c.code + "=" + std::to_string(c.exit));
  EXPECT_EQ(found, (std::vector<std::string>{"branch_key_invalid=2", "release_fingerprint_invalid=2",
                                             "jsonl_input_invalid=3", "op_timeout=6",
                                             "stale_binding=69"}));
}

// The statement that holds a code's literal ends at its own ';', not at one in a message, a
// character or a comment; a code named only in a comment or inside another literal builds
// nothing; a ' between digits starts no character.
TEST(HelpExitCodes, AStatementEndsAtItsOwnSemicolon) {
  const Source source = scanned(R"src(
// "in_comment" ExitKind::kAuth; then ExitKind::kInternal
/* "in_block"; ExitKind::kAuth; */ CliError e("in_block", "x", 400, ExitKind::kInput);
CliError pending() {
  return CliError("with_semicolon", "Remains pending; inspect it; \"quoted;\"" + std::string(1, ';'), 400,
                  ExitKind::kUsage);
}
const char* json = R"x({"in_raw": "a;b", "k": ExitKind::kAuth})x";
constexpr int n = 30'000; auto t = CliError("after_separator", "It's; done", 504, ExitKind::kTransport);
auto h = pending_helper("via_helper");
CliError pending_helper(std::string_view code) {
  return CliError(code, "Held; see it", 409, ExitKind::kRemote);
}
)src");
  const std::pair<std::string, std::set<int>> table[] = {
      {"in_comment", {}},
      {"in_block", {error::exit_code(ExitKind::kInput)}},
      {"with_semicolon", {error::exit_code(ExitKind::kUsage)}},
      {"in_raw", {}},
      {"after_separator", {error::exit_code(ExitKind::kTransport)}},
      {"via_helper", {error::exit_code(ExitKind::kRemote)}},
  };
  for (const auto& [code, wanted] : table) {
    std::set<int> exits;
    add_exits_built_with(source, code, exits);
    EXPECT_EQ(exits, wanted) << code;
  }
}

// Every exit code a page or the README gives for a named error code is one the program builds
// that error with. Codes whose construction the reading cannot follow are left out; enough of
// them are followed that a wrong number in the prose is caught.
TEST(HelpExitCodes, NamedErrorCodesExitAsTheTextSays) {
  std::vector<Claim> claims;
  for (const HelpPage& page : kHelpPages) {
    prose_claims(std::string(page.id), std::string(page.body()), claims);
    table_claims(std::string(page.id), page.body(), claims);
  }
  const std::string readme = read_file(fs::path(VELMORA_SOURCE_DIR) / "README.md");
  prose_claims("README.md", readme, claims);
  table_claims("README.md", readme, claims);

  std::map<std::string, std::set<int>> built;
  int followed = 0;
  std::string report;
  for (const Claim& claim : claims) {
    auto [it, fresh] = built.try_emplace(claim.code);
    if (fresh) it->second = exits_built_with(claim.code);
    if (it->second.empty()) continue;
    ++followed;
    if (!it->second.contains(claim.exit)) {
      report.append(claim.where).append(": \"").append(claim.code).append("\" exit ");
      report.append(std::to_string(claim.exit)).append("; the program builds it with:");
      for (int e : it->second) report.append(" ").append(std::to_string(e));
      report += "\n";
    }
  }
  EXPECT_GE(followed, 30);
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace velmora::help::help_exit_codes_test
