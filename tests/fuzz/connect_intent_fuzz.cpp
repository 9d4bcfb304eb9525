// The connect intent: any JSON is refused with a reason or read into an intent that is
// validated, and whose JSON form reads back to the same intent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = fuzz_input::json_of(fuzz_input::text(data, size));
  if (!doc) return 0;
  (void)auth_connect_intent::reject_secrets(*doc);
  auto intent = auth_connect_intent::read(*doc);
  if (!intent) {
    if (intent.error().empty()) std::abort();
    return 0;
  }
  (void)auth_connect_intent::validate(*intent);
  if (intent->origin) (void)auth_connect_intent::check_origin(*intent->origin);
  json::Value written = auth_connect_intent::to_json(*intent);
  auto again = auth_connect_intent::read(written);
  if (!again || !(auth_connect_intent::to_json(*again) == written)) std::abort();
  return 0;
}
