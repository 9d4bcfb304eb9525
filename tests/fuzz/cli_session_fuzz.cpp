// The CLI session answer: any JSON either names one branch target (by keys or by a space) or
// is refused with the platform-answer error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "net/cli_session.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = fuzz_input::json_of(fuzz_input::text(data, size));
  if (!doc) return 0;
  auto session = cli_session::parse_cli_session(*doc);
  if (session) {
    // A session targets a space or a set of keys, never both.
    if (session->space_id.has_value() == session->target.has_value()) std::abort();
    if (session->target) (void)session->target->to_json();
  } else if (session.error().code.empty()) {
    std::abort();
  }
  return 0;
}
