// The help pages against the program: every command line a page shows parses with the command
// tree, and everyday questions find a fitting page near the top of the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "help/help.hpp"
#include "help/help_corpus.hpp"
#include "support/code_spans.hpp"

namespace velmora::help::help_pages_test {
namespace {

// A command line a page shows, with the page and the line number for the failure message.
struct ShownLine {
  std::string page;
  int line = 0;
  std::string text;
};

// A page marks a line that shows a refused command with a trailing "# refused" comment.
constexpr std::string_view kRefusedMarker = "# refused";

// Splits a shell line into words the way a POSIX shell would for the plain lines pages show:
// single and double quotes, backslash escapes, and the end of the command at an unquoted
// pipe, redirection, list operator or comment.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      word.append(line.substr(i + 1, end - i - 1));
      in_word = true;
      i = end == std::string_view::npos ? line.size() : end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word.push_back(line[i]);
      }
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word.push_back(line[++i]);
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (!in_word && (c == '|' || c == '<' || c == '>' || c == ';' || c == '&' || c == '#')) {
      break;
    } else if (in_word && (c == '|' || c == '<' || c == '>' || c == ';')) {
      break;
    } else if (!in_word && c >= '0' && c <= '9' && i + 1 < line.size() && line[i + 1] == '>') {
      break;  // 2>file
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The command lines of a body: lines of fenced blocks that start with "velmora " (after an
// optional "$ " prompt, continued by a trailing backslash), and the code spans of the prose
// that do (a span may run over a line break, which counts as a space).
std::vector<ShownLine> shown_lines(std::string_view id, std::string_view body) {
  std::vector<ShownLine> lines;
  std::string prose;  // the body with fenced lines blanked, so line numbers stay
  bool fenced = false;
  int number = 0;
  std::string pending;
  int pending_line = 0;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    start = end + 1;
    ++number;
    std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    const bool fence = trimmed.starts_with("```");
    if (fence) fenced = !fenced;
    if (fence || fenced) {
      prose += '\n';
    } else {
      prose.append(line);
      prose += '\n';
      continue;
    }
    if (fence) continue;
    if (!pending.empty()) {
      pending += ' ';
      pending += trimmed;
    } else {
      if (trimmed.starts_with("$ ")) trimmed.remove_prefix(2);
      if (!trimmed.starts_with("velmora ") && trimmed != "velmora") continue;
      pending = std::string(trimmed);
      pending_line = number;
    }
    if (pending.ends_with('\\')) {
      pending.pop_back();
      continue;
    }
    lines.push_back({std::string(id), pending_line, pending});
    pending.clear();
  }
  for (const testing::CodeSpan& span : testing::code_spans(prose)) {
    if (span.text.starts_with("velmora ") || span.text == "velmora") {
      const int at = 1 + static_cast<int>(std::count(prose.begin(), prose.begin() + static_cast<std::ptrdiff_t>(span.offset), '\n'));
      lines.push_back({std::string(id), at, span.text});
    }
  }
  return lines;
}

TEST(HelpPages, ShellWordsFollowQuotesAndStopAtOperators) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"velmora branch list", {"velmora", "branch", "list"}},
      {"velmora branch sql run --sql 'select 1 as x'", {"velmora", "branch", "sql", "run", "--sql", "select 1 as x"}},
      {"velmora a \"b c\" d\\ e", {"velmora", "a", "b c", "d e"}},
      {"velmora a --body-stdin < body.json", {"velmora", "a", "--body-stdin"}},
      {"velmora a | jq .data", {"velmora", "a"}},
      {"velmora a 2>/dev/null", {"velmora", "a"}},
      {"velmora a   # refused: no such thing", {"velmora", "a"}},
      {"velmora a && velmora b", {"velmora", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_words(c.line), c.words) << c.line;
}

TEST(HelpPages, ShownLinesComeFromFencesAndCodeSpans) {
  const std::string body =
      "# T\n\nRun `velmora branch list` or `other`.\n\n```sh\n$ velmora a \\\n  --b c\necho x\n"
      "velmora d\n```\nSee `velmora help\nfilesystem`.\n";
  const auto lines = shown_lines("t", body);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "velmora a  --b c");
  EXPECT_EQ(lines[0].line, 6);
  EXPECT_EQ(lines[1].text, "velmora d");
  EXPECT_EQ(lines[2].text, "velmora branch list");
  EXPECT_EQ(lines[2].line, 3);
  EXPECT_EQ(lines[3].text, "velmora help filesystem");
  EXPECT_EQ(lines[3].line, 11);
}

// Every command line of every page names commands, options and positionals the program has,
// unless the page marks the line as an example of a refused command.
TEST(HelpPages, EveryShownCommandLineParses) {
  int checked = 0;
  std::vector<std::string> failures;
  for (const HelpPage& page : kHelpPages) {
    for (const ShownLine& shown : shown_lines(page.id, page.body())) {
      std::vector<std::string> words = shell_words(shown.text);
      const bool refused = shown.text.find(kRefusedMarker) != std::string::npos;
      // "--help" and "-h" are answered before parsing: the words before them must still walk
      // the tree, so they are parsed without the switch. So is a first word "-V" or "--version".
      std::erase_if(words, [](const std::string& w) { return w == "--help" || w == "-h"; });
      if (words.size() == 2 && (words[1] == "-V" || words[1] == "--version")) words.pop_back();
      auto cli = command_table::parse_cli(words);
      ++checked;
      if (!refused && !cli) {
        const auto* reason = cli.error().detail("reason");
        failures.push_back(shown.page + ":" + std::to_string(shown.line) + ": " + shown.text +
                           " -> " + (reason ? reason->as_string() : cli.error().message));
      }
    }
  }
  EXPECT_GT(checked, 300);
  std::string report;
  for (const std::string& f : failures) report += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " lines:\n" << report;
}

// Every "velmora help ..." line a page shows answers with a page or a reference, not with the
// not-found answer.
TEST(HelpPages, EveryShownHelpInvocationAnswers) {
  std::vector<std::string> failures;
  for (const HelpPage& page : kHelpPages) {
    for (const ShownLine& shown : shown_lines(page.id, page.body())) {
      if (shown.text.find(kRefusedMarker) != std::string::npos) continue;
      const std::vector<std::string> words = shell_words(shown.text);
      if (words.size() < 2 || words[1] != "help") continue;
      const std::vector<std::string> after(words.begin() + 2, words.end());
      const RenderedHelp answer = render_request(command_table::root(), HelpRequest::from_help_command(after));
      if (answer.exit_kind != error::ExitKind::kSuccess)
        failures.push_back(shown.page + ":" + std::to_string(shown.line) + ": " + shown.text);
    }
  }
  std::string report;
  for (const std::string& f : failures) report += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " lines:\n" << report;
}

std::vector<std::string> search_ids(const std::string& query) {
  HelpRequest request;
  request.search = query;
  request.json = true;
  const RenderedHelp answer = render_request(command_table::root(), request);
  std::vector<std::string> ids;
  const std::string& text = answer.text;
  const std::size_t matches = text.find("\"matches\":[");
  std::size_t at = matches;
  while (at != std::string::npos) {
    at = text.find("\"id\":\"", at);
    if (at == std::string::npos) break;
    at += 6;
    ids.push_back(text.substr(at, text.find('"', at) - at));
  }
  return ids;
}

// Everyday questions: one of the first three pages the search answers fits the question, that
// is, it is one of the pages about the task or it shows the command that does it.
TEST(HelpPages, EverydayQuestionsFindAFittingPageFirst) {
  struct Case {
    const char* query;
    std::vector<std::string> pages;
    const char* shows;
  };
  const Case cases[] = {
      {"upload a file", {"filesystem", "branch-filesystems"}, "velmora filesystem put "},
      {"sign in", {"auth", "branch-auth-setup", "root"}, "velmora auth login "},
      {"wait for an operation", {"operation"}, "velmora ops operation wait "},
      {"delete an instance", {"command.instance.delete", "command.instance.delete_plan", "instance"},
       "tenancy instance delete --confirm"},
      {"rotate a secret", {"branch-auth", "branch-auth-setup", "branch-auth-entra"},
       "delivery-secret rotate "},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> ids = search_ids(c.query);
    std::string first;
    bool found = false;
    for (std::size_t i = 0; i < std::min<std::size_t>(ids.size(), 3); ++i) {
      first += ids[i] + " ";
      const HelpPage* page = nullptr;
      for (const HelpPage& p : kHelpPages)
        if (p.id == ids[i]) page = &p;
      ASSERT_NE(page, nullptr) << ids[i];
      found = found || std::find(c.pages.begin(), c.pages.end(), ids[i]) != c.pages.end() ||
              page->body().find(c.shows) != std::string_view::npos;
    }
    EXPECT_TRUE(found) << c.query << " -> " << first;
  }
}

}  // namespace
}  // namespace velmora::help::help_pages_test
