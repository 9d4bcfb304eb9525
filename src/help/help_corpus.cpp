// The help corpus's lookups and summaries. The table itself is generated from the pages
// (help_pages.cpp in the build folder).
#include "help/help_corpus.hpp"

namespace velmora::help {

// A linear scan in table order that returns the first page with that id.
const HelpPage* find_page(std::string_view id) {
  for (const HelpPage& page : kHelpPages)
    if (page.id == id) return &page;
  return nullptr;
}

namespace {

// Keeps the items' order; an empty span gives an empty JSON array.
json::Value texts(std::span<const std::string_view> items) {
  json::Array out;
  out.reserve(items.size());
  for (std::string_view item : items) out.emplace_back(item);
  return json::Value(std::move(out));
}

}  // namespace

json::Value page_summary(const HelpPage& page) {
  json::Object summary;
  summary.emplace("aliases", texts(page.aliases));
  summary.emplace("command_path", texts(page.command_path));
  summary.emplace("id", page.id);
  summary.emplace("kind", page.kind);
  summary.emplace("related", texts(page.related));
  summary.emplace("title", page.title);
  return json::Value(std::move(summary));
}

// No separator before the first word or after the last: no words give an empty string and one word
// comes back unchanged.
std::string join_words(std::span<const std::string> words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(words[i]);
  }
  return out;
}

// The final line feed makes each JSON answer one complete line of output.
std::string json_line(const json::Value& value) {
  std::string text = json::write_compact(value);
  text.push_back('\n');
  return text;
}

}  // namespace velmora::help
