// The command line over the whole command tree: words are the input split at NUL bytes. Every
// line parses or is refused with a usage error; help interception reads the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "fuzz_input.hpp"
#include "help/help.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = fuzz_input::command_line(data, size);
  if (words.size() > 64) return 0;  // a line is short; length is not what this explores

  if (auto cli = command_table::parse_cli(words)) {
    (void)cli->command_id();
    (void)cli->requests_stdin();
  } else if (cli.error().code != "cli_usage_invalid") {
    std::abort();
  }
  (void)help::try_render_from_args(command_table::root_for, words);
  return 0;
}
