/*
 * Builds the two answers that range over the whole page table, each in a text and a JSON form. The
 * topic index lists every page but "root" in table order. The search lowers the query's ASCII
 * letters, splits it on white space into terms, and keeps each page whose search text, made of id,
 * title, aliases and body and lowered the same way, contains every term.
 */
#include "help/help_index.hpp"

#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "core/build_info.hpp"
#include "core/json.hpp"
#include "core/keys.hpp"
#include "help/help_reference.hpp"

namespace velmora::help {

namespace {

// The pieces of the text between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A nonzero width means white space starts at i; skipping the whole width steps over
    // multi-byte white space in one go.
    if (std::size_t width = keys::white_space_at(text, i)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += width;
      start = i;
    } else {
      ++i;
    }
  }
  // The last piece has no white space after it, so it is added here.
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

// ASCII letters only; every other byte, including those of multi-byte characters, stays.
void lower_ascii(std::string& text) { text = ascii::to_lower(text); }

// Lowered like the query, so matching ignores ASCII case; the text is rebuilt for every page on
// every search.
std::string search_text(const HelpPage& page) {
  std::string text;
  text.append(page.id).append(" ").append(page.title).append(" ");
  for (std::size_t i = 0; i < page.aliases.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(page.aliases[i]);
  }
  text.push_back(' ');
  text.append(page.body());
  lower_ascii(text);
  return text;
}

// Substring tests, not whole words: a term "list" also matches "listing"; terms may appear in any
// order.
bool matches(const HelpPage& page, const std::vector<std::string_view>& terms) {
  const std::string text = search_text(page);
  for (std::string_view term : terms)
    if (text.find(term) == std::string::npos) return false;
  return true;
}

RenderedHelp query_required(bool as_json) {
  if (as_json) {
    json::Object error;
    error.emplace("code", "help_search_query_required");
    error.emplace("message", "Provide a search query");
    json::Object answer;
    answer.emplace("error", json::Value(std::move(error)));
    return {json_line(json::Value(std::move(answer))), ExitKind::kUsage};
  }
  return {"# Velmora Help Search\n\nProvide a search query.\n", ExitKind::kUsage};
}

}  // namespace

RenderedHelp render_topic_index(bool as_json) {
  if (as_json) {
    json::Array pages;
    for (const HelpPage& page : kHelpPages)
      if (page.id != "root") pages.push_back(page_summary(page));
    json::Object answer;
    answer.emplace("cli_build", cli_build());
    answer.emplace("pages", json::Value(std::move(pages)));
    answer.emplace("schema", "velmora.cli.help_topics.v1");
    return {json_line(json::Value(std::move(answer))), ExitKind::kSuccess};
  }
  std::string text =
      "# Velmora CLI Help Topics\n\nPage kind: `topic_index`\n\n"
      "Use `velmora help <topic>` for conceptual help, or append `--help` to an exact command "
      "for its generated command reference.\n\n";
  text.append("CLI build: `").append(build_info::kVersion).append("` at source revision `");
  text.append(build_info::kSourceRevision).append("`.\n\n\n## All approved pages\n\n");
  for (const HelpPage& page : kHelpPages) {
    if (page.id == "root") continue;
    text.append("- `velmora help ").append(page.id).append("` ").append(kEmDash).append(" ");
    text.append(page.title).append("\n");
  }
  text.append(
      "\nSearch all approved prose with `velmora help search <query>`. Use `velmora help topics "
      "--json` for the machine-readable index.\n");
  return {std::move(text), ExitKind::kSuccess};
}

RenderedHelp render_search(std::string_view query, bool as_json) {
  std::string lowered(query);
  lower_ascii(lowered);
  const std::vector<std::string_view> terms = split_white_space(lowered);
  // Trimming leaves nothing exactly when there is no term.
  if (terms.empty()) return query_required(as_json);

  std::vector<const HelpPage*> found;
  for (const HelpPage& page : kHelpPages)
    if (matches(page, terms)) found.push_back(&page);
  // No match exits with the usage kind, like an unknown page, though the answer is still printed.
  const ExitKind kind = found.empty() ? ExitKind::kUsage : ExitKind::kSuccess;

  if (as_json) {
    json::Array summaries;
    for (const HelpPage* page : found) summaries.push_back(page_summary(*page));
    json::Object answer;
    answer.emplace("matches", json::Value(std::move(summaries)));
    // "query" echoes the query as typed, not the lowered terms.
    answer.emplace("query", query);
    return {json_line(json::Value(std::move(answer))), kind};
  }
  std::string text = "# Velmora Help Search\n\n";
  if (found.empty()) text.append("No approved help pages matched the query.\n");
  for (const HelpPage* page : found)
    text.append("- `").append(page->id).append("`: ").append(page->title).append("\n");
  return {std::move(text), kind};
}

}  // namespace velmora::help
