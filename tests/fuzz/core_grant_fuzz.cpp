// Core admission grants as stored and as answered: a record either gives a usable grant or
// none; an array of two records is also compared as an older and a newer admission.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/state.hpp"
#include "fuzz_input.hpp"
#include "net/core_grant.hpp"

using namespace velmora;

namespace {
constexpr std::int64_t kNow = 1'800'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = fuzz_input::json_of(fuzz_input::text(data, size));
  if (!doc) return 0;
  // The endpoint is checked when the grant is used, not here; the branch id always is.
  if (auto grant = core_grant::decode(*doc, "key", kNow)) {
    if (grant->branch_id.empty()) std::abort();
  }
  if (auto projection = core_grant::principal_projection(*doc)) (void)json::write_compact(*projection);
  if (doc->is_array() && doc->size() == 2) {
    const auto& pair = doc->as_array();
    (void)core_grant::contradicted_admission(pair[0], pair[1]);
    (void)state::contradicted_admission(pair[1], pair[0]);
  }
  (void)state::contradicted_admission(*doc, *doc);
  return 0;
}
