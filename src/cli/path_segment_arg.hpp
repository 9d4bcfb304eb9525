#pragma once

#include "cli/argparse.hpp"

// Command-line values that become one whole segment of a request path.
namespace velmora::args {

// Refuses the empty text ("must not be empty"), which would leave an empty segment: the path
// would name the collection or, with words after it, another resource. Anything else is kept
// as typed and escaped when the path is built.
argparse::ValueParser path_segment_value();

}  // namespace velmora::args
