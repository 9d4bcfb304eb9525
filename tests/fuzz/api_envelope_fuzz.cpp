// The platform's answer envelope: any status with any body decodes to data, a remote error or
// a clear error of its own, and whatever decodes converts to the error the user sees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "net/api_envelope.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [status, body] = fuzz_input::answer(data, size);
  auto envelope = api_envelope::ApiEnvelope::decode(status, body);
  if (envelope) {
    if (envelope->error) (void)envelope->error->to_cli_error(status);
    // A remote error passes through with the code the platform gave, whatever its text.
    (void)std::move(*envelope).into_data();
  } else if (envelope.error().code.empty()) {
    std::abort();
  }
  if (auto doc = fuzz_input::json_of(body)) {
    if (const json::Value* member = doc->find("error")) {
      if (auto remote = api_envelope::RemoteError::decode(*member, body)) {
        if (!member->find("code") || !member->find("message")) std::abort();
      }
    }
  }
  (void)api_envelope::binary_error(status, body);
  (void)api_envelope::is_blank(body);
  return 0;
}
