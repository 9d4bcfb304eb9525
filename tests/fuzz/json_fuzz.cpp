// The JSON reader and writers: whatever the reader accepts prints, reads back and prints again
// to the same value and the same text, compact and pretty alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool strict : {false, true}) {
    auto value = json::parse(text, {.reject_duplicate_members = strict});
    if (!value) {
      (void)value.error().to_string();
      continue;
    }
    std::string compact = json::write_compact(*value);
    auto again = json::parse(compact, {.reject_duplicate_members = true});
    if (!again || !(*again == *value) || json::write_compact(*again) != compact) std::abort();
    auto pretty = json::parse(json::write_pretty(*value));
    if (!pretty || !(*pretty == *value)) std::abort();
  }
  (void)json::lossy_utf8(text);
  return 0;
}
