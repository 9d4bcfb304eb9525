// Text help for any words (the input split at NUL bytes): the answer is printable text
// (well-formed UTF-8, no control character but line feed and tab) whatever the words hold,
// and what it repeats of them grows at most linearly with them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "core/text_escape.hpp"
#include "fuzz_input.hpp"
#include "help/help.hpp"
#include "help/help_corpus.hpp"

using namespace velmora;

namespace {

// The longest answer that repeats nothing of the words: a page, or a command's reference
// with its conceptual page.
std::size_t longest_fixed_answer() {
  std::size_t longest = 0;
  for (const help::HelpPage& page : help::kHelpPages) longest = std::max(longest, page.body().size());
  return 2 * longest + 65536;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::size_t kFixedBytes = longest_fixed_answer();
  const std::vector<std::string> words = fuzz_input::command_line(data, size);
  if (words.size() > 64) return 0;  // a line is short; length is not what this explores

  // Every escape is at most six bytes for one byte of a word.
  const std::size_t bound = kFixedBytes + 6 * size;
  help::HelpRequest request;
  request.topic.assign(words.begin() + 1, words.end());
  const help::RenderedHelp text = help::render_request(command_table::root_for, request);
  if (!text_escape::is_printable(text.text) || text.text.size() > bound) std::abort();

  // The same words on a command line: a text answer (not the JSON of "--json") holds the
  // same promise.
  if (auto answer = help::try_render_from_args(command_table::root_for, words)) {
    const bool json = !answer->text.empty() && answer->text.front() == '{';
    if (!json && !text_escape::is_printable(answer->text)) std::abort();
    if (answer->text.size() > bound) std::abort();
  }
  return 0;
}
