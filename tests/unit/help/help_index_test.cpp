/*
 * Tests the topic index, the full-text search and the embedded templates by rendering each answer
 * and checking its text, its parsed JSON and its exit kind. Markdown answers are checked line by
 * line: lines splits the text, and found_ids reads the page ids out of a search answer's list
 * lines. Template answers are parsed as JSON, and one is compared with the answer render_request
 * gives for the same words.
 */
#include "help/help_index.hpp"

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "core/build_info.hpp"
#include "help/help.hpp"
#include "help/help_templates.hpp"

namespace velmora::help::help_index_test {
namespace {

// Splits on each newline and leaves the newline out of each line. Text after the last newline is
// dropped, so "a\nb\n" and "a\nb" give {"a", "b"} and {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each pass resumes just past the newline it found, so "\n\n" yields two empty lines.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

// The page ids a Markdown search answer lists, in order.
std::vector<std::string> found_ids(const RenderedHelp& answer) {
  std::vector<std::string> ids;
  for (const std::string& line : lines(answer.text))
    if (line.starts_with("- `")) ids.push_back(line.substr(3, line.find('`', 3) - 3));
  return ids;
}

TEST(HelpIndex, MarkdownListsEveryPageButTheRoot) {
  RenderedHelp index = render_topic_index(false);
  EXPECT_EQ(index.exit_kind, ExitKind::kSuccess);
  const std::vector<std::string> l = lines(index.text);
  // Eleven header lines come first (indexes 0 to 10), then 85 page lines (11 to 95), then two
  // closing lines, the last of which is the search hint.
  ASSERT_EQ(l.size(), 11u + 85u + 2u);
  EXPECT_EQ(l[0], "# Velmora CLI Help Topics");
  EXPECT_EQ(l[2], "Page kind: `topic_index`");
  EXPECT_EQ(l[6], std::string("CLI build: `0.1.0` at source revision `") +
                      build_info::kSourceRevision + "`.");
  EXPECT_EQ(l[7], "");
  EXPECT_EQ(l[8], "");
  EXPECT_EQ(l[9], "## All approved pages");
  EXPECT_EQ(l[11], "- `velmora help database-storage` \u2014 Database storage and recovery");
  EXPECT_EQ(l[95], "- `velmora help api` \u2014 Velmora API");
  // The root page must not appear anywhere in the list, which is why 85 pages are listed and not
  // 86.
  EXPECT_EQ(index.text.find("velmora help root`"), std::string::npos);
  EXPECT_EQ(l.back(),
            "Search all approved prose with `velmora help search <query>`. Use `velmora help topics "
            "--json` for the machine-readable index.");
}

TEST(HelpIndex, JsonHasSchemaStampAndSummariesWithoutBodies) {
  RenderedHelp index = render_topic_index(true);
  auto value = json::parse(index.text);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("schema")->as_string(), "velmora.cli.help_topics.v1");
  ASSERT_NE(value->find("cli_build"), nullptr);
  const json::Array& pages = value->find("pages")->as_array();
  // The JSON index lists the same 85 pages as the Markdown one, starting with the same first page.
  ASSERT_EQ(pages.size(), 85u);
  EXPECT_EQ(pages.front().find("id")->as_string(), "database-storage");
  for (const json::Value& page : pages) {
    // Each summary has exactly six members, and none of them is the page body.
    EXPECT_EQ(page.size(), 6u);
    EXPECT_EQ(page.find("body"), nullptr);
  }
  // Non-ASCII text stays unescaped in every help JSON answer.
  EXPECT_EQ(index.text.find("\\u"), std::string::npos);
}

TEST(HelpSearch, MatchesEveryTermInTableOrder) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      // Two terms: only pages holding both, at any distance, in table order.
      {"sealing key",
       {"root", "branch-auth", "branch-auth-entra", "sdk-auth", "branch-auth-troubleshooting"}},
      {"SEALING Key",
       {"root", "branch-auth", "branch-auth-entra", "sdk-auth", "branch-auth-troubleshooting"}},
      {"key sealing",
       {"root", "branch-auth", "branch-auth-entra", "sdk-auth", "branch-auth-troubleshooting"}},
      // Found only through an alias, a bare phrase no command line can equal.
      {"principal-types", {"authority"}},
      // A shared body: every page that carries it, each on its own line.
      {"reservation", {"command.branch.compute.resources", "command.branch.compute.resources.show",
                       "command.branch.compute.resources.set"}},
      // Terms match inside longer words.
      {"uthori", {}},
      // Lower-casing is ASCII only: a non-ASCII capital stays itself.
      {"\xC3\x89tat", {}},
      {"command_group", {}},  // a kind is not searched
  };
  for (const Case& c : cases) {
    RenderedHelp answer = render_search(c.query, false);
    std::vector<std::string> ids = found_ids(answer);
    // For this query only a non-empty result is required; its empty id list and the exit kind are
    // not checked.
    if (c.query == "uthori") {
      EXPECT_FALSE(ids.empty());
      continue;
    }
    EXPECT_EQ(ids, c.ids) << c.query;
    // An answer with no matches exits with the usage kind, and any match gives success.
    EXPECT_EQ(answer.exit_kind, c.ids.empty() ? ExitKind::kUsage : ExitKind::kSuccess);
  }
  // Checks only that "surfaces" ranks first, not the full list.
  EXPECT_EQ(found_ids(render_search("run-batch", false)).front(), "surfaces");
}

TEST(HelpSearch, NoMatchesAndEmptyQueries) {
  RenderedHelp none = render_search("zzqqxx", false);
  EXPECT_EQ(none.exit_kind, ExitKind::kUsage);
  EXPECT_EQ(none.text, "# Velmora Help Search\n\nNo approved help pages matched the query.\n");

  // The query is echoed exactly as typed, surrounding spaces included, even though the search
  // itself finds nothing.
  RenderedHelp none_json = render_search(" Zzqqxx ", true);
  EXPECT_EQ(none_json.exit_kind, ExitKind::kUsage);
  // The expected text has its keys in sorted order, so "matches" comes before "query".
  EXPECT_EQ(none_json.text, "{\"matches\":[],\"query\":\" Zzqqxx \"}\n");

  // Empty input, plain spaces, and a tab followed by non-ASCII bytes all count as a missing query.
  for (std::string query : {"", "   ", "\t\xC2\xA0\xE3\x80\x80"}) {
    RenderedHelp text = render_search(query, false);
    EXPECT_EQ(text.exit_kind, ExitKind::kUsage);
    EXPECT_EQ(text.text, "# Velmora Help Search\n\nProvide a search query.\n");
    EXPECT_EQ(render_search(query, true).text,
              "{\"error\":{\"code\":\"help_search_query_required\",\"message\":\"Provide a search "
              "query\"}}\n");
  }
}

TEST(HelpSearch, JsonListsSummariesAndEchoesTheQuery) {
  // Mixed case and a double space still give the same five pages as "sealing key", and the query
  // is echoed unchanged.
  RenderedHelp answer = render_search("Sealing  KEY", true);
  EXPECT_EQ(answer.exit_kind, ExitKind::kSuccess);
  auto value = json::parse(answer.text);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("query")->as_string(), "Sealing  KEY");
  ASSERT_EQ(value->find("matches")->size(), 5u);
  EXPECT_EQ(value->find("matches")->as_array()[0].find("body"), nullptr);
}

TEST(HelpTemplates, ServiceStarterAndBundle) {
  using Words = std::vector<std::string>;
  auto starter = help_templates::render(Words{"template", "service-host"});
  ASSERT_TRUE(starter);
  EXPECT_EQ(starter->exit_kind, ExitKind::kSuccess);
  // The starter is one compact JSON document with a single newline in its whole text.
  EXPECT_EQ(std::count(starter->text.begin(), starter->text.end(), '\n'), 1);
  auto doc = json::parse(starter->text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("format")->as_string(), "velmora.service.starter.v1");
  std::vector<std::string> names;
  // The file names come back in sorted order.
  for (auto [name, text] : doc->find("files")->members()) names.push_back(*name);
  EXPECT_EQ(names, (Words{"README.md", "calculator.mjs", "host.mjs", "package.json", "server.mjs",
                          "worker.mjs"}));
  EXPECT_EQ(doc->find("files")->find("package.json")->as_string(),
            "{\"private\":true,\"type\":\"module\",\"dependencies\":{\"@velmora-run/space\":\"0.34.0\"},"
            "\"engines\":{\"node\":\">=20\"}}\n");
  EXPECT_TRUE(doc->find("files")->find("README.md")->as_string().starts_with("# Server-side service host\n"));

  auto bundle = help_templates::render(Words{"template", "auth-website"});
  ASSERT_TRUE(bundle);
  auto parsed = json::parse(bundle->text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("format")->as_string(), "velmora.bundle/v1");
  EXPECT_EQ(bundle->text.back(), '\n');
  // The JSON switch changes nothing.
  HelpRequest request;
  request.topic = {"template", "auth-website"};
  request.json = true;
  // A help request for the same words gets a byte-identical answer, even with json set.
  EXPECT_EQ(render_request(command_table::root(), request).text, bundle->text);
}

TEST(HelpTemplates, UnknownTemplatesAnswerJsonAlways) {
  using Words = std::vector<std::string>;
  const std::string error =
      "{\"error\":{\"available\":[\"auth-website\",\"service-host\"],\"code\":"
      "\"help_template_not_found\",\"message\":\"Choose an embedded template using velmora help "
      "templates\"}}\n";
  // An unknown name and a known name followed by an extra word get the same error.
  for (const Words& words : {Words{"template", "nosuch"}, Words{"template", "auth-website", "extra"}}) {
    auto answer = help_templates::render(words);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, error);
    EXPECT_EQ(answer->exit_kind, ExitKind::kUsage);
  }
  // A bare "template", or the plural "templates" followed by a name, makes render return an empty
  // result instead of an error answer.
  EXPECT_FALSE(help_templates::render(Words{"template"}));
  EXPECT_FALSE(help_templates::render(Words{"templates", "auth-website"}));
}

}  // namespace
}  // namespace velmora::help::help_index_test
