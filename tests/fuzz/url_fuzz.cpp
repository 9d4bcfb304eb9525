// The URL parser: never crashes, and what it accepts prints to a text that reads back as the
// same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = url::parse(text);
  if (!url) return 0;
  std::string printed = url->to_string();
  auto again = url::parse(printed);
  if (!again || again->to_string() != printed) std::abort();
  (void)url->origin();
  return 0;
}
