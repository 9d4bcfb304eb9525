// The JSON-lines batch reader: any text is a list of objects or one error that names the line,
// read the same from an inline value and from standard input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/input.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzz_input::text(data, size));
  auto inline_lines = input::parse_jsonl_objects(input::Inline{text}, std::nullopt);
  auto stdin_lines = input::parse_jsonl_objects(input::Stdin{}, text);
  if (inline_lines.has_value() != stdin_lines.has_value()) std::abort();
  if (inline_lines) {
    if (*inline_lines != *stdin_lines) std::abort();
    for (const auto& line : *inline_lines) {
      if (!line.is_object()) std::abort();
    }
  } else if (inline_lines.error().code != stdin_lines.error().code) {
    std::abort();
  }
  return 0;
}
