// The state file: any text is refused with a reason or read into records whose written form
// reads back to the same records and the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/state.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto state = state::parse_state(fuzz_input::text(data, size));
  if (!state) return 0;
  std::string written = state::encode_state(*state);
  auto again = state::parse_state(written);
  if (!again || state::encode_state(*again) != written) std::abort();
  return 0;
}
