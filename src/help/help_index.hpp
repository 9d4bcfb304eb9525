#pragma once

#include <string_view>

#include "help/help_corpus.hpp"

// Answers over the whole corpus: the topic index and the prose search.
namespace velmora::help {

// `velmora help topics`: every page but the root, in table order.
RenderedHelp render_topic_index(bool as_json);

// `velmora help search WORDS`: the pages whose text holds every term, in table order.
// The query is the words after "search" joined with single spaces, as typed.
RenderedHelp render_search(std::string_view query, bool as_json);

}  // namespace velmora::help
