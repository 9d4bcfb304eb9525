#pragma once

#include <string>
#include <vector>

// Command lines as tests write them.
namespace velmora::testing {

using Words = std::vector<std::string>;

// The words separated by single blanks, for naming a case in a failure message.
inline std::string joined(const Words& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace velmora::testing
