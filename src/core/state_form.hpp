#pragma once

#include <string_view>

#include "core/state.hpp"

// The state file in the form encode_state writes it, which is the form it has unless someone
// edited it by hand. Such a text is read in one lean pass instead of the general walk, and a
// rewrite copies it around the profiles that changed instead of encoding it again.
namespace velmora::state::form {

// True when `text` is exactly what encode_state writes for the state it holds, and every
// byte of it passes the strict reading (valid strings and UTF-8, no repeated key, no number
// where text belongs). `out` then holds the version and every profile as its place in the
// text, as parse_state would; otherwise `out` is left unspecified and the caller reads the
// text the general way.
bool read_written(std::string_view text, StateFile& out);

}  // namespace velmora::state::form
