// Operation answers as the wait reads them: terminal or not, failed or not, the printed form
// and the time-out error that repeats the last answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "ops/operation_wait.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [status, body] = fuzz_input::answer(data, size);
  auto doc = fuzz_input::json_of(body);
  passthrough::RawApiResponse answer{status, std::string(body), doc ? *doc : json::Value()};
  if (doc) (void)operation_wait::operation_terminal(*doc);
  (void)operation_wait::operation_failed(answer);
  (void)operation_wait::terminal_wait_output(answer);
  (void)operation_wait::wait_timeout_error("op", 1000, doc);
  return 0;
}
