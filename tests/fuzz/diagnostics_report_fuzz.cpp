// The text report of retained request evidence, from any JSON answer: printable text
// (well-formed UTF-8, no control character but the line feed), ending with a line feed and
// growing at most linearly with the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text_escape.hpp"
#include "fuzz_input.hpp"
#include "ops/diagnostics/diagnostics_report.hpp"

using namespace velmora;

namespace {

// The report's fixed sentences, and what one byte of the answer can add at most: an empty
// row ("{}," in three bytes) brings a cause and a next step of some 400 bytes.
constexpr std::size_t kFixedBytes = 4096;
constexpr std::size_t kBytesPerInputByte = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = fuzz_input::json_of(fuzz_input::text(data, size));
  if (!answer) return 0;
  const std::string out = diagnostics_report::render(*answer);
  if (out.empty() || out.back() != '\n') std::abort();
  if (!text_escape::is_printable(out) || out.find('\t') != std::string::npos) std::abort();
  if (out.size() > kFixedBytes + kBytesPerInputByte * size) std::abort();
  return 0;
}
