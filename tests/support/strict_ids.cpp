#include "cli/argparse.hpp"

namespace {

// Every test runs with strict option ids: a reader that asks for an option its command does not
// declare aborts the test binary instead of silently reading the option as absent.
const bool kStrictIds = [] {
  velmora::argparse::set_strict_ids(true);
  return true;
}();

}  // namespace
