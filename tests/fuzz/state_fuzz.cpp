// The state file: any text is refused with a reason or read into records whose written form
// reads back to the same records and the same text. Reading with profiles kept as text agrees
// with reading every record from a tree, and both write the same text; a text read in one pass
// as the written form is exactly what the writer writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/state.hpp"
#include "core/state_form.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_input::text(data, size);
  auto state = state::parse_state(text);
  auto whole = state::parse_state_whole(text);
  if (state.has_value() != whole.has_value()) std::abort();
  if (!state) {
    if (state.error() != whole.error()) std::abort();
    return 0;
  }
  std::string written = state::encode_state(*state);
  if (written != json::write_pretty(whole->to_json())) std::abort();
  // A text the one-pass reader takes for the written form is exactly that.
  state::StateFile fast;
  if (state::form::read_written(text, fast) && (written != text || fast.profiles.size() != state->profiles.size()))
    std::abort();
  auto again = state::parse_state(written);
  if (!again || state::encode_state(*again) != written) std::abort();
  return 0;
}
