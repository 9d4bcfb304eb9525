// The text tables of `ops machine --output text`: the first byte picks the view, the rest is
// the answer's "data". Every view is printable text (well-formed UTF-8, no control character
// but the line feed) and grows at most linearly with the answer: a wide value is cut, never
// padded into every row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text_escape.hpp"
#include "fuzz_input.hpp"
#include "ops/machine_render.hpp"

using namespace velmora;

namespace {

// Headers and fixed words of a view, and what one byte of the answer can add at most: a row
// of eight cells, each padded to at most 256 characters of at most four bytes.
constexpr std::size_t kFixedBytes = 4096;
constexpr std::size_t kBytesPerInputByte = 1024;

using View = std::string (*)(const json::Value& data);

View view_of(std::uint8_t selector) {
  switch (selector % 3) {
    case 0: return machine_render::render_list;
    case 1: return machine_render::render_show;
    default: return machine_render::render_storage;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto answer = fuzz_input::json_of(fuzz_input::text(data + 1, size - 1));
  if (!answer) return 0;
  const std::string out = view_of(data[0])(*answer);
  if (out.empty() || out.back() != '\n') std::abort();
  if (!text_escape::is_printable(out) || out.find('\t') != std::string::npos) std::abort();
  if (out.size() > kFixedBytes + kBytesPerInputByte * size) std::abort();
  return 0;
}
