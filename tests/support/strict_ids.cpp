#include "cli/argparse.hpp"

// Every test runs with strict option ids: a command that reads an option it does not declare
// stops the test binary with the id named, instead of reading it as absent.
namespace {
[[maybe_unused]] const bool kStrict = (velmora::argparse::set_strict_ids(true), true);
}  // namespace
