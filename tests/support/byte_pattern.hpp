#pragma once

#include <cstddef>
#include <string>

namespace velmora::testing {

// `n` bytes of a sequence that repeats only every 251 bytes, so that a piece lost, doubled or
// moved in a transfer shows.
inline std::string byte_pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) % 251);
  return s;
}

}  // namespace velmora::testing
