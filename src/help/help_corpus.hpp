#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/output.hpp"

// The built-in help corpus: a fixed, ordered table of pages. The order matters: topic
// mapping takes the first page whose invocation matches, and the index and the search list
// pages in this order.
//
// The table is generated at build time from src/help/pages/*.md (cmake/HelpCorpus.cmake): each
// page file carries its fields in a front-matter block and its body after it; the id is the
// file name, the place in the table the page's `order:` field.
namespace velmora::help {

// The answer of every help road: the text printed as it stands and its exit kind (success,
// or the usage kind for a lookup that found nothing, which exits with code 2).
using RenderedHelp = output::TextForm;

struct HelpPage {
  std::string_view id;
  std::string_view kind;
  std::string_view title;
  std::span<const std::string_view> command_path;
  // Whole command lines ("velmora help ..." or "velmora ... --help") and a few bare
  // search phrases.
  std::span<const std::string_view> aliases;
  std::span<const std::string_view> related;  // ids of other pages
  const std::string_view* body_ref;           // Markdown without the front matter; a few
                                              // pages share one

  std::string_view body() const { return *body_ref; }
};

extern const std::span<const HelpPage> kHelpPages;

// The page with exactly this id (case-sensitive), or null.
const HelpPage* find_page(std::string_view id);

// The summary of a page without its body: "aliases", "command_path", "id", "kind",
// "related", "title".
json::Value page_summary(const HelpPage& page);

// The words with the separator between them ("branch list", "branch.list").
std::string join_words(std::span<const std::string> words, std::string_view separator);

// A JSON answer as help prints it: compact, keys in byte order, one final line feed.
std::string json_line(const json::Value& value);

}  // namespace velmora::help
