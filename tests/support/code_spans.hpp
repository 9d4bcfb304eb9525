#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The code spans of Markdown prose, as tests read them from the help pages.
namespace velmora::testing {

struct CodeSpan {
  std::string text;         // a span broken over lines is joined by one space
  std::size_t offset = 0;   // of its opening backtick in the prose
};

// The spans of `prose` in order; a backtick without a closing one opens none.
inline std::vector<CodeSpan> code_spans(std::string_view prose) {
  std::vector<CodeSpan> out;
  for (std::size_t open = prose.find('`'); open != std::string_view::npos; open = prose.find('`', open + 1)) {
    const std::size_t close = prose.find('`', open + 1);
    if (close == std::string_view::npos) break;
    std::string text(prose.substr(open + 1, close - open - 1));
    std::ranges::replace(text, '\n', ' ');
    out.push_back({std::move(text), open});
    open = close;
  }
  return out;
}

}  // namespace velmora::testing
