// Core's lean answers: the check that a success is a committed result of the admitted
// incarnation, the stale-admission answer that asks for one renewal, and the printed form of
// any answer, JSON or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "net/core_transport.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [status, body] = fuzz_input::answer(data, size);
  const namespace_connection::Identity identity{
      "11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
      "33333333-3333-4333-8333-333333333333", "4444abcd-4444-4444-8444-44444444abcd"};
  if (auto doc = fuzz_input::json_of(body)) {
    (void)core_transport::is_lean_answer(*doc, identity);
    if (const json::Value* target = json::pointer(*doc, "/control/target"))
      (void)namespace_connection::Identity::decode(*target);
  }
  const core_transport::CoreAnswer answer{status, std::string(body), json::Value()};
  (void)core_transport::refresh_admission(answer);
  auto printed = core_transport::interaction_output(answer);
  (void)printed;
  return 0;
}
